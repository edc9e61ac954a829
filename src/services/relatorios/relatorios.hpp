// The read-only reports over sales, stock and suppliers: the sales report grouped one of nineteen ways, the
// yearly synthesis, the rankings, the stock report under eight situations, batch tracing, the supplier
// report, the IRT group C rate, and the home dashboard. Sales figures are composed from the shared
// predicate (services/relatorios/predicado_venda.hpp). Thread-safe: each call borrows its own connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct OpcoesFatias;

struct VendasIn {
    std::string de;
    std::string ate;
    std::string agrupar;
    std::optional<int64_t> entidade_id;
    std::optional<int64_t> posto_id;
    std::optional<int64_t> armazem_id;
    std::optional<std::string> canal;
    static constexpr std::string_view nome_registo = "VendasIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &VendasIn::de),
                          campo("ate", &VendasIn::ate),
                          campo("agrupar", &VendasIn::agrupar),
                          campo("entidade_id", &VendasIn::entidade_id),
                          campo("posto_id", &VendasIn::posto_id),
                          campo("armazem_id", &VendasIn::armazem_id),
                          campo("canal", &VendasIn::canal)};
    }
};

struct SinteseIn {
    int64_t ano = 0;
    std::optional<int64_t> posto_id;
    std::optional<int64_t> armazem_id;
    std::optional<std::string> canal;
    static constexpr std::string_view nome_registo = "SinteseIn";
    static constexpr auto campos() {
        return std::tuple{campo("ano", &SinteseIn::ano), campo("posto_id", &SinteseIn::posto_id),
                          campo("armazem_id", &SinteseIn::armazem_id), campo("canal", &SinteseIn::canal)};
    }
};

struct TopIn {
    std::optional<std::string> tipo;
    std::optional<std::string> periodo;
    std::optional<std::string> ordem;
    std::optional<int64_t> n;
    static constexpr std::string_view nome_registo = "TopIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &TopIn::tipo), campo("periodo", &TopIn::periodo),
                          campo("ordem", &TopIn::ordem), campo("n", &TopIn::n)};
    }
};

struct StockIn {
    std::optional<int64_t> armazem_id;
    std::string situacao;
    std::optional<int64_t> dias;
    static constexpr std::string_view nome_registo = "StockIn";
    static constexpr auto campos() {
        return std::tuple{campo("armazem_id", &StockIn::armazem_id), campo("situacao", &StockIn::situacao),
                          campo("dias", &StockIn::dias)};
    }
};

struct RastreioIn {
    std::optional<std::string> lote;
    std::optional<int64_t> artigo_id;
    static constexpr std::string_view nome_registo = "RastreioIn";
    static constexpr auto campos() {
        return std::tuple{campo("lote", &RastreioIn::lote), campo("artigo_id", &RastreioIn::artigo_id)};
    }
};

struct FornecedorIn {
    std::string de;
    std::string ate;
    std::optional<int64_t> entidade_id;
    static constexpr std::string_view nome_registo = "FornecedorIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &FornecedorIn::de), campo("ate", &FornecedorIn::ate),
                          campo("entidade_id", &FornecedorIn::entidade_id)};
    }
};

struct TaxaIn {
    double taxa = 0;
    static constexpr std::string_view nome_registo = "TaxaIn";
    static constexpr auto campos() { return std::tuple{campo("taxa", &TaxaIn::taxa)}; }
};

// The IRT group C rate in percent: the setting "irt.grupo_c_taxa" when it reads as a number from 0 to 100,
// else 6.5. Throws Erro Db.
double taxa_irt_grupo_c(Conexao& c);

// "relatorios.vendas" ("relatorios.ver"): the sales from `de` to `ate` (issue dates compared as text, both
// included) grouped by `agrupar`, one of "dia", "mes", "irt_c", "posto", "cliente", "armazem", "operador",
// "vendedor", "mes_posto", "mes_armazem", "iva", "iva_dia", "iva_familia", "artigo", "familia", "documento",
// "artigo_operador", "artigo_entidade", "pagamento"; optionally one customer, station, store (replaced by
// the session's store) and channel. Replies one object per group keyed by its query's aliases (`chave`,
// `docs`, `quantidade`, `liquido`, `iva`, `total`, and per grouping `irt`, `lucro`, `mes`, `posto_id`...).
// Errors: "Canal inválido: use «api» ou «balcao».", "Agrupamento inválido.".
json relatorios_vendas(Estado& e, const VendasIn& in);
// The same, cutting long periods as `opcoes` say (the groupings of lines only; see fatias.hpp).
json relatorios_vendas_fatiado(Estado& e, const VendasIn& in, const OpcoesFatias& opcoes);
// "relatorios.sintese" ("relatorios.ver"): the twelve months of `ano` beside those of the year before
// {`ano`, `anterior`, `meses`, `anos`, `mes_em_curso`, `historico_sardup`}. Errors: "Ano inválido." (outside
// 1990..2100), the channel's.
json relatorios_sintese(Estado& e, const SinteseIn& in);
// "relatorios.top" (a session): the best `n` (3..20, default 6) articles, customers, families, sellers or
// operators of a period ending today, by total or quantity, with the period's total {`desde`, `ate`,
// `total_periodo`, `linhas`}. Errors: "Período inválido: hoje, semana, mes, 30dias ou ano.", "Tipo inválido:
// artigos, clientes, familias, vendedores ou operadores.".
json relatorios_top(Estado& e, const TopIn& in);
// The same, cutting long periods as `opcoes` say (the rankings of lines only; see fatias.hpp).
json relatorios_top_fatiado(Estado& e, const TopIn& in, const OpcoesFatias& opcoes);
// "relatorios.stock" ("relatorios.ver"): the articles of one store (the session's, else `armazem_id`, else
// the station's) under `situacao`: "existencias", "previsao", "ruptura", "minimo", "excesso", "parado",
// "validade", "precos" (`dias` 30 by default for "parado" and "validade"). Error: "Situação de stock
// inválida.".
json relatorios_stock(Estado& e, const StockIn& in);
// "relatorios.rastreio" ("relatorios.ver"): the batches of every store whose code contains `lote` and/or of
// `artigo_id`, each with its `movimentos` (the documents that moved it). Error: "Indique o lote ou o artigo a
// rastrear.".
json relatorios_rastreio(Estado& e, const RastreioIn& in);
// "relatorios.fornecedores" ("relatorios.ver"): purchases, VAT, payments and document count per supplier
// from `de` to `ate` (`resumo`), the open amounts of all time (`pendentes`) and, when `entidade_id` is
// given, that supplier's purchase documents of the period (`documentos`). Every store.
json relatorios_fornecedores(Estado& e, const FornecedorIn& in);
// "relatorios.irtC" ("relatorios.ver"): {`taxa`}.
json relatorios_irt_c(Estado& e);
// "relatorios.irtCGuardar" ("sistema.parametrizacao", audited as a change of the settings): stores `taxa`
// (0..100) in its shortest decimal form; null. Error: "Taxa inválida.".
json relatorios_irt_c_guardar(Estado& e, const TaxaIn& in);
// "dashboard" (a session; params ignored): the home page's figures {`vendas_hoje`, `docs_hoje`,
// `vendas_mes`, `docs_mes`, `iva_mes`, `ticket_medio`, `a_receber`, `a_pagar`, `stock_baixo`,
// `vendas_ontem`, `vendas_mes_anterior`, `antiguidade`, `alertas`, `por_modo`, `serie`, `top_artigos`,
// `ultimos`, `cego`}; sales, balances and latest documents of the session's store when the user is tied to
// one. `cego` true (`vendas_do_dia_ocultas`: a blind close counting, a user without "caixa.ver_totais"): the
// sales amounts are null and `serie`, `top_artigos` and `por_modo` empty.
json dashboard(Estado& e);

}  // namespace vormali
