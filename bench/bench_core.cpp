// Core building blocks: a pooled read query and the secret cipher.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/segredos.hpp"
#include "shell/arranque.hpp"

namespace {

// Starts the application on a temporary data folder named after the process id, so benchmark
// processes running side by side keep separate databases.
struct InstalacaoBench {
    std::filesystem::path pasta;
    std::unique_ptr<vormali::Estado> estado;
    InstalacaoBench() {
        pasta = std::filesystem::temp_directory_path() / ("vormali-bench-" + std::to_string(::getpid()));
        // Process ids get reused: leftovers of a killed run must go before start-up.
        std::filesystem::remove_all(pasta);
        estado = vormali::arrancar({.pasta_dados = pasta});
    }
    ~InstalacaoBench() {
        // Members are destroyed only after this body, so without the reset the folder would be
        // deleted under a live state.
        estado.reset();
        std::filesystem::remove_all(pasta);
    }
};

InstalacaoBench& instalacao() {
    static InstalacaoBench i;
    return i;
}

void BM_LeituraConfig(benchmark::State& s) {
    auto& pool = *instalacao().estado->pool;
    for (auto _ : s) {
        auto v = pool.linhas("SELECT chave, valor FROM config WHERE chave LIKE 'seguranca.%'");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_LeituraConfig);

void BM_CifrarDecifrar(benchmark::State& s) {
    // Forces start-up before the timed loop, even when this benchmark runs alone.
    instalacao();
    for (auto _ : s) {
        // One iteration times both directions together.
        auto c = vormali::cifrar("palavra-passe do servidor de correio");
        auto d = vormali::decifrar(c);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_CifrarDecifrar);

}  // namespace
