// The API from end to end: `vormali --consola` started with the API switched on in its settings makes a key
// (its codes kept once each, in order), lists it in "api.estado", and serves it over HTTP on 127.0.0.1 with
// its minute limit; a port below 1024 is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "api/cliente_api.hpp"
#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"
#include "substitutos/servidores.hpp"

// POSIX leaves the declaration of environ to the program. posix_spawn takes the environment as an
// argument, and this hands the child the test's own.
extern char** environ;

using namespace vormali;
using namespace vormali::teste;

namespace {

// The program on a console whose reply lines are read one at a time.
class Consola {
  public:
    // Starts the program with its standard input and output on two pipes. Every pipe end is
    // close-on-exec, and adddup2 makes copies 0 and 1 without that flag, so the child keeps just
    // those two. If it also inherited entrada[1], it would hold its own input open and never see
    // it end.
    explicit Consola(const std::filesystem::path& dados) {
        int entrada[2], saida[2];
        EXPECT_EQ(::pipe2(entrada, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(saida, O_CLOEXEC), 0);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_adddup2(&acoes, entrada[0], 0);
        posix_spawn_file_actions_adddup2(&acoes, saida[1], 1);
        const std::string pasta = dados.string();
        const char* argv[] = {VORMALI_BIN, "--consola", "--dados", pasta.c_str(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, VORMALI_BIN, &acoes, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&acoes);
        ::close(entrada[0]);
        ::close(saida[1]);
        // With the child's ends closed here, a read on leitura_ reports end of output once the
        // program has gone, instead of blocking.
        escrita_ = entrada[1];
        leitura_ = saida[0];
    }
    // The order matters: closing the input tells the program that no more calls will come, and
    // only then does waitpid, which has no time limit, wait for it to end and collect it.
    ~Consola() {
        if (escrita_ >= 0) ::close(escrita_);
        ::close(leitura_);
        int estado = 0;
        ::waitpid(pid_, &estado, 0);
    }
    // Sends one call and returns its reply line.
    json chamar(const json& pedido) {
        const std::string linha = pedido.dump() + "\n";
        EXPECT_EQ(::write(escrita_, linha.data(), linha.size()), static_cast<ssize_t>(linha.size()));
        // A read may bring part of a line or more than one. Bytes after the first newline stay in
        // lido_ for the next call, so replies pair with calls in the order they were sent.
        for (;;) {
            if (auto fim = lido_.find('\n'); fim != std::string::npos) {
                json r = json::parse(lido_.substr(0, fim));
                lido_.erase(0, fim + 1);
                return r;
            }
            char b[4096];
            ssize_t n = ::read(leitura_, b, sizeof b);
            // End of output or a read error gives a null json, so a caller's contains("ok") is
            // false and its check fails instead of hanging.
            if (n <= 0) return json();
            lido_.append(b, static_cast<size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int escrita_ = -1, leitura_ = -1;
    std::string lido_;
};

}  // namespace

TEST(ApiConsola, ChaveCriadaListadaEServidaComLimite) {
    PastaTemporaria dados;
    const uint16_t porta = portas_livres();
    ASSERT_EQ(chamadas_consola(dados.caminho(), {pedido("auth.sessao")}).size(),
              1u);  // makes the installation
    {
        // The settings go straight into the database between two runs of the program, and the pool
        // is closed before the console below starts with them.
        auto pool = Pool::criar(ConfigPool{dados / "sardup.db"});
        criar_conta(*pool, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
        config_guardar(*pool, "api.ativo", "1");
        config_guardar(*pool, "api.rede", "0");
        config_guardar(*pool, "api.porta", std::to_string(porta));
        pool->fechar();
    }
    Consola c(dados.caminho());
    ASSERT_TRUE(c.chamar(pedido_login("admin", "Adm1n-2026")).contains("ok"));
    // "api.artigos" is sent twice on purpose: the state further down must list two codes, in the
    // order of their first appearance.
    json criada =
        c.chamar(pedido("api.chaveCriar", {{"nome", "Loja online"},
                                           {"utilizador_id", 1},
                                           {"permissoes", {"api.artigos", "clientes", "api.artigos"}},
                                           {"limite_minuto", 2}}));
    ASSERT_TRUE(criada.contains("ok")) << criada.dump();
    const std::string chave = criada["ok"]["chave"];
    EXPECT_TRUE(std::regex_match(chave, std::regex("^qx_[0-9A-Za-z]{48}$"))) << chave;
    json estado = c.chamar(pedido("api.estado"));
    ASSERT_EQ(estado["ok"]["chaves"].size(), 1u);
    EXPECT_EQ(estado["ok"]["chaves"][0]["permissoes"], json({"api.artigos", "clientes"}));
    EXPECT_EQ(estado["ok"]["a_servir"], porta);

    // Three requests: 1 left, 0 left, refused, when they fall in one calendar minute of the program's clock.
    auto minuto = [] {
        return std::chrono::duration_cast<std::chrono::minutes>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The limit counts by calendar minute. If the minute turns between this reading and the one
    // after the requests, the count may have started again, so the exact remaining numbers and the
    // 429 are checked only when both readings agree.
    const int64_t inicio = minuto();
    std::vector<RespostaBruta> r;
    for (int i = 0; i < 3; ++i)
        r.push_back(get_api(porta, "/api/v1/", "Authorization: Bearer " + chave + "\r\n"));
    EXPECT_EQ(r[0].status, 200) << r[0].bruta;
    EXPECT_EQ(r[0].cabecalho("X-RateLimit-Limit"), "2");
    if (minuto() == inicio) {
        EXPECT_EQ(r[0].cabecalho("X-RateLimit-Remaining"), "1");
        EXPECT_EQ(r[1].cabecalho("X-RateLimit-Remaining"), "0");
        EXPECT_EQ(r[2].status, 429);
        EXPECT_EQ(r[2].j()["erro"]["codigo"], "limite_pedidos");
        EXPECT_EQ(r[2].cabecalho("X-RateLimit-Remaining"), "0");
    }

    // 1023 is the highest port that must be refused. Comparing the whole reply also shows that it
    // carries the error and nothing else.
    EXPECT_EQ(c.chamar(pedido("api.guardar", {{"ativo", true}, {"porta", 1023}})),
              (json{{"erro", "Escolha uma porta entre 1024 e 65535."}}));
}
