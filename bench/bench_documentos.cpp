// Issuing a signed 5-line invoice-receipt through the whole method layer (dispatcher, input record, the
// documents lock and write transaction, checks, lines, totals, series, RSA signature, rows, stock and payment
// effects, the EMITIR audit row and its seal, the reply read back), beside one bare RSA signature with the
// same key: the floor of the emission. Target: median under 2 ms.
#include <benchmark/benchmark.h>

#include "agt/chave.hpp"
#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "metodos/executar.hpp"

namespace {

struct InstalacaoDocumentos : vormali::bench::InstalacaoAdmin {
    vormali::json factura;

    InstalacaoDocumentos() : InstalacaoAdmin("documentos") {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(R"sql(
INSERT INTO empresa (id, nome, nif) VALUES (1, 'Empresa', '5000000000');
INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, preco1, permite_negativo)
SELECT i, 'R' || i, 'Artigo ' || i, 1, 100 * i, 1 FROM n;
)sql");
        tx.confirmar();
        vormali::json linhas = vormali::json::array();
        int64_t total = 0;
        for (int i = 1; i <= 5; ++i) {
            linhas.push_back({{"artigo_id", i * 7}, {"quantidade", i}});
            total += vormali::arredondar(700.0 * i * i * 1.14);
        }
        factura = {{"tipo", "FR"},
                   {"linhas", linhas},
                   {"pagamentos", {{{"modo", "NU"}, {"valor", total + 100000}}}}};
        vormali::executar_com_auditoria(*estado, "documentos.emitir", factura);  // key made, series created
    }
};

InstalacaoDocumentos& instalacao() {
    static InstalacaoDocumentos i;
    return i;
}

void BM_EmitirFacturaReciboCincoLinhas(benchmark::State& s) {
    auto& inst = instalacao();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(*inst.estado, "documentos.emitir", inst.factura);
        benchmark::DoNotOptimize(r);
        if (r["linhas"].size() != 5) s.SkipWithError("document not issued");
    }
}
BENCHMARK(BM_EmitirFacturaReciboCincoLinhas)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AssinaturaRsaDaMesmaChave(benchmark::State& s) {
    auto& inst = instalacao();
    const auto chave = vormali::carregar_chave_assinatura(*inst.estado->pool);
    const std::string anterior =
        *inst.estado->pool->valor<std::string>("SELECT hash FROM documentos LIMIT 1");
    const std::string texto = "2026-12-15;2026-12-15T09:30:00;FR 2026/123;2508.00;" + anterior;
    for (auto _ : s) {
        auto a = vormali::assinar_sha1_base64(chave, texto);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_AssinaturaRsaDaMesmaChave)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
