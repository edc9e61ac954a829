// The write transaction of an audited call: a body's writes of every form (autocommit, its own transactions,
// settings) join one transaction that opens at the first write and commits once; nothing commits apart from
// it, from the call's thread or from work it hands to another thread.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "apoio/apoio.hpp"
#include "core/config.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"

using namespace vormali;

namespace {

class Escrita : public ::testing::Test {
  protected:
    void SetUp() override {
        pool().executar("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
        pool().executar("INSERT INTO t (id, v) VALUES (1, 'a')");
        // Another program's connection to the same file, which never waits for a lock.
        outra = std::make_unique<Conexao>(inst.pasta() / "sardup.db");
        sqlite3_busy_timeout(outra->bruta(), 0);
    }
    Pool& pool() { return inst.pool(); }
    // Whether another connection can take the write lock now.
    bool trinco_livre() {
        try {
            outra->executar_lote("BEGIN IMMEDIATE; ROLLBACK");
            return true;
        } catch (const Erro&) {
            return false;
        }
    }
    std::string valor(int64_t id) {
        return outra->valor<std::string>("SELECT v FROM t WHERE id = ?", id).value_or("-");
    }

    teste::Instalacao inst;
    std::unique_ptr<Conexao> outra;
};

}  // namespace

// Reads take no lock; the first write opens the transaction (the opening hook sees the state before it), and
// writes in autocommit, in the body's own transactions (savepoints: one dropped is undone alone) and through
// the settings all commit in the scope's one COMMIT, unseen by others until then.
TEST_F(Escrita, CorpoEscreveNumaSoTransacaoQueAbreNaPrimeiraEscrita) {
    const uint64_t commits = pool().confirmacoes();
    std::vector<std::string> vistos;
    {
        EscopoEscrita escopo(pool(),
                             [&](Conexao& c) { vistos.push_back(*c.valor<std::string>("SELECT v FROM t")); });
        EXPECT_EQ(pool().valor<std::string>("SELECT v FROM t WHERE id = 1"), "a");
        {
            auto l = iniciar_leitura(pool());
            EXPECT_EQ(l->valor<int64_t>("SELECT COUNT(*) FROM t"), 1);
        }
        EXPECT_FALSE(escopo.aberta());
        EXPECT_TRUE(trinco_livre());

        pool().executar("UPDATE t SET v = 'b' WHERE id = 1");
        EXPECT_TRUE(escopo.aberta());
        EXPECT_FALSE(trinco_livre());
        {
            auto tx = iniciar_transacao(pool());
            tx->executar("INSERT INTO t (id, v) VALUES (2, 'c')");
            tx.confirmar();
        }
        {
            auto tx = iniciar_transacao(pool());
            tx->executar("INSERT INTO t (id, v) VALUES (3, 'desfeito')");
        }
        config_guardar(pool(), "teste.chave", "1");
        // The call's own reads see what it wrote; a read transaction joins it.
        EXPECT_EQ(pool().valor<std::string>("SELECT v FROM t WHERE id = 1"), "b");
        EXPECT_EQ(iniciar_leitura(pool())->valor<int64_t>("SELECT COUNT(*) FROM t"), 2);
        EXPECT_EQ(valor(1), "a");
        EXPECT_EQ(pool().confirmacoes(), commits);
        ASSERT_FALSE(escopo.inseridas().empty());
        EXPECT_EQ(escopo.inseridas()[0].tabela, "t");
        EXPECT_EQ(escopo.inseridas()[0].rowid, 2);
        escopo.confirmar();
    }
    EXPECT_EQ(vistos, std::vector<std::string>{"a"});
    EXPECT_EQ(pool().confirmacoes(), commits + 1);
    EXPECT_EQ(valor(1), "b");
    EXPECT_EQ(valor(2), "c");
    EXPECT_EQ(valor(3), "-");
    EXPECT_EQ(config_ler(pool(), "teste.chave"), "1");
    EXPECT_TRUE(trinco_livre());
}

// A scope left without confirmar (the body failed) keeps nothing; one that never wrote commits nothing.
TEST_F(Escrita, SemConfirmarNadaFica) {
    const uint64_t commits = pool().confirmacoes();
    {
        EscopoEscrita escopo(pool(), nullptr);
        pool().executar("UPDATE t SET v = 'b' WHERE id = 1");
        config_guardar(pool(), "teste.chave", "1");
    }
    {
        EscopoEscrita escopo(pool(), nullptr);
        EXPECT_EQ(pool().valor<std::string>("SELECT v FROM t WHERE id = 1"), "a");
    }
    EXPECT_EQ(valor(1), "a");
    EXPECT_FALSE(config_ler(pool(), "teste.chave"));
    EXPECT_EQ(pool().confirmacoes(), commits);
}

// Every way around the call's transaction is refused loudly and leaves nothing: a COMMIT of the body's own,
// a write from work handed to another thread, a write through a read transaction taken before the first
// write, an audited call inside another.
TEST_F(Escrita, EscritaForaDaTransacaoRecusada) {
    const uint64_t commits = pool().confirmacoes();
    {
        EscopoEscrita escopo(pool(), nullptr);
        pool().executar("UPDATE t SET v = 'b' WHERE id = 1");
        EXPECT_THROW(pool().obter()->executar_lote("COMMIT"), Erro);
        EXPECT_THROW(pool().executar("UPDATE t SET v = 'c' WHERE id = 1"), Erro);
        EXPECT_THROW(escopo.confirmar(), Erro);
    }
    {
        EscopoEscrita escopo(pool(), nullptr);
        auto ler = execucao().em_bloqueio([&] { return *pool().valor<std::string>("SELECT v FROM t"); });
        EXPECT_EQ(ler.get(), "a");
        auto escrever = execucao().em_bloqueio([&] { pool().executar("UPDATE t SET v = 'd' WHERE id = 1"); });
        EXPECT_THROW(escrever.get(), Erro);
        auto guardar = execucao().em_bloqueio([&] { config_guardar(pool(), "teste.chave", "1"); });
        EXPECT_THROW(guardar.get(), Erro);
        {
            auto l = iniciar_leitura(pool());
            EXPECT_THROW(l->executar("UPDATE t SET v = 'e' WHERE id = 1"), Erro);
        }
        EXPECT_FALSE(escopo.aberta());
        EXPECT_THROW((EscopoEscrita{pool(), nullptr}), Erro);
    }
    EXPECT_EQ(valor(1), "a");
    EXPECT_FALSE(config_ler(pool(), "teste.chave"));
    EXPECT_EQ(pool().confirmacoes(), commits);
    // Outside any call, work on the blocking threads writes as before.
    execucao().em_bloqueio([&] { pool().executar("UPDATE t SET v = 'f' WHERE id = 1"); }).get();
    EXPECT_EQ(valor(1), "f");
}
