// Checks of the caller's session made under its lock, without copying it: a copy carries the profile's whole
// permission list, and every call checks its session at least once. Thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace vormali {

struct Estado;

// The lock state of the caller's session (see sessao_opcional); none when no session is signed in.
struct BloqueioSessao {
    bool bloqueada = false;
    bool mudar_senha = false;
};
std::optional<BloqueioSessao> bloqueio_sessao(Estado& e);

// What sessao_atual (no code) or exigir_permissao (a code) check, without the session they return: Erro
// NaoAutenticado without a session, Erro SemPermissao when the session lacks the code.
void verificar_sessao(Estado& e, std::string_view permissao = {});

}  // namespace vormali
