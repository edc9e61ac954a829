// The insights panel and the assistant through the whole method layer, on the reports' generated database
// (bench/base_relatorios.hpp) with 60 cash sessions closed over the last week, each with the sales of its
// station and day and a counted difference, so that every close is summarised by the cash-difference alert.
// Each call: "inteligencia.painel", a question on a period's sales and one that looks a name up among every
// article and customer. Target: each under 1 s.
#include <benchmark/benchmark.h>

#include <string>

#include "base_relatorios.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

vormali::bench::InstalacaoRelatorios& instalacao() {
    static vormali::bench::InstalacaoRelatorios& inst = []() -> vormali::bench::InstalacaoRelatorios& {
        auto& i = vormali::bench::instalacao_relatorios();
        auto tx = vormali::iniciar_transacao(*i.estado->pool);
        tx->executar_lote(R"sql(
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 59)
INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em, fechada_em, valor_inicial, valor_contado,
                           contado_modos, estado)
SELECT 900001 + k, 1 + (k % 10) % 6, 1 + k % 4, date('now', 'localtime', '-' || (k / 10) || ' day') || 'T08:00:00',
       date('now', 'localtime', '-' || (k / 10) || ' day') || printf('T%02d:00:00', 12 + k % 10), 10000,
       CASE WHEN k % 3 = 0 THEN 0 ELSE 10000 END, '{"MB":0}', 'FECHADA' FROM n;
UPDATE documentos SET caixa_sessao_id = 900001 + CAST(julianday(date('now', 'localtime')) - julianday(data_emissao)
       AS INTEGER) * 10 + (posto_id - 1)
 WHERE tipo_codigo IN ('FR', 'FT') AND data_emissao >= date('now', 'localtime', '-5 day');
ANALYZE;
)sql");
        tx.confirmar();
        return i;
    }();
    return inst;
}

void chamar(benchmark::State& s, const std::string& metodo, const vormali::json& params) {
    auto& inst = instalacao();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(*inst.estado, metodo, params);
        benchmark::DoNotOptimize(r);
    }
}

void BM_inteligencia_painel(benchmark::State& s) {
    chamar(s, "inteligencia.painel", nullptr);
}
BENCHMARK(BM_inteligencia_painel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_inteligencia_perguntar_vendas(benchmark::State& s) {
    chamar(s, "inteligencia.perguntar", {{"texto", "Quanto vendi nos últimos 30 dias?"}});
}
BENCHMARK(BM_inteligencia_perguntar_vendas)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_inteligencia_perguntar_nome(benchmark::State& s) {
    chamar(s, "inteligencia.perguntar", {{"texto", "vendas de r1234 este mês"}});
}
BENCHMARK(BM_inteligencia_perguntar_nome)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
