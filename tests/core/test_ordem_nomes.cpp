// The names' sort keys: they order names as the collation "PT" does; a database that holds them is read,
// checked and written by SQLite alone, which marks what the program has still to do; the start writes what is
// missing and makes again every key of another collator version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/migracoes.hpp"
#include "core/ordem_nomes.hpp"
#include "schema/schema_apoio.hpp"

using namespace vormali;
using teste::textos;

namespace {

// The result of each statement of `sql` run by SQLite alone, as the sqlite3 shell runs it (no function nor
// collation of the program): "" when it ran, else SQLite's message; the first column of the last statement's
// rows in `linhas`.
std::string sem_o_programa(const std::filesystem::path& ficheiro, const std::string& sql,
                           std::vector<std::string>* linhas = nullptr) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(ficheiro.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "não abre";
    }
    sqlite3_busy_timeout(db, 10000);
    std::string erro;
    auto recolher = [](void* destino, int, char** valores, char**) {
        if (destino) static_cast<std::vector<std::string>*>(destino)->push_back(valores[0] ? valores[0] : "");
        return 0;
    };
    if (linhas) linhas->clear();
    char* msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), recolher, linhas, &msg) != SQLITE_OK) erro = msg ? msg : "erro";
    sqlite3_free(msg);
    sqlite3_close(db);
    return erro;
}

}  // namespace

TEST(OrdemNomes, ChavesOrdenamComoAColacao) {
    teste::PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    auto c = pool->obter();
    c->executar_lote(
        "CREATE TABLE t (nome TEXT);"
        "INSERT INTO t VALUES ('Zebra'), ('Óleo'), ('agua'), ('Água'), ('Arroz'), ('arroz'), ('ARROZ'), "
        "('Pão'), ('Ovos'), ('Caça'), ('Casa'), ('Éter'), ('Ação'), ('Acção'), (''), ('10 kg'), ('9 kg'), "
        "('a-b'), ('ab'), ('a b'), ('Ñandu'), ('Über'), ('Łódź'), ('日本'), ('Ábaco'), ('abaco');");
    const auto pela_chave = textos(*c, "SELECT nome FROM t ORDER BY chave_pt(nome), rowid");
    EXPECT_EQ(pela_chave, textos(*c, "SELECT nome FROM t ORDER BY nome COLLATE PT, rowid"));
    EXPECT_THAT(std::vector<std::string>(pela_chave.begin() + 1, pela_chave.begin() + 6),
                ::testing::ElementsAre("10 kg", "9 kg", "a b", "a-b", "ab"));
    EXPECT_EQ(c->valor<int64_t>("SELECT chave_pt(NULL) IS NULL"), 1);
    EXPECT_EQ(c->valor<std::string>("SELECT versao_chave_pt()"), versao_chaves_de_ordem());
    // Only for the program's statements: a view that used it would need the program to be read.
    c->executar("CREATE VIEW v AS SELECT chave_pt(nome) FROM t");
    EXPECT_THROW(c->linhas("SELECT * FROM v"), Erro);
}

TEST(OrdemNomes, ABaseLeSeVerificaSeEEscreveSemOPrograma) {
    teste::BaseMigrada base;
    const auto id_de = [&](const char* referencia) {
        return base.pool().valor<int64_t>("SELECT id FROM artigos WHERE referencia = ?", referencia).value();
    };
    {
        auto c = base.conexao();
        c->executar_lote(
            "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('A1', 'Óleo', 1), "
            "('A2', 'Água', 1), ('A3', 'Zinco', 1);"
            "INSERT INTO entidades (nome) VALUES ('Zé'), ('Álvaro');");
        preencher_chaves_de_ordem(*c);
        EXPECT_EQ(c->valor<int64_t>("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%chave_pt%' OR sql "
                                    "LIKE '%COLLATE PT%'"),
                  0);
    }

    // The sqlite3 shell checks it, lists in order by the keys, and writes names.
    std::vector<std::string> linhas;
    EXPECT_EQ(sem_o_programa(base.ficheiro(), "PRAGMA integrity_check", &linhas), "");
    EXPECT_THAT(linhas, ::testing::ElementsAre("ok"));
    EXPECT_EQ(sem_o_programa(base.ficheiro(),
                             "SELECT a.descricao FROM artigos_ordem o JOIN artigos a ON a.id = o.id "
                             "ORDER BY o.chave",
                             &linhas),
              "");
    EXPECT_THAT(linhas, ::testing::ElementsAre("Água", "Óleo", "Zinco"));
    EXPECT_EQ(
        sem_o_programa(base.ficheiro(),
                       "PRAGMA foreign_keys = ON;"
                       "UPDATE artigos SET descricao = 'Azeite' WHERE referencia = 'A1';"
                       "UPDATE artigos SET descricao = 'Água' WHERE referencia = 'A2';"
                       "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('A4', 'Bolacha', 1);"
                       "DELETE FROM artigos WHERE referencia = 'A3';"
                       "INSERT INTO entidades (nome) VALUES ('Óscar');"),
        "");

    // What it could not do is marked: the name changed and the new one wait for their keys, a name written
    // again as it was keeps its own, the deleted article's row is gone.
    EXPECT_EQ(textos(*base.conexao(),
                     "SELECT a.referencia || ':' || (o.chave IS NULL) FROM artigos a JOIN artigos_ordem o ON "
                     "o.id = a.id ORDER BY a.referencia"),
              (std::vector<std::string>{"A1:1", "A2:0", "A4:1"}));
    EXPECT_EQ(base.pool().valor<int64_t>("SELECT count(*) FROM artigos_ordem"), 3);

    renovar_chaves_de_ordem(base.pool());
    EXPECT_EQ(
        textos(*base.conexao(),
               "SELECT a.descricao FROM artigos_ordem o JOIN artigos a ON a.id = o.id ORDER BY o.chave"),
        (std::vector<std::string>{"Água", "Azeite", "Bolacha"}));
    EXPECT_EQ(textos(*base.conexao(),
                     "SELECT e.nome FROM entidades_ordem o JOIN entidades e ON e.id = o.id ORDER BY o.chave"),
              (std::vector<std::string>{"Álvaro", "Consumidor Final", "Óscar", "Zé"}));

    // Keys of another collator version are all made again, and a record that lost its row gets one back.
    {
        auto c = base.conexao();
        c->executar("UPDATE artigos_ordem SET chave = x'00'");
        c->executar("DELETE FROM entidades_ordem WHERE id = (SELECT id FROM entidades WHERE nome = 'Zé')");
        config_guardar(*c, "ordem.versao_colacao", "outra");
    }
    renovar_chaves_de_ordem(base.pool());
    auto c = base.conexao();
    EXPECT_EQ(c->valor<int64_t>("SELECT count(*) FROM artigos_ordem o JOIN artigos a ON a.id = o.id WHERE "
                                "o.chave IS NOT chave_pt(a.descricao)"),
              0);
    EXPECT_EQ(
        c->valor<int64_t>("SELECT count(*) FROM entidades_ordem o JOIN entidades e ON e.id = o.id WHERE "
                          "o.chave IS chave_pt(e.nome)"),
        4);
    EXPECT_EQ(config_ler(*c, "ordem.versao_colacao"), versao_chaves_de_ordem());
    EXPECT_EQ(c->valor<int64_t>("SELECT count(*) FROM artigos_ordem WHERE id = ?", id_de("A4")), 1);
}
