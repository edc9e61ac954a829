// The documents list ("documentos.listar" through the whole method layer) on 300,000 and 1,000,000
// documents, for the filters a shop uses every day and for a search by number, each beside the plain list
// (the newest 1,000 documents, no filter) on the same database: "razao" is the case's median time over the
// plain list's, and, where the program counts them, "razao_passos" the operations of the database's virtual
// machine it ran over the plain list's (a figure the machine's load does not change). Targets: a filtered
// list within 3 times the plain list at 300,000 documents; a document found by its number at once; the
// screen's lists over 30 days that find few rows (the purchases or the stock area, a name that is nowhere)
// within 5 times the plain list at 1,000,000 documents over a year; a text that names a whole series ("FR
// H/") within 2 times, also as the credit-note origin picker asks it.
//
// The database: documents numbered in date order over three years (or one, the second argument's days) up
// to today (one series "H" per type), mostly invoice-receipts, one in ten an invoice, one in fifty a credit
// note and one in a hundred a purchase carrying its supplier's number; one in three to "Consumidor Final",
// the rest over 1,000 customers; one in 97 cancelled. The document rows alone (the list reads no lines). One
// database per process is best (--benchmark_filter=BM_ListaDocumentos/1000000/365), as the database of a
// size is built on its first case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"

namespace {

using vormali::json;

struct InstalacaoLista : vormali::bench::InstalacaoAdmin {
    InstalacaoLista(int64_t n, int64_t dias) : InstalacaoAdmin("lista-" + std::to_string(n)) {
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
                  date('now', 'localtime', '-' || ((?1 - i) * ?2 / ?1) || ' day') AS dia FROM n)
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
                     n, dias);
        tx.confirmar();
    }
};

// One database at a time: the one of the size and days asked for last.
InstalacaoLista& instalacao(int64_t n, int64_t dias) {
    static std::unique_ptr<InstalacaoLista> i;
    static std::pair<int64_t, int64_t> qual;
    if (!i || qual != std::pair(n, dias)) {
        i.reset();
        i = std::make_unique<InstalacaoLista>(n, dias);
        qual = {n, dias};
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
    // The documents screen always sends its 30 days.
    {"area_compras_30_dias",
     [](vormali::Pool& p) {
         return periodo(p, {{"grupo", "COMPRAS"}});
     }},
    {"area_stock_30_dias",
     [](vormali::Pool& p) {
         return periodo(p, {{"grupo", "STOCK"}});
     }},
    {"nome_inexistente_30_dias",
     [](vormali::Pool& p) {
         return periodo(p, {{"q", "Maria"}});
     }},
    {"serie_inteira",
     [](vormali::Pool&) {
         return json{{"q", "FR H/"}};
     }},
    // The credit-note origin picker, which asks at every key.
    {"serie_na_origem_da_nota",
     [](vormali::Pool&) {
         return json{{"q", "FR H/"}, {"grupo", "VENDAS"}, {"estado", "N"}, {"limite", 50}};
     }},
};

// The operations the statements of the pool's connections ran, where the program counts them.
template <class P>
std::optional<uint64_t> passos_do_pool(const P& pool) {
    if constexpr (requires { pool.passos(); })
        return pool.passos();
    else
        return std::nullopt;
}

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

// The operations one call runs (the fewer of two), where the program counts them.
std::optional<double> passos(vormali::Estado& e, const json& filtro) {
    std::optional<double> menos;
    for (int i = 0; i < 2; ++i) {
        const auto antes = passos_do_pool(*e.pool);
        if (!antes) return std::nullopt;
        vormali::executar_com_auditoria(e, "documentos.listar", filtro);
        const double n = static_cast<double>(*passos_do_pool(*e.pool) - *antes);
        menos = menos ? std::min(*menos, n) : n;
    }
    return menos;
}

void BM_ListaDocumentos(benchmark::State& s) {
    auto& inst = instalacao(s.range(0), s.range(1));
    const Caso& caso = kCasos[s.range(2)];
    s.SetLabel(caso.nome);
    const json filtro = caso.filtro(*inst.estado->pool);
    size_t linhas = 0;
    // The plain list and the case alternate, so that a change in the machine's load touches both alike.
    std::vector<double> lista, caso_ms;
    for (auto _ : s)
        for (int i = 0; i < 9; ++i) {
            lista.push_back(mediana_ms(*inst.estado, json::object(), 1, &linhas));
            caso_ms.push_back(mediana_ms(*inst.estado, filtro, 1, &linhas));
        }
    std::sort(lista.begin(), lista.end());
    std::sort(caso_ms.begin(), caso_ms.end());
    s.counters["ms"] = caso_ms[caso_ms.size() / 2];
    s.counters["ms_lista"] = lista[lista.size() / 2];
    s.counters["razao"] = caso_ms[caso_ms.size() / 2] / lista[lista.size() / 2];
    s.counters["linhas"] = static_cast<double>(linhas);
    if (auto p = passos(*inst.estado, filtro)) {
        const double p_lista = *passos(*inst.estado, json::object());
        s.counters["passos"] = *p;
        s.counters["razao_passos"] = *p / p_lista;
    }
}
BENCHMARK(BM_ListaDocumentos)
    ->ArgsProduct({{300000}, {1095}, benchmark::CreateDenseRange(0, std::size(kCasos) - 1, 1)})
    ->ArgsProduct({{1000000}, {1095, 365}, benchmark::CreateDenseRange(0, std::size(kCasos) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
