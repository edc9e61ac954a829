// The cash-flow statement of one year through the whole method layer, over a view of 1,000,000 rows spread
// over ten years: 400,000 document payments (cash and card, 200,000 sales), 300,000 point-of-sale cash
// movements and 300,000 treasury movements (a tenth of them annulled). Target: under 1 s.
#include <benchmark/benchmark.h>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

struct InstalacaoFluxo : vormali::bench::InstalacaoAdmin {
    InstalacaoFluxo() : InstalacaoAdmin("fluxo") {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(R"(
INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Gestor', 'gestor', 'x');
INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em) VALUES (1, 1, 1, '2017-01-01T08:00:00');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_nome,
                        entidade_nif, utilizador_id, total)
SELECT i, 'FR', 'B', i, 'FR B/' || i, date('2017-01-01', '+' || (i % 3650) || ' days'),
       date('2017-01-01', '+' || (i % 3650) || ' days') || 'T10:' || printf('%02d', i % 60) || ':00',
       'Consumidor Final', '999999999', 1, 3000
  FROM n;
INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) SELECT id, 'NU', 2000 FROM documentos;
INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) SELECT id, 'MB', 1000 FROM documentos;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)
INSERT INTO caixa_movimentos (sessao_id, data_hora, tipo, valor, descricao)
SELECT 1, date('2017-01-01', '+' || (i % 3650) || ' days') || 'T12:00:00',
       CASE WHEN i % 3 = 0 THEN 'ENTRADA' ELSE 'SAIDA' END, 500, 'Vale'
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000)
INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, centro_custo_id,
                                   anulado, utilizador_id)
SELECT date('2017-01-01', '+' || (i % 3650) || ' days'),
       date('2017-01-01', '+' || (i % 3650) || ' days') || 'T15:00:00', 1 + i % 2,
       CASE WHEN i % 2 = 0 THEN 'ENTRADA' ELSE 'SAIDA' END, 700, 'Despesa', 1 + i % 11,
       CASE WHEN i % 10 = 0 THEN 1 ELSE 0 END, 1
  FROM n;
)");
        tx.confirmar();
    }
};

InstalacaoFluxo& instalacao() {
    static InstalacaoFluxo i;
    return i;
}

// One year (about 100,000 listed rows), all accounts: the list, the opening balance over the years before,
// the period totals and the open documents.
void BM_FluxoDeUmAno(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"de", "2024-01-01"}, {"ate", "2024-12-31"}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "tesouraria.fluxo", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FluxoDeUmAno)->Unit(benchmark::kMillisecond);

// The same year for one account.
void BM_FluxoDeUmAnoNumaConta(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"de", "2024-01-01"}, {"ate", "2024-12-31"}, {"conta_id", 2}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "tesouraria.fluxo", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FluxoDeUmAnoNumaConta)->Unit(benchmark::kMillisecond);

}  // namespace
