// Unicode characters of UTF-8 text.
#include "core/utf8.hpp"

#include <unicode/uchar.h>

namespace vormali {

// Decodes UTF-8 one character at a time and builds counting, cutting and mending on that single
// step. The functions that walk a text start at byte 0 and let `proximo_caracter` move the index,
// so they agree on where characters begin and on malformed input. Code points are classified
// separately: white space by ICU beyond ASCII, invisible characters by a fixed table.
bool espaco_unicode(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

namespace {

// Both ends belong to the run.
struct Intervalo {
    char32_t de, ate;
};

// White_Space, the control characters (Cc) and Default_Ignorable_Code_Point, joined into sorted runs. The
// cancellation trigger of migration 63 removes exactly these.
constexpr Intervalo kInvisiveis[] = {
    {0x0000, 0x0020},   {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},
    {0x115F, 0x1160},   {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

}  // namespace

bool caracter_invisivel(char32_t c) {
    for (const Intervalo& i : kInvisiveis) {
        // This early exit needs the runs sorted and disjoint: U+0041 lies past the first run and
        // below 0x7F, so the search ends at the second.
        if (c < i.de) return false;
        if (c <= i.ate) return true;
    }
    return false;
}

size_t bytes_visiveis(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t inicio = i;
        const char32_t c = proximo_caracter(s, i);
        // A malformed byte (U+FFFD in one step) is visible, as U+FFFD itself is.
        if (!caracter_invisivel(c)) n += i - inicio;
    }
    return n;
}

char32_t proximo_caracter(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // `i` must be below `s.size()`, as this byte is read unchecked.
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t n;
    char32_t c;
    char32_t minimo;
    // `minimo` is the lowest code point that needs this many bytes. The leads 0xC0 and 0xC1 could
    // only begin overlong forms, so they fall to the last branch.
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        n = 2, c = b0 & 0x1f, minimo = 0x80;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        n = 3, c = b0 & 0x0f, minimo = 0x800;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        n = 4, c = b0 & 0x07, minimo = 0x10000;
    } else {
        ++i;
        return 0xfffd;
    }
    if (i + n > s.size()) {
        ++i;
        return 0xfffd;
    }
    for (size_t k = 1; k < n; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        c = (c << 6) | (b & 0x3f);
    }
    // Refuses overlong forms (E0 80 80 would decode to 0), values beyond Unicode, and surrogates.
    if (c < minimo || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
        ++i;
        return 0xfffd;
    }
    i += n;
    return c;
}

size_t contar_caracteres(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        proximo_caracter(s, i);
    return n;
}

std::string_view primeiros_caracteres(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k)
        proximo_caracter(s, i);
    // The result points into the caller's text and must not outlive it.
    return s.substr(0, i);
}

std::string utf8_reparado(std::string_view s) {
    std::string r;
    // Only a starting size: each malformed byte grows to three.
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t inicio = i;
        // A malformed byte is the only step of one byte that gives U+FFFD.
        if (proximo_caracter(s, i) == 0xfffd && i - inicio == 1)
            r += "\xEF\xBF\xBD";
        else
            r.append(s.substr(inicio, i - inicio));
    }
    return r;
}

}  // namespace vormali
