// Stock and lot queries, and the rebuild of the stored quantities from the journals.
//
// The rebuild is a fixed set of whole-table statements (grouped sums and one windowed running sum), so its
// cost grows with the journal, not with a statement per article; each statement writes only the rows whose
// value changes.
#include "services/stock/stock.hpp"

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Pairs (article, warehouse) whose stored quantity and journal sum differ; pairs of a missing article are
// left out. The union covers pairs with a stock row and no movement, and movements without a stock row.
constexpr const char* kDiferencasStock = R"sql(
WITH mov AS (SELECT artigo_id, armazem_id, SUM(quantidade) AS soma
               FROM movimentos_stock GROUP BY artigo_id, armazem_id),
     pares AS (SELECT artigo_id, armazem_id FROM mov
               UNION
               SELECT artigo_id, armazem_id FROM stock)
SELECT p.artigo_id, p.armazem_id, a.referencia, a.descricao, w.nome AS armazem,
       COALESCE(s.quantidade, 0.0) AS gravado, ROUND(COALESCE(m.soma, 0.0), 6) AS calculado
  FROM pares p
  JOIN artigos a ON a.id = p.artigo_id
  LEFT JOIN armazens w ON w.id = p.armazem_id
  LEFT JOIN stock s ON s.artigo_id = p.artigo_id AND s.armazem_id = p.armazem_id
  LEFT JOIN mov m ON m.artigo_id = p.artigo_id AND m.armazem_id = p.armazem_id
 WHERE ABS(COALESCE(s.quantidade, 0.0) - COALESCE(m.soma, 0.0)) > 0.000001
 ORDER BY a.descricao COLLATE PT, p.artigo_id, p.armazem_id
)sql";

constexpr const char* kDiferencasLotes = R"sql(
WITH mov AS (SELECT lote_id, SUM(quantidade) AS soma FROM lote_movimentos GROUP BY lote_id)
SELECT l.id, l.lote, a.referencia, a.descricao, l.quantidade AS gravado,
       ROUND(l.saldo_inicial + COALESCE(m.soma, 0.0), 6) AS calculado
  FROM lotes l
  JOIN artigos a ON a.id = l.artigo_id
  LEFT JOIN mov m ON m.lote_id = l.id
 WHERE ABS(l.quantidade - (l.saldo_inicial + COALESCE(m.soma, 0.0))) > 0.000001
 ORDER BY a.descricao COLLATE PT, l.lote, l.id
)sql";

// Pairs of an article that keeps lots whose stock is not what its lots hold there: each journal may agree
// with its own quantity while the two have parted (stock from before the article kept lots, a movement that
// named no lot). The rebuild cannot tell which is right; a count by lot sets both.
constexpr const char* kLotesForaDoStock = R"sql(
WITH lt AS (SELECT artigo_id, armazem_id, SUM(quantidade) AS soma FROM lotes GROUP BY artigo_id, armazem_id),
     pares AS (SELECT artigo_id, armazem_id FROM lt
               UNION
               SELECT artigo_id, armazem_id FROM stock)
SELECT p.artigo_id, p.armazem_id, a.referencia, a.descricao, w.nome AS armazem,
       COALESCE(s.quantidade, 0.0) AS stock, ROUND(COALESCE(lt.soma, 0.0), 6) AS lotes
  FROM pares p
  JOIN artigos a ON a.id = p.artigo_id AND a.controla_lote = 1
  LEFT JOIN armazens w ON w.id = p.armazem_id
  LEFT JOIN stock s ON s.artigo_id = p.artigo_id AND s.armazem_id = p.armazem_id
  LEFT JOIN lt ON lt.artigo_id = p.artigo_id AND lt.armazem_id = p.armazem_id
 WHERE ABS(COALESCE(s.quantidade, 0.0) - COALESCE(lt.soma, 0.0)) > 0.000001
 ORDER BY a.descricao, p.artigo_id, p.armazem_id
)sql";

// 1. Every pair of the journal gets its sum (a new row keeps both dates null).
constexpr const char* kReporStock = R"sql(
INSERT INTO stock (artigo_id, armazem_id, quantidade)
SELECT artigo_id, armazem_id, ROUND(SUM(quantidade), 6)
  FROM movimentos_stock WHERE true
 GROUP BY artigo_id, armazem_id
    ON CONFLICT (artigo_id, armazem_id) DO UPDATE SET quantidade = excluded.quantidade
 WHERE stock.quantidade IS NOT excluded.quantidade
)sql";

// 2. A stock row without movements holds nothing (the row stays).
constexpr const char* kZerarSemMovimentos = R"sql(
UPDATE stock SET quantidade = 0
 WHERE quantidade IS NOT 0.0
   AND NOT EXISTS (SELECT 1 FROM movimentos_stock m
                    WHERE m.artigo_id = stock.artigo_id AND m.armazem_id = stock.armazem_id)
)sql";

// 3. Each lot is its opening quantity plus its lot journal.
constexpr const char* kReporLotes = R"sql(
UPDATE lotes SET quantidade = c.q
  FROM (SELECT l.id, ROUND(l.saldo_inicial + COALESCE(SUM(m.quantidade), 0.0), 6) AS q
          FROM lotes l LEFT JOIN lote_movimentos m ON m.lote_id = l.id
         GROUP BY l.id) AS c
 WHERE c.id = lotes.id AND lotes.quantidade IS NOT c.q
)sql";

// 4. The running balance of each pair in (data_hora, id) order, rewritten only where it is off. The sums come
// from the journal's (artigo_id, armazem_id, data_hora, id, quantidade) index alone, in the order they need;
// sorted by id, they then meet the stored balances in the table's own order, each page read and written once.
// The rounding to 6 decimals moves a value by at most 0.0000005, so a balance within 0.0000004 of the
// unrounded sum is within 0.000001 of the rounded one: only the rows past that cheap test are rounded and
// compared again.
constexpr const char* kReporSaldos = R"sql(
UPDATE movimentos_stock SET saldo = ROUND(d.s, 6)
  FROM (SELECT id, SUM(quantidade) OVER (PARTITION BY artigo_id, armazem_id ORDER BY data_hora, id
                                         ROWS UNBOUNDED PRECEDING) AS s
          FROM movimentos_stock
         ORDER BY id) AS d
 WHERE d.id = movimentos_stock.id AND ABS(movimentos_stock.saldo - d.s) > 0.0000004
   AND ABS(movimentos_stock.saldo - ROUND(d.s, 6)) > 0.000001
)sql";

constexpr const char* kListarStock = R"sql(
WITH pend AS (SELECT l.artigo_id,
                     SUM(CASE WHEN d.tipo_codigo = 'NE' THEN l.quantidade ELSE 0.0 END) AS reservado,
                     SUM(CASE WHEN d.tipo_codigo = 'VNE' THEN l.quantidade ELSE 0.0 END) AS encomendado
                FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id
               WHERE d.tipo_codigo IN ('NE', 'VNE') AND d.estado = 'N'
                 AND (d.armazem_id = ?1 OR d.armazem_id IS NULL) AND l.artigo_id IS NOT NULL
               GROUP BY l.artigo_id)
SELECT a.id, a.referencia, a.descricao, u.abreviatura AS unidade, a.qtd_minima, a.qtd_maxima, a.custo_medio,
       a.preco1, COALESCE(s.quantidade, 0.0) AS quantidade, s.ultima_entrada, s.ultima_saida,
       COALESCE(p.reservado, 0.0) AS reservado, COALESCE(p.encomendado, 0.0) AS encomendado
  FROM artigos a
  LEFT JOIN unidades u ON u.id = a.unidade_id
  LEFT JOIN stock s ON s.artigo_id = a.id AND s.armazem_id = ?1
  LEFT JOIN pend p ON p.artigo_id = a.id
 WHERE a.controla_stock = 1 AND a.ativo = 1 AND (a.descricao LIKE ?2 OR a.referencia LIKE ?2)
   AND (?3 = 0 OR COALESCE(s.quantidade, 0.0) <= a.qtd_minima)
 ORDER BY a.descricao COLLATE PT, a.id
)sql";

constexpr const char* kMovimentos = R"sql(
SELECT m.*, d.numero_doc, w.nome AS armazem
  FROM movimentos_stock m
  LEFT JOIN documentos d ON d.id = m.documento_id
  LEFT JOIN armazens w ON w.id = m.armazem_id
 WHERE m.artigo_id = ?1 AND (?2 IS NULL OR m.armazem_id = ?2)
 ORDER BY m.data_hora DESC, m.id DESC
 LIMIT 500
)sql";

constexpr const char* kLotes = R"sql(
SELECT l.*, a.referencia, a.descricao, w.nome AS armazem, a.aviso_validade_dias,
       CAST(julianday(l.validade) - julianday(?5) AS INTEGER) AS dias_validade
  FROM lotes l
  JOIN artigos a ON a.id = l.artigo_id
  JOIN armazens w ON w.id = l.armazem_id
 WHERE (?1 IS NULL OR l.artigo_id = ?1)
   AND (?2 IS NULL OR l.armazem_id = ?2)
   AND (?3 = 0 OR l.quantidade > 0)
   AND (?4 IS NULL OR (l.validade IS NOT NULL AND julianday(l.validade) - julianday(?5) <= ?4))
 ORDER BY l.validade IS NULL, l.validade, a.descricao, l.id
)sql";

constexpr const char* kComponentes = R"sql(
SELECT c.componente_id, c.quantidade, a.referencia, a.descricao, a.custo_medio, u.abreviatura AS unidade
  FROM artigo_componentes c
  JOIN artigos a ON a.id = c.componente_id
  LEFT JOIN unidades u ON u.id = a.unidade_id
 WHERE c.artigo_id = ?
 ORDER BY a.descricao COLLATE PT, c.componente_id
)sql";

}  // namespace

json stock_listar(Estado& e, const StockFiltro& in) {
    sessao_atual(e);
    const int64_t armazem = in.armazem_id ? *in.armazem_id : posto_atual(e).armazem_id;
    const std::string padrao = "%" + aparar(in.q.value_or("")) + "%";
    json linhas = e.pool->linhas(kListarStock, armazem, padrao, in.abaixo_minimo.value_or(false));
    for (auto& l : linhas) {
        const double q = l["quantidade"].get<double>();
        l["valor_custo"] = arredondar(q * static_cast<double>(l["custo_medio"].get<int64_t>()));
        l["disponivel"] = q - l["reservado"].get<double>();
    }
    return linhas;
}

json stock_movimentos(Estado& e, const MovFiltro& in) {
    sessao_atual(e);
    return e.pool->linhas(kMovimentos, in.artigo_id, in.armazem_id);
}

json stock_recalcular(Estado& e, const RecalcIn& in) {
    const Sessao s = exigir_permissao(e, "stock.inventario");
    json diferencas = e.pool->linhas(kDiferencasStock);
    json lotes = e.pool->linhas(kDiferencasLotes);
    json lotes_fora = e.pool->linhas(kLotesForaDoStock);
    int64_t corrigidos = 0;
    if (in.aplicar.valor) {
        auto tx = iniciar_transacao(*e.pool);
        tx->executar(kReporStock);
        tx->executar(kZerarSemMovimentos);
        tx->executar(kReporLotes);
        corrigidos = tx->executar(kReporSaldos);
        registar_auditoria_simples(tx.conexao(), s.id, "RECALCULO_STOCK",
                                   std::to_string(diferencas.size()) + " existência(s), " +
                                       std::to_string(lotes.size()) + " lote(s), " +
                                       std::to_string(corrigidos) + " saldo(s) de movimentos");
        tx.confirmar();
    }
    return json{{"diferencas", std::move(diferencas)},
                {"lotes", std::move(lotes)},
                {"lotes_fora_do_stock", std::move(lotes_fora)},
                {"aplicado", in.aplicar.valor},
                {"saldos_corrigidos", corrigidos}};
}

json lotes_listar(Estado& e, const LotesFiltro& in) {
    sessao_atual(e);
    return e.pool->linhas(kLotes, in.artigo_id, in.armazem_id, in.com_stock.value_or(true), in.dias,
                          hoje_iso());
}

json artigos_componentes(Estado& e, const IdIn& in) {
    sessao_atual(e);
    return e.pool->linhas(kComponentes, in.id);
}

}  // namespace vormali
