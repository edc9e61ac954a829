// Start-up lines and fatal cases, each seen by running the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "core/db.hpp"
#include "core/migracoes.hpp"
#include "services/auth/senhas.hpp"

using namespace vormali;

namespace {

// Runs SQL on a database file of a stopped program.
void sql(const std::filesystem::path& base, const std::string& comandos) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(base.c_str(), &db), SQLITE_OK);
    char* erro = nullptr;
    EXPECT_EQ(sqlite3_exec(db, comandos.c_str(), nullptr, nullptr, &erro), SQLITE_OK) << (erro ? erro : "");
    sqlite3_free(erro);
    sqlite3_close(db);
}

std::string marca(const std::filesystem::path& base) {
    sqlite3* db = nullptr;
    if (sqlite3_open(base.c_str(), &db) != SQLITE_OK) return "?";
    sqlite3_stmt* s = nullptr;
    std::string r = "(nenhuma)";
    if (sqlite3_prepare_v2(db, "SELECT valor FROM config WHERE chave = 'teste.marca'", -1, &s, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
        r = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

// A data folder started once, whose database holds the mark `valor`.
void instalar(const std::filesystem::path& dados, const std::string& valor) {
    auto r = teste::correr_vormali({"--consola", "--dados", dados.string()});
    ASSERT_EQ(r.codigo_saida, 0) << r.erros;
    sql(dados / "sardup.db", "INSERT INTO config(chave, valor) VALUES ('teste.marca', '" + valor + "')");
}

teste::ResultadoProcesso arrancar_consola(const std::filesystem::path& dados) {
    return teste::correr_vormali({"--consola", "--dados", dados.string()}, "{\"method\":\"x.y\"}\n");
}

}  // namespace

TEST(ArranquePrograma, ChaveDanificadaTerminaSemTocarNoFicheiro) {
    for (size_t tamanho : {31u, 33u, 0u}) {
        teste::PastaTemporaria p;
        auto chave = p / "vormali.chave";
        std::string conteudo(tamanho, 'k');
        teste::escrever_ficheiro(chave, conteudo);
        std::filesystem::permissions(
            chave, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        auto r = arrancar_consola(p.caminho());
        EXPECT_EQ(r.codigo_saida, 1) << tamanho;
        EXPECT_EQ(r.saida, "");
        EXPECT_EQ(r.erros, "erro ao iniciar o Vormali: O ficheiro " + chave.string() + " está danificado.\n");
        EXPECT_EQ(teste::ler_ficheiro(chave), conteudo);
        EXPECT_FALSE(std::filesystem::exists(p / "sardup.db"));
    }
}

TEST(ArranquePrograma, PastaDeDadosImpossivelTermina) {
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "ficheiro", "x");
    auto r = arrancar_consola(p / "ficheiro" / "dados");
    EXPECT_EQ(r.codigo_saida, 1);
    EXPECT_THAT(r.erros,
                testing::StartsWith("erro ao iniciar o Vormali: Não foi possível criar a pasta de dados "));
}

TEST(ArranquePrograma, RestauroComESemOrigem) {
    struct Caso {
        const char* origem;  // null: no "origem" member
        std::string linha;
    };
    for (const Caso& caso :
         {Caso{"copia-2026-12-01.db", "Cópia de segurança restaurada: copia-2026-12-01.db\n"},
          Caso{nullptr, ""}}) {
        teste::PastaTemporaria p;
        auto copia = p / "copia";
        instalar(copia, "da cópia");
        // A copy of a shop (one set up): a copy without its company is taken only as a new installation's,
        // with nothing more in it (not even the mark).
        sql(copia / "sardup.db",
            "INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000');"
            "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Admin', 'admin', '" +
                std::string(hash_fantasma()) + "', 'ADMIN')");
        auto dados = p / "dados";
        instalar(dados, "viva");
        json pedido = {{"ficheiro", (copia / "sardup.db").string()}, {"pedido_em", "2026-12-01T10:00:00"}};
        if (caso.origem) pedido["origem"] = caso.origem;
        teste::escrever_ficheiro(dados / "restaurar.json", pedido.dump());

        auto r = arrancar_consola(dados);
        EXPECT_EQ(r.codigo_saida, 0);
        EXPECT_EQ(r.erros, caso.linha);
        EXPECT_EQ(r.saida, "{\"erro\":\"Método desconhecido: x.y\"}\n");
        EXPECT_EQ(marca(dados / "sardup.db"), "da cópia");
        EXPECT_FALSE(std::filesystem::exists(dados / "restaurar.json"));
        // A file the hand-over names that is not a pending copy of the program's is the user's: it stays.
        EXPECT_EQ(marca(copia / "sardup.db"), "da cópia");
        EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db-restaurar"));
    }
}

TEST(ArranquePrograma, RestauroSemEfeito) {
    struct Caso {
        std::string nome;
        std::string texto;  // of restaurar.json; "{DIR}" stands for a folder that exists
        std::string linha;  // "{DIR}" likewise
    };
    const std::vector<Caso> casos = {
        // A hand-over dropped is never dropped without a word: it stood for a restore answered "reiniciar".
        {"ficheiro que já não existe", R"({"ficheiro": "/nao/existe/copia.db", "origem": "x"})",
         "O restauro da cópia de segurança falhou: não encontro o ficheiro /nao/existe/copia.db.\n"},
        {"texto que não é JSON", "isto não é json",
         "O restauro da cópia de segurança falhou: restaurar.json não é um pedido de restauro.\n"},
        {"ficheiro que não é texto", R"({"ficheiro": 42, "origem": "x"})",
         "O restauro da cópia de segurança falhou: restaurar.json não é um pedido de restauro.\n"},
        {"cópia que não se abre", R"({"ficheiro": "{DIR}", "origem": "x"})",
         "O restauro da cópia de segurança falhou: {DIR} não é uma cópia de segurança do Vormali (não foi "
         "possível abri-lo).\n"},
    };
    for (const auto& caso : casos) {
        teste::PastaTemporaria p;
        auto dados = p / "dados";
        instalar(dados, "viva");
        std::string texto = caso.texto;
        auto pos = texto.find("{DIR}");
        if (pos != std::string::npos) texto.replace(pos, 5, p.caminho().string());
        std::string linha = caso.linha;
        pos = linha.find("{DIR}");
        if (pos != std::string::npos) linha.replace(pos, 5, p.caminho().string());
        teste::escrever_ficheiro(dados / "restaurar.json", texto);

        auto r = arrancar_consola(dados);
        EXPECT_EQ(r.codigo_saida, 0) << caso.nome;
        EXPECT_EQ(r.erros, linha) << caso.nome;
        EXPECT_EQ(marca(dados / "sardup.db"), "viva") << caso.nome;
        EXPECT_FALSE(std::filesystem::exists(dados / "restaurar.json")) << caso.nome;
        EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db-restaurar")) << caso.nome;
    }
}

TEST(ArranquePrograma, SegredosQueNaoSeCiframDaoUmaLinhaEOArranqueContinua) {
    teste::PastaTemporaria p;
    auto dados = p / "dados";
    instalar(dados, "viva");
    sql(dados / "sardup.db",
        "INSERT INTO config(chave, valor) VALUES ('email.senha', 'segredo-claro');"
        "CREATE TRIGGER teste_bloqueio BEFORE UPDATE ON config WHEN NEW.chave = 'email.senha' "
        "BEGIN SELECT RAISE(ABORT, 'config bloqueada'); END;"
        "CREATE TRIGGER teste_bloqueio_i BEFORE INSERT ON config WHEN NEW.chave = 'email.senha' "
        "BEGIN SELECT RAISE(ABORT, 'config bloqueada'); END;");
    auto r = arrancar_consola(dados);
    EXPECT_EQ(r.codigo_saida, 0);
    EXPECT_THAT(r.erros, testing::StartsWith(
                             "Não foi possível cifrar os segredos guardados: Erro de base de dados: "));
    EXPECT_THAT(r.erros, testing::HasSubstr("config bloqueada"));
    EXPECT_EQ(std::count(r.erros.begin(), r.erros.end(), '\n'), 1);
    EXPECT_EQ(r.saida, "{\"erro\":\"Método desconhecido: x.y\"}\n");
}

TEST(ArranquePrograma, BaseDeDadosQueNaoAbreTermina) {
    teste::PastaTemporaria p;
    auto dados = p / "dados";
    std::filesystem::create_directories(dados / "sardup.db");  // a folder where the file should be
    std::filesystem::permissions(dados, std::filesystem::perms::owner_all);
    const auto modo = std::filesystem::status(dados / "sardup.db").permissions();
    auto r = arrancar_consola(dados);
    EXPECT_EQ(r.codigo_saida, 1);
    // The folder standing where the file should be keeps its mode: only files are made the owner's only.
    EXPECT_EQ(std::filesystem::status(dados / "sardup.db").permissions(), modo);
    EXPECT_THAT(r.erros, testing::StartsWith("erro ao iniciar o Vormali: Erro de base de dados: "));
    EXPECT_EQ(r.saida, "");
}

TEST(ArranquePrograma, OpcoesDaLinhaDeComandos) {
    teste::PastaTemporaria p;
    auto ajuda = teste::correr_vormali({"--help"});
    EXPECT_EQ(ajuda.codigo_saida, 0);
    EXPECT_EQ(ajuda.erros, "");
    EXPECT_THAT(ajuda.saida, testing::StartsWith("Utilização: vormali [opções]\n"));
    for (const char* opcao :
         {"\n  --consola ", "\n  --sem-janela ", "\n  --dados PASTA ", "\n  --versao ", "\n  --help "})
        EXPECT_THAT(ajuda.saida, testing::HasSubstr(opcao));

    struct Caso {
        std::vector<std::string> argumentos;
        std::string erro;
    };
    const std::string falta = "Falta a pasta de dados: --dados PASTA\n";
    for (const Caso& caso : {Caso{{"--dados"}, falta}, Caso{{"--consola", "--dados"}, falta},
                             Caso{{"--dados", "--consola"}, falta}, Caso{{"--dados", ""}, falta},
                             Caso{{"--outra"}, "Opção desconhecida: --outra\n"}}) {
        auto r = teste::correr_vormali(caso.argumentos, "{\"method\":\"x.y\"}\n");
        EXPECT_EQ(r.codigo_saida, 2) << caso.argumentos.size();
        EXPECT_EQ(r.saida, "");
        EXPECT_EQ(r.erros, caso.erro);
    }
}

// The program that answers the console and runs window-less loads none of the desktop libraries; the window
// program beside it, which it becomes when a window opens, does. The dynamic loader lists what it loads.
TEST(ArranquePrograma, SoOProgramaDaJanelaCarregaGtkEWebkit) {
    const auto carregadas = [](const std::string& programa) {
        auto r = teste::correr_programa({"env", "LD_DEBUG=libs", programa, "--versao"});
        EXPECT_EQ(r.codigo_saida, 0) << r.erros;
        return r.erros;
    };
    const std::string consola = carregadas(VORMALI_BIN);
    EXPECT_THAT(consola, testing::HasSubstr("libsqlite3"));
    EXPECT_THAT(consola, testing::Not(testing::HasSubstr("libgtk")));
    EXPECT_THAT(consola, testing::Not(testing::HasSubstr("libwebkit")));
    const std::string janela =
        carregadas((std::filesystem::path(VORMALI_BIN).parent_path() / "vormali-janela").string());
    EXPECT_THAT(janela, testing::HasSubstr("libgtk-3"));
    EXPECT_THAT(janela, testing::HasSubstr("libwebkit2gtk"));
}

// The first start after an update on a database an older program made says, on standard error, that the
// database is being brought up to date, with each step, before the step runs: here while another program
// holds the database's write lock, so that no step can even begin until the line has been read. The start
// then goes on, and a database made new says nothing of the kind.
TEST(ArranquePrograma, ActualizacaoDaBaseDitaAntesDeAcabar) {
    teste::PastaTemporaria p;
    const auto& scripts = migracoes_embutidas();
    const size_t aplicados = scripts.size() - 3;
    abrir_base_dados(p / "sardup.db", std::span<const ScriptMigracao>(scripts.data(), aplicados))->fechar();

    sqlite3* outro = nullptr;
    ASSERT_EQ(sqlite3_open((p / "sardup.db").c_str(), &outro), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outro, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    teste::ProgramaEmFundo programa({VORMALI_BIN, "--consola", "--dados", p.caminho().string()});
    const bool dito = programa.esperar_erros("A actualizar a base de dados… (passo 1 de 3)\n");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(outro, "SELECT max(version) FROM registo_migracoes", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int64_t versao = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_exec(outro, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(outro);
    EXPECT_TRUE(dito);
    EXPECT_EQ(versao, scripts[aplicados - 1].versao);

    programa.escrever(teste::pedido("setup.estado").dump() + "\n");
    ASSERT_TRUE(programa.esperar_linhas(1));
    auto r = programa.terminar();
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    std::vector<std::string> actualizar;
    std::istringstream linhas(r.erros);
    for (std::string l; std::getline(linhas, l);)
        if (l.starts_with("A actualizar")) actualizar.push_back(l);
    EXPECT_EQ(actualizar, (std::vector<std::string>{"A actualizar a base de dados… (passo 1 de 3)",
                                                    "A actualizar a base de dados… (passo 2 de 3)",
                                                    "A actualizar a base de dados… (passo 3 de 3)"}));

    teste::PastaTemporaria nova;
    auto primeiro = arrancar_consola(nova.caminho());
    EXPECT_EQ(primeiro.codigo_saida, 0);
    EXPECT_THAT(primeiro.erros, testing::Not(testing::HasSubstr("A actualizar")));
}
