// The tunnel worker against a local release service and a fake tunnel client: installation and its checks,
// the run with the token in the environment only, the output lines, the pauses between attempts (through
// the replaceable pause, so that nothing waits), restarts and stops.
#include "rede/tunel.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "apoio/apoio.hpp"
#include "core/http.hpp"
#include "core/pausa.hpp"
#include "substitutos/tunel.hpp"

using namespace vormali;
using namespace std::chrono_literals;

namespace {

constexpr auto kEspera = 120s;

bool ligado(const json& t) {
    return t["ligado"] == true;
}

struct Tunel : ::testing::Test {
    teste::Ambiente proxies{
        {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"}};
    teste::PastaTemporaria dados;
    teste::AutoridadeTeste ac;
    std::unique_ptr<teste::ReleasesTeste> releases;
    teste::CloudflaredFalso falso;

    // The pauses the worker asked for; those after the first `livres` wait here until the test lets them go
    // (`deixar`) or ends.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::chrono::milliseconds> pausas;
    size_t livres = 0;
    bool fim = false;

    Tunel() {
        ac.confiar();
        releases = std::make_unique<teste::ReleasesTeste>(ac);
        releases->publicar(falso.programa());
        fixar(sha256_hex(falso.programa()));
        limpar_estado_tunel();
        definir_dormir([this](std::chrono::milliseconds d) {
            std::unique_lock l(m);
            pausas.push_back(d);
            cv.notify_all();
            const size_t esta = pausas.size();
            cv.wait(l, [this, esta] { return fim || esta <= livres; });
        });
    }
    ~Tunel() override {
        parar_tunel();
        {
            std::lock_guard l(m);
            fim = true;
            cv.notify_all();
        }
        EXPECT_TRUE(esperar_trabalhadores_tunel(0, kEspera));
        definir_dormir({});
        definir_resumos_cloudflared(std::nullopt);
    }

    void deixar(size_t n) {
        std::lock_guard l(m);
        livres = n;
        cv.notify_all();
    }
    void fixar(const std::string& resumo) {
        definir_resumos_cloudflared(
            std::map<std::string, std::string>{{std::string(activo_cloudflared()), resumo}});
    }
    bool esperar_pausas(size_t n) {
        std::unique_lock l(m);
        return cv.wait_for(l, kEspera, [&] { return pausas.size() >= n; });
    }
    // Stops the tunnel and lets its worker end, for the next case of a table.
    void recomecar() {
        parar_tunel();
        {
            std::lock_guard l(m);
            fim = true;
            cv.notify_all();
        }
        ASSERT_TRUE(esperar_trabalhadores_tunel(0, kEspera));
        std::lock_guard l(m);
        fim = false;
        livres = 0;
        pausas.clear();
    }
    std::filesystem::path programa() const { return programa_cloudflared(dados.caminho()); }
    size_t vivos() const {
        size_t n = 0;
        for (pid_t p : falso.pids())
            n += teste::processo_vivo(p);
        return n;
    }
};

}  // namespace

// Installed from the release service on first use, run with the token in its environment only, connected by
// its output line; a stop kills it and keeps the lines; the next start needs no request.
TEST_F(Tunel, InstalaCorreEPara) {
    falso.saida({"INF Starting tunnel", "INF Registered tunnel connection connIndex=0 location=los01"});
    falso.ficar(true);
    iniciar_tunel(dados.caminho(), "token-secreto-1");
    ASSERT_TRUE(esperar_tunel(ligado, kEspera)) << estado_tunel().dump();

    const auto pedidos = releases->pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].alvo,
              std::string("/repos/cloudflare/cloudflared/releases/tags/") + kVersaoCloudflared);
    EXPECT_EQ(pedidos[0].cabecalho("accept"), "application/vnd.github+json");
    EXPECT_EQ(pedidos[0].cabecalho("user-agent"), "Vormali/" VORMALI_VERSAO);
    EXPECT_EQ(releases->url(pedidos[1].alvo), releases->endereco_descarga());
    EXPECT_EQ(pedidos[1].cabecalho("user-agent"), "Vormali/" VORMALI_VERSAO);

    struct stat st {};
    ASSERT_EQ(::stat(programa().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat(programa().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(teste::nomes_na_pasta(programa().parent_path()),
              std::vector<std::string>{std::string("cloudflared-") + kVersaoCloudflared});

    const auto pids = falso.pids();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(falso.argumentos(pids[0]), (std::vector<std::string>{"tunnel", "--no-autoupdate", "run"}));
    const auto ambiente = falso.ambiente(pids[0]);
    EXPECT_EQ(std::count(ambiente.begin(), ambiente.end(), "TUNNEL_TOKEN=token-secreto-1"), 1);
    EXPECT_EQ(std::count(ambiente.begin(), ambiente.end(), "CLOUDFLARED_FALSO=" + falso.pasta().string()), 1);

    json t = estado_tunel();
    EXPECT_EQ(t["a_correr"], true);
    EXPECT_EQ(t["erro"], nullptr);
    EXPECT_EQ(t["linhas"],
              (json{"INF Registered tunnel connection connIndex=0 location=los01", "INF Starting tunnel"}));

    parar_tunel();
    EXPECT_FALSE(teste::processo_vivo(pids[0]));
    t = estado_tunel();
    EXPECT_EQ(t["a_correr"], false);
    EXPECT_EQ(t["ligado"], false);
    EXPECT_EQ(t["linhas"].size(), 2u);

    // Installed: started again without asking the release service.
    iniciar_tunel(dados.caminho(), "token-secreto-2");
    t = estado_tunel();
    EXPECT_EQ(t["a_correr"], true);
    EXPECT_EQ(t["ligado"], false);
    EXPECT_EQ(t["erro"], nullptr);
    ASSERT_TRUE(esperar_tunel(ligado, kEspera));
    EXPECT_EQ(releases->pedidos().size(), 2u);
    parar_tunel();
    EXPECT_EQ(vivos(), 0u);
}

// An installed file that no longer matches the pinned digest is removed and installed again.
TEST_F(Tunel, FicheiroAlteradoEReinstalado) {
    std::filesystem::create_directories(programa().parent_path());
    teste::escrever_ficheiro(programa(), "#!/bin/sh\necho outro\n");
    ::chmod(programa().c_str(), 0755);
    falso.saida({"INF Registered tunnel connection connIndex=0"});
    falso.ficar(true);
    iniciar_tunel(dados.caminho(), "t");
    ASSERT_TRUE(esperar_tunel(ligado, kEspera)) << estado_tunel().dump();
    EXPECT_EQ(releases->pedidos().size(), 2u);
    EXPECT_EQ(teste::ler_ficheiro(programa()), falso.programa());
}

// Each refusal of the installation ends the attempt with its text, writes nothing, and downloads nothing once
// the release's answer does not qualify.
TEST_F(Tunel, InstalacaoRecusada) {
    const std::string versao = kVersaoCloudflared;
    const std::string activo(activo_cloudflared());
    const std::string sem_ficheiro =
        "A release " + versao + " do cloudflared não tem o ficheiro " + activo + " com resumo.";
    auto com_activo = [&](const std::function<void(json&)>& mudar) {
        json r = releases->release();
        for (json& a : r["assets"])
            if (a["name"] == activo) mudar(a);
        return r;
    };
    struct Caso {
        const char* nome;
        std::function<void()> preparar;
        std::string erro;
        size_t pedidos;
    };
    const std::vector<Caso> casos = {
        {"resumo publicado diferente",
         [&] {
             releases->release(com_activo([](json& a) { a["digest"] = "sha256:" + std::string(64, 'a'); }));
         },
         kCloudflaredNaoConfere, 2},
        {"resumo fixado diferente", [&] { fixar(std::string(64, 'b')); }, kCloudflaredNaoConfere, 2},
        {"descarga 404", [&] { releases->estado_descarga(404); }, kCloudflaredNaoConfere, 2},
        {"resumo curto", [&] { releases->release(com_activo([](json& a) { a["digest"] = "sha256:abc"; })); },
         sem_ficheiro, 1},
        {"resumo sem prefixo",
         [&] {
             releases->release(
                 com_activo([](json& a) { a["digest"] = a["digest"].get<std::string>().substr(7); }));
         },
         sem_ficheiro, 1},
        {"outro servidor",
         [&] {
             releases->release(com_activo([](json& a) {
                 a["browser_download_url"] =
                     "https://outro.exemplo.ao/cloudflare/cloudflared/releases/download/x";
             }));
         },
         sem_ficheiro, 1},
        {"sem o ficheiro",
         [&] {
             releases->release(json{{"message", "Not Found"}});
         },
         sem_ficheiro, 1},
        {"nao e JSON", [&] { releases->release_bruta(teste::resposta_http(200, "<html>limite</html>")); },
         "Resposta inesperada do GitHub ao procurar o cloudflared.", 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        releases.reset();  // its variables restored before the next one sets them
        releases = std::make_unique<teste::ReleasesTeste>(ac);
        releases->publicar(falso.programa());
        fixar(sha256_hex(falso.programa()));
        c.preparar();
        iniciar_tunel(dados.caminho(), "t");
        ASSERT_TRUE(esperar_pausas(1));
        EXPECT_EQ(estado_tunel()["erro"], c.erro);
        EXPECT_EQ(releases->pedidos().size(), c.pedidos);
        EXPECT_FALSE(std::filesystem::exists(programa().parent_path()));
        recomecar();
    }

    // A digest published in capitals is the same digest.
    releases.reset();
    releases = std::make_unique<teste::ReleasesTeste>(ac);
    releases->publicar(falso.programa());
    std::string maiusculas = "sha256:" + sha256_hex(falso.programa());
    for (char& ch : maiusculas)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    maiusculas.replace(0, 7, "sha256:");
    releases->release(com_activo([&](json& a) {
        a["digest"] = maiusculas;
        a["browser_download_url"] = releases->endereco_descarga();
    }));
    falso.saida({"INF Registered tunnel connection connIndex=0"});
    falso.ficar(true);
    iniciar_tunel(dados.caminho(), "t");
    ASSERT_TRUE(esperar_tunel(ligado, kEspera)) << estado_tunel().dump();

    // Without the release service the query's failure is said as such.
    recomecar();
    std::filesystem::remove_all(programa().parent_path());
    teste::Ambiente api({});
    api.definir(kVariavelApiReleases, "http://127.0.0.1:" + std::to_string(teste::porta_fechada()));
    iniciar_tunel(dados.caminho(), "t");
    ASSERT_TRUE(esperar_pausas(1));
    EXPECT_EQ(estado_tunel()["erro"].get<std::string>().rfind(
                  "Não foi possível obter o cloudflared (sem ligação ao GitHub?): ", 0),
              0u)
        << estado_tunel()["erro"];
}

// Failures in a row pause 5, 10, 20, 40 and then 60 s.
TEST_F(Tunel, PausasCrescem) {
    releases->release_bruta(teste::resposta_http(502, "Bad Gateway"));
    deixar(6);
    iniciar_tunel(dados.caminho(), "t");
    ASSERT_TRUE(esperar_pausas(7));
    std::lock_guard l(m);
    EXPECT_EQ(pausas, (std::vector<std::chrono::milliseconds>{5s, 10s, 20s, 40s, 60s, 60s, 60s}));
}

// The client's lines: the connection line, the error marker, the length and count limits; a client that ended
// is started again after 5 s, and a failure right after such a run waits 10 s.
TEST_F(Tunel, LinhasDoCliente) {
    std::vector<std::string> saida = {"INF Registered tunnel connection connIndex=0",
                                      "2026-10-07T10:00:00Z ERR  Falhou a ligação ao servidor  ERR  outro=1"};
    for (int i = 2; i < 40; ++i)
        saida.push_back("INF linha " + std::to_string(i));
    saida.push_back(std::string(500, 'x'));
    saida.push_back("INF fim\r");
    falso.saida(saida);
    iniciar_tunel(dados.caminho(), "t");
    ASSERT_TRUE(esperar_pausas(1));

    json t = estado_tunel();
    EXPECT_EQ(t["erro"], "Falhou a ligação ao servidor");
    EXPECT_EQ(t["ligado"], false);
    ASSERT_EQ(t["linhas"].size(), 12u);
    EXPECT_EQ(t["linhas"][0], "INF fim");
    EXPECT_EQ(t["linhas"][1], std::string(300, 'x'));
    EXPECT_EQ(t["linhas"][2], "INF linha 39");
    const auto todas = linhas_tunel();
    ASSERT_EQ(todas.size(), 40u);  // 42 printed: the two oldest went
    EXPECT_EQ(todas.front(), "INF linha 2");

    // The program can no longer be started: the failure waits twice the pause after a run.
    ::chmod(programa().c_str(), 0644);
    deixar(1);
    ASSERT_TRUE(esperar_pausas(2));
    EXPECT_EQ(estado_tunel()["erro"].get<std::string>().rfind("Não foi possível abrir o cloudflared: ", 0),
              0u);
    std::lock_guard l(m);
    EXPECT_EQ(pausas, (std::vector<std::chrono::milliseconds>{5s, 10s}));
}

// Two starts in quick succession leave one client, with the second token; a stop leaves none.
TEST_F(Tunel, DoisArranquesSeguidos) {
    falso.saida({"INF Registered tunnel connection connIndex=0"});
    falso.ficar(true);
    iniciar_tunel(dados.caminho(), "token-a");
    iniciar_tunel(dados.caminho(), "token-b");
    ASSERT_TRUE(esperar_tunel(ligado, kEspera));
    ASSERT_TRUE(esperar_trabalhadores_tunel(1, kEspera));
    std::vector<pid_t> vivos_agora;
    for (pid_t p : falso.pids())
        if (teste::processo_vivo(p)) vivos_agora.push_back(p);
    ASSERT_EQ(vivos_agora.size(), 1u);
    const auto ambiente = falso.ambiente(vivos_agora[0]);
    EXPECT_EQ(std::count(ambiente.begin(), ambiente.end(), "TUNNEL_TOKEN=token-b"), 1);
    parar_tunel();
    EXPECT_EQ(vivos(), 0u);
}
