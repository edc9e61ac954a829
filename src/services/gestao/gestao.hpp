// The management reports: the accounting journal of a period on the business's own account plan (with its
// trial balance), the account plan itself, and the purchase suggestion. Thread-safe: each call borrows its
// own connections.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The period of the journal: `de` and `ate`, both required.
struct LancamentosIn : PeriodoIn {
    static constexpr std::string_view nome_registo = "LancamentosIn";
};

struct SugestaoIn {
    std::optional<int64_t> dias;
    std::optional<int64_t> cobertura;
    std::optional<int64_t> armazem_id;
    static constexpr std::string_view nome_registo = "SugestaoIn";
    static constexpr auto campos() {
        return std::tuple{campo("dias", &SugestaoIn::dias), campo("cobertura", &SugestaoIn::cobertura),
                          campo("armazem_id", &SugestaoIn::armazem_id)};
    }
};

// "contabilidade.lancamentos" ("relatorios.ver"): the double-entry lines of the period's sales, receipts,
// purchases and supplier payments (neither annulled nor imported) on the plan in force (the twelve roles'
// defaults overlaid with each stored role of "contabilidade.contas" whose value, trimmed, is not empty), with
// the trial balance per account {`de`, `ate`, `linhas`, `balancete`, `debito`, `credito`, `equilibrado`,
// `gerado`}. Error: "Período inválido." (not two calendar dates "%Y-%m-%d", or `de` after `ate`).
json contabilidade_lancamentos(Estado& e, const LancamentosIn& in);
// "contabilidade.contas" ("relatorios.ver"): {`contas`: the plan in force, `padrao`: the defaults}.
json contabilidade_contas(Estado& e);
// "contabilidade.contasGuardar" ("sistema.configuracoes", audited as a change of the settings): replaces the
// stored plan with the entries of `contas` whose key is a role (values as given; an empty one restores the
// default), then replies as "contabilidade.contas" without asking for "relatorios.ver".
json contabilidade_contas_guardar(Estado& e, const std::map<std::string, std::string>& contas);

// "compras.sugestao" ("compras.fatura"): the active stocked products (no kits) whose stock with what is on
// order does not cover `cobertura` days (1..365, default 15) of the average sales of the last `dias` days
// (1..365, default 30), or has fallen to the minimum, with the whole quantity to order, its cost and the
// supplier of the last purchase, sorted by supplier and description {`dias`, `cobertura`, `linhas`}.
// `armazem_id` narrows sales, open orders and stock to one store.
json compras_sugestao(Estado& e, const SugestaoIn& in);

}  // namespace vormali
