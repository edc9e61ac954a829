// Checks of the caller's session made under its lock, without copying it: a copy carries the profile's whole
// permission list, and every call checks its session at least once. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.hpp"

namespace vormali {

struct Estado;
struct Sessao;

// The lock state of the caller's session (see sessao_opcional); none when no session is signed in.
struct BloqueioSessao {
    bool bloqueada = false;
    bool mudar_senha = false;
};
std::optional<BloqueioSessao> bloqueio_sessao(Estado& e);

// What sessao_atual (no code) or exigir_permissao (a code) check, without the session they return: Erro
// NaoAutenticado without a session, Erro SemPermissao when the session lacks the code.
void verificar_sessao(Estado& e, std::string_view permissao = {});

// The caller's session (nullptr when none is signed in) turned into a value by `f` under its lock, without
// copying it. `f` must not call the session functions.
json valor_da_sessao(Estado& e, json (*f)(const Sessao*));

}  // namespace vormali
