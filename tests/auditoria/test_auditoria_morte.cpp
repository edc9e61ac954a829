// A station killed at any moment keeps its audit whole: a child program makes audited saves in a loop through
// the console, cycling over a table of methods that write in every way a body can (rows created, rows
// changed and removed in autocommit, settings, their own transactions), and is killed with SIGKILL at random
// moments; after each restart every committed change has its change record and the seal chain checks out.
// A row of the table is a cash close whose backup, its work after the commit, fails: the close and its audit
// row are kept all the same, and every reply of it says what failed. The same table covers the two calls
// whose work reaches outside the database: the replacement of a copy's unreadable signing key at its first
// sale, and browser access from the Internet (the maker's web service and the tunnel client stood in): a
// call's change is all there or none of it, with its audit row, and nothing is done outside the program
// before it is committed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/cripto.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/segredos.hpp"
#include "metodos/executar.hpp"
#include "rede/tunel.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/stock/apoio_stock.hpp"
#include "shell/arranque.hpp"
#include "substitutos/servidores.hpp"
#include "substitutos/tunel.hpp"

using namespace vormali;

namespace {

// Starts a program with its arguments, its standard input read from a file, its standard output written to
// the file `saida` (dropped when none is given), its errors dropped.
pid_t iniciar_programa(std::vector<std::string> argumentos, const std::filesystem::path& entrada,
                       const std::filesystem::path& saida = {}) {
    // Everything the child needs is made before the fork: the child of a process with threads may not
    // allocate.
    std::vector<char*> argv;
    for (auto& a : argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string caminho_entrada = entrada.string();
    const std::string caminho_saida = saida.empty() ? std::string("/dev/null") : saida.string();
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(caminho_entrada.c_str(), O_RDONLY);
        int nulo = ::open("/dev/null", O_WRONLY);
        int out = ::open(caminho_saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(nulo, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Starts `vormali --consola --dados DIR` reading its calls from a file; its replies go to the file
// `respostas` (dropped when none is given).
pid_t iniciar_consola(const std::filesystem::path& dados, const std::filesystem::path& pedidos,
                      const std::filesystem::path& respostas = {}) {
    return iniciar_programa({VORMALI_BIN, "--consola", "--dados", dados.string()}, pedidos, respostas);
}

// Kills the child and reaps it; whether it was still running (a program that ended first is no failure of
// the tables below: their checks hold all the same).
bool matar(pid_t pid) {
    ::kill(pid, SIGKILL);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    return WIFSIGNALED(estado);
}

// Whether the child has ended on its own.
bool terminou(pid_t pid) {
    int estado = 0;
    return ::waitpid(pid, &estado, WNOHANG) == pid;
}

// The station of ActivacaoWebSemEfeitoAntesDaGravacao runs as a program of its own: this test binary again,
// running only FilhoActivaAcessoWeb on the data folder these variables name.
constexpr const char* kVariavelFilho = "VORMALI_TESTE_MORTE_DADOS";
constexpr const char* kVariavelResumo = "VORMALI_TESTE_MORTE_RESUMO";

// A column of one row whose value differs from what the newest change record of that row says it became.
std::string campo_sem_registo(const std::string& tabela, int64_t id, const std::string& coluna) {
    const std::string chave = std::to_string(id);
    return "SELECT COUNT(*) FROM " + tabela + " t WHERE t.id = " + chave + " AND t." + coluna +
           " IS NOT (SELECT json_extract(a.depois, '$." + coluna +
           "') FROM auditoria a WHERE a.entidade = '" + tabela + "' AND a.registo_id = '" + chave +
           "' AND json_extract(a.depois, '$." + coluna + "') IS NOT NULL ORDER BY a.id DESC LIMIT 1)";
}

std::string registos_de(const std::string& tabela, int64_t id) {
    return "SELECT COUNT(*) FROM auditoria WHERE entidade = '" + tabela + "' AND registo_id = '" +
           std::to_string(id) + "'";
}

// The same for one setting.
std::string config_sem_registo(const std::string& chave) {
    const std::string caminho = "'$.\"" + chave + "\"'";
    return "SELECT COUNT(*) FROM config c WHERE c.chave = '" + chave +
           "' AND c.valor IS NOT (SELECT json_extract(a.depois, " + caminho +
           ") FROM auditoria a WHERE a.entidade = 'config' AND json_extract(a.depois, " + caminho +
           ") IS NOT NULL ORDER BY a.id DESC LIMIT 1)";
}

struct CasoMorte {
    std::string metodo;
    // The k-th call of round `volta`; each differs from the one before.
    std::function<json(int volta, int k)> params;
    // Committed changes of the method without their change record, after a restart.
    std::string sem_registo;
    // The method's change records.
    std::string registos;
    // A call made before each call of the method, its reply unread (the opening of the session a close
    // closes); none when empty.
    std::string antes;
    std::function<json(int volta, int k)> params_antes;
    // When the method's work after its commit fails: the start of the warning each of its replies carries.
    std::string aviso;
};

constexpr int kVoltas = 5;
constexpr int kChamadas = 5000;
constexpr int64_t kPrimeiraSerie = 100000;
constexpr int64_t kSeries = 1000;  // per round, more than the calls of series.eliminar in it

std::string registos_config(const std::string& chave) {
    return "SELECT COUNT(*) FROM auditoria WHERE entidade = 'config' AND json_extract(depois, '$.\"" + chave +
           "\"') IS NOT NULL";
}

std::string v(const char* prefixo, int volta, int k) {
    return prefixo + std::to_string(volta) + "-" + std::to_string(k);
}

}  // namespace

TEST(AuditoriaMorte, GravacoesInterrompidasPorSigkillFicamTodasAuditadas) {
    teste::PastaTemporaria pasta;
    const auto dados = pasta / "dados";
    std::vector<CasoMorte> casos;
    std::map<std::string, int64_t> registos_iniciais;
    {
        auto e = arrancar({.pasta_dados = dados});
        teste::criar_conta(*e->pool, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
        teste::entrar(*e, teste::sessao_administrador());
        // The records the calls change, each created (and so recorded) once here.
        auto criar = [&](const char* metodo, json params) {
            return teste::chamar(*e, metodo, params)["id"].get<int64_t>();
        };
        const int64_t conta = criar("tesouraria.contaGuardar", {{"descricao", "Cofre"}, {"tipo", "CAIXA"}});
        const int64_t centro =
            criar("tesouraria.centroGuardar", {{"descricao", "Publicidade"}, {"tipo", "DESPESA"}});
        const int64_t familia = criar("tabela.guardar", {{"tabela", "familias"}, {"descricao", "Bebidas"}});
        const int64_t funcao = criar("rh.tabelaGuardar", {{"tabela", "funcoes"}, {"descricao", "Caixeiro"}});
        teste::chamar(*e, "empresa.guardar", {{"nome", "Loja"}, {"nif", "5000000000"}});
        teste::chamar(*e, "ramo.definir", {{"ramo", "comercio"}});
        teste::chamar(*e, "fidelizacao.configGuardar", {{"ativa", true}, {"compra_por_ponto", 50}});
        teste::chamar(*e, "contabilidade.contasGuardar", {{"caixa", "45"}});
        teste::chamar(*e, "relatorios.irtCGuardar", {{"taxa", 50}});
        const int64_t viatura =
            criar("oficina.viaturaGuardar", {{"marca", "Toyota"}, {"matricula", "LD-00-00-AA"}});
        const int64_t ordem = criar("oficina.ordemGuardar", {{"viatura_id", viatura}});

        // The empty series that series.eliminar removes, one per call, for every round.
        {
            auto tx = iniciar_transacao(*e->pool);
            for (int64_t id = kPrimeiraSerie; id < kPrimeiraSerie + kVoltas * kSeries; ++id)
                tx->executar("INSERT INTO series (id, tipo_codigo, serie) VALUES (?, 'FT', ?)", id,
                             "M" + std::to_string(id));
            tx.confirmar();
        }

        casos = {
            {"posto.guardar",
             [](int volta, int k) {
                 return json{{"descricao", v("V", volta, k)}, {"armazem_id", 1}};
             },
             "SELECT COUNT(*) FROM postos p WHERE p.id > 1 AND NOT EXISTS (SELECT 1 FROM auditoria a WHERE "
             "a.entidade = 'postos' AND a.registo_id = CAST(p.id AS TEXT) AND a.acao = 'CRIAR')",
             "SELECT COUNT(*) FROM auditoria WHERE entidade = 'postos'"},
            {"tesouraria.contaGuardar",
             [conta](int volta, int k) {
                 return json{{"id", conta}, {"descricao", v("C", volta, k)}, {"tipo", "CAIXA"}};
             },
             campo_sem_registo("contas", conta, "descricao"), registos_de("contas", conta)},
            {"tesouraria.centroGuardar",
             [centro](int volta, int k) {
                 return json{{"id", centro}, {"descricao", v("P", volta, k)}, {"tipo", "DESPESA"}};
             },
             campo_sem_registo("centros_custo", centro, "descricao"), registos_de("centros_custo", centro)},
            {"tabela.guardar",
             [familia](int volta, int k) {
                 return json{{"tabela", "familias"}, {"id", familia}, {"descricao", v("F", volta, k)}};
             },
             campo_sem_registo("familias", familia, "descricao"), registos_de("familias", familia)},
            {"rh.tabelaGuardar",
             [funcao](int volta, int k) {
                 return json{{"tabela", "funcoes"}, {"id", funcao}, {"descricao", v("R", volta, k)}};
             },
             campo_sem_registo("rh_funcoes", funcao, "descricao"), registos_de("rh_funcoes", funcao)},
            {"empresa.guardar",
             [](int volta, int k) {
                 return json{{"nome", v("L", volta, k)}, {"nif", "5000000000"}};
             },
             campo_sem_registo("empresa", 1, "nome"), registos_de("empresa", 1)},
            {"ramo.definir",
             [](int, int k) {
                 return json{{"ramo", k % 2 ? "comercio" : "livraria"}};
             },
             config_sem_registo("empresa.ramo"), registos_config("empresa.ramo")},
            {"fidelizacao.configGuardar",
             [](int volta, int k) {
                 return json{{"ativa", true}, {"compra_por_ponto", 100 + volta * kChamadas + k}};
             },
             config_sem_registo("fidelizacao"), registos_config("fidelizacao")},
            {"contabilidade.contasGuardar",
             [](int volta, int k) {
                 return json{{"caixa", v("45.", volta, k)}};
             },
             config_sem_registo("contabilidade.contas"), registos_config("contabilidade.contas")},
            {"relatorios.irtCGuardar",
             [](int, int k) {
                 return json{{"taxa", 1 + k % 40}};
             },
             config_sem_registo("irt.grupo_c_taxa"), registos_config("irt.grupo_c_taxa")},
            {"series.eliminar",
             [](int volta, int k) {
                 return json{{"id", kPrimeiraSerie + volta * kSeries + k}};
             },
             "WITH RECURSIVE n(id) AS (SELECT " + std::to_string(kPrimeiraSerie) +
                 " UNION ALL SELECT id + 1 FROM n WHERE id < " +
                 std::to_string(kPrimeiraSerie + kVoltas * kSeries - 1) +
                 ") SELECT COUNT(*) FROM n WHERE NOT EXISTS (SELECT 1 FROM series s WHERE s.id = n.id) AND "
                 "NOT EXISTS (SELECT 1 FROM auditoria a WHERE a.entidade = 'series' AND a.registo_id = "
                 "CAST(n.id AS TEXT) AND a.acao = 'ELIMINAR')",
             "SELECT COUNT(*) FROM auditoria WHERE entidade = 'series' AND acao = 'ELIMINAR'"},
            {"oficina.ordemEstado",
             [ordem](int, int k) {
                 return json{{"id", ordem}, {"estado", k % 2 ? "EM_CURSO" : "ABERTA"}};
             },
             campo_sem_registo("of_ordens", ordem, "estado"), registos_de("of_ordens", ordem)},
            {"caixa.fechar",
             [](int, int) {
                 return json{{"valor_contado", 0}};
             },
             "SELECT COUNT(*) FROM caixa_sessoes s WHERE s.estado = 'FECHADA' AND NOT EXISTS (SELECT 1 FROM "
             "auditoria a WHERE a.acao = 'FECHO_CAIXA' AND a.detalhe LIKE '%(sessão ' || s.id || ')%')",
             "SELECT COUNT(*) FROM auditoria WHERE acao = 'FECHO_CAIXA'", "caixa.abrir",
             [](int, int) {
                 return json{{"valor_inicial", 0}};
             },
             "O fecho de caixa foi guardado, mas a cópia de segurança falhou: "},
        };
        for (auto& c : casos)
            registos_iniciais[c.metodo] = *e->pool->valor<int64_t>(c.registos);
    }
    // The backup that follows a cash close fails: where its folder should be there is a file.
    std::filesystem::remove_all(dados / "copias");
    teste::escrever_ficheiro(dados / "copias", "não é uma pasta");
    std::random_device fonte;
    const unsigned semente = fonte();
    SCOPED_TRACE("semente " + std::to_string(semente));
    std::mt19937 aleatorio(semente);
    const int n = static_cast<int>(casos.size());
    ASSERT_LT(kChamadas / n + 1, kSeries);

    int avisados = 0;
    for (int volta = 0; volta < kVoltas; ++volta) {
        SCOPED_TRACE("volta " + std::to_string(volta));
        const auto ficheiro = pasta / ("pedidos" + std::to_string(volta) + ".txt");
        const auto respostas = pasta / ("respostas" + std::to_string(volta) + ".txt");
        // The line of each call whose reply must carry a warning, with the warning's start.
        std::map<size_t, std::string> com_aviso;
        {
            std::ofstream f(ficheiro);
            f << teste::pedido_login("admin", "Adm1n-2026").dump() << "\n";
            size_t linha = 1;
            for (int i = 0; i < kChamadas; ++i) {
                const CasoMorte& c = casos[i % n];
                if (!c.antes.empty()) {
                    f << teste::pedido(c.antes, c.params_antes(volta, i / n)).dump() << "\n";
                    ++linha;
                }
                if (!c.aviso.empty()) com_aviso[linha] = c.aviso;
                f << teste::pedido(c.metodo, c.params(volta, i / n)).dump() << "\n";
                ++linha;
            }
        }
        {
            // Watch the saves from another connection and kill the child a random moment after every method
            // went in at least twice.
            auto e = arrancar({.pasta_dados = dados});
            auto contar = [&] {
                return *e->pool->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade IS NOT NULL");
            };
            const int64_t antes = contar();
            pid_t pid = iniciar_consola(dados, ficheiro, respostas);
            ASSERT_GT(pid, 0);
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (contar() < antes + 2 * n && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300000)(aleatorio)));
            ::kill(pid, SIGKILL);
            int estado = 0;
            ::waitpid(pid, &estado, 0);
            ASSERT_TRUE(WIFSIGNALED(estado)) << "o programa terminou antes de ser morto";
        }
        // Every reply of a change kept whose work after the commit failed says so (the last line may have
        // been cut by the kill).
        {
            const std::vector<std::string> linhas = [&] {
                teste::ResultadoProcesso r;
                r.saida = teste::ler_ficheiro(respostas);
                return r.linhas();
            }();
            for (const auto& [linha, aviso] : com_aviso) {
                if (linha >= linhas.size()) break;
                const json r = json::parse(linhas[linha], nullptr, false);
                if (r.is_discarded() || !r.contains("ok")) continue;
                EXPECT_TRUE(r["ok"].value("aviso", "").starts_with(aviso)) << linhas[linha];
                ++avisados;
            }
        }
        // Restart: every committed change has its record, and the chain is whole.
        auto e = arrancar({.pasta_dados = dados});
        for (const auto& c : casos)
            EXPECT_EQ(e->pool->valor<int64_t>(c.sem_registo), 0) << c.metodo;
        teste::entrar(*e, teste::sessao_administrador());
        json r = teste::chamar(*e, "auditoria.verificar");
        EXPECT_EQ(r["integra"], true) << r.dump();
        EXPECT_EQ(r["quebras"], 0);
    }
    // Every method of the table saved through the console in every round (a call that always failed would
    // prove nothing).
    auto e = arrancar({.pasta_dados = dados});
    for (const auto& c : casos)
        EXPECT_GE(*e->pool->valor<int64_t>(c.registos) - registos_iniciais[c.metodo], kVoltas) << c.metodo;
    EXPECT_GE(avisados, kVoltas);
}

namespace {

json venda_caneta(int64_t artigo) {
    return {{"tipo", "FR"},
            {"linhas", {{{"artigo_id", artigo}, {"quantidade", 1}}}},
            {"pagamentos", {{{"modo", "NU"}, {"valor", 1140}}}}};
}

}  // namespace

// A copy from another installation: its development key cannot be deciphered here and is replaced at the
// first sale, in the sale's one commit. The station is killed at the first change another connection sees, or
// at a random moment around it; after each restart the copy's key is untouched with nothing else changed, or
// a new key stands with its public key, its audit row and the key version moved past the old key's documents.
TEST(AuditoriaMorte, ChaveDeOutraInstalacaoSubstituidaNaPrimeiraVendaSemMeioTermo) {
    teste::PastaTemporaria pasta;
    const auto dados = pasta / "dados";
    int64_t artigo = 0;
    {
        auto e = arrancar({.pasta_dados = dados});
        teste::criar_conta(*e->pool, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
        teste::entrar(*e, teste::sessao_administrador());
        teste::chamar(*e, "empresa.guardar", {{"nome", "Loja"}, {"nif", "5000000000"}});
        config_guardar(*e->pool, kAgtNumeroCertificado, "123");
        artigo = teste::criar_artigo(
            *e->pool, {.referencia = "caneta", .descricao = "Caneta", .permite_negativo = 1, .preco1 = 1000});
        // Documents of the key version in use, which a new key's documents must not show.
        teste::chamar(*e, "documentos.emitir", venda_caneta(artigo));
        encerrar(*e);
    }
    const auto ficheiro = pasta / "pedidos.txt";
    {
        std::ofstream f(ficheiro);
        f << teste::pedido_login("admin", "Adm1n-2026").dump() << "\n"
          << teste::pedido("documentos.emitir", venda_caneta(artigo)).dump() << "\n";
    }
    auto contar = [](teste::LigacaoAvulsa& c, const char* sql) {
        return c->valor<int64_t>(sql).value_or(-1);
    };

    std::random_device fonte;
    const unsigned semente = fonte();
    SCOPED_TRACE("semente " + std::to_string(semente));
    std::mt19937 aleatorio(semente);
    int substituidas = 0;
    std::chrono::microseconds ate_mudar{300000};
    // Rounds 0 and 1 kill at the first change seen; the others at a random moment up to twice as late.
    for (int volta = 0; volta < 5; ++volta) {
        SCOPED_TRACE("volta " + std::to_string(volta));
        teste::LigacaoAvulsa c(dados / "sardup.db");
        // The copy's key: enciphered with a key this installation does not have.
        const std::string da_copia = "qxs1:" + base64_codificar(bytes_aleatorios(12 + 600 + 16));
        config_guardar(*c, kAgtChavePrivada, da_copia);
        const int64_t auditoria = contar(c, "SELECT COUNT(*) FROM auditoria WHERE acao = 'AGT_CHAVE'");
        const int64_t chaves = contar(c, "SELECT COUNT(*) FROM agt_chaves");
        const int64_t documentos = contar(c, "SELECT COUNT(*) FROM documentos");
        // The highest key version a document of this installation shows: a new key's must be past it.
        const int64_t versao_usada = contar(
            c, "SELECT COALESCE(MAX(CAST(hash_versao AS INTEGER)), 0) FROM documentos WHERE importado = 0");
        const std::string versao = config_ler(*c, kAgtVersaoChave).value_or("1");
        auto mudou = [&] {
            return config_ler(*c, kAgtChavePrivada) != da_copia ||
                   contar(c, "SELECT COUNT(*) FROM auditoria WHERE acao = 'AGT_CHAVE'") != auditoria ||
                   contar(c, "SELECT COUNT(*) FROM agt_chaves") != chaves ||
                   contar(c, "SELECT COUNT(*) FROM documentos") != documentos;
        };

        const auto inicio = std::chrono::steady_clock::now();
        const pid_t pid = iniciar_consola(dados, ficheiro);
        ASSERT_GT(pid, 0);
        if (volta < 2) {
            const auto limite = inicio + std::chrono::seconds(120);
            while (!mudou() && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_TRUE(mudou()) << "a venda não chegou a gravar";
            ate_mudar = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - inicio);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<int64_t>(0, 2 * ate_mudar.count())(aleatorio)));
        }
        matar(pid);

        // Restart: all of the replacement, with the sale or without it, or none of it.
        teste::LigacaoAvulsa depois(dados / "sardup.db");
        const auto guardada = config_ler(*depois, kAgtChavePrivada);
        ASSERT_TRUE(guardada) << "a chave foi apagada sem a nova";
        const int64_t novos_documentos = contar(depois, "SELECT COUNT(*) FROM documentos") - documentos;
        const int64_t novas_auditorias =
            contar(depois, "SELECT COUNT(*) FROM auditoria WHERE acao = 'AGT_CHAVE'") - auditoria;
        const int64_t novas_chaves = contar(depois, "SELECT COUNT(*) FROM agt_chaves") - chaves;
        const std::string nova_versao = config_ler(*depois, kAgtVersaoChave).value_or("1");
        if (*guardada == da_copia) {
            EXPECT_EQ(novos_documentos, 0);
            EXPECT_EQ(novas_auditorias, 0);
            EXPECT_EQ(novas_chaves, 0);
            EXPECT_EQ(nova_versao, versao);
            continue;
        }
        ++substituidas;
        const Decifrado pem = decifrar(*guardada);
        ASSERT_TRUE(pem.texto) << pem.erro;
        const auto chave = ler_pem_pkcs8(*pem.texto);
        ASSERT_TRUE(chave);
        EXPECT_EQ(novas_chaves, 1);
        EXPECT_EQ(depois->valor<std::string>("SELECT origem FROM agt_chaves WHERE chave_publica = ?",
                                             chave->pem_publica()),
                  "DESENVOLVIMENTO");
        EXPECT_EQ(novas_auditorias, 1);
        EXPECT_GT(std::stoll(nova_versao), versao_usada);
        EXPECT_LE(novos_documentos, 1);
        if (novos_documentos == 1)
            EXPECT_EQ(
                depois->valor<std::string>("SELECT hash_versao FROM documentos ORDER BY id DESC LIMIT 1"),
                nova_versao);
    }
    // The rounds killed at the first change saw the replacement itself.
    EXPECT_GE(substituidas, 2);
}

// Browser access from the Internet through the maker's web service: the registration comes before the call's
// one commit (its reply is what is stored), the tunnel's start after it. The station, a program of its own,
// is killed while the service holds the registration unanswered, at moments after the answer, and once the
// call has answered; after each kill the token, the address and the audit row are all there or none of them,
// and a tunnel client was started only where they are.
TEST(AuditoriaMorte, ActivacaoWebSemEfeitoAntesDaGravacao) {
    teste::PastaTemporaria pasta;
    const auto dados = pasta / "dados";
    teste::AutoridadeTeste ac;
    ac.confiar();
    teste::CloudflaredFalso falso;
    falso.saida({"INF Registered tunnel connection connIndex=0"});
    falso.ficar(true);
    // The maker's web service: registrations counted; one held unanswered while `segurar`.
    std::mutex m;
    std::condition_variable cv;
    int chegados = 0;
    bool segurar = false;
    teste::ServidorHttp servico(
        [&](const teste::PedidoRecebido& p) {
            if (p.alvo != "/v1/web/activar") return teste::resposta_json(200, {{"ok", true}});
            const std::string nome = json::parse(p.corpo).value("nome", "");
            {
                std::unique_lock l(m);
                ++chegados;
                cv.notify_all();
                cv.wait(l, [&] { return !segurar; });
            }
            return teste::resposta_json(200, {{"ok", true},
                                              {"nome", nome},
                                              {"endereco", "https://" + nome + ".vormali.ao"},
                                              {"token", teste::token_tunel_teste(nome)}});
        },
        &ac);
    // The child runs its one case whatever slice of the cases this process runs.
    teste::Ambiente ambiente({"VORMALI_SERVICO_WEB", kVariavelFilho, kVariavelResumo, "GTEST_TOTAL_SHARDS",
                              "GTEST_SHARD_INDEX", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy",
                              "https_proxy", "all_proxy"});
    ambiente.definir("VORMALI_SERVICO_WEB", servico.url());
    {
        auto e = arrancar({.pasta_dados = dados});
        teste::criar_conta(*e->pool, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
        encerrar(*e);
    }
    // The tunnel client installed, its digest the child pins.
    std::filesystem::create_directories(programa_cloudflared(dados).parent_path());
    teste::escrever_ficheiro(programa_cloudflared(dados), falso.programa());
    ::chmod(programa_cloudflared(dados).c_str(), 0755);
    ambiente.definir(kVariavelFilho, dados.string());
    ambiente.definir(kVariavelResumo, sha256_hex(falso.programa()));
    const std::string binario = std::filesystem::read_symlink("/proc/self/exe").string();

    enum class Quando { AoChegar, DepoisDaResposta, DepoisDaChamada };
    struct Momento {
        const char* nome;
        Quando quando;
        int ms;
    };
    const Momento momentos[] = {
        {"registo por responder", Quando::AoChegar, 0},
        {"logo depois da resposta", Quando::DepoisDaResposta, 0},
        {"1 ms depois", Quando::DepoisDaResposta, 1},
        {"3 ms depois", Quando::DepoisDaResposta, 3},
        {"6 ms depois", Quando::DepoisDaResposta, 6},
        {"10 ms depois", Quando::DepoisDaResposta, 10},
        {"15 ms depois", Quando::DepoisDaResposta, 15},
        {"20 ms depois", Quando::DepoisDaResposta, 20},
        {"30 ms depois", Quando::DepoisDaResposta, 30},
        {"chamada respondida", Quando::DepoisDaChamada, 0},
    };
    for (const Momento& momento : momentos) {
        SCOPED_TRACE(momento.nome);
        int64_t auditoria = 0;
        {
            teste::LigacaoAvulsa c(dados / "sardup.db");
            c->executar("DELETE FROM config WHERE chave LIKE 'web.%'");
            auditoria =
                c->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'ACESSO_WEB'").value_or(0);
        }
        std::filesystem::remove(dados / "feito");
        const size_t tuneis = falso.pids().size();
        int chegados_antes = 0;
        {
            std::lock_guard l(m);
            segurar = momento.quando == Quando::AoChegar;
            chegados_antes = chegados;
        }
        const pid_t pid =
            iniciar_programa({binario, "--gtest_filter=AuditoriaMorte.FilhoActivaAcessoWeb"}, "/dev/null");
        ASSERT_GT(pid, 0);
        {
            bool chegou = false, acabou = false;
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            std::unique_lock l(m);
            while (!chegou && !acabou && std::chrono::steady_clock::now() < limite) {
                chegou =
                    cv.wait_for(l, std::chrono::milliseconds(50), [&] { return chegados > chegados_antes; });
                acabou = !chegou && terminou(pid);
            }
            if (!chegou) {
                l.unlock();
                if (!acabou) matar(pid);
                FAIL() << "o registo não chegou ao serviço";
            }
        }
        if (momento.quando == Quando::DepoisDaResposta)
            std::this_thread::sleep_for(std::chrono::milliseconds(momento.ms));
        if (momento.quando == Quando::DepoisDaChamada) {
            // The call answered, and the tunnel client it started running.
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while ((!std::filesystem::exists(dados / "feito") || falso.pids().size() == tuneis) &&
                   !terminou(pid) && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        matar(pid);
        {
            std::lock_guard l(m);
            segurar = false;
            cv.notify_all();
        }
        // A client the station was starting as it was killed records itself within moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::vector<pid_t> pids = falso.pids();
        const bool arrancou = pids.size() > tuneis;
        for (size_t i = tuneis; i < pids.size(); ++i)
            ::kill(pids[i], SIGKILL);

        teste::LigacaoAvulsa depois(dados / "sardup.db");
        const bool gravado = config_ler(*depois, "web.token").has_value();
        EXPECT_EQ(config_ler(*depois, "web.nome").has_value(), gravado);
        EXPECT_EQ(config_ler(*depois, "web.endereco").has_value(), gravado);
        EXPECT_EQ(
            depois->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'ACESSO_WEB'").value_or(0) -
                auditoria,
            gravado ? 1 : 0);
        if (arrancou) EXPECT_TRUE(gravado) << "o túnel arrancou antes de a activação ficar gravada";
        if (momento.quando == Quando::AoChegar) EXPECT_FALSE(gravado || arrancou);
        if (momento.quando == Quando::DepoisDaChamada) EXPECT_TRUE(gravado && arrancou);
    }
}

// The station ActivacaoWebSemEfeitoAntesDaGravacao kills: web.activar on the data folder it is given, the
// tunnel client's digest pinned to the fake one; then it marks the call answered and waits to be killed.
TEST(AuditoriaMorte, FilhoActivaAcessoWeb) {
    const char* dados = std::getenv(kVariavelFilho);
    const char* resumo = std::getenv(kVariavelResumo);
    if (!dados || !resumo) GTEST_SKIP() << "corre só como programa de ActivacaoWebSemEfeitoAntesDaGravacao";
    definir_resumos_cloudflared(
        std::map<std::string, std::string>{{std::string(activo_cloudflared()), std::string(resumo)}});
    Ganchos g;
    g.copia_devida = [](Estado&, bool) { return false; };
    auto e = arrancar({.pasta_dados = std::filesystem::path(dados), .ganchos = g});
    Config rede;
    rede.modo = "servidor";
    rede.chave = "chave-da-loja-16";
    rede.web = true;
    definir_config_rede(*e, rede);
    teste::entrar(*e, teste::sessao_administrador());
    executar_com_auditoria(*e, "web.activar", {{"nome", "loja"}});
    teste::escrever_ficheiro(std::filesystem::path(dados) / "feito", "");
    std::this_thread::sleep_for(std::chrono::minutes(2));
}
