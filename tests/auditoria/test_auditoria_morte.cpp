// A station killed at any moment keeps its audit whole: a child program makes audited saves in a loop through
// the console, cycling over a table of methods that write in every way a body can (rows created, rows
// changed and removed in autocommit, settings, their own transactions), and is killed with SIGKILL at random
// moments; after each restart every committed change has its change record and the seal chain checks out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "services/auth/apoio_auth.hpp"
#include "shell/arranque.hpp"

using namespace vormali;

namespace {

// Starts `vormali --consola --dados DIR` reading its calls from a file; its replies are dropped.
pid_t iniciar_consola(const std::filesystem::path& dados, const std::filesystem::path& pedidos) {
    // Everything the child needs is made before the fork: the child of a process with threads may not
    // allocate.
    std::string bin = VORMALI_BIN, consola = "--consola", opcao = "--dados", pasta = dados.string();
    char* argv[] = {bin.data(), consola.data(), opcao.data(), pasta.data(), nullptr};
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(pedidos.c_str(), O_RDONLY);
        int nulo = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(nulo, 1);
        ::dup2(nulo, 2);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    return pid;
}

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
        };
        for (auto& c : casos)
            registos_iniciais[c.metodo] = *e->pool->valor<int64_t>(c.registos);
    }
    std::random_device fonte;
    const unsigned semente = fonte();
    SCOPED_TRACE("semente " + std::to_string(semente));
    std::mt19937 aleatorio(semente);
    const int n = static_cast<int>(casos.size());
    ASSERT_LT(kChamadas / n + 1, kSeries);

    for (int volta = 0; volta < kVoltas; ++volta) {
        SCOPED_TRACE("volta " + std::to_string(volta));
        const auto ficheiro = pasta / ("pedidos" + std::to_string(volta) + ".txt");
        {
            std::ofstream f(ficheiro);
            f << teste::pedido_login("admin", "Adm1n-2026").dump() << "\n";
            for (int i = 0; i < kChamadas; ++i) {
                const CasoMorte& c = casos[i % n];
                f << teste::pedido(c.metodo, c.params(volta, i / n)).dump() << "\n";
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
            pid_t pid = iniciar_consola(dados, ficheiro);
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
}
