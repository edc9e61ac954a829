// The catalogue's reads through the whole method layer over 100,000 articles that carry sector data and extra
// codes: the search list with a text ("artigos.listar", target under 20 ms) and the resolution of a scanned
// barcode ("artigos.codigo", target under 50 µs); and the list of 100,000 customers ("entidades.listar").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "apoio_bench.hpp"
#include "core/ordem_nomes.hpp"
#include "metodos/executar.hpp"

namespace {

constexpr int kArtigos = 100000;

struct InstalacaoCatalogo : vormali::bench::InstalacaoAdmin {
    InstalacaoCatalogo() : InstalacaoAdmin("catalogo") {
        auto tx = vormali::iniciar_transacao(*estado->pool);
        const char* palavras[] = {"Arroz", "Feijão", "Óleo", "Sabão", "Caderno", "Livro", "Sumo", "Leite"};
        const char* nomes[] = {"Ana", "Óscar", "Álvaro", "Bernardo", "Zé", "Édson", "Carla", "Nzinga"};
        for (int i = 1; i <= kArtigos; ++i) {
            const std::string n = std::to_string(i);
            tx->executar(
                "INSERT INTO artigos (id, referencia, codigo_barras, descricao, taxa_iva_id, preco1, pvp1, "
                "codigo_balanca, atributos) VALUES (?, ?, ?, ?, 1, 1000, 1140, ?, ?)",
                i, "R" + n, std::to_string(5600000000000LL + i), std::string(palavras[i % 8]) + " " + n,
                i % 50 == 0 ? std::optional<std::string>(std::to_string(i / 50)) : std::nullopt,
                "{\"autor\":\"Autor " + n + "\",\"editora\":\"Editora " + std::to_string(i % 97) +
                    "\",\"ano\":" + std::to_string(1990 + i % 30) + "}");
            tx->executar("INSERT INTO artigo_codigos (artigo_id, codigo, quantidade) VALUES (?, ?, 12)", i,
                         std::to_string(7800000000000LL + i));
            if (i % 3 == 0)
                tx->executar("INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, 1, ?)", i,
                             i % 40);
            tx->executar("INSERT INTO entidades (tipo, nome, nif) VALUES ('C', ?, '999999999')",
                         std::string(nomes[i % 8]) + " " + n);
        }
        // The names' sort keys, as the program writes them with each name.
        vormali::preencher_chaves_de_ordem(tx.conexao());
        tx.confirmar();
        estado->pool->executar("ANALYZE");
    }
};

InstalacaoCatalogo& instalacao() {
    static InstalacaoCatalogo i;
    return i;
}

// The search a cashier types: a word found in a few articles' descriptions.
void BM_ListarComPesquisa(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"q", "caderno 99"}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "artigos.listar", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ListarComPesquisa)->Unit(benchmark::kMillisecond);

// A text found in no description, reference or barcode, only in the sector data of one article: every row is
// looked at.
void BM_ListarPesquisaNosDadosDoRamo(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"q", "Autor 77777"}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "artigos.listar", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ListarPesquisaNosDadosDoRamo)->Unit(benchmark::kMillisecond);

// A scanned barcode of an article: the first code form hits, then the detail row is read.
void BM_CodigoLido(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"codigo", "5600000054321"}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "artigos.codigo", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CodigoLido)->Unit(benchmark::kMicrosecond);

// A scanned pack code: the own-code forms miss, the extra code hits.
void BM_CodigoDeEmbalagemLido(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = {{"codigo", "7800000054321"}};
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "artigos.codigo", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CodigoDeEmbalagemLido)->Unit(benchmark::kMicrosecond);

// The list with no search, as a screen opens it: the first 500 of every article in Portuguese order of the
// descriptions.
void BM_ListarSemPesquisa(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = vormali::json::object();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "artigos.listar", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ListarSemPesquisa)->Unit(benchmark::kMillisecond);

// What the Portuguese order costs over the bytes' order: the first 500 descriptions of every article, three
// ways (0: the bytes, through the descriptions' index; 1: the collation "PT", a full sort; 2: the
// descriptions' sort keys, through their index).
void BM_OrdemDasDescricoes(benchmark::State& s) {
    auto& e = *instalacao().estado;
    constexpr const char* kPelasChaves =
        "SELECT a.descricao FROM artigos_ordem o CROSS JOIN artigos a ON a.id = o.id ORDER BY o.chave, o.id "
        "LIMIT 500";
    const char* consultas[] = {"SELECT descricao FROM artigos ORDER BY descricao LIMIT 500",
                               "SELECT descricao FROM artigos ORDER BY descricao COLLATE PT LIMIT 500",
                               kPelasChaves};
    const std::string q = consultas[s.range(0)];
    for (auto _ : s) {
        auto r = e.pool->obter()->linhas(q);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_OrdemDasDescricoes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The customers' list with no search, as a screen opens it: "Consumidor Final" and the first of 100,000 in
// Portuguese order of the names.
void BM_EntidadesSemPesquisa(benchmark::State& s) {
    auto& e = *instalacao().estado;
    const vormali::json params = vormali::json::object();
    for (auto _ : s) {
        auto r = vormali::executar_com_auditoria(e, "entidades.listar", params);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EntidadesSemPesquisa)->Unit(benchmark::kMillisecond);

}  // namespace
