// Password login and the signed-in session: "auth.login", "auth.logout", and the shared steps that the PIN
// login, session resume, password recovery and the account operations reuse (completing a login, counting a
// failed attempt with the account lock, the lock test, the account switch on a device, the session's JSON).
//
// Where a session lives is decided by `sessao_opcional`/`definir_sessao`: the station's own window works on
// the session in `Estado`, a remote caller on the session slot of its request context.
//
// Thread-safety: every function is safe from any thread. The failure counter is changed atomically in the
// transaction that decides the lock, so parallel failed attempts on one account each count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/auth/politica.hpp"

namespace vormali {

// The session's JSON: exactly the eleven keys id, nome, login, perfil, permissoes, limite_desconto (a float,
// or null when not finite), nivel, mudar_senha, bloqueada, perfil_descricao (text or null), armazem_id
// (integer or null).
json sessao_json(const Sessao& s);

// The row's `bloqueado_ate` when it lies after the current local date-time (compared as text), else none.
// `linha` is a full row of `utilizadores` as JSON (for example from "SELECT * FROM utilizadores ...").
std::optional<std::string> bloqueio_activo(const json& linha);

// HH:MM from positions 12..16 of a date-time text of at least 16 characters; a shorter text whole.
std::string hora_minutos(std::string_view data_hora);

// Counts one failed attempt of the account and returns the error the caller answers with (the caller throws
// it): "Utilizador ou senha incorrectos." (with "Resta(m) N tentativa(s) antes de a conta ser bloqueada."
// when 1 or 2 attempts remain), the lock message "Conta bloqueada por N tentativas falhadas. Tente de novo às
// HH:MM ou peça ao administrador para a desbloquear." when this failure reaches the policy's limit, or an
// Erro Db. The counter is raised with UPDATE ... RETURNING and the lock decided in the same transaction; then
// the access rows "FALHA" (with `detalhe`) and, on a lock, "BLOQUEIO" are written. On a Db error no access
// row is written. `detalhe` must not carry the secret that failed.
Erro registar_falha_senha(Estado& e, const PoliticaSeguranca& p, int64_t utilizador_id,
                          std::string_view login, std::string_view detalhe);

// The account switch on a remote device: without a request context, or when the device has no session or one
// of the same user, nothing. A device holding another user's session: with `trocar`, writes "CONTA_TROCADA"
// and goes on; otherwise throws Erro Msg "Conta diferente: este aparelho tem a sessão de NOME.".
void registar_conta_trocada(Estado& e, int64_t utilizador_id, std::string_view login, bool trocar);

// Completes a login whose credentials are verified: the store check against the caller's station, clears the
// lock columns and stamps `ultimo_acesso`, resolves the permissions, writes the audit row LOGIN and the
// access row "LOGIN" with `detalhe` ("senha", "senha (Internet)", "PIN"), sets the caller's session and
// returns its JSON. `linha` is a full row of `utilizadores` as JSON. Throws Erro Msg (another store's user)
// or Erro Db.
json concluir_login(Estado& e, const json& linha, std::string_view detalhe);

// A full row of `utilizadores` by login (the column's collation ignores ASCII case), or none. Throws Erro Db.
std::optional<json> utilizador_por_login(Estado& e, std::string_view login);
// A full row of `utilizadores` by id, or none. Throws Erro Db.
std::optional<json> utilizador_por_id(Estado& e, int64_t id);

struct LoginIn {
    std::string login;                  // trimmed before use
    std::string senha;                  // exactly as typed
    std::optional<std::string> codigo;  // the two-step code
    std::optional<bool> trocar;         // replace another user's session on this device; absent = false
    std::optional<std::string> humano;  // the human check's token
    static constexpr std::string_view nome_registo = "LoginIn";
    static constexpr auto campos() {
        return std::tuple{campo("login", &LoginIn::login), campo("senha", &LoginIn::senha),
                          campo("codigo", &LoginIn::codigo), campo("trocar", &LoginIn::trocar),
                          campo("humano", &LoginIn::humano)};
    }
};

// "auth.login": the new session's JSON, or {"dois_passos": true} when the account needs a two-step code that
// was not given. Throws the Erro texts of the login.
json auth_login(Estado& e, const LoginIn& d);
// "auth.logout": writes "LOGOUT" when there was a session, clears the caller's session, answers null.
json auth_logout(Estado& e);

}  // namespace vormali
