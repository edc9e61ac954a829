// A read method through the whole method layer: executar_com_auditoria (target choice, seal check), the
// dispatcher (lock check, table lookup, input record) and the body (permission check, one indexed query).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "apoio_bench.hpp"
#include "auditoria/selo.hpp"
#include "metodos/executar.hpp"
#include "shell/arranque.hpp"

namespace {

struct InstalacaoMetodos : vormali::bench::InstalacaoAdmin {
    InstalacaoMetodos() : InstalacaoAdmin("metodos") {
        // A log of some size, with a few rows for the record read below.
        auto tx = vormali::iniciar_transacao(*estado->pool);
        for (int i = 0; i < 5000; ++i)
            tx->executar(
                "INSERT INTO auditoria (utilizador_id, acao, detalhe, entidade, registo_id) VALUES (1, "
                "'ALTERAR', 'x', 'artigos', ?)",
                std::to_string(i % 500));
        tx.confirmar();
        vormali::selar_auditoria(*estado->pool);
    }
};

InstalacaoMetodos& instalacao() {
    static InstalacaoMetodos i;
    return i;
}

// auditoria.historico of one record: 10 rows read, decorated and returned.
void BM_LeituraPelaCamadaDeMetodos(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"entidade", "artigos"}, {"registo_id", 42}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "auditoria.historico", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LeituraPelaCamadaDeMetodos);

// The layer's own cost: auth.sessao is answered by the dispatcher, plus the seal check.
void BM_CustoDaCamada(benchmark::State& s) {
    auto& e = *instalacao().estado;
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "auth.sessao", nullptr);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CustoDaCamada);

}  // namespace
