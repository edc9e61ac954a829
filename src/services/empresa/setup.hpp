// The first-run setup: "setup.estado" tells whether the installation is set up (a company and at least one
// user), and "setup.inicializar" sets up a new installation in one call: the company, the currencies taken in
// cash at the point of sale, the sector, the palette, the mode with its starter catalogue, the first
// administrator and the document-signing key. Neither needs a session; the setup runs once, refuses callers
// that come over the Internet, and creates its administrator only if no user exists in the same write
// transaction.
//
// Thread-safety: calls of "setup.inicializar" in one process are serialised; the check of existing users
// and the administrator's insert share one write transaction, which also serialises processes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/empresa/empresa.hpp"
#include "services/empresa/modos.hpp"

namespace vormali {

struct AdminIn {
    std::string nome;
    std::string login;
    std::string senha;  // taken exactly as typed

    static constexpr std::string_view nome_registo = "AdminIn";
    static constexpr auto campos() {
        return std::tuple{campo("nome", &AdminIn::nome), campo("login", &AdminIn::login),
                          campo("senha", &AdminIn::senha)};
    }
};

// A foreign currency accepted in cash at the point of sale, with the day's rate (kwanzas per unit).
struct MoedaPosIn {
    std::string codigo;
    double cambio = 0;

    static constexpr std::string_view nome_registo = "MoedaPosIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &MoedaPosIn::codigo), campo("cambio", &MoedaPosIn::cambio)};
    }
};

struct InicializarIn {
    EmpresaIn empresa;
    AdminIn admin;
    std::optional<std::string> ramo;
    std::optional<json> cores;
    std::optional<std::vector<MoedaPosIn>> moedas_pos;
    std::optional<std::string> modo;
    std::optional<BaseIn> base;
    // The name of this computer's station (station 1) on the Z and in the reports; blank keeps "Posto#1".
    std::optional<std::string> posto;

    static constexpr std::string_view nome_registo = "InicializarIn";
    static constexpr auto campos() {
        return std::tuple{campo("empresa", &InicializarIn::empresa),
                          campo("admin", &InicializarIn::admin),
                          campo("ramo", &InicializarIn::ramo),
                          campo("cores", &InicializarIn::cores),
                          campo("moedas_pos", &InicializarIn::moedas_pos),
                          campo("modo", &InicializarIn::modo),
                          campo("base", &InicializarIn::base),
                          campo("posto", &InicializarIn::posto)};
    }
};

// {"inicializado", "empresa" (the company name or null), "cores" (the stored palette or null)}.
json setup_estado(Estado& e);
// Sets up a new installation; replies null. Throws Erro (see the module comment).
json setup_inicializar(Estado& e, const InicializarIn& in);

}  // namespace vormali
