// Current accounts, read side. Every customer and supplier has an account in each of two groups, "VENDAS"
// (the sales-side documents) and "COMPRAS" (the purchase side). The account has no table of its own: it is
// read from the documents (each moving it by its type's `conta_corrente` sign, 1 debit, -1 credit), the uses
// of credits as payment (`credito_utilizacoes`), the money paid back from credits (`credito_devolucoes`)
// and the manual settlements (`cc_regularizacoes`). The documents' own balances `valor_pendente` and
// `credito_disponivel` say what is still owed and what credit is still unused.
//
// Thread-safe: each body runs its queries on pooled connections; nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// Input of "contas.extrato".
struct ExtratoIn {
    int64_t entidade_id = 0;
    std::optional<std::string> de;
    std::optional<std::string> ate;
    std::optional<std::string> grupo;

    static constexpr std::string_view nome_registo = "ExtratoIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade_id", &ExtratoIn::entidade_id), campo("de", &ExtratoIn::de),
                          campo("ate", &ExtratoIn::ate), campo("grupo", &ExtratoIn::grupo)};
    }
};

// Input of "contas.pendentes".
struct PendentesIn {
    std::string tipo;              // "F": suppliers; anything else: customers
    std::optional<bool> vencidos;  // absent = false
    std::optional<int64_t> entidade_id;

    static constexpr std::string_view nome_registo = "PendentesIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &PendentesIn::tipo), campo("vencidos", &PendentesIn::vencidos),
                          campo("entidade_id", &PendentesIn::entidade_id)};
    }
};

// Input of "contas.vencidos".
struct VencidosIn {
    std::optional<std::string> tipo;
    std::optional<std::string> de;
    std::optional<std::string> ate;
    std::optional<int64_t> entidade_id;

    static constexpr std::string_view nome_registo = "VencidosIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &VencidosIn::tipo), campo("de", &VencidosIn::de),
                          campo("ate", &VencidosIn::ate), campo("entidade_id", &VencidosIn::entidade_id)};
    }
};

// Input of "contas.creditos" and "contas.regularizacoes" (the record "EntidadeIn" of the current accounts).
struct ContaEntidadeIn {
    int64_t entidade_id = 0;
    std::optional<std::string> grupo;

    static constexpr std::string_view nome_registo = "EntidadeIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade_id", &ContaEntidadeIn::entidade_id),
                          campo("grupo", &ContaEntidadeIn::grupo)};
    }
};

// The account group of a call: `grupo` exactly "VENDAS" or "COMPRAS" is kept; otherwise "COMPRAS" for an
// entity of `tipo` exactly "F", else "VENDAS". Pure.
std::string conta_corrente_grupo(const std::optional<std::string>& grupo, std::string_view tipo);

// The statement of one entity in one group: {entidade, grupo, movimentos (rows of the four sources in the
// period, by day then by moment, each with its running `saldo`), saldo, pendente, credito}. The totals cover
// every open document of the group, whatever the period. Requires a session; an entity that does not exist
// is Erro Db.
json contas_extrato(Estado& e, const ExtratoIn& in);

// The open documents of a group (only the overdue ones when `vencidos`; of one entity when given), and the
// per-entity totals of all open documents of the group: {documentos, entidades}. Requires a session.
json contas_pendentes(Estado& e, const PendentesIn& in);

// The overdue documents with their entity, grouped by entity: {data: today, entidades}. Due until yesterday,
// or until `ate` when that is earlier. Requires a session.
json contas_vencidos(Estado& e, const VencidosIn& in);

// The credit documents of an entity still holding credit, oldest first ("COMPRAS" only when `grupo` says
// so). Requires a session.
json contas_creditos(Estado& e, const ContaEntidadeIn& in);

// Every settlement of an entity, both groups and annulled ones included, newest first, with the author's
// name as `utilizador`. Requires a session.
json contas_regularizacoes(Estado& e, const ContaEntidadeIn& in);

}  // namespace vormali
