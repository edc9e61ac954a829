// A restore that still fails at start-up: a file that reached the hand-over without being a database of this
// system (its migration records unreadable) does not keep the program from starting. The database it
// replaced is put back, standard error says so, and the program runs on it as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "core/pasta_dados.hpp"
#include "shell/arranque.hpp"

using namespace vormali;

TEST(RestauroHostil, CopiaQueNaoAbreDevolveOLugarABaseAnterior) {
    teste::PastaTemporaria p;
    const auto dados = p / "v";
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        e->pool->executar(
            "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('A1', 'Arroz', 1)");
        encerrar(*e);
    }
    {
        teste::LigacaoAvulsa c(p / "hostil.db");
        c->executar_lote(
            "CREATE TABLE documentos (id); CREATE TABLE config (id); CREATE TABLE empresa (id); "
            "CREATE TABLE registo_migracoes (id)");
    }
    teste::escrever_ficheiro(
        dados / "restaurar.json",
        json({{"ficheiro", (p / "hostil.db").string()}, {"origem", "hostil.db"}}).dump());

    testing::internal::CaptureStderr();
    auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
    const std::string erros = testing::internal::GetCapturedStderr();
    EXPECT_THAT(erros, testing::HasSubstr("Cópia de segurança restaurada: hostil.db\n"));
    EXPECT_THAT(erros, testing::HasSubstr("A cópia restaurada não abre ("));
    EXPECT_THAT(erros, testing::HasSubstr("no such column"));
    EXPECT_THAT(erros, testing::HasSubstr("): a base de dados anterior foi reposta.\n"));
    EXPECT_EQ(e->pool->valor<std::string>("SELECT descricao FROM artigos WHERE referencia = 'A1'"), "Arroz");
    e->pool->executar("INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('A2', 'Massa', 1)");
    encerrar(*e);
    EXPECT_FALSE(std::filesystem::exists(dados / "restaurar.json"));
    EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db.antes-do-restauro"));
    EXPECT_FALSE(std::filesystem::exists(p / "hostil.db"));  // the pending copy is consumed
}
