// The manifest of the dois_passos area: two-step verification and recovery.
#include "services/dois_passos/manifesto.hpp"

#include "services/dois_passos/metodos.hpp"
#include "services/dois_passos/recuperacao.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"auth.doisPassosDesligar", metodo<auth_dois_passos_desligar>},
    {"auth.doisPassosEstado", metodo<auth_dois_passos_estado>},
    {"auth.doisPassosLigar", metodo<auth_dois_passos_ligar>},
    {"auth.doisPassosNovo", metodo<auth_dois_passos_novo>},
    {"auth.recuperarConcluir", metodo<auth_recuperar_concluir>},
    {"auth.recuperarVerificar", metodo<auth_recuperar_verificar>},
    {"utilizadores.doisPassosRepor", metodo<utilizadores_dois_passos_repor>},
};

constexpr std::string_view kIsentos[] = {
    "auth.recuperarConcluir",
    "auth.recuperarVerificar",
};

// The last code used, kept against its replay.
constexpr std::string_view kCamposIgnorados[] = {"totp_ultimo"};

}  // namespace

constinit const Manifesto manifesto_dois_passos{
    .area = "dois_passos", .metodos = kMetodos, .isentos = kIsentos, .campos_ignorados = kCamposIgnorados};

}  // namespace vormali
