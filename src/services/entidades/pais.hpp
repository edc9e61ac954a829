// The countries a customer or supplier record may name: the two-letter codes of the SAF-T (AO) schema's list
// (ISO 3166-1 alpha-2 as the tax authority accepts it), and how the files for the tax authority (the SAF-T
// file and the e-invoice) name a customer: one rule for both, so that they never describe one customer in two
// ways. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vormali {

// True when `codigo` is exactly one of the schema's country codes ("AO", "PT", "ZA"...); "UK", "ao" or
// "Desconhecido" are not.
bool pais_conhecido(std::string_view codigo);

// A customer's stored country as the SAF-T file and the e-invoice write it: the code trimmed and in capitals
// when it is on the schema's list, else "Desconhecido" (which the schema accepts). "pt" gives "PT"; "UK",
// "PRT" or "" give "Desconhecido".
std::string pais_do_cliente(std::string_view guardado);

// The generic customer (record 1 of `entidades`, named on every sale without a customer), and the name the
// SAF-T file and the e-invoice give it, whatever its record says on screens.
inline constexpr int64_t kIdConsumidorFinal = 1;
inline constexpr std::string_view kNomeConsumidorFinal = "Consumidor final";

}  // namespace vormali
