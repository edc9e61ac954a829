#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/db_geracao.hpp"
#include "core/migracoes.hpp"
#include "core/texto.hpp"

using namespace vormali;
using teste::PastaTemporaria;

namespace {

ScriptMigracao script(int64_t v, std::string_view d, std::string_view sql) {
    ScriptMigracao s{v, d, sql, {}};
    Bytes h = sha384(sql);
    std::copy(h.begin(), h.end(), s.checksum.begin());
    return s;
}

// A file's size, 0 while it cannot be read.
uintmax_t tamanho_ficheiro(const std::filesystem::path& f) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(f, ec);
    return ec ? uintmax_t{0} : n;
}

}  // namespace

TEST(Migracoes, AplicaUmaVezERegistaComChecksum) {
    PastaTemporaria p;
    std::vector<ScriptMigracao> s = {script(1, "init", "CREATE TABLE a (x INTEGER);"),
                                     script(2, "mais coisas", "INSERT INTO a VALUES (1);")};
    abrir_base_dados(p / "x.db", s);
    auto pool = abrir_base_dados(p / "x.db", s);  // second start: nothing runs again
    EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM a"), 1);
    auto r = pool->linhas(
        "SELECT version, description, success, length(checksum) AS n, execution_time >= 0 AS t "
        "FROM registo_migracoes ORDER BY version");
    EXPECT_EQ(r, json::parse(R"([{"description":"init","n":48,"success":1,"t":1,"version":1},
                                 {"description":"mais coisas","n":48,"success":1,"t":1,"version":2}])"));
    auto c = pool->obter();
    auto st = c->preparar("SELECT checksum FROM registo_migracoes WHERE version = 2");
    ASSERT_TRUE(st.passo());
    EXPECT_EQ(st.blob(0), sha384("INSERT INTO a VALUES (1);"));
}

TEST(Migracoes, Recusas) {
    PastaTemporaria p;
    std::vector<ScriptMigracao> base = {script(1, "init", "CREATE TABLE a (x INTEGER);"),
                                        script(2, "dois", "INSERT INTO a VALUES (1);")};
    abrir_base_dados(p / "x.db", base);

    // A database opened by a newer program: refused and left as it was.
    std::vector<ScriptMigracao> so_um = {base[0]};
    EXPECT_EQ(
        teste::texto_erro([&] { abrir_base_dados(p / "x.db", so_um); }),
        "Erro de migração: migration 2 was previously applied but is missing in the resolved migrations");

    std::vector<ScriptMigracao> mudado = {base[0], script(2, "dois", "INSERT INTO a VALUES (2);")};
    EXPECT_EQ(teste::texto_erro([&] { abrir_base_dados(p / "x.db", mudado); }),
              "Erro de migração: migration 2 was previously applied but has been modified");

    // A failing script rolls back itself and its record; earlier ones stay.
    std::vector<ScriptMigracao> falha = {
        base[0], base[1], script(3, "tres", "INSERT INTO a VALUES (3);"),
        script(4, "quatro", "INSERT INTO a VALUES (4); INSERT INTO nada VALUES (1);")};
    EXPECT_EQ(teste::texto_erro([&] { abrir_base_dados(p / "x.db", falha); }),
              "Erro de migração: while executing migration 4: no such table: nada");
    {
        sqlite3* db = nullptr;
        sqlite3_open((p / "x.db").c_str(), &db);
        auto conta = [&](const char* sql) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            sqlite3_step(st);
            int n = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            return n;
        };
        EXPECT_EQ(conta("SELECT count(*) FROM a"), 2);  // values 1 and 3, not 4
        EXPECT_EQ(conta("SELECT max(version) FROM registo_migracoes"), 3);
        // A failed record stops everything before any script runs.
        sqlite3_exec(db, "UPDATE registo_migracoes SET success = false WHERE version = 3", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    std::vector<ScriptMigracao> cinco = {base[0], base[1], falha[2],
                                         script(5, "cinco", "INSERT INTO a VALUES (5);")};
    EXPECT_THAT(teste::texto_erro([&] { abrir_base_dados(p / "x.db", cinco); }),
                testing::StartsWith("Erro de migração: migration 3 is partially applied"));
}

TEST(Migracoes, ScriptsEmbutidosEstaoEmOrdemComChecksumCerto) {
    const auto& m = migracoes_embutidas();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front().versao, 1);
    EXPECT_EQ(m.front().descricao, "init");
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].versao, static_cast<int64_t>(i + 1));
        Bytes h = sha384(m[i].sql);
        EXPECT_TRUE(std::equal(h.begin(), h.end(), m[i].checksum.begin())) << m[i].versao;
    }
}

TEST(BaseDados, LinhaJsonSegueAClasseGuardada) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    auto c = pool->obter();
    c->executar_lote(
        "CREATE TABLE t (id INTEGER, v); CREATE TABLE u (id INTEGER);"
        "INSERT INTO t VALUES (1, NULL), (2, 1250), (3, 2.5), (4, 'abc'), (5, x'00ff'), (6, '12');"
        "INSERT INTO u VALUES (9);");
    EXPECT_EQ(c->linhas("SELECT v FROM t ORDER BY id"),
              json::parse(R"([{"v":null},{"v":1250},{"v":2.5},{"v":"abc"},{"v":null},{"v":"12"}])"));
    // Two columns of the same name: the later one wins.
    EXPECT_EQ(c->linhas("SELECT t.id, u.id FROM t, u WHERE t.id = 1"), json::parse(R"([{"id":9}])"));
    // Invalid UTF-8 and non-finite reals give null.
    c->executar("INSERT INTO t VALUES (7, ?)", std::string_view("\xff\xfe"));
    c->executar_lote("INSERT INTO t VALUES (8, 9e999)");
    EXPECT_EQ(c->linhas("SELECT v FROM t WHERE id IN (7, 8)"), json::parse(R"([{"v":null},{"v":null}])"));
    c->executar_lote("CREATE TABLE vazia (x)");
    EXPECT_EQ(consultar_linhas(*pool, "SELECT * FROM vazia"), json::array());
    EXPECT_EQ(consultar_linhas_id(*pool, "SELECT v FROM t WHERE id = ?", 4), json::parse(R"([{"v":"abc"}])"));
    EXPECT_THAT(teste::texto_erro([&] { consultar_linhas(*pool, "SELECT * FROM inexistente"); }),
                testing::StartsWith("Erro de base de dados: no such table"));
}

// contem finds a text where "LIKE '%text%'" does: in texts of every length around the eight bytes it reads
// at once (at their start, across eight, at their very end), in any case of ASCII's letters and of the
// bytes beside them, with letters beyond ASCII (whose case counts, as for LIKE), in numbers, and not in NULL.
TEST(BaseDados, ContemAchaOQueLikeAcha) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    auto c = pool->obter();
    c->executar_lote("CREATE TABLE t (id INTEGER PRIMARY KEY, a, b)");
    // The characters of the texts: letters, the bytes just outside each case's letters, and letters beyond
    // ASCII, one of whose bytes has a capital's low bits ("Ā" is C4 80).
    const std::vector<std::string> letras = {"a", "A", "z", "Z", "m", "M", "@", "[", "`",
                                             "{", "/", "1", " ", "é", "É", "Ā", "ā"};
    uint32_t semente = 12345;
    auto aleatorio = [&semente](uint32_t n) {
        semente = semente * 1103515245u + 12345u;
        return (semente >> 16) % n;
    };
    auto texto = [&](uint32_t tamanho) {
        std::string t;
        for (uint32_t i = 0; i < tamanho; ++i)
            t += letras[aleatorio(static_cast<uint32_t>(letras.size()))];
        return t;
    };
    for (int i = 0; i < 3000; ++i) {
        const uint32_t tipo = aleatorio(10);
        if (tipo == 0)
            c->executar("INSERT INTO t (a, b) VALUES (?, NULL)", texto(aleatorio(26)));
        else if (tipo == 1)
            c->executar("INSERT INTO t (a, b) VALUES (?, ?)", texto(aleatorio(4)),
                        int64_t{aleatorio(100000)});
        else
            c->executar("INSERT INTO t (a, b) VALUES (?, ?)", texto(aleatorio(26)), texto(aleatorio(12)));
    }
    c->executar_lote("INSERT INTO t (a, b) VALUES (NULL, NULL), ('', NULL), ('', '')");
    std::vector<std::string> procurados = {"",  "a",  "A",  "z",  "@",  "{",  "é",   "É",  "ā",
                                           "Ā", "ma", "MA", "zZ", "1/", "12", "a a", "é/", texto(30)};
    for (int i = 0; i < 80; ++i)
        procurados.push_back(texto(1 + aleatorio(4)));
    auto ids = [&c](const char* sql, const std::string& q) {
        std::vector<int64_t> r;
        auto st = c->preparar(sql);
        st.ligar(1, q);
        while (st.passo())
            r.push_back(st.inteiro(0));
        return r;
    };
    size_t achados = 0;
    for (const std::string& q : procurados) {
        const auto por_like = ids("SELECT id FROM t WHERE a LIKE ?1 OR b LIKE ?1 ORDER BY id", "%" + q + "%");
        EXPECT_EQ(ids("SELECT id FROM t WHERE contem(?1, a, b) ORDER BY id", q), por_like) << q;
        achados += !por_like.empty();
    }
    EXPECT_GT(achados, procurados.size() / 2);  // most are somewhere, so that the rows compared are many
    EXPECT_EQ(c->valor<int64_t>("SELECT contem(NULL, 'a')"), std::nullopt);
}

// Lists sort names as Portuguese does through the collation every connection has: accented letters among
// their own, case and accents only between names otherwise equal.
TEST(BaseDados, ColacaoPortuguesaNasListas) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    auto c = pool->obter();
    c->executar_lote(
        "CREATE TABLE t (nome TEXT);"
        "INSERT INTO t VALUES ('Zebra'), ('Óleo'), ('agua'), ('Água'), ('Arroz'), ('Pão'), ('Ovos'), "
        "('Caça'), ('Casa'), ('Éter');");
    std::vector<std::string> nomes;
    for (const auto& l : c->linhas("SELECT nome FROM t ORDER BY nome COLLATE PT"))
        nomes.push_back(l.at("nome").get<std::string>());
    EXPECT_THAT(nomes, testing::ElementsAre("agua", "Água", "Arroz", "Caça", "Casa", "Éter", "Óleo", "Ovos",
                                            "Pão", "Zebra"));
}

TEST(BaseDados, TransacaoSemConfirmarDesfazEAsLigacoesTemAsDefinicoes) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    pool->executar("CREATE TABLE t (x)");
    {
        auto tx = iniciar_transacao(*pool);
        tx->executar("INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM t"), 0);
    {
        auto tx = iniciar_transacao(*pool);
        tx->executar("INSERT INTO t VALUES (1)");
        tx.confirmar();
    }
    EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM t"), 1);
    EXPECT_EQ(pool->valor<std::string>("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pool->valor<int64_t>("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(pool->valor<int64_t>("PRAGMA busy_timeout"), 10000);
}

// A commit is on the disk when it returns, on every connection the pool lends: a power cut after a receipt
// was printed cannot take back its document, nor let its number be issued again ("synchronous" FULL: the
// log is synced at each commit).
TEST(BaseDados, CadaLigacaoDoPoolSincronizaCadaConfirmacao) {
    teste::Instalacao inst;
    Pool& pool = inst.pool();
    std::vector<Emprestimo> todas;
    for (size_t i = 0; i < pool.config().maximo; ++i)
        todas.push_back(pool.obter());
    for (auto& c : todas) {
        EXPECT_EQ(c->valor<int64_t>("PRAGMA synchronous"), 2);
        EXPECT_EQ(c->valor<std::string>("PRAGMA journal_mode"), "wal");
    }
}

// A commit only appends to the write-ahead log: the pool's connections have no automatic checkpoint, and the
// log is copied into the database file in the background once it passes its size, with no call asking.
TEST(BaseDados, CheckpointEmSegundoPlanoQuandoORegistoCresce) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    EXPECT_EQ(pool->valor<int64_t>("PRAGMA wal_autocheckpoint"), 0);
    pool->executar("CREATE TABLE t (x BLOB)");
    const auto tamanho = [&] { return tamanho_ficheiro(p / "x.db"); };
    const uintmax_t antes = tamanho();
    {
        // About 5,000 pages of 4 KB, past the log's size for a checkpoint.
        auto tx = iniciar_transacao(*pool);
        tx->executar(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO t SELECT randomblob(3900) FROM n");
        tx.confirmar();
    }
    for (int i = 0; i < 1500 && tamanho() < antes + 16 * 1024 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(tamanho(), antes + 16 * 1024 * 1024);
    EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM t"), 5000);
}

// The pool's generation moves with each commit on any of its connections, once the commit is there for the
// others to read; reads and a transaction rolled back leave it. Caches of rows rely on it.
TEST(BaseDados, GeracaoMudaComCadaConfirmacaoENaoComLeituras) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    pool->executar("CREATE TABLE t (x)");
    const GeracaoPool contador(*pool);
    const auto geracao = [&] { return contador.valor().value(); };
    // The file's data version is asked at most once a millisecond, and it moves with the pool's own commits
    // too: the value after a commit has settled once that has passed.
    const auto assente = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return geracao();
    };
    uint64_t g = assente();
    pool->executar("INSERT INTO t VALUES (1)");
    EXPECT_GT(geracao(), g);
    g = assente();
    EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM t"), 1);
    EXPECT_EQ(assente(), g);
    {
        auto tx = iniciar_transacao(*pool);
        tx->executar("INSERT INTO t VALUES (2)");
        // Not committed yet: a reader on another connection still sees one row, and the generation is the
        // one it read with.
        EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM t"), 1);
        EXPECT_EQ(assente(), g);
    }
    EXPECT_EQ(assente(), g);
    {
        // Two connections lent at once: a commit on either moves it.
        auto a = pool->obter();
        auto b = pool->obter();
        a->executar("INSERT INTO t VALUES (3)");
        const uint64_t depois_de_a = geracao();
        EXPECT_GT(depois_de_a, g);
        b->executar("UPDATE t SET x = x + 1");
        EXPECT_GT(geracao(), depois_de_a);
    }
    // A commit made outside the pool (another program on the same file, as the console beside the window)
    // moves it too: what was kept from before it is not trusted.
    g = assente();
    sqlite3* fora = nullptr;
    ASSERT_EQ(sqlite3_open((p / "x.db").c_str(), &fora), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(fora, "INSERT INTO t VALUES (4)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(fora);
    EXPECT_GT(assente(), g);
}

// The background checkpoint does not borrow from the pool: with every connection lent it still runs, on a
// connection of its own, so it neither takes a turn from the calls nor adds a connection to the pool.
TEST(BaseDados, CheckpointEmSegundoPlanoSemLigacaoDoPool) {
    PastaTemporaria p;
    auto pool = Pool::criar(
        ConfigPool{.ficheiro = p / "x.db", .maximo = 2, .espera = std::chrono::milliseconds(500)});
    pool->executar("CREATE TABLE t (x BLOB)");
    const auto tamanho = [&] { return tamanho_ficheiro(p / "x.db"); };
    const uintmax_t antes = tamanho();
    std::vector<Emprestimo> todas;
    todas.push_back(pool->obter());
    todas.push_back(pool->obter());
    // About 5,000 pages of 4 KB in one commit, past the log's size for a checkpoint.
    todas[0]->executar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO t SELECT randomblob(3900) FROM n");
    for (int i = 0; i < 1500 && tamanho() < antes + 16 * 1024 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(tamanho(), antes + 16 * 1024 * 1024);
    EXPECT_EQ(todas[1]->valor<int64_t>("SELECT count(*) FROM t"), 5000);
}

// Writes back to back leave no moment with every frame copied and no writer about to append: without more,
// the log grew by every commit for as long as they went on. The commit that takes it past its size has it
// start again, so that whatever the rate its size stays bounded: here 80 commits of 512 KiB each, on one
// connection and then on two in turns, with a reader between them.
TEST(BaseDados, RegistoLimitadoComEscritasSeguidas) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    pool->executar("CREATE TABLE t (id INTEGER PRIMARY KEY, x BLOB)");
    pool->executar("INSERT INTO t VALUES (1, NULL), (2, NULL)");
    const auto wal = p / "x.db-wal";
    uintmax_t maior = 0;
    auto a = pool->obter();
    for (int i = 0; i < 40; ++i) {
        a->executar("UPDATE t SET x = randomblob(524288) WHERE id = 1");
        maior = std::max(maior, tamanho_ficheiro(wal));
    }
    auto b = pool->obter();
    for (int i = 0; i < 40; ++i) {
        (i % 2 ? a : b)->executar("UPDATE t SET x = randomblob(524288) WHERE id = ?", 1 + i % 2);
        EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM t WHERE length(x) = 524288"), i == 0 ? 1 : 2);
        maior = std::max(maior, tamanho_ficheiro(wal));
    }
    // The log's size for a checkpoint is 16 MB; without the bound it reached the 40 MiB written.
    EXPECT_LT(maior, uintmax_t{24} << 20);
    EXPECT_GT(maior, uintmax_t{0});
}

// A failure keeps SQLite's extended result code beside its text, and a repeated value is told by that code
// alone: a message that merely mentions "UNIQUE" is not one.
TEST(BaseDados, ErroGuardaOCodigoDoSqlite) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    pool->obter()->executar_lote(
        "CREATE TABLE pai (id INTEGER PRIMARY KEY, codigo TEXT UNIQUE, n INTEGER CHECK (n >= 0));"
        "CREATE TABLE filho (pai_id INTEGER REFERENCES pai (id));"
        "CREATE TRIGGER recusa BEFORE INSERT ON filho WHEN NEW.pai_id = 99 "
        "BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: imitada'); END;"
        "INSERT INTO pai VALUES (1, 'A', 0);");
    struct Caso {
        const char* sql;
        int codigo;
        bool unicidade;
    };
    const Caso casos[] = {
        {"INSERT INTO pai VALUES (2, 'A', 0)", SQLITE_CONSTRAINT_UNIQUE, true},
        {"INSERT INTO pai VALUES (1, 'B', 0)", SQLITE_CONSTRAINT_PRIMARYKEY, true},
        {"INSERT INTO pai VALUES (3, 'C', -1)", SQLITE_CONSTRAINT_CHECK, false},
        {"INSERT INTO filho VALUES (7)", SQLITE_CONSTRAINT_FOREIGNKEY, false},
        {"INSERT INTO filho VALUES (99)", SQLITE_CONSTRAINT_TRIGGER, false},
        {"SELECT * FROM nao_existe", SQLITE_ERROR, false},
    };
    for (const auto& c : casos) {
        try {
            pool->executar(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const Erro& e) {
            EXPECT_EQ(e.tipo(), Erro::Tipo::Db) << c.sql;
            EXPECT_EQ(e.codigo_sqlite(), c.codigo) << c.sql << ": " << e.texto();
            EXPECT_EQ(violacao_unicidade(e), c.unicidade) << c.sql;
        }
    }
    EXPECT_EQ(teste::texto_erro([&] { pool->executar("INSERT INTO pai VALUES (2, 'A', 0)"); }),
              "Erro de base de dados: UNIQUE constraint failed: pai.codigo");
    EXPECT_EQ(Erro::msg("UNIQUE").codigo_sqlite(), 0);
    EXPECT_FALSE(violacao_unicidade(Erro::msg("UNIQUE constraint failed: pai.codigo")));
}

TEST(BaseDados, SegundoEscritorEsperaPeloPrimeiro) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    pool->executar("CREATE TABLE t (x)");
    std::atomic<bool> primeiro_dentro{false};
    std::thread primeiro([&] {
        auto tx = iniciar_transacao(*pool);
        tx->executar("INSERT INTO t VALUES (1)");
        primeiro_dentro = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tx.confirmar();
    });
    while (!primeiro_dentro)
        std::this_thread::yield();
    {
        auto tx = iniciar_transacao(*pool);  // waits at BEGIN IMMEDIATE
        EXPECT_EQ(tx->valor<int64_t>("SELECT count(*) FROM t"), 1);
        tx->executar("INSERT INTO t VALUES (2)");
        tx.confirmar();
    }
    primeiro.join();
    EXPECT_EQ(pool->valor<int64_t>("SELECT count(*) FROM t"), 2);
}

// Another connection changing the schema over and over (as the history import drops and makes its indexes)
// never makes a statement fail to prepare: the schema read anew is tried again, as a step is.
TEST(BaseDados, PrepararEnquantoOutraLigacaoMudaOEsquema) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(p / "x.db", std::span<const ScriptMigracao>());
    // A schema of some size, so that reading it takes a while.
    std::string esquema;
    for (int i = 0; i < 150; ++i)
        esquema += "CREATE TABLE t" + std::to_string(i) + " (x INTEGER, y INTEGER); CREATE INDEX i" +
                   std::to_string(i) + " ON t" + std::to_string(i) + "(x);";
    pool->obter()->executar_lote(esquema);
    std::atomic<bool> parar{false};
    std::thread ddl([&] {
        auto c = pool->obter();
        while (!parar) {
            c->executar_lote(
                "BEGIN IMMEDIATE; DROP INDEX i1; DROP INDEX i2; CREATE INDEX i1 ON t1(x); "
                "CREATE INDEX i2 ON t2(x); COMMIT");
        }
    });
    auto c = pool->obter();
    int falhas = 0;
    std::string primeira;
    for (int i = 0; i < 3000; ++i) {
        try {
            // A text of its own each time: a statement kept by the connection is never prepared again.
            c->valor<int64_t>("SELECT count(*) FROM t149 WHERE x = " + std::to_string(i));
        } catch (const Erro& e) {
            if (falhas++ == 0) primeira = e.texto();
        }
    }
    parar = true;
    ddl.join();
    EXPECT_EQ(falhas, 0) << primeira;
}

TEST(BaseDados, NonoPedidoEsperaEDesisteNoLimite) {
    PastaTemporaria p;
    auto pool = Pool::criar(ConfigPool{.ficheiro = p / "x.db", .espera = std::chrono::milliseconds(100)});
    std::vector<Emprestimo> oito;
    for (int i = 0; i < 8; ++i)
        oito.push_back(pool->obter());
    EXPECT_THAT(teste::texto_erro([&] { pool->obter(); }), testing::StartsWith("Erro de base de dados: "));
    // A connection given back serves the next caller.
    std::thread devolve([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        oito.pop_back();
    });
    auto nona = pool->obter();
    devolve.join();
    EXPECT_EQ(nona->valor<int64_t>("SELECT 1"), 1);
}

TEST(BaseDados, LeituraVeUmSoEstadoEnquantoOutraLigacaoEscreve) {
    PastaTemporaria p;
    auto pool = abrir_base_dados(
        p / "x.db", std::vector<ScriptMigracao>{
                        script(1, "init", "CREATE TABLE a (x INTEGER); INSERT INTO a VALUES (1);")});
    {
        auto l = iniciar_leitura(*pool);
        EXPECT_EQ(l->valor<int64_t>("SELECT SUM(x) FROM a"), 1);
        // A write committed meanwhile on another connection is not seen by the later reads of the same read.
        pool->executar("INSERT INTO a VALUES (10)");
        EXPECT_EQ(l->valor<int64_t>("SELECT SUM(x) FROM a"), 1);
        EXPECT_TRUE(l->em_transacao());
    }
    // The connection went back to the pool with its read ended, and sees the write now.
    auto c = pool->obter();
    EXPECT_FALSE(c->em_transacao());
    EXPECT_EQ(c->valor<int64_t>("SELECT SUM(x) FROM a"), 11);
}

TEST(Dinheiro, SomasESubtraccoesParamNosLimites) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(somar_saturado(2, 3), 5);
    EXPECT_EQ(somar_saturado(max, 1), max);
    EXPECT_EQ(somar_saturado(min, -1), min);
    EXPECT_EQ(somar_saturado(max, min), -1);
    EXPECT_EQ(subtrair_saturado(2, 3), -1);
    EXPECT_EQ(subtrair_saturado(min, 1), min);
    EXPECT_EQ(subtrair_saturado(max, -1), max);
    EXPECT_EQ(subtrair_saturado(0, min), max);
}
