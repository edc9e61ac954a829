// The countries a customer or supplier record may name: the two-letter codes of the SAF-T (AO) schema's list
// (ISO 3166-1 alpha-2 as the tax authority accepts it). Pure; thread-safe.
#pragma once

#include <string_view>

namespace vormali {

// True when `codigo` is exactly one of the schema's country codes ("AO", "PT", "ZA"...); "UK", "ao" or
// "Desconhecido" are not.
bool pais_conhecido(std::string_view codigo);

}  // namespace vormali
