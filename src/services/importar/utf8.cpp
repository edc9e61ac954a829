// Names from the file system with invalid UTF-8 replaced.
#include "services/importar/utf8.hpp"

#include <cstddef>

namespace vormali {

namespace {

// The length of the well-formed sequence at s[i], 0 when there is none.
size_t sequencia(std::string_view s, size_t i) {
    // The casts matter because plain char may be signed, and a byte such as 0xC2 would then
    // compare as negative.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    // The second byte's range narrows after E0 and F0 (overlong forms), ED (surrogates) and F4
    // (beyond U+10FFFF).
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) min2 = 0xA0;
        if (c == 0xED) max2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) min2 = 0x90;
        if (c == 0xF4) max2 = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below, which would otherwise run past the end.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < min2 || b(i + 1) > max2) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string utf8_reparado(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = sequencia(s, i);
        if (n == 0) {
            r += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character after a broken one survives: E2 82 41
            // gives two replacements, then "A".
            ++i;
        } else {
            r.append(s.substr(i, n));
            i += n;
        }
    }
    return r;
}

}  // namespace vormali
