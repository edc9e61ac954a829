// The generated database of the reports' benchmarks, built once per run and shared by every benchmark that
// reads it: a year of 1,000,000 sales document lines (200,000 sales documents of 5 lines: invoice-receipts,
// invoices, credit notes, one in 97 annulled, some imported or made through the API) dated over the 365 days
// up to today in the order of their numbers in 3 stores and 6 stations by 4 operators, their payments, receipts, purchases (3 lines each),
// supplier payments, quotations and open orders to suppliers, and 10,000 articles with stock in every store
// and one batch each.
#pragma once

#include "apoio_bench.hpp"
#include "core/db.hpp"

namespace vormali::bench {

// Fills a fresh installation with rows computed from their own numbers, with no random source, so
// that two runs on the same day generate the same data. The base class makes the folder, the state
// and the session; the constructor then loads everything in one SQL batch and commits it.
// Statements link their rows by fixed id ranges instead of looking ids up, so a changed range has
// to be changed wherever it is used. Benchmarks reach the data through instalacao_relatorios(),
// which builds it once and hands the same object to each caller. Dates count back from the current
// local day.
struct InstalacaoRelatorios : InstalacaoAdmin {
    // The base constructor has finished before this body starts, so estado and its pool can be
    // used at once. An exception leaving the body still runs the base destructor, which resets the
    // state and removes the folder. Document ids come in blocks: 1 to 200000 are sales, then RC up
    // to 205000, FC up to 212000, VRC up to 214000, PP up to 217000, OR up to 220000 and VNE up to
    // 220500. The purchase lines start at 205001 and the origin links at 214001 because of these
    // limits.
    InstalacaoRelatorios() : InstalacaoAdmin("relatorios") {
        // One transaction covers the whole load, which spares SQLite a commit for each statement.
        // Being local to the constructor, it is destroyed before the base destructor can reset the
        // state, also when an exception ends the load.
        auto tx = vormali::iniciar_transacao(*estado->pool);
        // A sale's header and its lines are computed by separate statements with the same
        // formulas, which must change together or totals stop matching lines. Sale 1 is an FT (1 %
        // 10 = 1) with quantities 2, 3, 1, 2, 3 at prices 800, 900, 1000, 1100, 1200: net 11100,
        // tax 1554, total 12654, all pending because 1 % 3 = 1. Each line's net is a multiple of
        // 100, so the integer divisions lose nothing. Station and warehouse also go together: i %
        // 6 = 4 gives station 5 in warehouse 3, as inserted in postos.
        tx->executar_lote(R"sql(
INSERT INTO armazens (id, nome) VALUES (2, 'Loja 2'), (3, 'Loja 3');
INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Posto 2', 1), (3, 'Posto 3', 2), (4, 'Posto 4', 2),
    (5, 'Posto 5', 3), (6, 'Posto 6', 3);
INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN'),
    (2, 'Bruno', 'bruno', 'x', 'CAIXA'), (3, 'Carla', 'carla', 'x', 'CAIXA'), (4, 'Dario', 'dario', 'x', 'CAIXA');
INSERT INTO funcionarios (id, nome) VALUES (1, 'Vera'), (2, 'Rui'), (3, 'Sara');
INSERT INTO api_chaves (id, nome, prefixo, hash, utilizador_id) VALUES (1, 'Loja online', 'qx_b', 'h', 1);
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO familias (id, descricao) SELECT i, 'Família ' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 1051)
INSERT INTO entidades (id, tipo, nome, nif) SELECT i, CASE WHEN i > 1001 THEN 'F' ELSE 'C' END, 'Entidade ' || i,
    printf('5%09d', i) FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO artigos (id, referencia, descricao, familia_id, unidade_id, taxa_iva_id, custo, custo_medio, preco1,
                     preco2, qtd_minima, qtd_maxima)
SELECT i, 'R' || i, 'Artigo ' || i, 1 + i % 20, 1, CASE WHEN i % 10 = 0 THEN 2 ELSE 1 END, 100 + i % 900,
       100 + i % 900, 200 + i % 1500, 180 + i % 1400, i % 7, CASE WHEN i % 11 = 0 THEN 50 ELSE 0 END FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999)
INSERT INTO stock (artigo_id, armazem_id, quantidade, ultima_entrada, ultima_saida)
SELECT 1 + i % 10000, 1 + i / 10000, ((i * 7919) % 200) - 20, date('now', 'localtime', '-' || (i % 200) || ' day'),
       CASE WHEN i % 13 = 0 THEN NULL ELSE date('now', 'localtime', '-' || (i % 90) || ' day') END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO lotes (id, artigo_id, armazem_id, lote, validade, quantidade, custo)
SELECT i, i, 1 + i % 3, 'L' || i, date('now', 'localtime', (i % 400 - 30) || ' day'), i % 9, 100 FROM n;

-- Sales: document i of type FR, FT or NC, numbered in date order as a series is; its 5 lines priced from
-- (i, line).
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000),
     d AS (SELECT i, CASE WHEN i % 20 = 0 THEN 'NC' WHEN i % 10 = 1 THEN 'FT' ELSE 'FR' END AS t,
                  date('now', 'localtime', '-' || ((200000 - i) * 365 / 200001) || ' day') AS dia,
                  (SELECT SUM((1 + (i + j) % 3) * 100 * (1 + (i * 7 + j) % 20))
                     FROM (SELECT 0 AS j UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3
                           UNION ALL SELECT 4)) AS liq
             FROM n)
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, data_vencimento,
                        entidade_id, entidade_nome, entidade_nif, utilizador_id, posto_id, armazem_id, vendedor_id,
                        api_chave_id, importado, estado, total_liquido, total_iva, total, valor_pendente)
SELECT i, t, 'B', i, t || ' B/' || i, dia, dia || printf('T%02d:%02d:%02d', 8 + i % 12, i % 60, i % 59),
       CASE WHEN t = 'FT' THEN date(dia, '+30 day') END, CASE WHEN i % 3 = 0 THEN 1 ELSE 2 + i % 1000 END,
       CASE WHEN i % 3 = 0 THEN 'Consumidor Final' ELSE 'Entidade ' || (2 + i % 1000) END,
       CASE WHEN i % 3 = 0 THEN '999999999' ELSE printf('5%09d', 2 + i % 1000) END, 1 + i % 4, 1 + i % 6,
       1 + (i % 6) / 2, CASE WHEN i % 4 = 0 THEN NULL ELSE 1 + i % 3 END, CASE WHEN i % 25 = 0 THEN 1 END,
       CASE WHEN i % 40 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 97 = 0 THEN 'A' ELSE 'N' END, liq, liq * 14 / 100,
       liq * 114 / 100, CASE WHEN t = 'FT' AND i % 3 = 1 THEN liq * 114 / 100 ELSE 0 END
  FROM d;
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 999999),
     l AS (SELECT 1 + k / 5 AS i, k % 5 AS j, 1 + ((1 + k / 5) * 37 + (k % 5) * 1009) % 10000 AS a FROM n),
     v AS (SELECT i, j, a, 1 + (i + j) % 3 AS q, 100 * (1 + (i * 7 + j) % 20) AS p FROM l)
INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, preco_unitario,
                              taxa_iva_pct, valor_liquido, valor_iva, total, custo)
SELECT i, j + 1, a, 'R' || a, 'Artigo ' || a, q, p, 14.0, q * p, q * p * 14 / 100, q * p * 114 / 100,
       100 + a % 900 FROM v;
INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor)
SELECT id, CASE id % 3 WHEN 0 THEN 'NU' WHEN 1 THEN 'MB' ELSE 'TB' END, total FROM documentos WHERE tipo_codigo = 'FR';

-- Receipts, purchases, supplier payments and quotations (some converted into invoices).
WITH RECURSIVE n(i) AS (SELECT 200001 UNION ALL SELECT i + 1 FROM n WHERE i < 220000),
     d AS (SELECT i, CASE WHEN i <= 205000 THEN 'RC' WHEN i <= 212000 THEN 'FC' WHEN i <= 214000 THEN 'VRC'
                          WHEN i <= 217000 THEN 'PP' ELSE 'OR' END AS t,
                  date('now', 'localtime', '-' || (i % 365) || ' day') AS dia FROM n)
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, data_vencimento,
                        entidade_id, entidade_nome, entidade_nif, utilizador_id, posto_id, armazem_id, estado,
                        total_liquido, total_iva, total, valor_pendente)
SELECT i, t, 'B', i, t || ' B/' || i, dia, dia || 'T12:00:00', date(dia, '+15 day'),
       CASE WHEN t IN ('FC', 'VRC') THEN 1002 + i % 50 ELSE 2 + i % 1000 END, 'Entidade', '5000000000', 1,
       1 + i % 6, 1 + (i % 6) / 2, CASE WHEN t IN ('PP', 'OR') AND i % 3 = 0 THEN 'F' ELSE 'N' END, 10000, 1400,
       11400, CASE WHEN t = 'FC' AND i % 4 = 0 THEN 11400 ELSE 0 END
  FROM d;
INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor)
SELECT id, 'NU', total FROM documentos WHERE tipo_codigo = 'RC';
UPDATE documentos SET doc_origem_id = 214001 + id % 6000 WHERE tipo_codigo = 'FT' AND id % 30 = 1;
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 20999),
     l AS (SELECT 205001 + k / 3 AS i, k % 3 AS j, 1 + (k * 37) % 10000 AS a FROM n)
INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, preco_unitario,
                              taxa_iva_pct, valor_liquido, valor_iva, total, custo)
SELECT i, j + 1, a, 'R' || a, 'Artigo ' || a, 10, 100 + a % 900, 14.0, 10 * (100 + a % 900),
       10 * (100 + a % 900) * 14 / 100, 10 * (100 + a % 900) * 114 / 100, 100 + a % 900 FROM l;
WITH RECURSIVE n(i) AS (SELECT 220001 UNION ALL SELECT i + 1 FROM n WHERE i < 220500)
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_id,
                        entidade_nome, entidade_nif, utilizador_id, posto_id, armazem_id, estado, total_liquido,
                        total_iva, total)
SELECT i, 'VNE', 'B', i, 'VNE B/' || i, date('now', 'localtime', '-' || (i % 20) || ' day'),
       date('now', 'localtime', '-' || (i % 20) || ' day') || 'T12:00:00', 1002 + i % 50, 'Entidade',
       '5000000000', 1, 1 + i % 6, 1 + (i % 6) / 2, CASE WHEN i % 5 = 0 THEN 'F' ELSE 'N' END, 10000, 1400, 11400
  FROM n;
WITH l AS (SELECT d.id AS i, j.j, 1 + (d.id * 13 + j.j * 5003) % 10000 AS a
             FROM documentos d, (SELECT 1 AS j UNION ALL SELECT 2) j WHERE d.tipo_codigo = 'VNE')
INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, preco_unitario,
                              taxa_iva_pct, valor_liquido, valor_iva, total, custo)
SELECT i, j, a, 'R' || a, 'Artigo ' || a, 20, 100, 14.0, 2000, 280, 2280, 100 FROM l;
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 99999)
INSERT INTO lote_movimentos (lote_id, documento_id, quantidade) SELECT 1 + k % 10000, 1 + (k * 2) % 200000, -1 FROM n;
INSERT INTO fe_envios (documento_id, estado) SELECT id, CASE id % 4 WHEN 0 THEN 'PENDENTE' WHEN 1 THEN 'VALIDO'
    WHEN 2 THEN 'ENVIADO' ELSE 'INVALIDO' END FROM documentos WHERE id <= 2000;
ANALYZE;
)sql");
        // Order inside the batch matters up to this point: payments, VNE lines and fe_envios
        // select from documentos rows inserted before them, and ANALYZE comes last so that the
        // query planner's statistics describe the full tables.
        tx.confirmar();
    }
};

// Being inline, the function has a single static object even when several benchmark sources
// include this header, so the load is not repeated for each of them. The reference stays valid
// until the program's static objects are destroyed, when the base destructor removes the folder.
// Rows changed through it stay changed for the benchmarks that run later.
inline InstalacaoRelatorios& instalacao_relatorios() {
    // Built by the first call, which bears the whole cost of the load; a benchmark should
    // therefore call this before its timed loop. The language makes this initialisation safe when
    // threads call at once, and an exception during it leaves the next call to try again.
    static InstalacaoRelatorios i;
    return i;
}

}  // namespace vormali::bench
