// Password recovery with two-step verification, at the shop's own stations only: "auth.recuperarVerificar"
// checks the login and a code and issues a token valid for 600 seconds; "auth.recuperarConcluir" sets the new
// password with it and ends the user's other open sessions.
//
// Thread-safety: the token store lives in the Estado, in memory only, behind one lock held only for one store
// operation, never across a database statement.
#pragma once

#include <string>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct RecuperarVerificarIn {
    std::string login;
    std::string codigo;
    static constexpr std::string_view nome_registo = "RecuperarVerificarIn";
    static constexpr auto campos() {
        return std::tuple{campo("login", &RecuperarVerificarIn::login),
                          campo("codigo", &RecuperarVerificarIn::codigo)};
    }
};

struct RecuperarConcluirIn {
    std::string token;
    std::string nova;
    static constexpr std::string_view nome_registo = "RecuperarConcluirIn";
    static constexpr auto campos() {
        return std::tuple{campo("token", &RecuperarConcluirIn::token),
                          campo("nova", &RecuperarConcluirIn::nova)};
    }
};

// "auth.recuperarVerificar": {"token", "nome", "minutos": 10}.
json auth_recuperar_verificar(Estado& e, const RecuperarVerificarIn& in);
// "auth.recuperarConcluir": {"ok": true}.
json auth_recuperar_concluir(Estado& e, const RecuperarConcluirIn& in);

}  // namespace vormali
