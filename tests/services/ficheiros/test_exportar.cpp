// Exported files: the safe name, the byte-order mark of CSV files and the Base64 content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "services/ficheiros/exportar.hpp"

using namespace vormali;

namespace {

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
    EXPECT_EQ(r, json({{"ficheiro", (saida / "_.._x.csv").string()}}));
    EXPECT_EQ(teste::ler_ficheiro(saida / "_.._x.csv"),
              "\xEF\xBB\xBF"
              "a;b");
    teste::chamar(e(), "sistema.exportar", {{"nome", "Relatório de vendas 2025.CSV"}, {"conteudo", "ç"}});
    EXPECT_EQ(teste::ler_ficheiro(saida / "Relatório de vendas 2025.CSV"),
              "\xEF\xBB\xBF"
              "ç");
    teste::chamar(e(), "sistema.exportar", {{"nome", "notas.txt"}, {"conteudo", "um"}});
    teste::chamar(e(), "sistema.exportar", {{"nome", "notas.txt"}, {"conteudo", "dois"}});
    EXPECT_EQ(teste::ler_ficheiro(saida / "notas.txt"), "dois");

    EXPECT_EQ(teste::erro_de(e(), "sistema.exportar", {{"nome", "semponto"}, {"conteudo", "x"}}),
              "Nome de ficheiro inválido.");
    e().pasta_exportacoes = saida / "nao-existe";
    EXPECT_THAT(
        teste::erro_de(e(), "sistema.exportar", {{"nome", "a.txt"}, {"conteudo", "x"}}),
        testing::StartsWith("Não foi possível gravar " + (saida / "nao-existe" / "a.txt").string() + ": "));
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "sistema.exportar", {{"nome", "a.txt"}, {"conteudo", "x"}}),
              "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Exportar, BinarioEmBase64) {
    json r = teste::chamar(e(), "sistema.exportarBinario", {{"nome", "a.csv"}, {"base64", " \n YWJj\r\n"}});
    EXPECT_EQ(teste::ler_ficheiro(r["ficheiro"].get<std::string>()), "abc");  // no byte-order mark
    struct Caso {
        const char* base64;
        const char* erro;
    };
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
    EXPECT_EQ(teste::erro_de(e(), "sistema.exportarBinario", {{"nome", ".."}, {"base64", "YWJj"}}),
              "Nome de ficheiro inválido.");
}
