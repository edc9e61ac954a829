// User administration, all under "sistema.utilizadores": creating and changing users
// ("utilizadores.guardar"), the users screen's list ("utilizadores.listar"), lifting a lockout
// ("utilizadores.desbloquear") and temporary passwords ("utilizadores.redefinirSenha"). Users are never
// deleted, only deactivated.
//
// A save is one write transaction: the PIN uniqueness among active users and the last-active-administrator
// rule are decided inside it, with every write and the audit row. Deactivating a user, or changing his
// profile, own permissions or store, ends his open sessions, so none goes on with rights he no longer has.
//
// Thread-safety: safe from any thread; no state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct UtilizadorIn {
    std::optional<int64_t> id;  // none: create
    std::string nome;
    std::string login;
    std::string perfil;  // exactly as given
    std::optional<bool> ativo;
    std::optional<std::string> senha;  // changing: none or "" keeps it
    std::optional<std::string> pin;    // none or blank keeps it, "-" removes it
    std::optional<std::vector<std::string>> permissoes;
    std::optional<double> limite_desconto;
    std::optional<bool> mudar_senha;
    std::optional<int64_t> armazem_id;
    static constexpr std::string_view nome_registo = "UtilizadorIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &UtilizadorIn::id),
                          campo("nome", &UtilizadorIn::nome),
                          campo("login", &UtilizadorIn::login),
                          campo("perfil", &UtilizadorIn::perfil),
                          campo("ativo", &UtilizadorIn::ativo),
                          campo("senha", &UtilizadorIn::senha),
                          campo("pin", &UtilizadorIn::pin),
                          campo("permissoes", &UtilizadorIn::permissoes),
                          campo("limite_desconto", &UtilizadorIn::limite_desconto),
                          campo("mudar_senha", &UtilizadorIn::mudar_senha),
                          campo("armazem_id", &UtilizadorIn::armazem_id)};
    }
};

struct IdUtilizadorIn {
    int64_t id = 0;
    std::optional<std::string> senha;  // "utilizadores.redefinirSenha": chosen temporary password
    static constexpr std::string_view nome_registo = "IdUtilizadorIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &IdUtilizadorIn::id), campo("senha", &IdUtilizadorIn::senha)};
    }
};

// The 55 characters of generated passwords (no I, O, i, l, o, 0, 1).
inline constexpr std::string_view kAlfabetoSenhaProvisoria =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";

// A password of `n` characters drawn uniformly from kAlfabetoSenhaProvisoria by the system's secure source.
std::string gerar_senha_provisoria(size_t n);

// "utilizadores.guardar": {"id"}. An id that no user has: Erro NaoEncontrado. A discount limit outside 0 to
// 100: Erro Msg "O limite de desconto tem de estar entre 0 e 100 %.".
json utilizadores_guardar(Estado& e, const UtilizadorIn& in);
// "utilizadores.listar": every user by name, with profile, effective permissions and lock state; no secrets.
json utilizadores_listar(Estado& e);
// "utilizadores.desbloquear": clears the failed attempts and the lockout; null.
json utilizadores_desbloquear(Estado& e, const IdUtilizadorIn& in);
// "utilizadores.redefinirSenha": a temporary password (chosen or generated) that must be changed at the next
// login; ends the user's sessions (the caller's own survives when he resets his own); {"senha", "login"}.
json utilizadores_redefinir_senha(Estado& e, const IdUtilizadorIn& in);

}  // namespace vormali
