// The integrity check ("agt.verificarIntegridade" through the whole method layer) over one series of
// 1,000,000 signed invoice-receipts with one line each: its peak resident size and its time. Target: memory
// bounded (a few MB over what the process held before), whatever the series' length.
//
// The chain is signed here, each document over the one before, with a key of the real size recorded among
// the installation's keys; building the database takes a few minutes. Counters: "pico_rss_mb", the peak
// resident size during the check alone (reset just before it, see /proc/self/clear_refs), "rss_antes_mb", the
// resident size then, and "verificados". Size by argument; VORMALI_BENCH_INTEGRIDADE_DOCUMENTOS overrides it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "agt/chave.hpp"
#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"
#include "services/documentos/assinatura.hpp"

namespace {

using vormali::json;

struct InstalacaoIntegridade : vormali::bench::InstalacaoAdmin {
    explicit InstalacaoIntegridade(int64_t n) : InstalacaoAdmin("integridade") {
        const vormali::ChaveRsa chave = vormali::gerar_chave_rsa();
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(
            "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
            "'ADMIN')");
        tx->executar("INSERT INTO agt_chaves (chave_publica, origem) VALUES (?, 'BENCH')",
                     chave.pem_publica());
        std::string anterior;
        for (int64_t i = 1; i <= n; ++i) {
            const std::string numero_doc = "FR H/" + std::to_string(i);
            const std::string dia = "2026-01-01";
            const std::string hora = dia + "T10:00:00";
            const std::string hash = vormali::assinar_texto(
                chave, vormali::mensagem_a_assinar(dia, hora, numero_doc, 1140, anterior));
            tx->executar(
                "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, "
                "data_hora, "
                "entidade_id, entidade_nome, entidade_nif, utilizador_id, total_liquido, total_iva, total, "
                "hash, hash_controlo) VALUES (?1, 'FR', 'H', ?1, ?2, ?3, ?4, 1, 'Consumidor Final', "
                "'999999999', 1, 1000, 140, 1140, ?5, ?6)",
                i, numero_doc, dia, hora, hash, vormali::caracteres_controlo(hash));
            tx->executar(
                "INSERT INTO documento_linhas (documento_id, linha, referencia, descricao, quantidade, "
                "preco_unitario, taxa_iva_pct, valor_liquido, valor_iva, total) VALUES (?, 1, 'R1', "
                "'Artigo', 1, 1000, 14, 1000, 140, 1140)",
                i);
            anterior = hash;
        }
        tx->executar(
            "INSERT INTO series (tipo_codigo, serie, ultimo_numero, ultimo_hash) VALUES ('FR', 'H', ?, ?)", n,
            anterior);
        tx.confirmar();
    }
};

void BM_VerificacaoIntegridade(benchmark::State& s) {
    int64_t n = s.range(0);
    if (const char* v = std::getenv("VORMALI_BENCH_INTEGRIDADE_DOCUMENTOS")) n = std::atoll(v);
    InstalacaoIntegridade inst(n);
    inst.estado->pool->executar("PRAGMA wal_checkpoint(TRUNCATE)");
    vormali::bench::reiniciar_pico();
    s.counters["rss_antes_mb"] = vormali::bench::status_mb("VmRSS");
    json r;
    for (auto _ : s)
        r = vormali::executar_com_auditoria(*inst.estado, "agt.verificarIntegridade", json::object());
    s.counters["pico_rss_mb"] = vormali::bench::status_mb("VmHWM");
    s.counters["verificados"] = r["verificados"].get<double>();
    if (r["ok"] != true) s.SkipWithError(("check not sound: " + r["resumo"].get<std::string>()).c_str());
}
BENCHMARK(BM_VerificacaoIntegridade)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
