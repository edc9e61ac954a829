// The SAF-T invoicing file of a period of 100,000 signed five-line invoices, 2,000 customers and 500
// articles, written through the whole method layer ("saft.exportar") into the exports folder. The file is
// streamed: the process's peak resident memory, reported as "pico_mb" after the runs, must stay flat.
// Targets: under 10 s, peak under 200 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

struct InstalacaoSaft : vormali::bench::InstalacaoAdmin {
    InstalacaoSaft() : InstalacaoAdmin("saft") {
        estado->pasta_exportacoes = pasta / "exportacoes";
        std::filesystem::create_directories(estado->pasta_exportacoes);
        auto tx = vormali::iniciar_transacao(*estado->pool);
        // The signature stands in for a real one: the file copies it and checks nothing.
        tx->executar_lote(R"sql(
INSERT INTO empresa (id, nome, nif, endereco, localidade) VALUES (1, 'Empresa', '5000000000', 'Rua 1', 'Luanda');
INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN');
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 2001)
INSERT INTO entidades (id, tipo, nome, nif, endereco, localidade) SELECT i, 'C', 'Cliente ' || i,
       '5417' || printf('%06d', i), 'Rua ' || i, 'Luanda' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, preco1) SELECT i, 'R' || i, 'Artigo ' || i, 1, 100 * i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_id,
                        entidade_nome, entidade_nif, utilizador_id, total_liquido, total_iva, total, hash,
                        hash_controlo, hash_versao)
SELECT i, 'FT', '2026', i, 'FT 2026/' || i, printf('2026-%02d-%02d', 1 + i % 12, 1 + i % 28),
       printf('2026-%02d-%02dT10:%02d:%02d', 1 + i % 12, 1 + i % 28, i % 60, (i * 7) % 60), 2 + i % 2000,
       'Cliente', '5417000000', 1, 150000, 21000, 171000, substr(printf('%0172d', i * 7919), 1, 172), 'AbCd', '1'
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499999)
INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, unidade,
                              preco_unitario, taxa_iva_id, taxa_iva_pct, valor_liquido, valor_iva, total)
SELECT 1 + i / 5, 1 + i % 5, 1 + i % 500, 'R' || (1 + i % 500), 'Artigo ' || (1 + i % 500), 1 + i % 5, 'UN',
       30000, 1, 14.0, 30000, 4200, 34200 FROM n;
)sql");
        tx.confirmar();
    }
};

InstalacaoSaft& instalacao() {
    static InstalacaoSaft i;
    return i;
}

void BM_SaftFacturacao100000Documentos(benchmark::State& s) {
    auto& inst = instalacao();
    const vormali::json periodo = {{"de", "2026-01-01"}, {"ate", "2026-12-31"}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(*inst.estado, "saft.exportar", periodo);
        if (r["facturas"] != 100000) s.SkipWithError("wrong number of invoices");
        s.counters["mb_ficheiro"] = r["bytes"].get<double>() / (1024.0 * 1024.0);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    s.counters["pico_mb"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SaftFacturacao100000Documentos)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
