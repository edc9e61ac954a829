// The cash-flow statement, the totals per cost centre and per account, and the monthly totals.
#include "services/tesouraria/fluxo.hpp"

#include "core/db.hpp"
#include "core/permissoes.hpp"

namespace vormali {

namespace {

// The three sources of `vw_fluxo`, each with the view's joins and filters but only the columns a sum needs
// (day, account, direction, amount, annulled). The balances read them one by one instead of the view: as a
// union the view builds every column of every row before a sum can skip it, which over years of history is
// most of the statement's time. The treasury tests check these sums against the view itself.
constexpr const char* kFontesDoFluxo[] = {
    "SELECT d.data_emissao AS data, COALESCE(p.conta_id, m.conta_id) AS conta_id, CASE WHEN t.grupo = "
    "'COMPRAS' THEN 'SAIDA' ELSE 'ENTRADA' END AS tipo, p.valor AS valor, 0 AS anulado FROM "
    "documento_pagamentos p JOIN documentos d ON "
    "d.id = p.documento_id JOIN tipos_documento t ON t.codigo = d.tipo_codigo JOIN modos_pagamento m ON "
    "m.codigo = p.modo_codigo WHERE d.estado <> 'A' AND d.importado = 0 AND p.modo_codigo NOT IN ('CS', "
    "'DE')",
    "SELECT substr(cm.data_hora, 1, 10) AS data, COALESCE(m.conta_id, 1) AS conta_id, cm.tipo AS tipo, "
    "cm.valor AS valor, 0 AS anulado FROM caixa_movimentos cm LEFT JOIN modos_pagamento m ON m.codigo = "
    "COALESCE(cm.modo_codigo, 'NU')",
    "SELECT data, conta_id, tipo, valor, anulado FROM movimentos_tesouraria",
};

}  // namespace

json tesouraria_fluxo(Estado& e, const FluxoIn& in) {
    exigir_permissao(e, "tesouraria.fluxo");
    auto c = e.pool->obter();
    json movimentos = c->linhas(
        "SELECT f.*, c.descricao AS conta FROM vw_fluxo f JOIN contas c ON c.id = f.conta_id WHERE f.data "
        "BETWEEN ?1 AND ?2 AND (?3 IS NULL OR f.conta_id = ?3) ORDER BY f.data_hora, f.chave",
        in.de, in.ate, in.conta_id);

    // The flows before `de` and within the period, summed per source (see kFontesDoFluxo) in one pass over
    // each: a statement of a recent period needs nearly every row anyway, and a scan beats an index range
    // over most of a table. The opening balance adds the accounts' own opening balances.
    int64_t saldo_inicial = 0, entradas = 0, saidas = 0;
    {
        auto st =
            c->preparar("SELECT COALESCE(SUM(saldo_inicial), 0) FROM contas WHERE ?1 IS NULL OR id = ?1");
        st.ligar_todos(in.conta_id);
        st.passo();
        saldo_inicial = st.inteiro(0);
    }
    for (const char* fonte : kFontesDoFluxo) {
        auto st = c->preparar(
            std::string("SELECT COALESCE(SUM(CASE WHEN data < ?1 THEN CASE WHEN tipo = 'ENTRADA' THEN "
                        "valor ELSE -valor END END), 0), COALESCE(SUM(CASE WHEN data >= ?1 AND data <= "
                        "?2 AND tipo = 'ENTRADA' THEN valor END), 0), COALESCE(SUM(CASE WHEN data >= ?1 "
                        "AND data <= ?2 AND tipo = 'SAIDA' THEN valor END), 0) FROM (") +
            fonte + ") WHERE anulado = 0 AND (?3 IS NULL OR conta_id = ?3)");
        st.ligar_todos(in.de, in.ate, in.conta_id);
        st.passo();
        saldo_inicial += st.inteiro(0);
        entradas += st.inteiro(1);
        saidas += st.inteiro(2);
    }
    int64_t a_receber = 0, a_pagar = 0;
    {
        auto st = c->preparar(
            "SELECT COALESCE(SUM(CASE WHEN t.grupo = 'VENDAS' THEN d.valor_pendente END), 0), "
            "COALESCE(SUM(CASE WHEN t.grupo = 'COMPRAS' THEN d.valor_pendente END), 0) FROM documentos d "
            "JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.estado = 'N' AND d.valor_pendente > "
            "0");
        st.passo();
        a_receber = st.inteiro(0);
        a_pagar = st.inteiro(1);
    }
    const int64_t saldo_final = saldo_inicial + entradas - saidas;
    return json{{"movimentos", std::move(movimentos)},
                {"saldo_inicial", saldo_inicial},
                {"entradas", entradas},
                {"saidas", saidas},
                {"saldo_final", saldo_final},
                {"a_receber", a_receber},
                {"a_pagar", a_pagar},
                {"previsao", saldo_final + a_receber - a_pagar}};
}

json tesouraria_por_centro(Estado& e, const PeriodoIn& in) {
    exigir_permissao(e, "tesouraria.fluxo");
    auto c = e.pool->obter();
    json centros = c->linhas(
        "SELECT COALESCE(rubrica, '(sem centro de custo)') AS rubrica, tipo, SUM(valor) AS total, COUNT(*) "
        "AS "
        "movimentos FROM vw_fluxo WHERE anulado = 0 AND origem <> 'DOCUMENTO' AND data BETWEEN ?1 AND ?2 "
        "GROUP BY rubrica, tipo ORDER BY total DESC",
        in.de, in.ate);
    json contas = c->linhas(
        "SELECT c.descricao AS conta, COALESCE(SUM(CASE WHEN f.tipo = 'ENTRADA' THEN f.valor END), 0) AS "
        "entradas, COALESCE(SUM(CASE WHEN f.tipo = 'SAIDA' THEN f.valor END), 0) AS saidas FROM contas c "
        "LEFT JOIN vw_fluxo f ON f.conta_id = c.id AND f.anulado = 0 AND f.data BETWEEN ?1 AND ?2 GROUP BY "
        "c.id ORDER BY c.id",
        in.de, in.ate);
    return json{{"centros", std::move(centros)}, {"contas", std::move(contas)}};
}

json tesouraria_resumo_mensal(Estado& e, const TesourariaAnoIn& in) {
    exigir_permissao(e, "tesouraria.fluxo");
    return e.pool->linhas(
        "SELECT substr(data, 6, 2) AS mes, COALESCE(SUM(CASE WHEN tipo = 'ENTRADA' THEN valor END), 0) AS "
        "entradas, COALESCE(SUM(CASE WHEN tipo = 'SAIDA' THEN valor END), 0) AS saidas FROM vw_fluxo WHERE "
        "anulado = 0 AND substr(data, 1, 4) = ? GROUP BY mes ORDER BY mes",
        in.ano);
}

}  // namespace vormali
