// Test support for method calls: a call through the whole method layer (executar_com_auditoria, the
// dispatcher, the input reader, the body, the audit) and a session signed in directly, without a login.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali::teste {

// Runs one call as this station's own window would. Returns the reply or throws the Erro.
json chamar(Estado& e, std::string_view metodo, const json& params = nullptr);

// The display text of the error a call fails with; fails the test (ADD_FAILURE) and returns "" when it
// succeeds.
std::string erro_de(Estado& e, std::string_view metodo, const json& params = nullptr);

// A session of user `id` holding exactly the given permission codes (profile "ADMIN", level 3 unless
// changed).
Sessao sessao_teste(std::vector<std::string> permissoes, int64_t id = 1);
// A session with all 50 permission codes.
Sessao sessao_administrador(int64_t id = 1);

// Signs the session in on the state (as after a login) / signs out.
void entrar(Estado& e, const Sessao& s);
void sair(Estado& e);

}  // namespace vormali::teste
