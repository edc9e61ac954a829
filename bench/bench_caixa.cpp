// The Z close and the cash summary through the whole method layer, on a session of 5,000 sales (two lines
// each, paid in cash or in cash and card) with 200 vouchers. Target for the close: under 200 ms. Each round
// of the close reopens the session first (outside the timing), so every close is the first of its session.
// The summary the till asks after every sale also on a session of 50,000 sales: target under 2 ms at either
// size.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "core/ganchos.hpp"
#include "metodos/executar.hpp"

namespace {

struct InstalacaoCaixa : vormali::bench::InstalacaoAdmin {
    explicit InstalacaoCaixa(int vendas) : InstalacaoAdmin("caixa-" + std::to_string(vendas)) {
        // The backup after the close is measured with the backups, not here.
        vormali::ganchos(*estado).fazer_copia_seguranca = [](vormali::Estado&, const std::string&) {};
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(R"(
INSERT INTO utilizadores (id, nome, login, senha_hash) VALUES (1, 'Gestor', 'gestor', 'x');
INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em, valor_inicial)
VALUES (1, 1, 1, '2026-03-10T08:00:00', 100000);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" +
                          std::to_string(vendas) + R"()
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_nome,
                        entidade_nif, utilizador_id, total, caixa_sessao_id)
SELECT i, 'FR', 'B', i, 'FR B/' || i, '2026-03-10', '2026-03-10T10:00:00', 'Consumidor Final', '999999999', 1,
       3000, 1
  FROM n;
INSERT INTO documento_linhas (documento_id, linha, referencia, descricao, quantidade, preco_unitario,
                              valor_liquido, valor_iva, total)
SELECT id, 1, 'A' || (id % 300), 'Artigo ' || (id % 300), 1, 2000, 2000, 0, 2000 FROM documentos;
INSERT INTO documento_linhas (documento_id, linha, referencia, descricao, quantidade, preco_unitario,
                              valor_liquido, valor_iva, total)
SELECT id, 2, 'B' || (id % 50), 'Serviço ' || (id % 50), 2, 500, 1000, 0, 1000 FROM documentos;
INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor)
SELECT id, 'NU', CASE WHEN id % 2 = 0 THEN 3000 ELSE 2000 END FROM documentos;
INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) SELECT id, 'MB', 1000 FROM documentos
 WHERE id % 2 = 1;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO caixa_movimentos (sessao_id, data_hora, tipo, valor, descricao, modo_codigo)
SELECT 1, '2026-03-10T12:00:00', CASE WHEN i % 3 = 0 THEN 'ENTRADA' ELSE 'SAIDA' END, 500, 'Vale', 'NU' FROM n;
)");
        tx.confirmar();
    }
};

InstalacaoCaixa& instalacao(int vendas = 5000) {
    static std::map<int, std::unique_ptr<InstalacaoCaixa>> por_tamanho;
    auto& i = por_tamanho[vendas];
    if (!i) i = std::make_unique<InstalacaoCaixa>(vendas);
    return *i;
}

void BM_FechoDeCaixa(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"contagem", {{"5000", 3}, {"1000", 2}}},
                                  {"contado_modos", {{"MB", 2500000}}}};
    for (auto _ : s) {
        s.PauseTiming();
        e.pool->executar("UPDATE caixa_sessoes SET estado = 'ABERTA', numero_z = NULL WHERE id = 1");
        s.ResumeTiming();
        auto r = vormali::executar_com_auditoria(e, "caixa.fechar", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FechoDeCaixa)->Unit(benchmark::kMillisecond);

// What the till asks after every sale, on a session of as many sales as the argument.
void BM_EstadoDoCaixa(benchmark::State& s) {
    auto& e = *instalacao(static_cast<int>(s.range(0))).estado;
    e.pool->executar("UPDATE caixa_sessoes SET estado = 'ABERTA', numero_z = NULL WHERE id = 1");
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "caixa.estado", nullptr);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EstadoDoCaixa)->Unit(benchmark::kMillisecond)->Arg(5000)->Arg(50000);

}  // namespace
