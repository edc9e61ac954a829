// The access log `acessos`: one row per security event of an account or session (logins, failures, locks,
// logouts, session locks and resumes, terminations, password changes, recoveries, own-profile changes), with
// the user, the login text, the caller's station and device and a short detail. Every security routine writes
// through `registar_acesso`; administrators read it with "acessos.listar". Thread-safe.
//
// The detail never carries a password, PIN, code or token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The calling device as the access log keeps it (`aparelho`): the public id of the request context's session
// token, for a call through the station server; none for this station's own window and the integration API.
std::optional<std::string> aparelho_do_pedido();

// Inserts one row with the caller's station (`posto_atual`) and device (`aparelho_do_pedido`); in a call, in
// the call's transaction. The row of a refusal ("FALHA", "BLOQUEIO", "RETENCAO_PIN") stays even when the call
// then fails, with what the call wrote before it (the count of failed attempts): manter_se_falhar. The login
// and the detail may come from a caller: at most 128 and 512 bytes of them are kept (cut on a character
// boundary). Never fails: a database error is dropped. Outside a call, do not call it while holding an open
// write transaction of the same database: the insert would wait for that transaction's lock.
void registar_acesso(Estado& e, std::optional<int64_t> utilizador_id, std::string_view login,
                     std::string_view evento, std::optional<std::string> detalhe);

struct RegistoIn {
    std::string de;                        // first day, "YYYY-MM-DD"
    std::string ate;                       // last day
    std::optional<int64_t> utilizador_id;  // only this user's rows
    std::optional<std::string> evento;     // only this event; empty counts as absent
    static constexpr std::string_view nome_registo = "RegistoIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &RegistoIn::de), campo("ate", &RegistoIn::ate),
                          campo("utilizador_id", &RegistoIn::utilizador_id),
                          campo("evento", &RegistoIn::evento)};
    }
};

// "acessos.listar": needs "sistema.auditoria". Rows whose day (first ten characters of data_hora) lies
// between `de` and `ate`, optionally of one user and one event, newest first, at most 2000, each {id,
// data_hora, evento, detalhe, utilizador, login, posto}.
json acessos_listar(Estado& e, const RegistoIn& in);

}  // namespace vormali
