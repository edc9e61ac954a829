// Test support for the API keys: the users the keys act for, keys made through the method layer, and requests
// with a key to the test program's API server.
#pragma once

#include <string>

#include "api/cliente_api.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali::teste {

// Users of an installation: 1 "admin" (ADMIN, every code), 2 "vendedor" (CAIXA with "api.x"-free own list
// ["clientes", "relatorios.ver"]), 3 "inactivo" (inactive). Safe to call more than once.
void criar_utilizadores_api(Pool& pool);

// "api.chaveCriar" as the administrator (user 1); the reply ({id, prefixo, chave}).
json criar_chave(Estado& e, json params);

// A GET with the key in "X-API-Key" to the test server.
RespostaBruta get_com_chave(const std::string& alvo, const std::string& chave, const std::string& extra = "");
// Any method with the key.
RespostaBruta pedir_com_chave(const std::string& metodo, const std::string& alvo, const std::string& chave,
                              const std::string& corpo = "");

}  // namespace vormali::teste
