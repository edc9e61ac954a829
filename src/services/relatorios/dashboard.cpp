// The home dashboard: eighteen read-only queries run one after the other in a fixed order, gathered into one
// object. Sales figures use the shared predicate with the literal store form; the alert counters of other
// areas (quotations, batches, e-invoices, retainers, integrations) and the takings by payment mode span every
// store. While a blind close is counting, a user who may not see its totals gets no sales figure.
#include <string>

#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/caixa/resumo.hpp"
#include "services/relatorios/predicado_venda.hpp"
#include "services/relatorios/relatorios.hpp"

namespace vormali {

namespace {

// The index of the quotations' due dates reads only the days asked; without the statistics of a large shop
// the planner would rather walk every quotation of each type. The types named are those of class PROFORMA as
// the index names them: it may be walked only by a query that names them as it does.
const char* const kOrcamentosAExpirar =
    "SELECT COUNT(*) FROM documentos d INDEXED BY idx_docs_orcamentos_vencimento "
    "JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
    "WHERE d.tipo_codigo IN ('PP', 'OR', 'NE') AND t.classe = 'PROFORMA' AND d.estado = 'N' "
    "AND d.data_vencimento BETWEEN ?1 AND date(?1, '+7 day')";

}  // namespace

json dashboard(Estado& e) {
    sessao_atual(e);
    const std::optional<int64_t> loja_sessao = armazem_da_sessao(e);
    const std::string L = filtro_loja(loja_sessao);
    const std::string S = std::string(sinal_venda);
    const std::string P = std::string(predicado_venda);
    const std::string hoje = hoje_iso();
    const std::string inicio_mes = hoje.substr(0, 7) + "-01";

    auto c = e.pool->obter();
    json r = json::object();

    // 1. today. The counts of documents take in the credit notes; how many of them there are is said apart,
    // so that the home page does not count a credit note as one more sale.
    auto l = c->linha("SELECT COALESCE(SUM(" + S + " * d.total), 0) AS vendas_hoje, COUNT(*) AS docs_hoje, " +
                          "COUNT(CASE WHEN d.tipo_codigo = 'NC' THEN 1 END) AS notas_credito_hoje " +
                          "FROM documentos d WHERE " + P + " AND d.data_emissao = ?" + L,
                      hoje);
    r.update(*l);
    // 2. the month, from its first day on
    l = c->linha("SELECT COALESCE(SUM(" + S + " * d.total), 0) AS vendas_mes, COUNT(*) AS docs_mes, " +
                     "COUNT(CASE WHEN d.tipo_codigo = 'NC' THEN 1 END) AS notas_credito_mes, " +
                     "COALESCE(SUM(" + S + " * d.total_iva), 0) AS iva_mes FROM documentos d WHERE " + P +
                     " AND d.data_emissao >= ?" + L,
                 inicio_mes);
    r.update(*l);
    // 3. receivable and payable
    l = c->linha(
        "SELECT COALESCE(SUM(CASE WHEN t.grupo = 'VENDAS' THEN d.valor_pendente END), 0) AS a_receber, "
        "COALESCE(SUM(CASE WHEN t.grupo = 'COMPRAS' THEN d.valor_pendente END), 0) AS a_pagar "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.estado = 'N' AND d.valor_pendente > 0" +
        L);
    r.update(*l);
    // 4. low stock in the user's store, else the station's
    const int64_t armazem = loja_sessao ? *loja_sessao : posto_atual(e).armazem_id;
    r["stock_baixo"] = c->valor<int64_t>(
                            "SELECT COUNT(*) FROM artigos a LEFT JOIN stock s ON s.artigo_id = a.id AND "
                            "s.armazem_id = ? WHERE a.controla_stock = 1 AND a.ativo = 1 AND "
                            "COALESCE(s.quantidade, 0) <= a.qtd_minima",
                            armazem)
                           .value_or(0);
    // 5. the last 30 days
    r["serie"] =
        c->linhas("SELECT d.data_emissao AS dia, SUM(" + S + " * d.total) AS total, COUNT(*) AS docs " +
                      "FROM documentos d WHERE " + P + " AND d.data_emissao >= date(?, '-29 day')" + L +
                      " GROUP BY d.data_emissao ORDER BY d.data_emissao",
                  hoje);
    // 6. the month's best-selling articles
    r["top_artigos"] =
        c->linhas("SELECT l.referencia, l.descricao, SUM(" + S + " * l.quantidade) AS quantidade, " + "SUM(" +
                      S + " * l.total) AS total FROM documento_linhas l " +
                      "JOIN documentos d ON d.id = l.documento_id WHERE " + P + " AND d.data_emissao >= ?" +
                      L + " GROUP BY l.referencia, l.descricao ORDER BY total DESC LIMIT 8",
                  inicio_mes);
    // 7. the latest sales and receipts, annulled ones included
    r["ultimos"] = c->linhas(
        "SELECT d.id, d.numero_doc, d.entidade_nome, d.total, d.data_hora, d.estado FROM documentos d "
        "JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE t.classe IN ('VENDA','RECIBO')" +
        L + " ORDER BY d.data_hora DESC, d.id DESC LIMIT 8");
    // 8. yesterday
    r["vendas_ontem"] =
        c->valor<int64_t>("SELECT COALESCE(SUM(" + S + " * d.total), 0) FROM documentos d WHERE " + P +
                              " AND d.data_emissao = date(?, '-1 day')" + L,
                          hoje)
            .value_or(0);
    // 9. last month up to the same day of the month
    r["vendas_mes_anterior"] =
        c->valor<int64_t>(
             "SELECT COALESCE(SUM(" + S + " * d.total), 0) FROM documentos d WHERE " + P +
                 " AND d.data_emissao >= date(?1, 'start of month', '-1 month') AND d.data_emissao "
                 "<= min(date(?1, '-1 month'), date(?1, 'start of month', '-1 day'))" +
                 L,
             hoje)
            .value_or(0);
    // 10. open customer amounts by days overdue
    r["antiguidade"] = *c->linha(
        "SELECT COALESCE(SUM(CASE WHEN dias <= 0 THEN v END), 0) AS por_vencer, "
        "COALESCE(SUM(CASE WHEN dias BETWEEN 1 AND 30 THEN v END), 0) AS d1_30, "
        "COALESCE(SUM(CASE WHEN dias BETWEEN 31 AND 60 THEN v END), 0) AS d31_60, "
        "COALESCE(SUM(CASE WHEN dias BETWEEN 61 AND 90 THEN v END), 0) AS d61_90, "
        "COALESCE(SUM(CASE WHEN dias > 90 THEN v END), 0) AS mais_90, "
        "COUNT(CASE WHEN dias > 0 THEN 1 END) AS docs_vencidos FROM ("
        "SELECT d.valor_pendente AS v, "
        "CAST(julianday(?) - julianday(COALESCE(d.data_vencimento, d.data_emissao)) AS INTEGER) AS dias "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.estado = 'N' AND d.valor_pendente > 0 AND t.grupo = 'VENDAS'" +
            L + ")",
        hoje);
    json alertas = json::object();
    // 11. overdue purchases
    l = c->linha(
        "SELECT COUNT(*) AS compras_vencidas, COALESCE(SUM(d.valor_pendente), 0) AS valor_compras_vencidas "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.estado = 'N' AND d.valor_pendente > 0 AND t.grupo = 'COMPRAS' "
        "AND COALESCE(d.data_vencimento, d.data_emissao) < ?" +
            L,
        hoje);
    alertas.update(*l);
    // 12. quotations about to expire (every store)
    alertas["proformas_a_expirar"] = c->valor<int64_t>(kOrcamentosAExpirar, hoje).value_or(0);
    // 13. expired and expiring batches (every store)
    alertas.update(*c->linha(
        "SELECT COUNT(CASE WHEN l.validade < ?1 THEN 1 END) AS lotes_expirados, "
        "COUNT(CASE WHEN l.validade >= ?1 AND l.validade <= date(?1, '+' || a.aviso_validade_dias || ' day') "
        "THEN 1 END) AS lotes_a_expirar "
        "FROM lotes l JOIN artigos a ON a.id = l.artigo_id "
        "WHERE l.ativo = 1 AND l.quantidade > 0 AND COALESCE(l.validade, '') <> ''",
        hoje));
    // 14. e-invoices pending or rejected
    alertas.update(
        *c->linha("SELECT COUNT(CASE WHEN estado IN ('PENDENTE','ENVIADO') THEN 1 END) AS fe_pendentes, "
                  "COUNT(CASE WHEN estado = 'INVALIDO' THEN 1 END) AS fe_rejeitadas FROM fe_envios"));
    // 15. retainers due for billing, school fees left out
    alertas["avencas_por_facturar"] =
        c->valor<int64_t>(
             "SELECT COUNT(*) FROM avencas WHERE ativo = 1 AND proxima <= ?1 AND (fim IS NULL OR fim = '' OR "
             "proxima <= fim) AND id NOT IN (SELECT avenca_id FROM matriculas WHERE avenca_id IS NOT NULL)",
             hoje)
            .value_or(0);
    // 16. school fees due for billing
    alertas["propinas_por_facturar"] =
        c->valor<int64_t>(
             "SELECT COUNT(*) FROM matriculas m JOIN avencas v ON v.id = m.avenca_id "
             "WHERE m.estado = 'ACTIVA' AND v.ativo = 1 AND v.proxima <= ?1 AND (v.fim IS NULL OR v.fim = '' "
             "OR "
             "v.proxima <= v.fim)",
             hoje)
            .value_or(0);
    // 17. stalled integrations: busy API keys silent for 3 hours, webhooks failing in a row
    alertas["integracoes_paradas"] =
        c->valor<int64_t>(
             "SELECT (SELECT COUNT(*) FROM api_chaves WHERE ativa = 1 AND revogada_em IS NULL "
             "AND (IFNULL(expira_em, '') = '' OR expira_em >= date('now', 'localtime')) "
             "AND pedidos >= 20 AND ultimo_uso IS NOT NULL "
             "AND ultimo_uso < strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '-3 hours')) + "
             "(SELECT COUNT(*) FROM api_webhooks WHERE ativo = 1 AND falhas_seguidas >= 3)")
            .value_or(0);
    // 18. the month's takings by payment mode (every store)
    r["por_modo"] = c->linhas(
        "SELECT m.descricao, SUM(dp.valor) AS total FROM documento_pagamentos dp "
        "JOIN documentos d ON d.id = dp.documento_id JOIN modos_pagamento m ON m.codigo = dp.modo_codigo "
        "WHERE d.estado = 'N' AND d.tipo_codigo IN ('FR','RC','RA') AND d.data_emissao >= ? "
        "GROUP BY m.codigo ORDER BY total DESC",
        inicio_mes);

    const int64_t vendas_mes = r.at("vendas_mes").get<int64_t>();
    const int64_t docs_mes = r.at("docs_mes").get<int64_t>();
    r["ticket_medio"] = docs_mes < 1 ? 0 : vendas_mes / docs_mes;
    r["alertas"] = std::move(alertas);
    // The blind close: while a blind-close station counts blind, a user who may not see its totals gets no
    // sales figure that would tell them (the counts of documents and the documents themselves stay).
    r["cego"] = vendas_do_dia_ocultas(e, *c);
    if (r["cego"] == true) {
        for (const char* k :
             {"vendas_hoje", "vendas_mes", "iva_mes", "ticket_medio", "vendas_ontem", "vendas_mes_anterior"})
            r[k] = nullptr;
        for (const char* k : {"serie", "top_artigos", "por_modo"})
            r[k] = json::array();
    }
    return r;
}

}  // namespace vormali
