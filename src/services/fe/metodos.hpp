// The e-invoicing settings methods: "fe.guardar" stores them (every check before its one write transaction,
// the secrets enciphered, `fe.desde` fixed at the first activation, its FE_CONFIG audit row) and "fe.estado"
// shows them with the state of the queue and the series the tax authority gave; no secret is ever returned.
//
// Thread-safe: each body runs on pooled connections.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// Input of "fe.guardar".
struct FeGuardarIn {
    bool ativo = false;
    std::string ambiente;
    std::string utilizador;
    std::optional<std::string> senha;
    std::string numero_validacao;
    std::optional<std::string> produto;
    std::string estabelecimento;
    std::optional<std::string> chave_software;
    std::optional<std::string> chave_contribuinte;

    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{campo("ativo", &FeGuardarIn::ativo),
                          campo("ambiente", &FeGuardarIn::ambiente),
                          campo_padrao("utilizador", &FeGuardarIn::utilizador),
                          campo("senha", &FeGuardarIn::senha),
                          campo_padrao("numero_validacao", &FeGuardarIn::numero_validacao),
                          campo("produto", &FeGuardarIn::produto),
                          campo("estabelecimento", &FeGuardarIn::estabelecimento),
                          campo("chave_software", &FeGuardarIn::chave_software),
                          campo("chave_contribuinte", &FeGuardarIn::chave_contribuinte)};
    }
};

// Stores the settings; null. Permission "sistema.fe". Throws Erro Msg with the first failed check (nothing
// written), or Erro Db (rolled back).
json fe_guardar(Estado& e, const FeGuardarIn& in);

// The settings as booleans for the secrets, the program version, the standard endpoint of the environment,
// the count of submissions per state and the series registered with the tax authority. Permission
// "sistema.fe".
json fe_estado(Estado& e);

}  // namespace vormali
