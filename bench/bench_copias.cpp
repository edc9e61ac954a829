// Backups of a large database: the routine (copy, check of the copy, mark, retention, audit row) against a
// bare "VACUUM INTO" of the same database. The database of about 1 GB is built once, at the first benchmark.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "apoio_bench.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "services/sistema/copias.hpp"

namespace {

using namespace vormali;

constexpr int64_t kLinhas = 250000;  // rows of about 4 KiB: about 1 GB

bench::InstalacaoAdmin& base_grande() {
    static bench::InstalacaoAdmin i("copias");
    static bool cheia = [] {
        Pool& pool = *i.estado->pool;
        config_guardar(pool, "copias.manter", "3");
        auto tx = iniciar_transacao(pool);
        tx->executar_lote("CREATE TABLE bench_enchimento (id INTEGER PRIMARY KEY, texto TEXT, dados BLOB)");
        tx->executar(
            "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?) "
            "INSERT INTO bench_enchimento (texto, dados) SELECT 'linha ' || k, randomblob(4000) FROM n",
            kLinhas);
        tx.confirmar();
        return true;
    }();
    (void)cheia;
    return i;
}

void limpar_copias(const std::filesystem::path& pasta) {
    std::error_code ec;
    std::filesystem::remove_all(pasta / kPastaCopias, ec);
}

void BM_VacuumIntoSimples(benchmark::State& s) {
    auto& i = base_grande();
    const auto destino = i.pasta / "simples.db";
    for (auto _ : s) {
        std::filesystem::remove(destino);
        i.estado->pool->executar("VACUUM INTO ?", destino.string());
    }
    s.counters["bytes"] = static_cast<double>(std::filesystem::file_size(destino));
    std::filesystem::remove(destino);
}
BENCHMARK(BM_VacuumIntoSimples)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CopiaSegurancaComVerificacao(benchmark::State& s) {
    auto& i = base_grande();
    for (auto _ : s) {
        s.PauseTiming();
        limpar_copias(i.pasta);
        s.ResumeTiming();
        auto r = fazer_copia_seguranca(*i.estado, "Cópia manual");
        benchmark::DoNotOptimize(r);
    }
    limpar_copias(i.pasta);
}
BENCHMARK(BM_CopiaSegurancaComVerificacao)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
