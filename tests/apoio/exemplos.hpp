// Example calls of the audited methods, for the manifest test (tests/metodos/test_manifestos.cpp): each
// area's tests declare, beside their other tests, one call of each audited method of the area that succeeds
// on a fresh installation signed in as administrator and changes its record.
//
//   const bool registado = teste::registar_exemplo("perfis.guardar", [](Estado&) -> json {
//       return {{"descricao", "Supervisor"}, {"nivel", 2}};
//   });
//
// The preparing function may add what the call needs (rows, settings) and returns the call's params.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali::teste {

using PrepararExemplo = json (*)(Estado&);

// Records the example of a method (at static initialisation). Returns true.
bool registar_exemplo(std::string_view metodo, PrepararExemplo preparar);
// Every recorded example, by method name.
const std::map<std::string, PrepararExemplo, std::less<>>& exemplos_auditados();

}  // namespace vormali::teste
