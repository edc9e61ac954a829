// The write transaction of a call: a body's writes of every form (autocommit, its own transactions, settings)
// join one transaction that opens at the first write and commits once; a call that only reads holds no
// connection between its reads; nothing commits apart from it, from the call's thread, from work it hands to
// another thread, from a thread it starts or from a connection it opens; what it hands to apos_confirmar runs
// only once it has committed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <type_traits>

#include "apoio/apoio.hpp"
#include "core/config.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"
#include "core/fio.hpp"
#include "core/json.hpp"
#include "core/tarefas.hpp"

using namespace vormali;

namespace {

class Escrita : public ::testing::Test {
  protected:
    void SetUp() override {
        pool().executar("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
        pool().executar("INSERT INTO t (id, v) VALUES (1, 'a')");
        // Another program's connection to the same file, which never waits for a lock.
        outra = std::make_unique<teste::LigacaoAvulsa>(inst.pasta() / "sardup.db");
        sqlite3_busy_timeout((*outra)->bruta(), 0);
    }
    Pool& pool() { return inst.pool(); }
    // Whether another connection can take the write lock now.
    bool trinco_livre() {
        try {
            (*outra)->executar_lote("BEGIN IMMEDIATE; ROLLBACK");
            return true;
        } catch (const Erro&) {
            return false;
        }
    }
    std::string valor(int64_t id) {
        return (*outra)->valor<std::string>("SELECT v FROM t WHERE id = ?", id).value_or("-");
    }

    teste::Instalacao inst;
    std::unique_ptr<teste::LigacaoAvulsa> outra;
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
        escopo.seguir_insercoes("t");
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
        // The followed table's rows, in order (one a savepoint undid included); the setting's row is not.
        ASSERT_EQ(escopo.inseridas().size(), 2u);
        EXPECT_EQ(escopo.inseridas()[0].tabela, "t");
        EXPECT_EQ(escopo.inseridas()[0].rowid, 2);
        EXPECT_EQ(escopo.inseridas()[1].rowid, 3);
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

// A scope keeps the rows a call inserts only when asked to follow a table: a call that writes thousands of
// rows keeps no list of them.
TEST_F(Escrita, LinhasInseridasSoDaTabelaSeguida) {
    EscopoEscrita escopo(pool(), nullptr);
    for (int i = 2; i < 1002; ++i)
        pool().executar("INSERT INTO t (id, v) VALUES (?, 'n')", i);
    EXPECT_TRUE(escopo.aberta());
    EXPECT_TRUE(escopo.inseridas().empty());
    escopo.seguir_insercoes("t");
    config_guardar(pool(), "teste.chave", "1");
    pool().executar("INSERT INTO t (id, v) VALUES (1002, 'n')");
    ASSERT_EQ(escopo.inseridas().size(), 1u);
    EXPECT_EQ(escopo.inseridas()[0].rowid, 1002);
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

// A short write a reading call keeps apart (escrever_a_parte) is committed at once and leaves no lock behind:
// what the call reads after it runs with the lock free, its next write opens the call's own transaction
// (whose opening hook sees the state after the part), and the part stays when the call then fails: the
// scope counts as having committed. Once the call has written, a part joins its transaction; a part that
// fails keeps nothing; outside a call it commits alone.
TEST_F(Escrita, EscritaAParteConfirmaSozinhaENaoPrendeOTrinco) {
    const uint64_t commits = pool().confirmacoes();
    std::vector<std::string> vistos;
    {
        EscopoEscrita escopo(pool(),
                             [&](Conexao& c) { vistos.push_back(*c.valor<std::string>("SELECT v FROM t")); });
        EXPECT_FALSE(escopo.confirmou());
        escrever_a_parte(pool(), [](Conexao& c) { c.executar("UPDATE t SET v = 'p' WHERE id = 1"); });
        EXPECT_TRUE(escopo.confirmou());
        EXPECT_FALSE(escopo.aberta());
        EXPECT_TRUE(trinco_livre());
        EXPECT_EQ(valor(1), "p");
        EXPECT_EQ(pool().confirmacoes(), commits + 1);
        EXPECT_TRUE(vistos.empty());

        pool().executar("INSERT INTO t (id, v) VALUES (2, 'q')");
        EXPECT_TRUE(escopo.aberta());
        EXPECT_EQ(vistos, std::vector<std::string>{"p"});
        escrever_a_parte(pool(), [](Conexao& c) { c.executar("UPDATE t SET v = 'r' WHERE id = 1"); });
        EXPECT_FALSE(trinco_livre());
        EXPECT_EQ(valor(1), "p");
        // The scope ends unconfirmed, as a call that fails: the part committed first stays.
    }
    EXPECT_EQ(valor(1), "p");
    EXPECT_EQ(valor(2), "-");
    {
        EscopoEscrita escopo(pool(), nullptr);
        EXPECT_THROW(escrever_a_parte(pool(),
                                      [](Conexao& c) {
                                          c.executar("UPDATE t SET v = 'x' WHERE id = 1");
                                          throw Erro::msg("falhou");
                                      }),
                     Erro);
        EXPECT_FALSE(escopo.aberta());
        EXPECT_FALSE(escopo.confirmou());
        EXPECT_TRUE(trinco_livre());
        // A COMMIT of its own inside the part is refused as anywhere in the call.
        EXPECT_THROW(escrever_a_parte(pool(),
                                      [](Conexao& c) {
                                          c.executar("UPDATE t SET v = 'y' WHERE id = 1");
                                          c.executar_lote("COMMIT");
                                      }),
                     Erro);
        EXPECT_TRUE(trinco_livre());
    }
    EXPECT_EQ(valor(1), "p");
    EXPECT_EQ(pool().confirmacoes(), commits + 1);
    escrever_a_parte(pool(), [](Conexao& c) { c.executar("UPDATE t SET v = 'z' WHERE id = 1"); });
    EXPECT_EQ(valor(1), "z");
}

// A body whose writes are all the call writes (an import) takes the call's own transaction: no savepoint is
// opened under it (SQLite would keep every statement's undo pages to the end), its confirmar leaves the
// commit to the method layer, and dropped unconfirmed (a dry run) it undoes everything the call wrote and
// dropped its after-commit actions, the call writing again afterwards in a new transaction. Once the call has
// written, it is a savepoint that undoes only its own part; outside a call, a transaction of its own.
TEST_F(Escrita, TransacaoDaChamadaSemPontoDeSalvaguarda) {
    std::vector<std::string> instrucoes;
    auto registar = [](unsigned, void* destino, void*, void* sql) -> int {
        static_cast<std::vector<std::string>*>(destino)->emplace_back(static_cast<const char*>(sql));
        return 0;
    };
    auto pontos = [&] {
        return std::count_if(instrucoes.begin(), instrucoes.end(),
                             [](const std::string& i) { return i.starts_with("SAVEPOINT"); });
    };
    const uint64_t commits = pool().confirmacoes();
    {
        EscopoEscrita escopo(pool(), nullptr);
        sqlite3_trace_v2(escopo.conexao().bruta(), SQLITE_TRACE_STMT, registar, &instrucoes);
        {
            Transacao tx = iniciar_transacao_da_chamada(pool());
            EXPECT_TRUE(escopo.aberta());
            EXPECT_FALSE(trinco_livre());
            tx->executar("UPDATE t SET v = 'b' WHERE id = 1");
            tx.confirmar();
        }
        EXPECT_EQ(pontos(), 0);
        EXPECT_EQ(valor(1), "a");
        escopo.confirmar();
        sqlite3_trace_v2(escopo.conexao().bruta(), 0, nullptr, nullptr);
    }
    EXPECT_EQ(valor(1), "b");
    EXPECT_EQ(pool().confirmacoes(), commits + 1);
    {
        EscopoEscrita escopo(pool(), nullptr);
        bool correu = false;
        {
            Transacao tx = iniciar_transacao_da_chamada(pool());
            tx->executar("UPDATE t SET v = 'simulado' WHERE id = 1");
            apos_confirmar([&](json&) { correu = true; });
        }
        EXPECT_FALSE(escopo.aberta());
        EXPECT_TRUE(trinco_livre());
        EXPECT_TRUE(escopo.tirar_accoes().empty());
        EXPECT_EQ(pool().valor<std::string>("SELECT v FROM t WHERE id = 1"), "b");
        pool().executar("INSERT INTO t (id, v) VALUES (2, 'depois')");
        EXPECT_TRUE(escopo.aberta());
        {
            Transacao tx = iniciar_transacao_da_chamada(pool());
            tx->executar("UPDATE t SET v = 'desfeito' WHERE id = 2");
        }
        EXPECT_TRUE(escopo.aberta());
        escopo.confirmar();
        EXPECT_FALSE(correu);
    }
    EXPECT_EQ(valor(1), "b");
    EXPECT_EQ(valor(2), "depois");
    {
        Transacao tx = iniciar_transacao_da_chamada(pool());
        tx->executar("UPDATE t SET v = 'fora' WHERE id = 1");
        tx.confirmar();
    }
    EXPECT_EQ(valor(1), "fora");
}

// Dropping the call's own transaction (a dry run) drops the actions handed over since it opened, never those
// handed over before it: they concern nothing it wrote, and run after the call as any other.
TEST_F(Escrita, TransacaoDaChamadaLargadaGuardaAsAccoesDeAntes) {
    std::vector<std::string> feitas;
    auto accao = [&](std::string nome) {
        apos_confirmar([&feitas, nome](json&) { feitas.push_back(nome); });
    };
    {
        EscopoEscrita escopo(pool(), nullptr);
        accao("antes");
        {
            Transacao tx = iniciar_transacao_da_chamada(pool());
            tx->executar("UPDATE t SET v = 'simulado' WHERE id = 1");
            accao("simulada");
        }
        accao("entre");
        {
            Transacao tx = iniciar_transacao_da_chamada(pool());
            tx->executar("UPDATE t SET v = 'simulado de novo' WHERE id = 1");
            accao("simulada de novo");
        }
        EXPECT_FALSE(escopo.aberta());
        pool().executar("INSERT INTO t (id, v) VALUES (2, 'depois')");
        accao("depois");
        escopo.confirmar();
        json r;
        for (auto& a : escopo.tirar_accoes())
            a(r);
    }
    EXPECT_EQ(feitas, (std::vector<std::string>{"antes", "entre", "depois"}));
    EXPECT_EQ(valor(1), "a");
    EXPECT_EQ(valor(2), "depois");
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

// A call that only reads holds its connection only while a read uses it: with a pool of one connection,
// another thread borrows it between two reads of the call. Once the call writes, the connection is the call's
// until it commits.
TEST_F(Escrita, LeituraNaoPrendeALigacaoEntreLeituras) {
    auto um = Pool::criar(ConfigPool{
        .ficheiro = inst.pasta() / "sardup.db", .maximo = 1, .espera = std::chrono::milliseconds(200)});
    // Whether another thread gets the pool's one connection now.
    auto outro_fio_obtem = [&] {
        return std::async(std::launch::async,
                          [&] {
                              try {
                                  um->obter();
                                  return true;
                              } catch (const Erro&) {
                                  return false;
                              }
                          })
            .get();
    };
    const uint64_t commits = um->confirmacoes();
    {
        EscopoEscrita escopo(*um, nullptr);
        EXPECT_EQ(um->valor<std::string>("SELECT v FROM t WHERE id = 1"), "a");
        EXPECT_TRUE(outro_fio_obtem());
        {
            auto c = um->obter();
            EXPECT_EQ(c->valor<int64_t>("SELECT COUNT(*) FROM t"), 1);
            EXPECT_FALSE(outro_fio_obtem());  // held while this use lasts
        }
        EXPECT_TRUE(outro_fio_obtem());
        um->executar("UPDATE t SET v = 'b' WHERE id = 1");
        EXPECT_FALSE(outro_fio_obtem());
        escopo.confirmar();
    }
    EXPECT_TRUE(outro_fio_obtem());
    EXPECT_EQ(um->confirmacoes(), commits + 1);
    EXPECT_EQ(valor(1), "b");
}

// Work a call hands to the runtime, in every way there is to hand it over, carries the call's rule as a
// thread it starts does: a worker thread's (lancar), a blocking thread's (lancar_em_bloqueio, em_bloqueio),
// the scheduler's (AgendadorExecucao, and the manual one tests drive, whose work runs once the call has
// ended) read the call's database and are refused every write. Handed over outside a call, the same work
// writes.
TEST_F(Escrita, TrabalhoEntregueAoRuntimeLevaARegraDaChamada) {
    AgendadorExecucao agendador(execucao());
    AgendadorManual manual;
    using Trabalho = std::function<void()>;
    const std::vector<std::pair<std::string, std::function<void(Trabalho)>>> entregas = {
        {"lancar", [](Trabalho t) { execucao().lancar(std::move(t)); }},
        {"lancar_em_bloqueio", [](Trabalho t) { execucao().lancar_em_bloqueio(std::move(t)); }},
        {"em_bloqueio", [](Trabalho t) { execucao().em_bloqueio(std::move(t)); }},
        {"AgendadorExecucao",
         [&](Trabalho t) { agendador.depois(std::chrono::milliseconds(1), std::move(t)); }},
        {"AgendadorManual", [&](Trabalho t) { manual.depois(std::chrono::milliseconds(1), std::move(t)); }},
    };
    // What the work did, handed over by `entregar`: what it read, and whether its write went through.
    auto trabalho = [this](const std::shared_ptr<std::promise<std::string>>& feito, std::string valor) {
        return [this, feito, valor = std::move(valor)] {
            std::string r = pool().valor<std::string>("SELECT v FROM t WHERE id = 1").value_or("?");
            try {
                pool().executar("UPDATE t SET v = ? WHERE id = 1", valor);
                r += ", escreveu";
            } catch (const Erro&) {
                r += ", recusado";
            }
            feito->set_value(r);
        };
    };
    for (const auto& [nome, entregar] : entregas) {
        SCOPED_TRACE(nome);
        auto feito = std::make_shared<std::promise<std::string>>();
        auto resultado = feito->get_future();
        {
            EscopoEscrita escopo(pool(), nullptr);
            entregar(trabalho(feito, nome));
            if (nome != "AgendadorManual") {
                ASSERT_EQ(resultado.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            }
        }
        manual.avancar(std::chrono::milliseconds(1));
        EXPECT_EQ(resultado.get(), "a, recusado");
        EXPECT_EQ(valor(1), "a");

        auto fora = std::make_shared<std::promise<std::string>>();
        auto escrito = fora->get_future();
        entregar(trabalho(fora, nome));
        manual.avancar(std::chrono::milliseconds(1));
        EXPECT_EQ(escrito.get(), "a, escreveu");
        EXPECT_EQ(valor(1), nome);
        pool().executar("UPDATE t SET v = 'a' WHERE id = 1");
    }
}

// A thread a body starts works for the call for as long as it lives: it reads the call's database, and every
// write it tries there is refused, also after the call has ended. A thread started outside a call writes.
TEST_F(Escrita, FioComecadoPorUmCorpoNaoEscreve) {
    const uint64_t commits = pool().confirmacoes();
    auto escrever = [&](const char* v) {
        try {
            pool().executar("UPDATE t SET v = ? WHERE id = 1", v);
            return std::string("escreveu");
        } catch (const Erro& e) {
            return e.detalhe();
        }
    };
    std::string lido, durante, depois;
    std::promise<void> chamada_acabou;
    Fio tardio;
    {
        EscopoEscrita escopo(pool(), nullptr);
        iniciar_fio("teste-fio", [&] {
            lido = pool().valor<std::string>("SELECT v FROM t WHERE id = 1").value_or("");
            durante = escrever("b");
        }).join();
        tardio = iniciar_fio("teste-fio", [&, acabou = chamada_acabou.get_future()]() mutable {
            acabou.wait();
            depois = escrever("c");
        });
    }
    chamada_acabou.set_value();
    tardio.join();
    EXPECT_EQ(lido, "a");
    EXPECT_NE(durante.find("escrita recusada"), std::string::npos) << durante;
    EXPECT_NE(depois.find("escrita recusada"), std::string::npos) << depois;
    EXPECT_EQ(valor(1), "a");
    EXPECT_EQ(pool().confirmacoes(), commits);

    std::string fora;
    iniciar_fio("teste-fio", [&] { fora = escrever("d"); }).join();
    EXPECT_EQ(fora, "escreveu");
    EXPECT_EQ(valor(1), "d");
}

// A connection the body opens itself, by any way left to it, is refused its COMMIT on the call's database
// (the write is rolled back): a pool of its own on the same file, SQLite opened directly, a connection of the
// pool borrowed before the call. A connection on another file (a copy) writes; so does the same connection
// once the call has ended. Only the pool opens a Conexao.
TEST_F(Escrita, LigacaoAbertaPorUmCorpoNaoEscreve) {
    EXPECT_FALSE((std::is_constructible_v<Conexao, std::filesystem::path>));
    const auto ficheiro = inst.pasta() / "sardup.db";
    auto propria = Pool::criar(ConfigPool{.ficheiro = ficheiro});
    sqlite3* direta = nullptr;
    ASSERT_EQ(sqlite3_open_v2(ficheiro.c_str(), &direta, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(direta, 10000);
    sqlite3_extended_result_codes(direta, 1);
    teste::LigacaoAvulsa copia(inst.pasta() / "copia.db");
    copia->executar_lote("CREATE TABLE c (v TEXT)");
    auto antes = pool().obter();  // borrowed before the call

    auto escrita_direta = [&](const char* v) {
        const std::string sql = std::string("UPDATE t SET v = '") + v + "' WHERE id = 1";
        return sqlite3_exec(direta, sql.c_str(), nullptr, nullptr, nullptr);
    };
    {
        EscopoEscrita escopo(pool(), nullptr);
        EXPECT_THROW(propria->executar("UPDATE t SET v = 'b' WHERE id = 1"), Erro);
        EXPECT_EQ(escrita_direta("c"), SQLITE_CONSTRAINT_COMMITHOOK);
        EXPECT_THROW(antes->executar("UPDATE t SET v = 'd' WHERE id = 1"), Erro);
        // Each was rolled back: the database is free for the call's own write.
        pool().executar("INSERT INTO t (id, v) VALUES (2, 'e')");
        copia->executar("INSERT INTO c (v) VALUES ('noutro ficheiro')");
        escopo.confirmar();
    }
    EXPECT_EQ(valor(1), "a");
    EXPECT_EQ(valor(2), "e");
    EXPECT_EQ(copia->valor<std::string>("SELECT v FROM c"), "noutro ficheiro");
    EXPECT_EQ(escrita_direta("f"), SQLITE_OK);
    EXPECT_EQ(valor(1), "f");
    sqlite3_close(direta);
}

// What a body hands to apos_confirmar waits for the call's scope: it is kept by the scope in order and
// dropped with it when the call fails; outside a call it runs at once; work the call handed to another thread
// may not hand any.
TEST_F(Escrita, AccoesDepoisDeConfirmar) {
    std::vector<std::string> feitas;
    {
        EscopoEscrita escopo(pool(), nullptr);
        apos_confirmar([&](json&) { feitas.push_back("primeira"); });
        apos_confirmar([&](json&) { feitas.push_back("segunda"); });
        EXPECT_TRUE(feitas.empty());
        auto accoes = escopo.tirar_accoes();
        ASSERT_EQ(accoes.size(), 2u);
        json r;
        for (auto& a : accoes)
            a(r);
    }
    {
        EscopoEscrita escopo(pool(), nullptr);
        apos_confirmar([&](json&) { feitas.push_back("desfeita"); });
        auto fora = execucao().em_bloqueio([&] { apos_confirmar([&](json&) { feitas.push_back("fora"); }); });
        EXPECT_THROW(fora.get(), Erro);
    }
    apos_confirmar([&](json& r) {
        EXPECT_TRUE(r.is_null());
        feitas.push_back("sem chamada");
    });
    EXPECT_EQ(feitas, (std::vector<std::string>{"primeira", "segunda", "sem chamada"}));
}
