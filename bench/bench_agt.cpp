// The document-signing key: generating a new 1024-bit key, loading the stored key (done for every signed
// document) and one SHA-1 signature with it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "agt/chave.hpp"
#include "shell/arranque.hpp"

namespace {

// Times key generation, key loading and signing apart from one another. Generation needs no
// installation; the other two share one, built on first use, whose pool supplies the key. Setup
// stays before each timed loop, and DoNotOptimize keeps the compiler from dropping unused results.
struct InstalacaoAgt {
    std::filesystem::path pasta;
    std::unique_ptr<vormali::Estado> estado;
    InstalacaoAgt() {
        pasta = std::filesystem::temp_directory_path() / ("vormali-bench-agt-" + std::to_string(::getpid()));
        std::filesystem::remove_all(pasta);
        estado = vormali::arrancar({.pasta_dados = pasta});
        // Called once here with the result dropped, so the first load falls outside the measured
        // ones.
        vormali::carregar_chave_assinatura(*estado->pool);  // the stored key
    }
    ~InstalacaoAgt() {
        // Members are destroyed only after this body, so without the explicit reset the folder
        // would be removed under a live state.
        estado.reset();
        std::filesystem::remove_all(pasta);
    }
};

InstalacaoAgt& instalacao() {
    static InstalacaoAgt i;
    return i;
}

void BM_GerarChaveRsa1024(benchmark::State& s) {
    for (auto _ : s) {
        auto k = vormali::gerar_chave_rsa();
        benchmark::DoNotOptimize(k);
    }
}
BENCHMARK(BM_GerarChaveRsa1024)->Unit(benchmark::kMillisecond);

void BM_CarregarChaveGuardada(benchmark::State& s) {
    auto& pool = *instalacao().estado->pool;
    for (auto _ : s) {
        auto k = vormali::carregar_chave_assinatura(pool);
        benchmark::DoNotOptimize(k);
    }
}
BENCHMARK(BM_CarregarChaveGuardada)->Unit(benchmark::kMicrosecond);

void BM_AssinaturaSha1ChaveGuardada(benchmark::State& s) {
    // Loaded once before the loop, so the figure covers the signature alone.
    auto chave = vormali::carregar_chave_assinatura(*instalacao().estado->pool);
    const std::string texto =
        "2026-12-14;2026-12-14T09:30:00;FR PV1/2026/123;11400.00;"
        "kM9p2QxvB7nY4cL0sT8wR1eZ6aF3hJ5gD2uI9oK7mN4bV1cX8zQ0wE3rT6yU5iO2pA==";
    for (auto _ : s) {
        auto a = vormali::assinar_sha1_base64(chave, texto);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_AssinaturaSha1ChaveGuardada)->Unit(benchmark::kMicrosecond);

}  // namespace
