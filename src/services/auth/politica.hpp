// The security policy: minimum password length, the failed-password lock, idle lock, PIN login and the
// two-step demand for Internet logins. Loaded from the six "seguranca." settings at every use, never cached,
// so a saved change applies to the very next call. Thread-safe: no state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct PoliticaSeguranca {
    int64_t senha_min = 6;        // 4..32
    int64_t tentativas = 5;       // 0..20; 0 = accounts are never locked
    int64_t bloqueio_min = 15;    // 1..1440
    int64_t inatividade_min = 0;  // 0..480; 0 = never
    bool login_pin = false;
    bool dois_passos_internet = false;
};

// Loads the policy with one query; missing or unreadable values take their defaults, integers are clamped.
// Throws Erro Db when the query fails.
PoliticaSeguranca politica_seguranca(Estado& e);
// The same on a connection the caller holds (inside its write transaction, so that it needs no second one).
PoliticaSeguranca politica_seguranca(Conexao& c);

// The password rule for a new password (counted in code points). Throws Erro Msg "A senha deve ter pelo menos
// N caracteres." or "Escolha uma senha menos previsível.".
void validar_senha(const PoliticaSeguranca& p, std::string_view senha);

// {"bloqueio_min", "dois_passos_internet", "inatividade_min", "login_pin", "senha_min", "tentativas"}.
json politica_seguranca_json(const PoliticaSeguranca& p);

// The input of "seguranca.guardar".
struct PoliticaIn {
    int64_t senha_min = 0;
    int64_t tentativas = 0;
    int64_t bloqueio_min = 0;
    int64_t inatividade_min = 0;
    bool login_pin = false;
    std::optional<bool> dois_passos_internet;  // absent = false
    static constexpr std::string_view nome_registo = "PoliticaIn";
    static constexpr auto campos() {
        return std::tuple{campo("senha_min", &PoliticaIn::senha_min),
                          campo("tentativas", &PoliticaIn::tentativas),
                          campo("bloqueio_min", &PoliticaIn::bloqueio_min),
                          campo("inatividade_min", &PoliticaIn::inatividade_min),
                          campo("login_pin", &PoliticaIn::login_pin),
                          campo("dois_passos_internet", &PoliticaIn::dois_passos_internet)};
    }
};

// Method bodies.
// "seguranca.obter": needs "sistema.utilizadores"; the policy as loaded now.
json seguranca_obter(Estado& e);
// "seguranca.guardar": needs "sistema.utilizadores"; clamps, stores the six keys and an audit row in one
// transaction, then answers the policy loaded again.
// The params are read as PoliticaIn; an array may leave out the last field (five or six elements).
json seguranca_guardar(Estado& e, const json& params);
// "seguranca.politica": no session needed; {"humano", "inatividade_min", "login_pin", "senha_min"}.
json seguranca_politica(Estado& e);

}  // namespace vormali
