// The manifest of the auth area: sign-in, PIN, lock, device sessions, supervisor PIN, the own password and
// profile, the security policy and the access log.
#include "services/auth/manifesto.hpp"

#include "services/auth/acessos.hpp"
#include "services/auth/autorizar.hpp"
#include "services/auth/bloqueio.hpp"
#include "services/auth/login.hpp"
#include "services/auth/perfil_proprio.hpp"
#include "services/auth/pin.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/sessoes.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"acessos.listar", metodo<acessos_listar>},
    {"auth.alterarSenha", metodo<auth_alterar_senha>},
    {"auth.autorizar", metodo<auth_autorizar>},
    {"auth.bloquear", metodo<auth_bloquear>},
    {"auth.desbloquear", metodo<auth_desbloquear>},
    {"auth.guardarPerfil", metodo<auth_guardar_perfil>},
    {"auth.login", metodo<auth_login>},
    {"auth.loginPin", metodo<auth_login_pin>},
    {"auth.logout", metodo<auth_logout>},
    {"auth.perfil", metodo<auth_perfil>},
    {"auth.sessoes", metodo<auth_sessoes>},
    {"auth.terminarOutras", metodo<auth_terminar_outras>},
    {"auth.terminarSessao", metodo<auth_terminar_sessao>},
    {"seguranca.guardar", metodo<seguranca_guardar>, auditar_configuracao()},
    {"seguranca.obter", metodo<seguranca_obter>},
    {"seguranca.politica", metodo<seguranca_politica>},
};

constexpr std::string_view kIsentos[] = {
    "auth.alterarSenha", "auth.desbloquear", "auth.login",
    "auth.loginPin",     "auth.logout",      "seguranca.politica",
};

// Their answer is the caller's session ("auth.sessao" is the dispatcher's own).
constexpr std::string_view kSessao[] = {"auth.login",        "auth.loginPin",    "auth.sessao",
                                        "auth.bloquear",     "auth.desbloquear", "auth.alterarSenha",
                                        "auth.guardarPerfil"};

}  // namespace

constinit const Manifesto manifesto_auth{
    .area = "auth", .metodos = kMetodos, .isentos = kIsentos, .sessao = kSessao};

}  // namespace vormali
