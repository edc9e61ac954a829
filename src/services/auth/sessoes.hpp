// The three methods that let users see and end their open sessions (the devices of the session registry,
// rede/registo_sessoes.hpp, and this station's own window). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct SessoesIn {
    std::optional<bool> todos;  // absent: false
    static constexpr std::string_view nome_registo = "SessoesIn";
    static constexpr auto campos() { return std::tuple{campo("todos", &SessoesIn::todos)}; }
};

struct TerminarSessaoIn {
    std::string id;  // a public id or "local"
    static constexpr std::string_view nome_registo = "TerminarSessaoIn";
    static constexpr auto campos() { return std::tuple{campo("id", &TerminarSessaoIn::id)}; }
};

// "auth.sessoes": the caller's open sessions (every user's with `todos`, which needs "sistema.utilizadores"),
// the station's own window included as "local"; the caller's own first, then by latest call.
json auth_sessoes(Estado& e, const SessoesIn& in);
// "auth.terminarSessao": ends one session (another user's needs "sistema.utilizadores"); {"actual"}.
json auth_terminar_sessao(Estado& e, const TerminarSessaoIn& in);
// "auth.terminarOutras": ends the caller's other sessions; {"terminadas"}.
json auth_terminar_outras(Estado& e);

}  // namespace vormali
