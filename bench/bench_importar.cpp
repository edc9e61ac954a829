// The import of a large export file through "importar.executarFicheiro": 100 000 documents with 500 000
// lines, their 5 000 articles, 2 000 customers and 100 000 payments, written once as a gzip export file. The
// target is under 60 s with a peak resident size under 1 GB ("pico_rss_mb": the whole process's peak, the
// generation of the file included, which writes it as it goes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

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
constexpr int kDocumentos = 100000;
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

void gerar_exportacao(const std::filesystem::path& caminho) {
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
    for (int i = 0; i < kDocumentos; ++i)
        w.linha(json::array({numero_doc(i), i % kClientes + 1, "2023-06-01", "2023-06-01 10:00:00", 500.0,
                             570.0, 70.0, 0, std::string(172, 'h'), "hAbC", 1})
                    .dump());
    w.fim("tbDocumentosCabessalho");

    w.inicio("tbDocumentosDetalhe", {"RefDocumento", "IdArtigo", "Referencia", "Descricao", "Qtd",
                                     "ValorUnit", "IdTaxa", "ValorTotal", "ValorTaxa"});
    for (int i = 0; i < kDocumentos; ++i)
        for (int k = 0; k < kLinhasPorDocumento; ++k) {
            const int artigo = (i * kLinhasPorDocumento + k) % kArtigos + 1;
            w.linha(json::array({numero_doc(i), artigo, "ART" + std::to_string(artigo),
                                 "Artigo " + std::to_string(artigo), 1, 100.0, 1, 114.0, 14.0})
                        .dump());
        }
    w.fim("tbDocumentosDetalhe");

    w.inicio("tbDocsModoPagamentos", {"RefDocumento", "Valor", "IdModoPagamento"});
    for (int i = 0; i < kDocumentos; ++i)
        w.linha(json::array({numero_doc(i), 570.0, 1 + i % 4}).dump());
    w.fim("tbDocsModoPagamentos");
    w.linha("{\"concluido\":true}");
}

double pico_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // KiB on Linux
}

void BM_ImportarExportacaoGrande(benchmark::State& s) {
    bench::InstalacaoAdmin inst("importar");
    inst.estado->pool->executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
        "'ADMIN')");
    const auto ficheiro = inst.pasta / "grande.sardup";
    gerar_exportacao(ficheiro);
    const json params = {{"caminho", ficheiro.string()},
                         {"opcoes", {{"utilizadores", false}, {"rh", false}, {"tesouraria", false}}}};
    for (auto _ : s) {
        json r = executar_com_auditoria(*inst.estado, "importar.executarFicheiro", params);
        benchmark::DoNotOptimize(r);
    }
    s.counters["documentos"] =
        static_cast<double>(inst.estado->pool->valor<int64_t>("SELECT COUNT(*) FROM documentos").value_or(0));
    s.counters["linhas"] = static_cast<double>(
        inst.estado->pool->valor<int64_t>("SELECT COUNT(*) FROM documento_linhas").value_or(0));
    s.counters["pico_rss_mb"] = pico_rss_mb();
}
BENCHMARK(BM_ImportarExportacaoGrande)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
