// The loyalty methods: the settings, a customer's balance, the customers with points, a customer's ledger,
// and the manual adjustment of points.
//
// Thread-safe: each body runs on pooled connections; an adjustment is one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;

// Input of "fidelizacao.saldo" and "fidelizacao.movimentos" (the loyalty module's own "EntidadeIn").
struct FidelizacaoEntidadeIn {
    int64_t entidade_id = 0;

    static constexpr std::string_view nome_registo = "EntidadeIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade_id", &FidelizacaoEntidadeIn::entidade_id)};
    }
};

// Input of "fidelizacao.clientes".
struct ClientesIn {
    std::optional<std::string> q;

    static constexpr std::string_view nome_registo = "ClientesIn";
    static constexpr auto campos() { return std::tuple{campo("q", &ClientesIn::q)}; }
};

// Input of "fidelizacao.ajustar".
struct AjusteIn {
    int64_t entidade_id = 0;
    int64_t pontos = 0;
    std::string motivo;

    static constexpr std::string_view nome_registo = "AjusteIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade_id", &AjusteIn::entidade_id), campo("pontos", &AjusteIn::pontos),
                          campo("motivo", &AjusteIn::motivo)};
    }
};

// The settings with the defaults filled in. Requires a session.
json fidelizacao_config(Estado& e);

// Stores the settings (params: the record as an object or an array in field order, every field optional);
// null. Permission "sistema.configuracoes".
json fidelizacao_config_guardar(Estado& e, const json& params);

// {"pontos", "valor", "pode_pagar"} of a customer. Requires a session.
json fidelizacao_saldo(Estado& e, const FidelizacaoEntidadeIn& in);

// The customers with ledger rows whose name or NIF matches `q`, by balance; at most 500. Permission
// "relatorios.ver".
json fidelizacao_clientes(Estado& e, const ClientesIn& in);

// A customer's ledger rows, newest first, with the document number and the user's name; at most 1000.
// Permission "relatorios.ver".
json fidelizacao_movimentos(Estado& e, const FidelizacaoEntidadeIn& in);

// Adds or removes points by hand, with its "PONTOS" audit row, in one write transaction; {"saldo"}.
// Permission "sistema.configuracoes".
json fidelizacao_ajustar(Estado& e, const AjusteIn& in);

}  // namespace vormali
