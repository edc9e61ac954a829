// The settings API: one read, write and removal of a `config` row, on the pool or on the caller's
// transaction.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/config.hpp"

using namespace vormali;

TEST(Config, LerGuardarApagar) {
    teste::Instalacao inst;
    Pool& pool = inst.pool();
    EXPECT_EQ(config_ler(pool, "teste.chave"), std::nullopt);
    config_guardar(pool, "teste.chave", "um");
    config_guardar(pool, "teste.chave", "dois");  // replaces
    EXPECT_EQ(config_ler(pool, "teste.chave"), "dois");
    EXPECT_EQ(pool.valor<int64_t>("SELECT COUNT(*) FROM config WHERE chave = 'teste.chave'"), 1);

    // The empty text is a value for config_ler and none for config_valor.
    config_guardar(pool, "teste.chave", "");
    EXPECT_EQ(config_ler(pool, "teste.chave"), "");
    EXPECT_EQ(config_valor(inst.estado(), "teste.chave"), std::nullopt);

    config_apagar(pool, "teste.chave");
    config_apagar(pool, "teste.chave");  // absent: nothing to do
    EXPECT_EQ(config_ler(pool, "teste.chave"), std::nullopt);
}

TEST(Config, NaTransacaoDoChamadorValeSoComEla) {
    teste::Instalacao inst;
    Pool& pool = inst.pool();
    config_guardar(pool, "teste.apagada", "x");
    {
        auto tx = iniciar_transacao(pool);
        config_guardar(tx.conexao(), "teste.nova", "1");
        config_apagar(tx.conexao(), "teste.apagada");
        EXPECT_EQ(config_ler(tx.conexao(), "teste.nova"), "1");
        EXPECT_EQ(config_ler(tx.conexao(), "teste.apagada"), std::nullopt);
    }  // rolled back
    EXPECT_EQ(config_ler(pool, "teste.nova"), std::nullopt);
    EXPECT_EQ(config_ler(pool, "teste.apagada"), "x");
}
