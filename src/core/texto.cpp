// Date, money and byte texts.
#include "core/texto.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace vormali {

namespace {

// Turns instants, dates, amounts and bytes into text, reads dates and whole numbers back strictly,
// and trims or re-cases UTF-8. The functions for the current moment go from `agora()` through
// `tm_local` to a calendar date or date-time and share the same printers. Amounts are signed
// 64-bit cêntimos, printed as a sign and an unsigned magnitude, and the arithmetic helpers stop at
// the ends of the range. The strict readers answer bad input with an empty optional or false.
// Nothing is kept between calls.
std::tm tm_local(Instante t) {
    std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // The reentrant form fills this call's own buffer; plain localtime may share one between
    // threads.
    localtime_r(&s, &tm);
    return tm;
}

// Length of the Unicode white-space character starting at p, or 0 when it is not one.
size_t espaco_unicode(std::string_view s, size_t p) {
    unsigned char c = static_cast<unsigned char>(s[p]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    // `substr` stops at the end of the text, so a sequence cut short compares unequal instead of
    // being read past the end.
    auto em = [&](std::string_view seq) { return s.substr(p, seq.size()) == seq; };
    if (c == 0xc2 && (em("\xc2\x85") || em("\xc2\xa0"))) return 2;
    if (c == 0xe1 && em("\xe1\x9a\x80")) return 3;
    if (c == 0xe2) {
        if (p + 2 < s.size() && static_cast<unsigned char>(s[p + 1]) == 0x80) {
            unsigned char d = static_cast<unsigned char>(s[p + 2]);
            // These third bytes give U+2000 to U+200A, U+2028, U+2029 and U+202F. The next one,
            // 0x8b, is the zero-width space, which is not white space in Unicode.
            if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
        }
        if (em("\xe2\x81\x9f")) return 3;
    }
    if (c == 0xe3 && em("\xe3\x80\x80")) return 3;
    return 0;
}

}  // namespace

std::chrono::year_month_day data_local(Instante t) {
    std::tm tm = tm_local(t);
    // A tm counts years from 1900 and months from 0: 124 and 1 mean February 2024.
    return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string data_hora_iso(Instante t) {
    std::tm tm = tm_local(t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string hoje_iso() {
    return data_iso(data_local(agora()));
}

std::string ontem_iso() {
    using namespace std::chrono;
    // Steps back one calendar day rather than 24 hours, so a clock change cannot shift the date.
    // Going through sys_days crosses month ends: 2024-03-01 gives 2024-02-29.
    return data_iso(year_month_day{sys_days{data_local(agora())} - days{1}});
}

std::string agora_iso() {
    return data_hora_iso(agora());
}

std::string data_iso(const std::chrono::year_month_day& d) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return buf;
}

std::string formatar_centimos(int64_t centimos) {
    // The magnitude in unsigned arithmetic, so the most negative amount is written correctly too.
    uint64_t mag = centimos < 0 ? 0 - static_cast<uint64_t>(centimos) : static_cast<uint64_t>(centimos);
    // The sign is written apart from the units, which may be zero: -5 gives "-0.05".
    std::string s = centimos < 0 ? "-" : "";
    s += std::to_string(mag / 100);
    s += '.';
    uint64_t resto = mag % 100;
    if (resto < 10) s += '0';
    s += std::to_string(resto);
    return s;
}

std::string formatar_kwanzas(int64_t centimos) {
    const uint64_t mag = centimos < 0 ? 0 - static_cast<uint64_t>(centimos) : static_cast<uint64_t>(centimos);
    const std::string unidades = std::to_string(mag / 100);
    std::string s = centimos < 0 ? "-" : "";
    for (size_t i = 0; i < unidades.size(); ++i) {
        // A blank goes in when the digits left, this one included, are a multiple of three: in
        // "1234567" at i = 1 (6 left) and i = 4 (3 left).
        if (i > 0 && (unidades.size() - i) % 3 == 0) s += ' ';
        s += unidades[i];
    }
    s += ',';
    const uint64_t resto = mag % 100;
    if (resto < 10) s += '0';
    s += std::to_string(resto);
    s += " Kz";
    return s;
}

std::string hex_minusculo(std::span<const uint8_t> bytes) {
    static constexpr char digitos[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        s += digitos[b >> 4];
        s += digitos[b & 0x0f];
    }
    return s;
}

size_t numero_caracteres(std::string_view texto) {
    size_t n = 0;
    for (unsigned char c : texto)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string aparar(std::string_view s) {
    size_t ini = 0;
    while (ini < s.size()) {
        size_t n = espaco_unicode(s, ini);
        if (n == 0) break;
        ini += n;
    }
    size_t fim = s.size();
    while (fim > ini) {
        // Walk back to the start of the last UTF-8 character.
        size_t p = fim - 1;
        while (p > ini && (static_cast<unsigned char>(s[p]) & 0xc0) == 0x80)
            --p;
        size_t n = espaco_unicode(s, p);
        // The second test matters for malformed text: with a blank followed by a stray 0x80, `p`
        // lands on the blank, whose length 1 does not reach `fim`, so trimming stops and both
        // bytes stay.
        if (n == 0 || p + n != fim) break;
        fim = p;
    }
    return std::string(s.substr(ini, fim - ini));
}

std::optional<std::string> texto_aparado_opcional(const std::optional<std::string>& texto) {
    if (!texto) return std::nullopt;
    std::string t = aparar(*texto);
    if (t.empty()) return std::nullopt;
    return t;
}

std::optional<int64_t> inteiro_decimal(std::string_view t) {
    const bool sinal = !t.empty() && (t[0] == '+' || t[0] == '-');
    // Refuses empty text and a lone sign; after this line `t[0]` exists.
    if (t.size() == (sinal ? 1u : 0u)) return std::nullopt;
    // Checking every byte after the sign also refuses "+-5", which would otherwise reach
    // from_chars as "-5" once the plus is dropped.
    for (size_t i = sinal ? 1 : 0; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    if (t[0] == '+') t.remove_prefix(1);  // from_chars takes a minus but no plus
    int64_t v = 0;
    const auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Overflow shows in `ec`: "9223372036854775808" gives none, while "-9223372036854775808" still
    // fits.
    if (ec != std::errc() || fim != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string minusculas_ascii(std::string_view texto) {
    std::string r(texto);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string maiusculas_unicode(std::string_view texto) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    std::string r;
    // With the root locale "i" becomes "I" even on a machine set to Turkish.
    u.toUpper(icu::Locale::getRoot()).toUTF8String(r);
    return r;
}

std::string minusculas_unicode(std::string_view texto) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    std::string r;
    u.toLower(icu::Locale::getRoot()).toUTF8String(r);
    return r;
}

int64_t arredondar(double valor) {
    // Tested first because every ordered comparison with NaN is false, so it would slip through to
    // llround, which has no defined answer for it.
    if (std::isnan(valor)) return 0;
    // 2^63 is the first double above the range; everything below it rounds into the range.
    if (valor >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (valor <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::llround(valor));
}

int64_t somar_saturado(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // A sum overflows only when both terms have the same sign, so the sign of `b` tells which
    // limit was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t subtrair_saturado(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // A negative `b` pushes the difference upwards: 0 minus the lowest value gives the highest.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool data_iso_valida(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    int v[3] = {0, 0, 0};
    size_t parte = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == 4 || i == 7) {
            ++parte;
            continue;
        }
        if (t[i] < '0' || t[i] > '9') return false;
        v[parte] = v[parte] * 10 + (t[i] - '0');
    }
    using namespace std::chrono;
    // `ok()` knows month lengths and leap years: "2024-02-29" passes, "2023-02-29" does not.
    return year_month_day{year{v[0]}, month{static_cast<unsigned>(v[1])}, day{static_cast<unsigned>(v[2])}}
        .ok();
}

std::string formatar_quantidade(double quantidade) {
    char buf[400];
    // The largest double has 309 digits before the point; with sign, point and three decimals it
    // takes 314 characters, which fit.
    auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, quantidade, std::chars_format::fixed, 3);
    if (ec != std::errc{}) return std::to_string(quantidade);
    std::string t(buf, fim);
    // Infinity and NaN print without a point and are left alone. Otherwise the point stops the
    // loop, so "100.000" becomes "100" and not "1".
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0')
            t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    // -0.0001 prints as "-0.000", which the stripping above leaves as "-0".
    if (t == "-0") t = "0";
    return t;
}

}  // namespace vormali
