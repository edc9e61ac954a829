#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "shell/consola.hpp"

using namespace vormali;

TEST(Consola, PrimeiroArranqueCriaPastaChaveEBase) {
    teste::PastaTemporaria p;
    auto dados = p / "novo" / "v";
    auto r = teste::correr_vormali({"--consola", "--dados", dados.string()},
                                   "{\"method\":\"x.y\"}\n"
                                   "não é json\n"
                                   "{\"params\":{}}\n"
                                   "{\"method\":\"a.b\",\"params\":[1]}\n");
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    auto l = r.linhas();
    ASSERT_EQ(l.size(), 4u) << r.saida;
    EXPECT_EQ(l[0], R"({"erro":"Método desconhecido: x.y"})");
    EXPECT_EQ(l[1], R"x({"erro":"Parâmetros inválidos: a linha não é JSON válido (posição 2)"})x");
    EXPECT_THAT(l[2], testing::StartsWith(R"({"erro":"Parâmetros inválidos: )"));
    EXPECT_EQ(l[3], R"({"erro":"Método desconhecido: a.b"})");

    struct stat st {};
    ASSERT_EQ(::stat((dados / "vormali.chave").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dados / "sardup.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(success) FROM registo_migracoes", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_GE(sqlite3_column_int(s, 0), 1);
    EXPECT_EQ(sqlite3_column_int(s, 0), sqlite3_column_int(s, 1));
    sqlite3_finalize(s);
    sqlite3_close(db);

    // The second start finds everything in place.
    auto r2 = teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"x.y\"}\n");
    EXPECT_EQ(r2.codigo_saida, 0) << r2.erros;
    EXPECT_EQ(r2.saida, "{\"erro\":\"Método desconhecido: x.y\"}\n");
}

// Every line read gets its reply line, a blank one included (it is no call either); a line that writes a key
// twice is refused rather than run with the last value, "method" included.
TEST(Consola, LinhaEmBrancoEChaveRepetida) {
    teste::PastaTemporaria p;
    auto r = teste::correr_vormali({"--consola", "--dados", (p / "v").string()},
                                   "\n"
                                   "   \t\r\n"
                                   "{\"method\":\"auth.sessao\",\"method\":\"setup.inicializar\"}\n"
                                   "{\"method\":\"setup.estado\",\"params\":{\"a\":1,\"a\":2}}\n"
                                   "{\"method\":\"auth.sessao\"}\n");
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    const std::string nao_e_chamada =
        R"({"erro":"Parâmetros inválidos: o pedido deve ser um objecto {\"method\", \"params\"}"})";
    EXPECT_EQ(r.linhas(), (std::vector<std::string>{
                              nao_e_chamada,
                              nao_e_chamada,
                              R"({"erro":"Parâmetros inválidos: duplicate field `method`"})",
                              R"({"erro":"Parâmetros inválidos: duplicate field `a`"})",
                              R"({"ok":null})",
                          }));
}

TEST(Consola, LinhaQueNaoEJsonDizAPosicao) {
    teste::Instalacao inst;
    struct Caso {
        std::string linha;
        int posicao;  // from 1: the last character read (one past the end when the line ends too soon)
    };
    for (const Caso& caso : {Caso{R"({"method": "empresa.obter",})", 28}, Caso{R"({"method" "x"})", 13},
                             Caso{R"({"method": "x")", 15}, Caso{"[1, 2", 6}, Caso{"ola", 1}}) {
        EXPECT_EQ(responder_linha(inst.estado(), caso.linha),
                  json({{"erro", "Parâmetros inválidos: a linha não é JSON válido (posição " +
                                     std::to_string(caso.posicao) + ")"}})
                      .dump())
            << caso.linha;
    }
}

// Nesting is refused while parsing, before any copy of the value could recurse that deep; the console goes on
// with the next line.
TEST(Consola, AninhamentoFundoRecusadoComUmaResposta) {
    teste::PastaTemporaria p;
    std::string fundo = "{\"method\":\"auth.login\",\"params\":" + std::string(100000, '[') +
                        std::string(100000, ']') + "}\n";
    std::string objectos;
    for (int i = 0; i < 100000; ++i)
        objectos += "{\"a\":";
    objectos += "1" + std::string(100000, '}');
    auto r = teste::correr_vormali(
        {"--consola", "--dados", (p / "v").string()},
        fundo + "{\"method\":\"x\",\"params\":" + objectos + "}\n" + "{\"method\":\"auth.sessao\"}\n");
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    auto l = r.linhas();
    ASSERT_EQ(l.size(), 3u) << r.saida;
    const std::string recusa =
        R"({"erro":"Parâmetros inválidos: o pedido tem mais de 64 níveis de listas e objectos"})";
    EXPECT_EQ(l[0], recusa);
    EXPECT_EQ(l[1], recusa);
    EXPECT_EQ(l[2], R"({"ok":null})");
}

// A line is read as a whole: one holding a NUL byte is refused, not read up to the NUL, and one longer than
// any request is refused without being kept, however long it is.
TEST(Consola, LinhaComNuloOuGrandeDemaisRecusada) {
    teste::PastaTemporaria p;
    auto dados = p / "v";
    auto tamanho_base = [&] {
        std::error_code ec;
        uintmax_t t = 0;
        for (const char* f : {"sardup.db", "sardup.db-wal"}) {
            auto n = std::filesystem::file_size(dados / f, ec);
            if (!ec) t += n;
        }
        return t;
    };
    ASSERT_EQ(
        teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"auth.sessao\"}\n")
            .codigo_saida,
        0);
    const auto antes = tamanho_base();

    std::string nulo = std::string("{\"method\":\"auth.sessao\"}") + '\0' + "resto\n";
    std::string enorme = teste::pedido_login(std::string(50'000'000, 'a'), "x").dump() + "\n";
    // Under the size of one request: answered, with the login the access log keeps cut short.
    std::string longo = teste::pedido_login(std::string(3'000'000, 'b'), "x").dump() + "\n";
    auto r = teste::correr_vormali({"--consola", "--dados", dados.string()},
                                   nulo + enorme + longo + "{\"method\":\"auth.sessao\"}\n");
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    auto l = r.linhas();
    ASSERT_EQ(l.size(), 4u) << r.saida.substr(0, 2000);
    EXPECT_EQ(l[0], R"({"erro":"Parâmetros inválidos: a linha contém um byte nulo"})");
    EXPECT_EQ(l[1], R"({"erro":"Parâmetros inválidos: o pedido tem mais de 4 MiB"})");
    EXPECT_THAT(l[2], testing::StartsWith(R"({"erro":)"));
    EXPECT_EQ(l[3], R"({"ok":null})");
    EXPECT_LT(tamanho_base(), antes + 32 * 1024);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dados / "sardup.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), max(length(login)) FROM acessos", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    EXPECT_EQ(sqlite3_column_int(s, 1), 128);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// The README's example session is what the program answers, line for line (its sign-in reply with the
// permission list shortened, as there): it lacked a field "empresa.obter" has long answered.
TEST(Consola, SessaoDeExemploDoReadme) {
    const std::string readme = teste::ler_ficheiro(std::filesystem::path(VORMALI_FONTES) / "README.md");
    const auto inicio = readme.find("## An example console session");
    const auto fim = readme.find("## ", inicio + 3);
    ASSERT_NE(inicio, std::string::npos);
    std::string entrada;
    std::vector<std::string> esperadas;
    std::istringstream linhas(readme.substr(inicio, fim - inicio));
    for (std::string l; std::getline(linhas, l);) {
        if (l.starts_with("    {\"method\"")) entrada += l.substr(4) + "\n";
        if (l.starts_with("    {\"ok\"") || l.starts_with("    {\"erro\"")) esperadas.push_back(l.substr(4));
    }
    ASSERT_FALSE(esperadas.empty());
    teste::PastaTemporaria p;
    const auto r = teste::correr_vormali({"--consola", "--dados", p.caminho().string()}, entrada);
    std::vector<std::string> respostas;
    const std::regex permissoes(R"("permissoes":\[[^\]]*\])");
    for (const std::string& l : r.linhas())
        respostas.push_back(std::regex_replace(l, permissoes, "\"permissoes\":[…]"));
    EXPECT_EQ(respostas, esperadas);
}
