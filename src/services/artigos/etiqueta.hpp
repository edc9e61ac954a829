// Reading one scanned text: the symbology identifier and control characters a scanner may add are dropped,
// the bracketed human form "(01)...(17)..." is turned into an element string, a GS1 element string (GTIN,
// batch, dates, serial number) is read when there is one, and the list of code forms to look up is built
// (the text, its digits with and without leading zeros, the EAN-13 inside a GTIN-14, the ISBN-13 of an ISBN).
//
// Thread-safe: pure, no state, never fails; callable without a session (the integration API uses it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace vormali {

// The result of reading one scanned text.
struct LeituraCodigo {
    std::string codigo;                   // the cleaned text, without FNC1 characters
    std::vector<std::string> candidatos;  // the code forms to look up, in order; none empty, no duplicates
    std::optional<json> gs1;              // the named GS1 fields (all texts), when the text was one
};

// The FNC1 character (group separator) that separates variable-length GS1 fields.
inline constexpr char kFnc1 = '\x1d';

// Reads a scanned text. An empty or blank text gives an empty `codigo` and no candidates.
LeituraCodigo ler_etiqueta_gs1(std::string_view texto);

// True when the digits (8, 12, 13 or 14 of them) end with the GS1 check digit of the others.
bool gtin_valido(std::string_view digitos);

}  // namespace vormali
