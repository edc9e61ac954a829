// The station protocol: what every message costs once the key is derived (seal plus open of a 1 KB text with
// a cached key; the target is under 10 µs), beside what one key derivation costs (100000 PBKDF2 iterations,
// paid once per key and salt in a process).
#include <benchmark/benchmark.h>

#include <string>

#include "rede/protocolo.hpp"

namespace {

using namespace vormali;

void BM_SelarEAbrir1KB(benchmark::State& s) {
    const Bytes chave = derivar_chave_rede_sem_cache("chave-de-bench", "AAECAwQFBgcICQoLDA0ODw==");
    const std::string texto(1024, 'x');
    for (auto _ : s) {
        json envelope = selar_envelope(
            derivar_chave_rede_sem_cache("chave-de-bench", "AAECAwQFBgcICQoLDA0ODw=="), rotulo_pedido, texto);
        auto claro = abrir_envelope(chave, rotulo_pedido, envelope);
        benchmark::DoNotOptimize(claro);
    }
}
BENCHMARK(BM_SelarEAbrir1KB);

void BM_DerivarChave(benchmark::State& s) {
    uint64_t n = 0;
    for (auto _ : s) {
        // A new salt text each time: the cache never answers.
        auto chave = derivar_chave_rede_sem_cache("chave-de-bench", "sal-" + std::to_string(n++));
        benchmark::DoNotOptimize(chave);
    }
}
BENCHMARK(BM_DerivarChave)->Unit(benchmark::kMillisecond);

}  // namespace
