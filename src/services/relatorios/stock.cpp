// The stock report of one store under eight situations, and batch tracing (the batches matching a code text
// or an article, each with the documents that moved it).
#include <array>
#include <string>

#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/relatorios/relatorios.hpp"

namespace vormali {

namespace {

// Answers two stock questions with SQL built here. The stock report checks the permission, settles
// which store to read, finds the asked situation in a constant table and runs either the shared
// article query with that row's condition or a query of its own. The store is bound as ?1 in all
// of them, and rows flagged for it also bind a number of days as ?2, so a table row and its SQL
// must change together. Batch tracing reads the matching batches first, then attaches to each one
// the documents that moved it.
constexpr std::string_view kOrdemFamilia =
    " ORDER BY COALESCE(f.descricao, 'zzz') COLLATE PT, a.descricao COLLATE PT";

// The query shared by the four situations that are one condition over the store's stock.
std::string consulta_situacao(std::string_view condicao) {
    // The store is tested in the join, not in WHERE, so an article with no stock row there stays
    // in the result with quantity 0. The store's name is joined on ?1 itself for the same reason:
    // it is present even without a stock row.
    std::string q =
        "SELECT a.referencia, a.descricao, u.abreviatura AS unidade, ar.nome AS armazem, "
        "COALESCE(s.quantidade, 0) AS quantidade, a.qtd_minima, a.qtd_maxima, a.custo_medio, a.preco1, "
        "CAST(ROUND(COALESCE(s.quantidade, 0) * a.custo_medio) AS INTEGER) AS valor_custo, "
        "s.ultima_entrada, s.ultima_saida, "
        "CAST(julianday(date('now','localtime')) - julianday(s.ultima_saida) AS INTEGER) AS dias_sem_saida "
        "FROM artigos a LEFT JOIN unidades u ON u.id = a.unidade_id "
        "LEFT JOIN stock s ON s.artigo_id = a.id AND s.armazem_id = ?1 "
        "LEFT JOIN armazens ar ON ar.id = ?1 "
        "WHERE a.controla_stock = 1 AND a.ativo = 1 AND (";
    // The parentheses keep a condition containing OR from escaping the two article filters, as AND
    // binds tighter. The text goes into the SQL as it is, so it must come from the constant table
    // and not from a request.
    q += condicao;
    q += ") ORDER BY a.descricao COLLATE PT";
    return q;
}

// A row with an empty condition needs its own branch in consulta_stock, and its SQL may use ?2
// only if dias is set.
struct Situacao {
    std::string_view chave;
    std::string_view condicao;  // the situation query's condition; "" = a query of its own
    bool dias = false;          // binds ?2 to the number of days
};

// With a minimum of 5 and a maximum of 10, quantity 0 or below is ruptura, 3 is minimo and 12 is
// excesso. A maximum of 0 switches excesso off. For parado, stock that has never gone out counts
// whatever the number of days.
constexpr std::array<Situacao, 8> kSituacoes = {{
    {"existencias", ""},
    {"previsao", ""},
    {"ruptura", "COALESCE(s.quantidade, 0) <= 0"},
    {"minimo", "COALESCE(s.quantidade, 0) > 0 AND COALESCE(s.quantidade, 0) <= a.qtd_minima"},
    {"excesso", "a.qtd_maxima > 0 AND COALESCE(s.quantidade, 0) > a.qtd_maxima"},
    {"parado",
     "COALESCE(s.quantidade, 0) > 0 AND (s.ultima_saida IS NULL OR julianday(date('now','localtime')) - "
     "julianday(s.ultima_saida) >= ?2)",
     true},
    {"validade", "", true},
    {"precos", ""},
}};

// A key that matches no test falls through to the price list, so the caller must have checked it.
// There, a price of 1000 at a 14 % rate gives 1140, and 100.0 keeps the division real.
std::string consulta_stock(std::string_view situacao) {
    // Articles without stock are listed with 0. ROUND comes before CAST because CAST alone
    // truncates: 1.5 at a cost of 333 is 499.5, stored as 500 and not 499.
    if (situacao == "existencias")
        return std::string(
                   "SELECT a.referencia, a.descricao, u.abreviatura AS unidade, f.descricao AS familia, "
                   "COALESCE(s.quantidade, 0) AS quantidade, a.custo_medio, a.qtd_minima, "
                   "CAST(ROUND(COALESCE(s.quantidade, 0) * a.custo_medio) AS INTEGER) AS valor_custo "
                   "FROM artigos a LEFT JOIN stock s ON s.artigo_id = a.id AND s.armazem_id = ?1 "
                   "LEFT JOIN unidades u ON u.id = a.unidade_id LEFT JOIN familias f ON f.id = a.familia_id "
                   "WHERE a.ativo = 1 AND a.controla_stock = 1") +
               std::string(kOrdemFamilia);
    // The profit subtracts the two rounded amounts so that it agrees with the columns beside it.
    // For 0.5 units at cost 101 and price 200 they show 51 and 100, so the profit is 49, while
    // rounding 49.5 directly would give 50.
    if (situacao == "previsao")
        return std::string(
                   "SELECT a.referencia, a.descricao, u.abreviatura AS unidade, f.descricao AS familia, "
                   "s.quantidade, a.custo_medio, a.preco1, "
                   "CAST(ROUND(s.quantidade * a.custo_medio) AS INTEGER) AS valor_custo, "
                   "CAST(ROUND(s.quantidade * a.preco1) AS INTEGER) AS valor_venda, "
                   "CAST(ROUND(s.quantidade * a.preco1) AS INTEGER) - CAST(ROUND(s.quantidade * "
                   "a.custo_medio) AS "
                   "INTEGER) AS lucro "
                   "FROM artigos a JOIN stock s ON s.artigo_id = a.id AND s.armazem_id = ?1 "
                   "LEFT JOIN unidades u ON u.id = a.unidade_id LEFT JOIN familias f ON f.id = a.familia_id "
                   "WHERE a.ativo = 1 AND a.controla_stock = 1 AND s.quantidade > 0") +
               std::string(kOrdemFamilia);
    // One row per batch, not per article. There is no lower bound on the days, so batches already
    // expired are included with a negative count: two days past the date gives -2.
    if (situacao == "validade")
        return "SELECT a.referencia, a.descricao, ar.nome AS armazem, l.lote, l.validade, l.quantidade, "
               "CAST(julianday(l.validade) - julianday(date('now','localtime')) AS INTEGER) AS "
               "dias_validade, "
               "CAST(ROUND(l.quantidade * l.custo) AS INTEGER) AS valor_custo "
               "FROM lotes l JOIN artigos a ON a.id = l.artigo_id JOIN armazens ar ON ar.id = l.armazem_id "
               "WHERE l.armazem_id = ?1 AND l.quantidade > 0 AND l.validade IS NOT NULL "
               "AND julianday(l.validade) - julianday(date('now','localtime')) <= ?2 "
               "ORDER BY l.validade, a.descricao COLLATE PT";
    // "precos"
    return "SELECT a.referencia, a.descricao, u.abreviatura AS unidade, f.descricao AS familia, "
           "sf.descricao AS subfamilia, a.custo, t.percentagem AS taxa_pct, a.preco1, "
           "CAST(ROUND(a.preco1 * (1 + t.percentagem / 100.0)) AS INTEGER) AS pvp1, "
           "CAST(ROUND(a.preco2 * (1 + t.percentagem / 100.0)) AS INTEGER) AS pvp2, "
           "CAST(ROUND(a.preco3 * (1 + t.percentagem / 100.0)) AS INTEGER) AS pvp3, "
           "CAST(ROUND(a.preco4 * (1 + t.percentagem / 100.0)) AS INTEGER) AS pvp4, "
           "COALESCE(s.quantidade, 0) AS quantidade, 0 AS valor_custo, "
           "CASE WHEN a.promo_desconto > 0 AND COALESCE(a.promo_inicio, '') <= date('now', 'localtime') "
           "AND (COALESCE(a.promo_fim, '') = '' OR a.promo_fim >= date('now', 'localtime')) "
           "THEN a.promo_desconto ELSE 0 END AS promo_atual "
           "FROM artigos a JOIN taxas_iva t ON t.id = a.taxa_iva_id "
           "LEFT JOIN unidades u ON u.id = a.unidade_id LEFT JOIN familias f ON f.id = a.familia_id "
           "LEFT JOIN subfamilias sf ON sf.id = a.subfamilia_id "
           "LEFT JOIN stock s ON s.artigo_id = a.id AND s.armazem_id = ?1 "
           "WHERE a.ativo = 1 "
           "ORDER BY COALESCE(f.descricao, 'zzz') COLLATE PT, COALESCE(sf.descricao, '') COLLATE PT, "
           "a.descricao COLLATE PT";
}

}  // namespace

json relatorios_stock(Estado& e, const StockIn& in) {
    exigir_permissao(e, "relatorios.ver");
    // A store tied to the session wins over the requested one, which wins over the store of the
    // current workstation. Changing this order would let a request override the session's store.
    int64_t armazem = 0;
    if (auto s = armazem_da_sessao(e))
        armazem = *s;
    else if (in.armazem_id)
        armazem = *in.armazem_id;
    else
        armazem = posto_atual(e).armazem_id;
    const int64_t dias = in.dias.value_or(30);

    // The pointer outlives the loop because it points into the constant table; iterating by value
    // would leave it dangling.
    const Situacao* situacao = nullptr;
    for (const auto& s : kSituacoes)
        if (s.chave == in.situacao) situacao = &s;
    // This must come before the query is chosen, or an unknown situation would be answered with
    // the price list.
    if (!situacao) throw erro_msg("Situação de stock inválida.");

    auto c = e.pool->obter();
    const std::string q =
        situacao->condicao.empty() ? consulta_stock(situacao->chave) : consulta_situacao(situacao->condicao);
    // The number of bound values has to match the placeholders, so ?2 is bound only for the
    // situations that use it.
    if (situacao->dias) return c->linhas(q, armazem, dias);
    return c->linhas(q, armazem);
}

json relatorios_rastreio(Estado& e, const RastreioIn& in) {
    exigir_permissao(e, "relatorios.ver");
    // Blank text counts as no text at all. " AB1 " becomes "%AB1%", which finds the code anywhere
    // in the batch's.
    std::optional<std::string> padrao;
    if (in.lote) {
        const std::string t = aparar(*in.lote);
        if (!t.empty()) padrao = "%" + t + "%";
    }
    // With both filters null, the query below would match every batch.
    if (!padrao && !in.artigo_id) throw erro_msg("Indique o lote ou o artigo a rastrear.");

    auto c = e.pool->obter();
    // A null filter switches itself off; when both are given, both must hold. Sorting by "validade
    // IS NULL" first puts undated batches after the dated ones of an article, since SQLite
    // otherwise sorts nulls first.
    json lotes = c->linhas(
        "SELECT l.id, l.lote, l.data_fabrico, l.validade, l.quantidade AS saldo, l.custo, "
        "a.id AS artigo_id, a.referencia, a.descricao, ar.nome AS armazem "
        "FROM lotes l JOIN artigos a ON a.id = l.artigo_id JOIN armazens ar ON ar.id = l.armazem_id "
        "WHERE (?1 IS NULL OR l.lote LIKE ?1) AND (?2 IS NULL OR l.artigo_id = ?2) "
        "ORDER BY a.descricao COLLATE PT, l.validade IS NULL, l.validade",
        padrao, in.artigo_id);
    // Annulled documents are not filtered out; their state is returned with them.
    for (json& lote : lotes)
        lote["movimentos"] = c->linhas(
            "SELECT d.id, d.numero_doc, d.data_emissao, d.entidade_nome, d.entidade_nif, d.estado, "
            "t.descricao AS tipo, t.grupo, m.quantidade "
            "FROM lote_movimentos m JOIN documentos d ON d.id = m.documento_id "
            "JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
            "WHERE m.lote_id = ?1 ORDER BY d.data_emissao, d.id",
            lote.at("id").get<int64_t>());
    return lotes;
}

}  // namespace vormali
