// The cost of one password verification against a hash of the stored form (Argon2id, 19456 KiB, 2 passes,
// 1 lane), which every password login, PIN match and resume pays.
#include <benchmark/benchmark.h>

#include "services/auth/senhas.hpp"

namespace {

void BM_VerificarSenha(benchmark::State& state) {
    const std::string guardado = vormali::hash_senha("uma senha qualquer");
    for (auto _ : state)
        benchmark::DoNotOptimize(vormali::verificar_senha("uma senha qualquer", guardado));
}
BENCHMARK(BM_VerificarSenha)->Unit(benchmark::kMillisecond);

void BM_HashSenha(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(vormali::hash_senha("uma senha qualquer"));
}
BENCHMARK(BM_HashSenha)->Unit(benchmark::kMillisecond);

}  // namespace
