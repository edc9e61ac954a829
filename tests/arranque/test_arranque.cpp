// The start-up run in this process: the station, the backup at opening, the network role and the pending
// restore, with the later subsystems' entry points played by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/segredos.hpp"
#include "core/tarefas.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using namespace std::chrono_literals;

namespace {

// Counts the calls of every entry point; `falhar` makes the named ones throw.
struct Registo {
    // Kept in call order, which lets a test compare the whole sequence and not only the counts.
    std::vector<std::string> chamadas;
    // Holds names exactly as nota() receives them, such as "copia:Cópia automática ao abrir" for
    // the backup at opening.
    std::set<std::string> falhar;
    // The answer `copia_devida` gives, unless that entry point is told to throw.
    bool devida = false;
    std::mutex m;

    // The call is noted before the possible throw, so an entry point that fails still counts as
    // called. The inner block releases the lock before throwing.
    void nota(const std::string& nome) {
        {
            std::lock_guard<std::mutex> l(m);
            chamadas.push_back(nome);
        }
        if (falhar.count(nome)) throw erro_msg("falhou " + nome + ".");
    }
    int vezes(const std::string& nome) {
        std::lock_guard<std::mutex> l(m);
        return static_cast<int>(std::count(chamadas.begin(), chamadas.end(), nome));
    }
};

// Entry points that note their calls in `r`, with the network role `modo_rede`.
Ganchos ganchos_registo(Registo& r, const std::string& modo_rede) {
    // The entry points hold `r` by reference, so it must outlive every state started with them;
    // `modo_rede` is copied into the one that needs it.
    Ganchos g;
    // Opening and periodic questions are noted under different names, so a test can tell which of
    // them was asked.
    g.copia_devida = [&r](Estado&, bool ao_abrir) {
        r.nota(ao_abrir ? "copia_devida" : "copia_devida periódica");
        return r.devida;
    };
    g.fazer_copia_seguranca = [&r](Estado&, const std::string& motivo) { r.nota("copia:" + motivo); };
    // The role comes from the test and the folder is ignored. Only "cliente" is given a server to
    // connect to.
    g.ler_rede_json = [modo_rede](const std::filesystem::path&) {
        Config c;
        c.modo = modo_rede;
        if (modo_rede == "cliente") c.servidor = "192.168.1.5";
        return c;
    };
    g.abrir_servidor_rede = [&r](Estado&) { r.nota("servidor"); };
    g.posto_obter_local = [&r](Estado&) { r.nota("posto_obter_local"); };
    // Answers from the role the state has at the moment of the call, so a role changed while
    // running is taken into account.
    g.verificar_acesso_internet = [&r](Estado& e) {
        r.nota("verificar_acesso_internet");
        return config_rede_actual(e).modo == "servidor";
    };
    g.iniciar_tunel = [&r](Estado&, const std::string&) { r.nota("tunel"); };
    g.iniciar_servidor_api = [&r](Estado&) { r.nota("api"); };
    g.tarefas["webhooks"] = [&r](Estado&) { r.nota("webhooks"); };
    // Noted as "fe", not under the task's own key; tests must count "fe".
    g.tarefas["facturacao"] = [&r](Estado&) { r.nota("fe"); };
    g.tarefas["resumo"] = [&r](Estado&) { r.nota("resumo"); };
    return g;
}

class SequenciaArranque : public testing::Test {
  protected:
    // The fixture outlives the body of the test, so the folder, the record and the scheduler are
    // still there when a state local to the test is destroyed.
    teste::PastaTemporaria pasta_;
    Registo registo_;
    // Time moves only when a test calls avancar(), so hours of periodic work run without waiting.
    AgendadorManual ag_;
};

}  // namespace

TEST_F(SequenciaArranque, PrimeiroArranqueDaOPosto1) {
    // The test does not create "nova": the start has to make the data folder and everything in it.
    auto e = arrancar({.pasta_dados = pasta_ / "nova"});
    auto posto = posto_atual(*e);
    EXPECT_EQ(posto.id, 1);
    EXPECT_EQ(posto.descricao, "Posto#1");
    EXPECT_EQ(posto.armazem_id, 1);
    EXPECT_EQ(teste::ler_ficheiro(pasta_ / "nova" / "vormali.chave").size(), 32u);
}

TEST_F(SequenciaArranque, PostoJsonCasosLimite) {
    struct Caso {
        std::string texto;  // empty: no file
        int64_t id;
    };
    // A number that fits in 64 bits is kept, even 0 or a negative one. 9223372036854775807 is the
    // largest that fits; one more falls back to 1, as do a missing key and a document that is not
    // an object.
    const std::vector<Caso> casos = {
        {R"({"posto_id": 0})", 0},
        {R"({"posto_id": -4})", -4},
        {R"({"posto_id": 9223372036854775807})", INT64_MAX},
        {R"({"posto_id": 9223372036854775808})", 1},
        {R"({"outro": 2})", 1},
        {R"([2])", 1},
    };
    for (const auto& c : casos) {
        // A new folder for each case, so no `posto.json` is left over from the one before.
        teste::PastaTemporaria p;
        if (!c.texto.empty()) teste::escrever_ficheiro(p / "posto.json", c.texto);
        EXPECT_EQ(ler_posto_json(p.caminho()), c.id) << c.texto;
    }
}

TEST_F(SequenciaArranque, PostoInexistenteDaORegistoDoPosto1) {
    // A new database has no station 7, so the start settles on station 1 instead of failing,
    // although the file itself is valid.
    teste::escrever_ficheiro(pasta_ / "posto.json", R"({"posto_id": 7})");
    auto e = arrancar({.pasta_dados = pasta_.caminho()});
    EXPECT_EQ(posto_atual(*e).id, 1);
    EXPECT_EQ(posto_atual(*e).descricao, "Posto#1");
}

TEST_F(SequenciaArranque, CopiaAoAbrir) {
    struct Caso {
        bool devida;
        std::string falha;
        std::vector<std::string> chamadas;
        std::string linha;
    };
    // When the question itself fails, no backup is attempted; when the backup fails, it has been
    // noted first. In both cases the start completes and leaves a single line on the standard
    // error.
    const std::vector<Caso> casos = {
        {false, "", {"copia_devida"}, ""},
        {true, "", {"copia_devida", "copia:Cópia automática ao abrir"}, ""},
        {true,
         "copia_devida",
         {"copia_devida"},
         "Cópia de segurança automática falhou: falhou copia_devida.\n"},
        {true,
         "copia:Cópia automática ao abrir",
         {"copia_devida", "copia:Cópia automática ao abrir"},
         "Cópia de segurança automática falhou: falhou copia:Cópia automática ao abrir.\n"},
    };
    for (const auto& c : casos) {
        // Declared before `e` so that it is destroyed after it, since the state's entry points
        // refer to `r`.
        Registo r;
        r.devida = c.devida;
        if (!c.falha.empty()) r.falhar.insert(c.falha);
        teste::PastaTemporaria p;
        testing::internal::CaptureStderr();
        auto e = arrancar({.pasta_dados = p.caminho(), .ganchos = ganchos_registo(r, "local")});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.linha);
        // The whole list is compared, so this also shows that the "local" role calls no network
        // entry point during the start.
        EXPECT_EQ(r.chamadas, c.chamadas);
    }
}

TEST_F(SequenciaArranque, PostoServidor) {
    // A first start creates the database so the secret is already stored when the server start
    // below runs. The temporary state lasts until the end of this statement, which keeps its pool
    // alive for the call.
    guardar_segredo(*arrancar({.pasta_dados = pasta_.caminho()})->pool, "web.token", "tok-123");
    const Ganchos g = ganchos_registo(registo_, "servidor");
    testing::internal::CaptureStderr();
    auto e = arrancar({.pasta_dados = pasta_.caminho(), .agendador = &ag_, .ganchos = g});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(registo_.vezes("servidor"), 1);
    EXPECT_EQ(registo_.vezes("api"), 1);
    EXPECT_EQ(registo_.vezes("posto_obter_local"), 0);
    EXPECT_EQ(registo_.vezes("tunel"), 0);
    // Zero seconds is enough to run what is already due. Until then the tunnel has only been
    // scheduled, hence the count of 0 above.
    ag_.avancar(0s);  // browser access starts at once
    EXPECT_EQ(registo_.vezes("tunel"), 1);

    // A station server that cannot start gives its line and the start goes on.
    registo_.falhar.insert("servidor");
    testing::internal::CaptureStderr();
    auto e2 = arrancar({.pasta_dados = pasta_.caminho(), .agendador = &ag_, .ganchos = g});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Servidor de rede não arrancou: falhou servidor.\n");
    // The count runs over both starts, one call from each, so the second start reached this step
    // after the station server had failed.
    EXPECT_EQ(registo_.vezes("api"), 2);
}

TEST_F(SequenciaArranque, PostoClienteNaoArrancaServidoresNemTrabalhoPeriodico) {
    // The backup is made due so the test can show that a client still makes it at opening, while
    // the failing `posto_obter_local` plays a server that cannot be reached.
    registo_.devida = true;
    registo_.falhar.insert("posto_obter_local");
    teste::escrever_ficheiro(pasta_ / "posto.json", R"({"posto_id": 1})");
    auto e = arrancar({.pasta_dados = pasta_.caminho(),
                       .agendador = &ag_,
                       .ganchos = ganchos_registo(registo_, "cliente")});
    // The backup at opening runs on every station.
    EXPECT_EQ(registo_.vezes("copia:Cópia automática ao abrir"), 1);
    EXPECT_EQ(registo_.vezes("servidor"), 0);
    EXPECT_EQ(registo_.vezes("api"), 0);
    // The start does not wait for the server: the first contact is left to the scheduler and
    // happens at the next avancar().
    EXPECT_EQ(registo_.vezes("posto_obter_local"), 0);

    testing::internal::CaptureStderr();
    ag_.avancar(0s);
    // The failed contact gives one line and the station stays the one known locally.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sem ligação ao servidor: falhou posto_obter_local.\n");
    EXPECT_EQ(registo_.vezes("posto_obter_local"), 1);
    EXPECT_EQ(posto_atual(*e).id, 1);

    // Three simulated hours give the periodic tasks time to come due, so the zero counts show that
    // the client role holds them back.
    ag_.avancar(3h);
    for (const char* t : {"webhooks", "fe", "resumo", "tunel"})
        EXPECT_EQ(registo_.vezes(t), 0) << t;
    EXPECT_EQ(registo_.vezes("copia:Cópia automática periódica"), 0);

    // The role changes while running: the next ticks work.
    definir_config_rede(*e, Config{});
    // The test neither restarts nor schedules anything: ten seconds after the role change the
    // webhooks task does its work, so the role is not fixed at the start.
    ag_.avancar(10s);
    EXPECT_EQ(registo_.vezes("webhooks"), 1);
}

// The failure comes while the copy is being read, so the live database and its two side files must
// keep both their names and their contents.
TEST(RestauroPendente, CopiaQueFalhaDeixaBaseEWalComoEstavam) {
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "sardup.db", "base viva");
    teste::escrever_ficheiro(p / "sardup.db-wal", "transacções ainda no wal");
    teste::escrever_ficheiro(p / "sardup.db-shm", "memória partilhada");
    // A folder where the hand-over names a file makes the copying fail without depending on file
    // permissions.
    std::filesystem::create_directories(p / "preparada");
    teste::escrever_ficheiro(p / "restaurar.json",
                             json({{"ficheiro", (p / "preparada").string()}, {"origem", "x"}}).dump());

    testing::internal::CaptureStderr();
    aplicar_restauro_pendente(p.caminho());
    EXPECT_THAT(
        testing::internal::GetCapturedStderr(),
        testing::StartsWith("O restauro da cópia de segurança falhou: Não foi possível restaurar a cópia: "));
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db"), "base viva");
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db-wal"), "transacções ainda no wal");
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db-shm"), "memória partilhada");
    // `restaurar.json` is not in the list: a failed restore uses up the hand-over, so the next
    // start does not try it again. No partial copy is left either.
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()),
                testing::UnorderedElementsAre("sardup.db", "sardup.db-wal", "sardup.db-shm", "preparada"));
    EXPECT_TRUE(std::filesystem::exists(p / "preparada"));
}

TEST(RestauroPendente, CopiaBemFeitaSubstituiABaseERetiraOWal) {
    teste::PastaTemporaria p;
    teste::escrever_ficheiro(p / "sardup.db", "base viva");
    teste::escrever_ficheiro(p / "sardup.db-wal", "wal antigo");
    teste::escrever_ficheiro(p / "sardup.db-shm", "shm antigo");
    // Plain text can serve as a database here, because a hand-over without `copia_da_base_atual`
    // gives no reason to open the current one.
    teste::escrever_ficheiro(p / "copia.db", "base da cópia");
    teste::escrever_ficheiro(p / "restaurar.json",
                             json({{"ficheiro", (p / "copia.db").string()}, {"origem", "copia.db"}}).dump());

    testing::internal::CaptureStderr();
    auto r = aplicar_restauro_pendente(p.caminho());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cópia de segurança restaurada: copia.db\n");
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db"), "base da cópia");
    // The replaced database and its log wait beside it until the restored one has opened.
    ASSERT_TRUE(r);
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db.antes-do-restauro"), "base viva");
    // The old log must not stay under its own name, because SQLite pairs a log with a database by
    // file name and this one belongs to the replaced file.
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db-wal.antes-do-restauro"), "wal antigo");
    // Stands for the moment when the restored database has opened: only now are the files set
    // aside removed, so until then the old database can still be brought back.
    concluir_restauro(p.caminho(), *r);
    // The file the hand-over named is not a pending copy of the program's: it stays.
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()), testing::ElementsAre("copia.db", "sardup.db"));
}

// Here the copy is good and the failure comes later, at the replacement itself, so whatever was
// already moved out of the way has to be put back.
TEST(RestauroPendente, SubstituicaoQueFalhaRepoeOWal) {
    teste::PastaTemporaria p;
    // A database path that cannot be replaced by a rename (a folder with something in it).
    std::filesystem::create_directories(p / "sardup.db" / "dentro");
    teste::escrever_ficheiro(p / "sardup.db-wal", "transacções ainda no wal");
    teste::escrever_ficheiro(p / "sardup.db-shm", "memória partilhada");
    teste::escrever_ficheiro(p / "copia.db", "base da cópia");
    teste::escrever_ficheiro(p / "restaurar.json",
                             json({{"ficheiro", (p / "copia.db").string()}, {"origem", "copia.db"}}).dump());

    testing::internal::CaptureStderr();
    aplicar_restauro_pendente(p.caminho());
    EXPECT_THAT(
        testing::internal::GetCapturedStderr(),
        testing::StartsWith("O restauro da cópia de segurança falhou: Não foi possível restaurar a cópia: "));
    // The log may hold committed transactions that have not reached the main file, so losing it,
    // or leaving it under another name, would lose data.
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db-wal"), "transacções ainda no wal");
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db-shm"), "memória partilhada");
    // The exact list shows that no file keeps the ".antes-do-restauro" ending and that the copy
    // remains.
    EXPECT_THAT(teste::nomes_na_pasta(p.caminho()),
                testing::UnorderedElementsAre("sardup.db", "sardup.db-wal", "sardup.db-shm", "copia.db"));
}

TEST(RestauroPendente, CopiaDaBaseAtualAntesDaSubstituicao) {
    teste::PastaTemporaria p;
    {
        // This one is a real database, since saving the current one has to read it. The block
        // closes the connection before the restore begins.
        teste::LigacaoAvulsa c(p / "sardup.db");
        c->executar_lote("CREATE TABLE t (x); INSERT INTO t VALUES ('antes')");
    }
    teste::escrever_ficheiro(p / "copia.db", "base da cópia");
    // With a plain file in the place of a folder, "ficheiro/a.db" cannot be created, which makes
    // the saving step fail.
    teste::escrever_ficheiro(p / "ficheiro", "não é uma pasta");
    // The copy of the current database cannot be made: nothing is replaced.
    teste::escrever_ficheiro(p / "restaurar.json",
                             json({{"ficheiro", (p / "copia.db").string()},
                                   {"origem", "copia.db"},
                                   {"copia_da_base_atual", (p / "ficheiro" / "a.db").string()}})
                                 .dump());
    testing::internal::CaptureStderr();
    aplicar_restauro_pendente(p.caminho());
    EXPECT_THAT(
        testing::internal::GetCapturedStderr(),
        testing::StartsWith("O restauro da cópia de segurança falhou: Não foi possível guardar a base "
                            "actual em " +
                            (p / "ficheiro" / "a.db").string() + ": "));
    // The copy to restore survives the failure but the hand-over does not, so another attempt
    // needs a new `restaurar.json`, as written further down.
    EXPECT_TRUE(std::filesystem::exists(p / "copia.db"));
    EXPECT_FALSE(std::filesystem::exists(p / "restaurar.json"));
    {
        // The current database still opens with its row, so saving it comes before any
        // replacement. The block closes it again for the second attempt.
        teste::LigacaoAvulsa c(p / "sardup.db");
        EXPECT_EQ(c->valor<std::string>("SELECT x FROM t"), "antes");
    }

    // The second attempt names a folder, "copias", that does not exist yet; the restore creates
    // it.
    teste::escrever_ficheiro(p / "restaurar.json",
                             json({{"ficheiro", (p / "copia.db").string()},
                                   {"origem", "copia.db"},
                                   {"copia_da_base_atual", (p / "copias" / "a.db").string()}})
                                 .dump());
    testing::internal::CaptureStderr();
    aplicar_restauro_pendente(p.caminho());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cópia de segurança restaurada: copia.db\n");
    EXPECT_EQ(teste::ler_ficheiro(p / "sardup.db"), "base da cópia");
    // `sardup.db` is now plain text, so the row can only come from the copy saved before the
    // replacement.
    teste::LigacaoAvulsa c(p / "copias" / "a.db");
    EXPECT_EQ(c->valor<std::string>("SELECT x FROM t"), "antes");
}

// The quick check at start belongs to the state: when the state goes away, by the clean end or not (a start
// that fails later on, a test's installation), the check is stopped and its thread waited for. Nothing holds
// the database after the state: its last connection closes there and then, taking the log with it, before
// the data folder is removed or replaced. The database is made large enough for the check to be still
// reading when the state goes.
TEST(VerificacaoArranque, AcabaComOEstado) {
    teste::PastaTemporaria p;
    const auto dados = p / "v";
    Ganchos g;
    // No backup is ever due, so none is made at opening and the large database is not read for
    // that purpose.
    g.copia_devida = [](Estado&, bool) { return false; };
    const OpcoesArranque opcoes{.pasta_dados = dados, .ganchos = g};
    {
        auto e = arrancar(opcoes);
        e->pool->executar("CREATE TABLE volume (dados BLOB)");
        // The recursion counts from 1 to 20000 and stores 1000 random bytes for each, about 20 MB
        // in all.
        e->pool->executar(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO volume SELECT randomblob(1000) FROM n");
        // A clean end here leaves the rounds below starting from a closed database that already
        // holds the volume.
        encerrar(*e);
    }
    // How far the check has got when the state goes depends on timing, so the start is repeated
    // and each message names its round.
    for (int volta = 0; volta < 3; ++volta) {
        auto e = arrancar(opcoes);
        // A weak pointer does not keep the pool alive, so it expires only if nothing else, such as
        // the check's thread, still shares the pool once reset() returns.
        std::weak_ptr<Pool> pool = e->pool;
        e.reset();
        EXPECT_TRUE(pool.expired()) << "volta " << volta;
        // SQLite removes the log when the last connection closes cleanly, so a log still present
        // would mean a connection was left open.
        EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db-wal")) << "volta " << volta;
    }
    // The clean end while the check reads stops it too, and the end's checkpoint empties the log.
    auto e = arrancar(opcoes);
    std::weak_ptr<Pool> pool = e->pool;
    encerrar(*e);
    // The pool is tested only after this, because encerrar() takes the state by reference and `e`
    // goes on owning it until reset().
    e.reset();
    EXPECT_TRUE(pool.expired());
    EXPECT_FALSE(std::filesystem::exists(dados / "sardup.db-wal"));
}
