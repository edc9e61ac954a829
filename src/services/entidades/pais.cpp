// The schema's list of countries, sorted, searched by halves.
#include "services/entidades/pais.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/texto.hpp"

namespace vormali {

namespace {

// Decides whether a country code is on the fixed list, and from that answer picks the country
// written for the tax authority. A stored value is trimmed and put in capitals before the lookup,
// which compares exact text. A value that is not found becomes a fixed word instead of an error.
constexpr std::array<std::string_view, 250> kPaises = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA",
    "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ", "BR", "BS", "BT", "BV",
    "BW", "BY", "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CU",
    "CV", "CW", "CX", "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES",
    "ET", "FI", "FJ", "FK", "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM",
    "GN", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE",
    "IL", "IM", "IN", "IO", "IQ", "IR", "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM",
    "KN", "KP", "KR", "KW", "KY", "KZ", "LA", "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY",
    "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT",
    "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU",
    "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PN", "PR", "PS", "PT", "PW", "PY", "QA",
    "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SG", "SH", "SI", "SJ", "SK", "SL", "SM",
    "SN", "SO", "SR", "SS", "ST", "SV", "SX", "SY", "SZ", "TC", "TD", "TF", "TG", "TH", "TJ", "TK", "TL",
    "TM", "TN", "TO", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY", "UZ", "VA", "VC", "VE",
    "VG", "VI", "VN", "VU", "WF", "WS", "XK", "YE", "YT", "ZA", "ZM", "ZW",
};

}  // namespace

bool pais_conhecido(std::string_view codigo) {
    // A search by halves misses codes in an unsorted list, so a code inserted out of order stops
    // the build. Removing one without lowering the 250 does too: the spare slot holds an empty
    // view, which sorts before "ZW".
    static_assert(std::ranges::is_sorted(kPaises));
    // Small letters or a stray blank match no entry, so callers with raw text must clean it first.
    return std::ranges::binary_search(kPaises, codigo);
}

std::string pais_do_cliente(std::string_view guardado) {
    const std::string codigo = maiusculas_unicode(aparar(guardado));
    return pais_conhecido(codigo) ? codigo : std::string("Desconhecido");
}

}  // namespace vormali
