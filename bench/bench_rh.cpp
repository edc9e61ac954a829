// The monthly payroll run through the whole method layer: "rh.processar" for 1,000 employees, each with
// allowances and a few monthly changes (computation, payslips and lines stored, changes marked, audit row),
// then cancelled outside the timing so that the next iteration runs the same month again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "apoio_bench.hpp"
#include "metodos/executar.hpp"

namespace {

struct InstalacaoRh : vormali::bench::InstalacaoAdmin {
    InstalacaoRh() : InstalacaoAdmin("rh") {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        for (int i = 0; i < 1000; ++i) {
            tx->executar(
                "INSERT INTO funcionarios (nome, salario_base, sub_alimentacao, sub_transporte, sub_chefia, "
                "desconto_sindicato, departamento_id) VALUES (?, ?, 3500000, 2000000, ?, ?, 1 + ? % 4)",
                "Funcionário " + std::to_string(i), 15000000 + 10000 * i, i % 3 == 0 ? 500000 : 0,
                i % 5 == 0 ? 1.0 : 0.0, i);
            const int64_t id = tx->ultimo_id();
            const char* rubricas[] = {"006", "101", "015", "102"};
            for (int k = 0; k < 4; ++k)
                tx->executar(
                    "INSERT INTO rh_alteracoes (funcionario_id, ano, mes, rubrica, quantidade, valor) "
                    "VALUES (?, 2026, 3, ?, ?, ?)",
                    id, rubricas[k], 1.0 + k, k == 3 ? 2500000 : 0);
        }
        tx.confirmar();
    }
};

void BM_ProcessarMilFuncionarios(benchmark::State& s) {
    InstalacaoRh i;
    auto& e = *i.estado;
    const vormali::json mes = {{"ano", 2026}, {"mes", 3}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "rh.processar", mes);
        benchmark::DoNotOptimize(r);
        s.PauseTiming();
        if (r["funcionarios"] != 1000) {
            s.SkipWithError("not every employee paid");
            break;
        }
        vormali::executar_com_auditoria(e, "rh.anular", {{"id", r["id"]}, {"motivo", "Medição"}});
        s.ResumeTiming();
    }
}
BENCHMARK(BM_ProcessarMilFuncionarios)->Unit(benchmark::kMillisecond);

}  // namespace
