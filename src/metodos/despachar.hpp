// The single method entry: a method name and its JSON parameters give the body's JSON value, or an Erro.
#pragma once

#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// Runs one method call. Throws Erro.
json despachar(Estado& e, std::string_view metodo, const json& params);

// The routing step of a call from this station's own window or console: where the call runs, then the method
// layer. Throws Erro.
json encaminhar_chamada(Estado& e, std::string_view metodo, const json& params);

}  // namespace vormali
