// A station killed at any moment keeps its audit whole: a child program saves records in a loop through the
// console and is killed with SIGKILL at random moments; after each restart every saved record has its change
// record and the seal chain checks out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(pedidos.c_str(), O_RDONLY);
        int nulo = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(nulo, 1);
        ::dup2(nulo, 2);
        std::string bin = VORMALI_BIN, consola = "--consola", opcao = "--dados", pasta = dados.string();
        char* argv[] = {bin.data(), consola.data(), opcao.data(), pasta.data(), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    return pid;
}

}  // namespace

TEST(AuditoriaMorte, GravacoesInterrompidasPorSigkillFicamTodasAuditadas) {
    teste::PastaTemporaria pasta;
    const auto dados = pasta / "dados";
    {
        auto e = arrancar({.pasta_dados = dados});
        teste::criar_conta(*e->pool, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    }
    std::random_device fonte;
    const unsigned semente = fonte();
    SCOPED_TRACE("semente " + std::to_string(semente));
    std::mt19937 aleatorio(semente);

    int64_t gravados = 0;
    for (int volta = 0; volta < 5; ++volta) {
        SCOPED_TRACE("volta " + std::to_string(volta));
        const auto ficheiro = pasta / ("pedidos" + std::to_string(volta) + ".txt");
        {
            std::ofstream f(ficheiro);
            f << teste::pedido_login("admin", "Adm1n-2026").dump() << "\n";
            for (int i = 0; i < 5000; ++i)
                f << teste::pedido("posto.guardar",
                                   {{"descricao", "V" + std::to_string(volta) + "-" + std::to_string(i)},
                                    {"armazem_id", 1}})
                         .dump()
                  << "\n";
        }
        {
            // Watch the saves from another connection and kill the child a random moment after a few went in.
            auto e = arrancar({.pasta_dados = dados});
            auto contar = [&] {
                return *e->pool->valor<int64_t>("SELECT COUNT(*) FROM postos WHERE id > 1");
            };
            const int64_t antes = contar();
            pid_t pid = iniciar_consola(dados, ficheiro);
            ASSERT_GT(pid, 0);
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (contar() < antes + 3 && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 200000)(aleatorio)));
            ::kill(pid, SIGKILL);
            int estado = 0;
            ::waitpid(pid, &estado, 0);
            ASSERT_TRUE(WIFSIGNALED(estado)) << "o programa terminou antes de ser morto";
        }
        // Restart: every saved station has the change record of its creation, and the chain is whole.
        auto e = arrancar({.pasta_dados = dados});
        auto sem_registo = *e->pool->valor<int64_t>(
            "SELECT COUNT(*) FROM postos p WHERE p.id > 1 AND NOT EXISTS (SELECT 1 FROM auditoria a WHERE "
            "a.entidade = 'postos' AND a.registo_id = CAST(p.id AS TEXT) AND a.acao = 'CRIAR')");
        EXPECT_EQ(sem_registo, 0);
        gravados = *e->pool->valor<int64_t>("SELECT COUNT(*) FROM postos WHERE id > 1");
        teste::entrar(*e, teste::sessao_administrador());
        json v = teste::chamar(*e, "auditoria.verificar");
        EXPECT_EQ(v["integra"], true) << v.dump();
        EXPECT_EQ(v["quebras"], 0);
    }
    EXPECT_GE(gravados, 15);
}
