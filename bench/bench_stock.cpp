// The stock rebuild through the whole method layer ("stock.recalcular" with `aplicar`) over a journal of
// 1,000,000 movements: 10,000 articles in 3 warehouses, 2,000 lots with their lot journal, and before each
// run one balance in ten, one stored quantity in seven and one lot in five made wrong again (untimed).
// Target: under 3 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

struct InstalacaoStock : vormali::bench::InstalacaoAdmin {
    InstalacaoStock() : InstalacaoAdmin("stock") {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(R"sql(
INSERT INTO armazens (id, nome) VALUES (2, 'Loja'), (3, 'Depósito');
INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN');
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_id,
                        entidade_nome, entidade_nif, utilizador_id)
     VALUES (1, 'FT', 'B', 1, 'FT B/1', '2025-01-01', '2025-01-01T00:00:00', 1, 'Consumidor Final', '999999999', 1);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, custo_medio, controla_lote)
SELECT i, 'R' || i, 'Artigo ' || i, 1, 100 + i % 900, i % 5 = 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)
INSERT INTO movimentos_stock (data_hora, artigo_id, armazem_id, quantidade, saldo, custo, documento_id, descricao)
SELECT printf('2025-%02d-%02dT%02d:%02d:%02d', 1 + (i / 90000) % 12, 1 + (i / 3000) % 28, (i / 60) % 24,
              i % 60, (i * 7) % 60),
       1 + i % 10000, 1 + (i / 10000) % 3, ((i * 7919) % 13) - 5.5, 0, 500, NULL, 'Movimento'
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO lotes (id, artigo_id, armazem_id, lote, validade, quantidade, saldo_inicial)
SELECT i, i * 5, 1, 'L' || i, date('2026-01-01', '+' || (i % 400) || ' days'), 0, i % 7 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)
INSERT INTO lote_movimentos (lote_id, documento_id, quantidade)
SELECT 1 + i % 2000, 1, (i % 9) - 3 FROM n;
)sql");
        tx.confirmar();
        // Right balances first, so that each run has exactly the damage done before it.
        vormali::executar_com_auditoria(*estado, "stock.recalcular", {{"aplicar", true}});
    }

    void estragar() {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(
            "UPDATE movimentos_stock SET saldo = saldo + 1 WHERE id % 10 = 0;"
            "UPDATE stock SET quantidade = quantidade - 2 WHERE artigo_id % 7 = 0;"
            "UPDATE lotes SET quantidade = quantidade + 3 WHERE id % 5 = 0;");
        tx.confirmar();
    }
};

InstalacaoStock& instalacao() {
    static InstalacaoStock i;
    return i;
}

void BM_RecalcularStockUmMilhaoDeMovimentos(benchmark::State& s) {
    auto& inst = instalacao();
    const vormali::json params = {{"aplicar", true}};
    for (auto _ : s) {
        s.PauseTiming();
        inst.estragar();
        s.ResumeTiming();
        auto r = vormali::executar_com_auditoria(*inst.estado, "stock.recalcular", params);
        benchmark::DoNotOptimize(r);
        if (r["saldos_corrigidos"] != 100000) s.SkipWithError("balances not all rewritten");
    }
}
BENCHMARK(BM_RecalcularStockUmMilhaoDeMovimentos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
