// Receipt text formatting: the pure functions that turn values of a document's JSON (as "documentos.obter"
// returns it) into the Portuguese texts a receipt prints: amounts in kwanza, quantities, percentages, dates,
// the certification line of a certified invoicing program and the address of the tax authority's e-invoice
// verification page carried by the receipt's QR code.
//
// The receipt, document sharing, mail and the integration API all call these, so every caller gets the same
// text. None of them touches the database, the printer or any state, and none fails: a missing or mistyped
// field reads as its fixed fallback. Output is UTF-8 text; turning it into printer bytes is escpos.hpp's
// work.
//
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace vormali {

// Scheme and host of the tax authority's public e-invoice verification page.
inline constexpr std::string_view kBaseConsultaFe = "https://portaldocontribuinte.minfin.gov.ao";

// --- Readings of one key of a JSON object ------------------------------------------------------------------

// The string under `chave`, trimmed of Unicode white space at both ends; "" when `v` is no object or the key
// holds anything but a string.
std::string texto_json(const json& v, std::string_view chave);
// The elements of the array under `chave` (a view into `v`); empty when there is no array there.
std::span<const json> lista_json(const json& v, std::string_view chave);
// The integer under `chave` when it is a JSON integer within the signed 64-bit range; 0 otherwise (also for
// 1.0, for an integer above the largest signed 64-bit value, for a string of digits, a boolean or null).
int64_t inteiro_json(const json& v, std::string_view chave);
// Any JSON number under `chave` as a real; 0 otherwise.
double real_json(const json& v, std::string_view chave);

// --- Texts -------------------------------------------------------------------------------------------------

// An ISO date or date-time "YYYY-MM-DD..." as "DD/MM/YYYY" (the first 10 bytes split at "-" into exactly
// three pieces, which need not be numbers); anything else unchanged.
std::string data_pt(std::string_view s);
// A quantity with a decimal comma, at most three decimals and no useless zeros: 2.5 -> "2,5", 10 -> "10",
// 12.3456 -> "12,346", negative zero -> "-0"; not-a-number and infinities "NaN", "inf", "-inf".
std::string quantidade_texto(double q);
// Cêntimos as kwanza the Portuguese way: 1234567 -> "12.345,67", -150 -> "-1,50".
std::string dinheiro_texto(int64_t centimos);
// quantidade_texto followed by "%": 6.5 -> "6,5%".
std::string percentagem_texto(double p);

// The certification line of a document JSON (members `documento` and `empresa`): the control characters,
// "-Processado por programa válido n.º " and the certificate number (with "/AGT" unless the document came
// from the earlier system). Absent when the document carries no control characters.
std::optional<std::string> rodape_certificacao(const json& doc);

// The verification address of an e-invoice: kBaseConsultaFe + "/facturacao-eletronica/consultar-fe?emissor="
// + the tax number as given + "&document=" + the number with each blank as "%20" (nothing else escaped).
std::string url_consulta_fe(std::string_view emissor, std::string_view numero);

}  // namespace vormali
