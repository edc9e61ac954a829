// The system methods: information, backup settings and state, the backup now and the copy into the exports
// folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/papel_rede.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "services/sistema/copias.hpp"
#include "substitutos/ambiente.hpp"

using namespace vormali;
using testing::ElementsAre;

namespace {

namespace fs = std::filesystem;

// Calls the system methods by name, as a client would, against a fresh installation, and compares
// their JSON answers, their Portuguese error texts and what they leave in the database and on
// disk. The fixture signs in an administrator; a test changes the session, the request context or
// the network role to reach the refusals. Settings saved by one call feed the later ones: the
// external folder and its password decide what the backup writes and what the state call then
// lists. The two cases at the end work as a pair, one running the other in a child process under a
// file size limit.
struct Sistema : testing::Test {
    teste::Instalacao inst;
    teste::PastaTemporaria fora;

    void SetUp() override { teste::entrar(inst.estado(), teste::sessao_administrador()); }
    Estado& e() { return inst.estado(); }
    // One text per audit row, columns joined by "|", so a row of user 1 reads "1|De 500 em 500 h,
    // ...". The query has no ORDER BY, so compare the order only when a single row is expected.
    std::vector<std::string> auditoria_copias() {
        auto c = inst.pool().obter();
        return teste::linhas_texto(
            *c, "SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'COPIAS_CONFIG'");
    }
};

}  // namespace

TEST_F(Sistema, InfoDescreveAInstalacaoEAUltimaCopia) {
    e().pasta_exportacoes = fora.caminho();
    json r = teste::chamar(e(), "sistema.info");
    // The keys are collected to compare the whole set: a field added to the answer fails here as
    // surely as one removed.
    std::vector<std::string> chaves;
    for (auto& [k, v] : r.items())
        chaves.push_back(k);
    EXPECT_THAT(chaves,
                testing::UnorderedElementsAre("versao", "plataforma", "sqlite", "migracoes", "pasta_dados",
                                              "pasta_exportacao", "base_bytes", "ultima_copia", "artigos",
                                              "entidades", "documentos", "importados", "utilizadores"));
    EXPECT_EQ(r["versao"], VORMALI_VERSAO);
    EXPECT_EQ(r["plataforma"], "linux x86_64");
    EXPECT_EQ(r["sqlite"], *inst.pool().valor<std::string>("SELECT sqlite_version()"));
    EXPECT_EQ(r["migracoes"], *inst.pool().valor<int64_t>("SELECT COUNT(*) FROM registo_migracoes"));
    EXPECT_EQ(r["pasta_dados"], inst.pasta().string());
    EXPECT_EQ(r["pasta_exportacao"], fora.caminho().string());
    EXPECT_GT(r["base_bytes"].get<int64_t>(), 0);
    EXPECT_EQ(r["ultima_copia"], nullptr);

    json c = teste::chamar(e(), "sistema.copiaAgora");
    // The backup answers with a full path, while the information holds just the file name.
    EXPECT_EQ(teste::chamar(e(), "sistema.info")["ultima_copia"],
              fs::path(c["ficheiro"].get<std::string>()).filename().string());

    // Signing out comes last because the calls above need the session.
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "sistema.info"), "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Sistema, GuardarLimitaValoresEAuditaComoFoiPedido) {
    // Both values are out of range: 500 hours is stored as 168 and 1 copy as 3, yet the audit row
    // keeps the 500 and the 1 that were asked for.
    json r = teste::chamar(e(), "sistema.copiasGuardar", {{"intervalo_horas", 500}, {"manter", 1}});
    EXPECT_EQ(r["config"], json({{"intervalo_horas", 168},
                                 {"manter", 3},
                                 {"pasta_externa", ""},
                                 {"cifrar_externa", false},
                                 {"tem_senha", false}}));
    EXPECT_THAT(auditoria_copias(), ElementsAre("1|De 500 em 500 h, manter 1, externa: não"));

    // From another station, or without the settings permission: refused, nothing stored.
    {
        // This context carries an administrator session of its own, so the refusal comes from
        // where the request arrives and not from who makes it.
        ContextoPedido ctx;
        ctx.sessao->sessao = teste::sessao_administrador();
        EscopoContexto escopo(ctx);
        EXPECT_EQ(teste::erro_de(e(), "sistema.copiasGuardar", {{"intervalo_horas", 1}, {"manter", 5}}),
                  "As cópias configuram-se na máquina que guarda a base de dados (o servidor).");
    }
    // The backup permission alone is enough to read the settings, as the call below does, but not
    // to save them.
    teste::entrar(e(), teste::sessao_teste({"sistema.backup"}));
    EXPECT_EQ(teste::erro_de(e(), "sistema.copiasGuardar", {{"intervalo_horas", 1}, {"manter", 5}}),
              "Sem permissão para esta operação.");
    EXPECT_EQ(teste::chamar(e(), "sistema.copias")["config"]["intervalo_horas"], 168);
    EXPECT_EQ(auditoria_copias().size(), 1u);
}

TEST_F(Sistema, GuardarVerificaPastaESenha) {
    // An empty erro marks parameters refused by validation, where only the start of the message is
    // compared; the other cases compare the full text.
    struct Caso {
        json params;
        std::string erro;
    };
    const std::string pasta = fora.caminho().string();
    // The password "sete777" has seven characters, one short of the minimum. A manter of -1 is
    // refused outright, unlike the 1 of the previous test, which is raised to 3; a missing
    // intervalo_horas is refused too.
    const Caso casos[] = {
        {{{"intervalo_horas", 4}, {"manter", 10}, {"pasta_externa", pasta + "/nao-ha"}},
         "A pasta " + pasta + "/nao-ha não existe ou não está acessível."},
        {{{"intervalo_horas", 4}, {"manter", 10}, {"senha", "sete777"}},
         "A senha das cópias cifradas tem de ter pelo menos 8 caracteres."},
        {{{"intervalo_horas", 4}, {"manter", 10}, {"cifrar_externa", true}},
         "Indique a senha das cópias cifradas. Guarde-a num sítio seguro: sem ela a cópia não se restaura."},
        {{{"intervalo_horas", 4}, {"manter", -1}}, ""},
        {{{"manter", 3}}, ""},
    };
    for (const auto& c : casos) {
        std::string erro = teste::erro_de(e(), "sistema.copiasGuardar", c.params);
        if (c.erro.empty())
            EXPECT_THAT(erro, testing::StartsWith("Parâmetros inválidos")) << c.params.dump();
        else
            EXPECT_EQ(erro, c.erro) << c.params.dump();
    }
    // The first three cases carry a valid interval of 4, so a save made before all the checks had
    // passed would show here.
    EXPECT_FALSE(config_ler(inst.pool(), "copias.intervalo_horas"));
    EXPECT_FALSE(config_ler(inst.pool(), "copias.senha"));

    // Eight characters, more than eight bytes; blanks around the folder and the password go.
    json r = teste::chamar(e(), "sistema.copiasGuardar",
                           {{"intervalo_horas", 0},
                            {"manter", 7},
                            {"pasta_externa", "  " + pasta + " "},
                            {"cifrar_externa", true},
                            {"senha", " ação€çãõ "}});
    // An interval of 0 is kept as 0, not raised. The answer tells only that a password exists,
    // never its text.
    EXPECT_EQ(r["config"], json({{"intervalo_horas", 0},
                                 {"manter", 7},
                                 {"pasta_externa", pasta},
                                 {"cifrar_externa", true},
                                 {"tem_senha", true}}));
    // The eight characters take 15 bytes in UTF-8, so this also shows that the password comes back
    // whole.
    EXPECT_EQ(ler_segredo(inst.pool(), "copias.senha"), "ação€çãõ");
    // config_ler gives the value as stored, with its prefix; ler_segredo gives the readable
    // password.
    EXPECT_TRUE(config_ler(inst.pool(), "copias.senha")->starts_with("qxs1:"));
    EXPECT_TRUE(teste::nomes_na_pasta(fora.caminho()).empty());  // the test file is gone
    EXPECT_THAT(auditoria_copias(), ElementsAre("1|De 0 em 0 h, manter 7, externa: " + pasta));

    // The stored password serves when none is given; the change record does not show it.
    teste::chamar(e(), "sistema.copiasGuardar",
                  {{"intervalo_horas", 2}, {"manter", 7}, {"cifrar_externa", true}});
    auto c = inst.pool().obter();
    // Every audit row is searched, not only those of the settings. In SQL, joining text to NULL
    // gives NULL, so without COALESCE a row with one side empty would lose the other side as well.
    for (const auto& t :
         teste::textos(*c, "SELECT COALESCE(antes, '') || COALESCE(depois, '') FROM auditoria"))
        EXPECT_EQ(t.find("ação€çãõ"), std::string::npos) << t;
}

TEST_F(Sistema, CopiasMostraEstadoEListas) {
    const std::string pen = fora.caminho().string();
    inst.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
    teste::chamar(e(), "sistema.copiasGuardar",
                  {{"intervalo_horas", 4},
                   {"manter", 10},
                   {"pasta_externa", pen},
                   {"cifrar_externa", true},
                   {"senha", "segredo123"}});
    json feita = teste::chamar(e(), "sistema.copiaAgora");
    ASSERT_TRUE(feita["externa"].is_string());
    // Written straight to the folder, not through the backup method, so it is listed but not as
    // checked. It is both the last written and the one with the latest date in its name, which
    // puts it first in the list.
    copiar_base(inst.pool(), inst.pasta() / "copias" / "vormali-antes-do-restauro-20990101-000000.db");

    json r = teste::chamar(e(), "sistema.copias");
    EXPECT_EQ(r["pasta"], (inst.pasta() / "copias").string());
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(r["copias"].size(), 2u);
    EXPECT_EQ(r["copias"][0]["nome"], "vormali-antes-do-restauro-20990101-000000.db");  // newest first
    EXPECT_EQ(r["copias"][0]["verificada"], false);
    EXPECT_EQ(r["copias"][1]["ficheiro"], feita["ficheiro"]);
    EXPECT_EQ(r["copias"][1]["verificada"], true);
    EXPECT_EQ(r["copias"][1]["cifrada"], false);
    EXPECT_GT(r["copias"][1]["bytes"].get<int64_t>(), 0);
    // The moment differs on each run, so only the length of the text is checked.
    EXPECT_EQ(r["copias"][1]["data"].get<std::string>().size(), 19u);
    ASSERT_EQ(r["externas"].size(), 1u);
    EXPECT_EQ(r["externas"][0]["cifrada"], true);
    EXPECT_EQ(r["estado"]["erro_externa"], nullptr);
    EXPECT_EQ(r["estado"]["pasta_externa_acessivel"], true);
    EXPECT_TRUE(r["estado"]["ultima"].is_string());
    EXPECT_TRUE(r["estado"]["ultima_externa"].is_string());
    EXPECT_EQ(r["posto_cliente"], false);

    // Removing the folder stands for a drive pulled out. The next backup must still succeed: the
    // external failure is reported in the state, not as an error of the call.
    fs::remove_all(fora.caminho());
    teste::chamar(e(), "sistema.copiaAgora");
    r = teste::chamar(e(), "sistema.copias");
    EXPECT_THAT(r["estado"]["erro_externa"].get<std::string>(), testing::HasSubstr("(pen desligada?)"));
    EXPECT_EQ(r["estado"]["pasta_externa_acessivel"], false);
    EXPECT_EQ(r["externas"], json::array());
}

TEST_F(Sistema, CopiaAgoraNumPostoClienteEBackupNaPastaDeExportacao) {
    Config cliente;
    cliente.modo = "cliente";
    cliente.servidor = "192.168.1.5";
    definir_config_rede(e(), cliente);
    EXPECT_EQ(teste::erro_de(e(), "sistema.copiaAgora"),
              "Neste posto os dados estão no servidor: as cópias fazem-se no servidor.");
    definir_config_rede(e(), Config{});
    // The refusal came before anything was written: not even the folder for the copies was made.
    EXPECT_FALSE(fs::exists(inst.pasta() / "copias"));

    e().pasta_exportacoes = fora.caminho();
    // The clock stands still at 2026-01-01 10:00:00 UTC, so both backups get the same name and the
    // second has to replace the first. The pattern below leaves the digits open.
    definir_relogio([] { return std::chrono::system_clock::from_time_t(1767261600); });
    json a = teste::chamar(e(), "sistema.backup");
    // Makes the two copies differ, so the row tells which of them stayed under the shared name.
    inst.pool().executar("INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('B', 'B', 1)");
    json b = teste::chamar(e(), "sistema.backup");
    // Gives the clock back before the rest of the test, which must not run on the fixed time.
    definir_relogio({});
    EXPECT_EQ(a["ficheiro"], b["ficheiro"]);
    EXPECT_THAT(fs::path(a["ficheiro"].get<std::string>()).filename().string(),
                testing::MatchesRegex("vormali-copia-[0-9]{8}-[0-9]{6}\\.db"));
    EXPECT_EQ(teste::nomes_na_pasta(fora.caminho()).size(), 1u);
    EXPECT_EQ(b["bytes"], fs::file_size(b["ficheiro"].get<std::string>()));
    teste::LigacaoAvulsa c(b["ficheiro"].get<std::string>());
    EXPECT_EQ(*c->valor<int64_t>("SELECT COUNT(*) FROM artigos WHERE referencia = 'B'"),
              1);  // the later copy

    // An exports folder that does not exist (no Downloads folder) is made.
    e().pasta_exportacoes = fora / "Downloads";
    EXPECT_EQ(fs::path(teste::chamar(e(), "sistema.backup")["ficheiro"].get<std::string>()).parent_path(),
              fora / "Downloads");

    // The reverse of the earlier permission check: the settings permission does not open the
    // backup methods.
    teste::entrar(e(), teste::sessao_teste({"sistema.configuracoes"}));
    for (const char* m : {"sistema.copias", "sistema.copiaAgora", "sistema.backup"})
        EXPECT_EQ(teste::erro_de(e(), m), "Sem permissão para esta operação.") << m;
}

namespace {

// The run of SistemaBackup.SemEspacoNomeiaOFicheiro that meets the limit runs as a program of its own (the
// limit is the whole process's): this test binary again, running only SistemaBackup.FilhoSemEspaco, which
// writes the method's error into the file this variable names.
constexpr const char* kVariavelErroBackup = "VORMALI_TESTE_ERRO_BACKUP";

}  // namespace

// The copy into the exports folder under a file size limit that it meets, as it would meet a full disk; the
// database's own files stay below the limit.
TEST(SistemaBackup, FilhoSemEspaco) {
    // In an ordinary run the variable is not set and the case is skipped; only the parent case
    // sets it.
    const char* saida = std::getenv(kVariavelErroBackup);
    if (!saida) GTEST_SKIP() << "corre só como programa de SistemaBackup.SemEspacoNomeiaOFicheiro";
    teste::Instalacao inst;
    teste::entrar(inst.estado(), teste::sessao_administrador());
    inst.estado().pasta_exportacoes = fs::path(saida).parent_path() / "Transferências";
    // 4 MiB of text, four times the 1 MiB limit set below, so the copy is sure to cross it.
    inst.pool().executar("INSERT INTO config (chave, valor) VALUES ('teste.lastro', ?)",
                         std::string(size_t{4} << 20, 'x'));
    // Moves those 4 MiB from the write-ahead log into the database file and empties the log. Log
    // writes made under the limit then start near the beginning of the file instead of past 1 MiB.
    inst.pool().obter()->executar_lote("PRAGMA wal_checkpoint(TRUNCATE)");

    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails (EFBIG) instead of ending the process
    rlimit antes{};
    ::getrlimit(RLIMIT_FSIZE, &antes);
    // Only the soft limit is lowered; the hard one keeps its value, so the process may raise the
    // soft limit again afterwards.
    const rlimit limite{rlim_t{1} << 20, antes.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    const std::string erro = teste::erro_de(inst.estado(), "sistema.backup");
    ::setrlimit(RLIMIT_FSIZE, &antes);
    teste::escrever_ficheiro(saida, erro);
}

// A copy the disk cannot take is said as every writer says it: the file and the system's reason; no part of
// it stays in the exports folder.
TEST(SistemaBackup, SemEspacoNomeiaOFicheiro) {
    teste::PastaTemporaria p;
    const fs::path saida = p / "erro.txt";
    {
        // The sharding variables are named too: a child that inherited them could take its single
        // case for another shard's, run nothing and still exit with 0.
        teste::Ambiente ambiente({kVariavelErroBackup, "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"});
        ambiente.definir(kVariavelErroBackup, saida.string());
        const int estado = teste::correr_caso_filho("SistemaBackup.FilhoSemEspaco");
        // A skipped case also exits with 0, so this shows only that the child ended normally; the
        // error text read below shows that the case really ran.
        ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    }
    // The same folder the child derives from the parent of the error file, so both sides must keep
    // this name.
    const fs::path pasta = p / "Transferências";
    EXPECT_THAT(
        teste::ler_ficheiro(saida),
        testing::MatchesRegex("Não foi possível gravar " + pasta.string() +
                              "/vormali-copia-[0-9]{8}-[0-9]{6}\\.db: o ficheiro é demasiado grande"));
    EXPECT_THAT(teste::nomes_na_pasta(pasta), testing::IsEmpty());
}
