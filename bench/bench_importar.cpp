// The import of a large export file through "importar.executarFicheiro": N documents with 5 lines and one
// payment each, their 5 000 articles and 2 000 customers, written once as a gzip export file. Sizes 10 000
// and 100 000 documents run by default; 1 000 000 (about a minute and a gigabyte of file) only with
// VORMALI_BENCH_IMPORTAR_MILHAO=1. Run one size per process (--benchmark_filter=BM_ImportarExportacao/N)
// for its memory figure to stand alone.
//
// Counters: "pico_rss_mb", the process's peak resident size during the import alone (the peak is reset after
// the file is written, see /proc/self/clear_refs), "rss_antes_mb" the resident size just before it, and
// "us_por_documento". Targets at 1 000 000 documents: at most 400 MB and 120 s, growing linearly from
// 100 000.
//
// Beside it, the floor: the sqlite3 shell writes the same rows (the documents, lines and payments the import
// wrote, with its articles and customers) into a copy of the database as it was before the import, one
// INSERT ... SELECT per table from the database after it, in one transaction, with the program's settings
// (write-ahead log, full synchronisation, foreign keys, the import's page cache) and every index and
// trigger of the schema in place: SQLite's own work for those rows, without the reading of the file. (A dump
// of INSERT statements costs the shell far more: each statement compiles the table's triggers anew.)
// "s_importacao" and "s_sqlite3" are the two wall-clock times, "razao_sqlite3" the first over the second.
// VORMALI_BENCH_SEM_SQLITE3=1 leaves the shell out.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "apoio_bench.hpp"
#include "core/db.hpp"
#include "core/json.hpp"
#include "metodos/executar.hpp"

namespace {

using namespace vormali;

constexpr int kArtigos = 5000;
constexpr int kClientes = 2000;
constexpr int kLinhasPorDocumento = 5;

class Escritor {
  public:
    explicit Escritor(const std::filesystem::path& caminho) : f_(gzopen(caminho.c_str(), "wb1")) {
        if (!f_) throw std::runtime_error("gzopen");
    }
    ~Escritor() { gzclose(f_); }
    void linha(const std::string& t) {
        gzwrite(f_, t.data(), static_cast<unsigned>(t.size()));
        gzwrite(f_, "\n", 1);
    }
    void inicio(const char* tabela, const json& colunas) {
        linha(json({{"tabela", tabela}, {"colunas", colunas}}).dump());
    }
    void fim(const char* tabela) { linha(json({{"fim", tabela}}).dump()); }

  private:
    gzFile f_;
};

std::string numero_doc(int i) {
    return "FT 2023/" + std::to_string(i + 1);
}

void gerar_exportacao(const std::filesystem::path& caminho, int documentos) {
    Escritor w(caminho);
    w.linha(json({{"formato", "sardup-exportacao"}, {"origem", "BENCH/BD"}, {"data", "2024-05-01"}}).dump());

    w.inicio("tbArtigos", {"IdArtigo", "Referencia", "Descricao", "IdTaxa", "Preco1", "Custo"});
    for (int i = 0; i < kArtigos; ++i)
        w.linha(json::array({i + 1, "ART" + std::to_string(i + 1), "Artigo " + std::to_string(i + 1), 1,
                             100.0 + i % 50, 60.0})
                    .dump());
    w.fim("tbArtigos");

    w.inicio("tbClientes", {"IdCliente", "Nome", "NIF", "Telefone"});
    for (int i = 0; i < kClientes; ++i)
        w.linha(json::array({i + 1, "Cliente " + std::to_string(i + 1), std::to_string(5000000000LL + i),
                             "923000000"})
                    .dump());
    w.fim("tbClientes");

    w.inicio("tbDocumentosCabessalho",
             {"NumDocumento", "IdCliente", "DataEmissao", "DataHoraEmissao", "ValSemTaxa", "ValTotal",
              "ValTaxa", "Anulado", "Hash", "HashControlo", "IdUsuario"});
    for (int i = 0; i < documentos; ++i)
        w.linha(json::array({numero_doc(i), i % kClientes + 1, "2023-06-01", "2023-06-01 10:00:00", 500.0,
                             570.0, 70.0, 0, std::string(172, 'h'), "hAbC", 1})
                    .dump());
    w.fim("tbDocumentosCabessalho");

    w.inicio("tbDocumentosDetalhe", {"RefDocumento", "IdArtigo", "Referencia", "Descricao", "Qtd",
                                     "ValorUnit", "IdTaxa", "ValorTotal", "ValorTaxa"});
    for (int i = 0; i < documentos; ++i)
        for (int k = 0; k < kLinhasPorDocumento; ++k) {
            const int artigo = (i * kLinhasPorDocumento + k) % kArtigos + 1;
            w.linha(json::array({numero_doc(i), artigo, "ART" + std::to_string(artigo),
                                 "Artigo " + std::to_string(artigo), 1, 100.0, 1, 114.0, 14.0})
                        .dump());
        }
    w.fim("tbDocumentosDetalhe");

    w.inicio("tbDocsModoPagamentos", {"RefDocumento", "Valor", "IdModoPagamento"});
    for (int i = 0; i < documentos; ++i)
        w.linha(json::array({numero_doc(i), 570.0, 1 + i % 4}).dump());
    w.fim("tbDocsModoPagamentos");
    w.linha("{\"concluido\":true}");
}

// Wall-clock seconds the shell command takes; a failure stops the benchmark.
double segundos_comando(const std::string& comando) {
    const auto inicio = std::chrono::steady_clock::now();
    if (std::system(comando.c_str()) != 0) throw std::runtime_error("falhou: " + comando);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// The rows the import wrote, copied by the sqlite3 shell from the database after it into the copy of the
// database before it; returns the copy's seconds.
double carga_pelo_sqlite3(const std::filesystem::path& pasta, const std::filesystem::path& antes,
                          int64_t ultima_entidade, int64_t ultimo_artigo) {
    const auto carga = pasta / "carga.sql";
    std::ofstream(carga)
        << "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = FULL;\nPRAGMA foreign_keys = ON;\n"
           "PRAGMA temp_store = MEMORY;\nPRAGMA cache_size = -131072;\nATTACH 'file:"
        << (pasta / "sardup.db").string()
        << "?mode=ro' AS origem;\nBEGIN;\n"
           "INSERT INTO main.entidades SELECT * FROM origem.entidades WHERE id > "
        << ultima_entidade << ";\nINSERT INTO main.artigos SELECT * FROM origem.artigos WHERE id > "
        << ultimo_artigo
        << ";\nINSERT INTO main.documentos SELECT * FROM origem.documentos;\n"
           "INSERT INTO main.documento_linhas SELECT * FROM origem.documento_linhas;\n"
           "INSERT INTO main.documento_pagamentos SELECT * FROM origem.documento_pagamentos;\n"
           "COMMIT;\n";
    return segundos_comando("sqlite3 '" + antes.string() + "' < '" + carga.string() + "' > /dev/null");
}

void BM_ImportarExportacao(benchmark::State& s) {
    const int documentos = static_cast<int>(s.range(0));
    bench::InstalacaoAdmin inst("importar");
    inst.estado->pool->executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
        "'ADMIN')");
    const auto ficheiro = inst.pasta / "grande.sardup";
    gerar_exportacao(ficheiro, documentos);
    const json params = {{"caminho", ficheiro.string()},
                         {"opcoes", {{"utilizadores", false}, {"rh", false}, {"tesouraria", false}}}};
    const char* sem_shell = std::getenv("VORMALI_BENCH_SEM_SQLITE3");
    const bool com_shell = !(sem_shell && std::string(sem_shell) == "1");
    const auto antes = inst.pasta / "antes.db";
    const int64_t ultima_entidade =
        inst.estado->pool->valor<int64_t>("SELECT COALESCE(MAX(id), 0) FROM entidades").value_or(0);
    const int64_t ultimo_artigo =
        inst.estado->pool->valor<int64_t>("SELECT COALESCE(MAX(id), 0) FROM artigos").value_or(0);
    if (com_shell) inst.estado->pool->executar("VACUUM INTO ?", antes.string());
    vormali::bench::reiniciar_pico();
    s.counters["rss_antes_mb"] = vormali::bench::status_mb("VmRSS");
    const auto inicio = std::chrono::steady_clock::now();
    for (auto _ : s) {
        json r = executar_com_auditoria(*inst.estado, "importar.executarFicheiro", params);
        benchmark::DoNotOptimize(r);
    }
    const std::chrono::duration<double, std::micro> decorrido = std::chrono::steady_clock::now() - inicio;
    s.counters["pico_rss_mb"] = vormali::bench::status_mb("VmHWM");
    const auto importados = inst.estado->pool->valor<int64_t>("SELECT COUNT(*) FROM documentos").value_or(0);
    if (importados != documentos) s.SkipWithError("wrong number of imported documents");
    s.counters["documentos"] = static_cast<double>(importados);
    s.counters["linhas"] = static_cast<double>(
        inst.estado->pool->valor<int64_t>("SELECT COUNT(*) FROM documento_linhas").value_or(0));
    s.counters["us_por_documento"] = decorrido.count() / static_cast<double>(s.iterations()) / documentos;
    if (com_shell) {
        const double importacao = decorrido.count() / 1e6 / static_cast<double>(s.iterations());
        const double shell = carga_pelo_sqlite3(inst.pasta, antes, ultima_entidade, ultimo_artigo);
        s.counters["s_importacao"] = importacao;
        s.counters["s_sqlite3"] = shell;
        s.counters["razao_sqlite3"] = importacao / shell;
    }
}

const bool kRegistado = [] {
    auto* b = benchmark::RegisterBenchmark("BM_ImportarExportacao", BM_ImportarExportacao);
    b->Arg(10000)->Arg(100000);
    if (const char* m = std::getenv("VORMALI_BENCH_IMPORTAR_MILHAO"); m && std::string(m) == "1")
        b->Arg(1000000);
    b->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
    return true;
}();

}  // namespace
