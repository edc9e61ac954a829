// The two-step verification methods: a new secret with its provisioning address, turning it on (with the
// recovery codes) and off, its state, and the reset by an administrator. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct LigarIn {
    std::string segredo;  // the Base32 secret from "auth.doisPassosNovo"
    std::string codigo;   // the code the application shows
    std::string senha;    // the current password
    static constexpr std::string_view nome_registo = "LigarIn";
    static constexpr auto campos() {
        return std::tuple{campo("segredo", &LigarIn::segredo), campo("codigo", &LigarIn::codigo),
                          campo("senha", &LigarIn::senha)};
    }
};

struct DesligarIn {
    std::string senha;
    std::string codigo;  // a current code or an unused recovery code
    static constexpr std::string_view nome_registo = "DesligarIn";
    static constexpr auto campos() {
        return std::tuple{campo("senha", &DesligarIn::senha), campo("codigo", &DesligarIn::codigo)};
    }
};

struct ReporIn : IdIn {
    static constexpr std::string_view nome_registo = "ReporIn";
};

// "otpauth://totp/Vormali:<login
// percent-encoded>?secret=<secret>&issuer=Vormali&algorithm=SHA1&digits=6&period=30".
std::string endereco_provisionamento(std::string_view login, std::string_view segredo_base32);

// "auth.doisPassosNovo": {"segredo", "uri"}; stores nothing.
json auth_dois_passos_novo(Estado& e);
// "auth.doisPassosLigar": {"codigos": [8 recovery codes]}. A wrong password counts as a failed attempt.
json auth_dois_passos_ligar(Estado& e, const LigarIn& in);
// "auth.doisPassosDesligar": the state after the change. A wrong password or code counts as a failed attempt.
json auth_dois_passos_desligar(Estado& e, const DesligarIn& in);
// "auth.doisPassosEstado": {"activo", "codigos_restantes", "exigido_internet"}.
json auth_dois_passos_estado(Estado& e);
// "utilizadores.doisPassosRepor": needs "sistema.utilizadores"; {"ok": true}.
json utilizadores_dois_passos_repor(Estado& e, const ReporIn& in);

}  // namespace vormali
