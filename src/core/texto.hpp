// Small shared helpers that turn dates, times, money and bytes into text, the one Unicode case mapping and
// the one rounding rule for money. Dates are local-time texts "%Y-%m-%d", date-times "%Y-%m-%dT%H:%M:%S".
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/relogio.hpp"

namespace vormali {

// Today's local date, "%Y-%m-%d".
std::string hoje_iso();
// Yesterday's local date, "%Y-%m-%d".
std::string ontem_iso();
// The current local date-time to the second, "%Y-%m-%dT%H:%M:%S".
std::string agora_iso();
// A calendar date as "%Y-%m-%d".
std::string data_iso(const std::chrono::year_month_day& data);
// The local date of an instant.
std::chrono::year_month_day data_local(Instante t);
// The local date-time of an instant, "%Y-%m-%dT%H:%M:%S".
std::string data_hora_iso(Instante t);

// True when the text is exactly a real calendar date "%Y-%m-%d" (four-digit year, two-digit month and day).
bool data_iso_valida(std::string_view texto);

// Cêntimos as text: "-" for negatives, the units, ".", two digits (5 -> "0.05", -100 -> "-1.00").
std::string formatar_centimos(int64_t centimos);
// Cêntimos as the screens show kwanzas: the units grouped by three with a blank, a decimal comma, two digits
// and " Kz" (123456789 -> "1 234 567,89 Kz", -1250 -> "-12,50 Kz"); for messages a person reads.
std::string formatar_kwanzas(int64_t centimos);
// Each byte as two lower-case hexadecimal digits.
std::string hex_minusculo(std::span<const uint8_t> bytes);
inline std::string hex_minusculo(std::string_view bytes) {
    return hex_minusculo(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
// Trims Unicode white space at both ends; an empty result (or no text) is absent.
std::optional<std::string> texto_aparado_opcional(const std::optional<std::string>& texto);
// Trims Unicode white space at both ends of UTF-8 text.
std::string aparar(std::string_view texto);
// The number of characters (Unicode scalar values) of UTF-8 text: the bytes that do not continue a character.
size_t numero_caracteres(std::string_view texto);

// A whole number written in base 10: an optional "+" or "-", then digits only, within the signed 64-bit
// range; none for anything else (no spaces, no other characters, no empty digits).
std::optional<int64_t> inteiro_decimal(std::string_view texto);
// ASCII letters lower-cased; every other byte as it is (host names, header names, schemes).
std::string minusculas_ascii(std::string_view texto);
// Unicode case mapping of UTF-8 text, always in the language-neutral (root) locale whatever the process's
// locale, with the full mappings (one character may become several: "ß" upper-cases to "SS"). Ill-formed
// UTF-8 comes back with U+FFFD in its place.
std::string maiusculas_unicode(std::string_view texto);
std::string minusculas_unicode(std::string_view texto);

// Rounds a computed amount half away from zero to a whole number (of cêntimos). A result beyond the 64-bit
// range is taken as the nearest limit; not-a-number gives 0.
int64_t arredondar(double valor);
// Sums and differences of amounts that stop at the 64-bit limits instead of wrapping.
int64_t somar_saturado(int64_t a, int64_t b);
int64_t subtrair_saturado(int64_t a, int64_t b);
// A quantity as text: fixed notation rounded to three decimals (an exact tie to the even digit), then the
// trailing zeros and a trailing point dropped; no grouping (2 -> "2", 1.23456 -> "1.235", -2.5 -> "-2.5").
// A value that rounds to zero is "0", never "-0".
std::string formatar_quantidade(double quantidade);
// Tolerance for comparing quantities.
inline constexpr double kToleranciaQuantidade = 0.000001;

}  // namespace vormali
