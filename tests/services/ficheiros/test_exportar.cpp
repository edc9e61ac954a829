// Exported files: the safe name, the byte-order mark of CSV files and the Base64 content; the one exports
// folder every writer of files for the user shares.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "services/empresa/empresa.hpp"
#include "services/ficheiros/exportar.hpp"

using namespace vormali;
namespace fs = std::filesystem;

namespace {

// Each test gets its own installation and a temporary exports folder, so files written by one test
// cannot be seen by another. The session is opened with an empty permission list, so the exports
// that succeed here need a login but no named permission.
struct Exportar : testing::Test {
    teste::Instalacao inst;
    teste::PastaTemporaria saida;
    void SetUp() override {
        inst.estado().pasta_exportacoes = saida.caminho();
        teste::entrar(inst.estado(), teste::sessao_teste({}));
    }
    Estado& e() { return inst.estado(); }
};

}  // namespace

TEST(NomeExportacao, NomesLimposOuRecusados) {
    struct Caso {
        const char* nome;
        std::optional<std::string> limpo;
    };
    // Unsuitable characters become one underscore each, while dots and spaces at both ends are
    // dropped: "../../x.csv" loses its leading dots and both slashes turn into underscores, giving
    // "_.._x.csv". A name with no extension, or with nothing left after trimming, is refused with
    // nullopt. Each byte that is not valid UTF-8 counts as one bad character, so "\xff\xfe" gives
    // two underscores, but valid non-Latin text stays as it is.
    const Caso casos[] = {
        {"Relatório de vendas 2025.csv", "Relatório de vendas 2025.csv"},
        {"../../x.csv", "_.._x.csv"},
        {"a\\b:c*.pdf", "a_b_c_.pdf"},
        {"  . mapa.xlsx .. ", "mapa.xlsx"},
        {"semponto", std::nullopt},
        {" . .. ", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe.txt", "__.txt"},
        {"日本語.txt", "日本語.txt"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(nome_exportacao(c.nome), c.limpo) << c.nome;
}

TEST_F(Exportar, TextoComMarcaDeOrdemNosCsv) {
    json r = teste::chamar(e(), "sistema.exportar", {{"nome", "../../x.csv"}, {"conteudo", "a;b"}});
    // The answer carries the full path under the cleaned name, not the name that was asked for.
    EXPECT_EQ(r, json({{"ficheiro", (saida / "_.._x.csv").string()}}));
    EXPECT_EQ(teste::ler_ficheiro(saida / "_.._x.csv"),
              "\xEF\xBB\xBF"
              "a;b");
    // The upper-case extension gets the mark too, so the check for CSV must ignore case.
    teste::chamar(e(), "sistema.exportar", {{"nome", "Relatório de vendas 2025.CSV"}, {"conteudo", "ç"}});
    EXPECT_EQ(teste::ler_ficheiro(saida / "Relatório de vendas 2025.CSV"),
              "\xEF\xBB\xBF"
              "ç");
    // A second export under the same name replaces the first file whole. It also shows that text
    // which is not CSV gets no byte-order mark.
    teste::chamar(e(), "sistema.exportar", {{"nome", "notas.txt"}, {"conteudo", "um"}});
    teste::chamar(e(), "sistema.exportar", {{"nome", "notas.txt"}, {"conteudo", "dois"}});
    EXPECT_EQ(teste::ler_ficheiro(saida / "notas.txt"), "dois");

    EXPECT_EQ(teste::erro_de(e(), "sistema.exportar", {{"nome", "semponto"}, {"conteudo", "x"}}),
              "Nome de ficheiro inválido.");
    // The name and content are acceptable here, so the missing session is the one reason left for
    // the refusal.
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "sistema.exportar", {{"nome", "a.txt"}, {"conteudo", "x"}}),
              "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Exportar, BinarioEmBase64) {
    // White space around the Base64 text is ignored, so this decodes to the three bytes "abc".
    json r = teste::chamar(e(), "sistema.exportarBinario", {{"nome", "a.csv"}, {"base64", " \n YWJj\r\n"}});
    EXPECT_EQ(teste::ler_ficheiro(r["ficheiro"].get<std::string>()), "abc");  // no byte-order mark
    struct Caso {
        const char* base64;
        const char* erro;
    };
    // "YWI" has three characters where Base64 works in padded groups of four, and "YW*j" holds a
    // character outside the alphabet. Text of spaces alone is reported as an empty file, the same
    // as no text, and not as invalid content.
    const Caso casos[] = {
        {"YWI", "O conteúdo do ficheiro não é válido."},
        {"YW*j", "O conteúdo do ficheiro não é válido."},
        {"", "O ficheiro está vazio."},
        {"   ", "O ficheiro está vazio."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(teste::erro_de(e(), "sistema.exportarBinario", {{"nome", "b.pdf"}, {"base64", c.base64}}),
                  c.erro)
            << c.base64;
    // The content is valid, so the name is what fails: ".." is trimmed to nothing.
    EXPECT_EQ(teste::erro_de(e(), "sistema.exportarBinario", {{"nome", ".."}, {"base64", "YWJj"}}),
              "Nome de ficheiro inválido.");
}

// Every file made for the user goes into the one exports folder, made when missing (the SAF-T export of a
// desktop without ~/Downloads failed with "No such file or directory"); a file standing in its place is said
// in Portuguese by each writer alike ("Not a directory" reached the shop).
TEST(PastaExportacoes, CadaEscritorFazAPastaEDizAFalhaEmPortugues) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    guardar_empresa(inst.pool(), EmpresaIn{.nome = "Loja Kianda, Lda", .nif = "5417000000"});
    teste::entrar(e, teste::sessao_administrador());
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "um ficheiro", "x");
    const json periodo = {{"de", "2025-01-01"}, {"ate", "2025-01-31"}};
    struct Caso {
        const char* metodo;
        json params;
    };
    const std::vector<Caso> casos = {
        {"saft.exportar", periodo},
        {"saft.exportarEstado", periodo},
        {"saft.exportarCompras", periodo},
        {"saft.exportarInventario", {{"ano", 2025}}},
        {"sistema.exportar", {{"nome", "vendas.csv"}, {"conteudo", "a;b"}}},
        {"sistema.exportarBinario", {{"nome", "vendas.pdf"}, {"base64", "YWJj"}}},
        {"sistema.backup", json::object()},
    };
    for (const Caso& c : casos) {
        // Each method gets a path of its own with at least two levels missing, so a folder made
        // for an earlier method cannot hide one that fails to make its own.
        const fs::path pasta = p / "casa" / c.metodo / "Transferências";
        e.pasta_exportacoes = pasta;
        const json r = teste::chamar(e, c.metodo, c.params);
        const fs::path ficheiro = r["ficheiro"].get<std::string>();
        EXPECT_EQ(ficheiro.parent_path(), pasta) << c.metodo;
        EXPECT_TRUE(fs::is_regular_file(ficheiro)) << c.metodo;

        // The same call is repeated with a regular file where the folder should be, so nothing can
        // be created beneath it.
        e.pasta_exportacoes = p / "um ficheiro";
        const std::string erro = teste::erro_de(e, c.metodo, c.params);
        // The slash after the folder shows that the message names a path inside it. The file name
        // differs between methods, so just the start and the end of the message are compared.
        EXPECT_THAT(erro,
                    testing::StartsWith("Não foi possível gravar " + (p / "um ficheiro").string() + "/"))
            << c.metodo;
        EXPECT_THAT(erro, testing::EndsWith(": não é uma pasta")) << c.metodo;
    }
}
