// The documents list ("documentos.listar" through the whole method layer) on 300,000 and 1,000,000
// documents, for the filters a shop uses every day and for a search by number, each beside the plain list
// (the newest 1,000 documents, no filter) on the same database: "razao" is the case's median time over the
// plain list's. Targets: a filtered list within 3 times the plain list at 300,000 documents; a document
// found by its number at once.
//
// The database: documents numbered in date order over three years up to today (one series "H" per type),
// mostly invoice-receipts, one in ten an invoice, one in fifty a credit note and one in a hundred a purchase
// carrying its supplier's number; one in three to "Consumidor Final", the rest over 1,000 customers; one in
// 97 cancelled. The document rows alone (the list reads no lines). One size per process is best
// (--benchmark_filter=BM_ListaDocumentos/300000), as the database of a size is built on its first case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

using vormali::json;

struct InstalacaoLista : vormali::bench::InstalacaoAdmin {
    explicit InstalacaoLista(int64_t n) : InstalacaoAdmin("lista-" + std::to_string(n)) {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        tx->executar_lote(R"sql(
INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN');
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 1001)
INSERT INTO entidades (id, tipo, nome, nif) SELECT i, 'C', 'Entidade ' || i, printf('5%09d', i) FROM n;
)sql");
        tx->executar(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1),
     d AS (SELECT i, CASE WHEN i % 100 = 7 THEN 'FC' WHEN i % 50 = 0 THEN 'NC' WHEN i % 10 = 1 THEN 'FT'
                          ELSE 'FR' END AS t,
                  date('now', 'localtime', '-' || ((?1 - i) * 1095 / ?1) || ' day') AS dia FROM n)
INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, entidade_id,
                        entidade_nome, entidade_nif, utilizador_id, armazem_id, estado, doc_externo,
                        total_liquido, total_iva, total)
SELECT i, t, 'H', i, t || ' H/' || i, dia,
       dia || printf('T%02d:%02d:%02d', 8 + (i / 3600) % 12, (i / 60) % 60, i % 60),
       CASE WHEN i % 3 = 0 THEN 1 ELSE 2 + i % 1000 END,
       CASE WHEN i % 3 = 0 THEN 'Consumidor Final' ELSE 'Entidade ' || (2 + i % 1000) END,
       CASE WHEN i % 3 = 0 THEN '999999999' ELSE printf('5%09d', 2 + i % 1000) END, 1, 1,
       CASE WHEN i % 97 = 0 THEN 'A' ELSE 'N' END, CASE WHEN t = 'FC' THEN 'FT F' || (i % 50) || '/' || i END,
       1000, 140, 1140
  FROM d
)sql",
                     n);
        tx.confirmar();
    }
};

// One database at a time: the one of the size asked for last.
InstalacaoLista& instalacao(int64_t n) {
    static std::unique_ptr<InstalacaoLista> i;
    static int64_t tamanho = 0;
    if (!i || tamanho != n) {
        i.reset();
        i = std::make_unique<InstalacaoLista>(n);
        tamanho = n;
    }
    return *i;
}

std::string dias_atras(int dias) {
    return "date('now', 'localtime', '-" + std::to_string(dias) + " day')";
}

struct Caso {
    const char* nome;
    json (*filtro)(vormali::Pool& pool);
};

json periodo(vormali::Pool& pool, json f) {
    f["de"] = *pool.valor<std::string>("SELECT " + dias_atras(30));
    f["ate"] = *pool.valor<std::string>("SELECT " + dias_atras(0));
    return f;
}

const Caso kCasos[] = {
    {"lista", [](vormali::Pool&) { return json::object(); }},
    {"ultimos_30_dias", [](vormali::Pool& p) { return periodo(p, json::object()); }},
    {"consumidor_final_30_dias",
     [](vormali::Pool& p) {
         return periodo(p, {{"entidade_id", 1}});
     }},
    {"cliente_30_dias",
     [](vormali::Pool& p) {
         return periodo(p, {{"entidade_id", 17}});
     }},
    {"fr_30_dias",
     [](vormali::Pool& p) {
         return periodo(p, {{"tipo", "FR"}});
     }},
    {"anulados_30_dias",
     [](vormali::Pool& p) {
         return periodo(p, {{"estado", "A"}});
     }},
    {"numero_exacto",
     [](vormali::Pool&) {
         return json{{"q", "FR H/99999"}};
     }},
    {"numero_inexistente",
     [](vormali::Pool&) {
         return json{{"q", "FR H/99999999"}};
     }},
    {"numero_prefixo",
     [](vormali::Pool&) {
         return json{{"q", "FR H/9999"}};
     }},
    {"texto_livre",
     [](vormali::Pool&) {
         return json{{"q", "Entidade 17"}};
     }},
};

double mediana_ms(vormali::Estado& e, const json& filtro, int vezes, size_t* linhas) {
    std::vector<double> t;
    for (int i = 0; i < vezes; ++i) {
        const auto inicio = std::chrono::steady_clock::now();
        const json r = vormali::executar_com_auditoria(e, "documentos.listar", filtro);
        t.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count());
        *linhas = r.size();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void BM_ListaDocumentos(benchmark::State& s) {
    auto& inst = instalacao(s.range(0));
    const Caso& caso = kCasos[s.range(1)];
    s.SetLabel(caso.nome);
    const json filtro = caso.filtro(*inst.estado->pool);
    size_t linhas = 0;
    const double lista = mediana_ms(*inst.estado, json::object(), 9, &linhas);
    double caso_ms = 0;
    for (auto _ : s)
        caso_ms = mediana_ms(*inst.estado, filtro, 9, &linhas);
    s.counters["ms"] = caso_ms;
    s.counters["ms_lista"] = lista;
    s.counters["razao"] = caso_ms / lista;
    s.counters["linhas"] = static_cast<double>(linhas);
}
BENCHMARK(BM_ListaDocumentos)
    ->ArgsProduct({{300000, 1000000}, benchmark::CreateDenseRange(0, std::size(kCasos) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
