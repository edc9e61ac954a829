// The tunnel worker against a local release service and a fake tunnel client: installation and its checks,
// the run with the token in the environment only, the output lines, the pauses between attempts (through
// the replaceable pause, so that nothing waits), restarts and stops; each installation's own tunnel, and its
// requests through the installation's proxy.
#include "rede/tunel.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "apoio/apoio.hpp"
#include "core/http.hpp"
#include "core/ligacao.hpp"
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
    teste::AutoridadeTeste ac;
    std::unique_ptr<teste::ReleasesTeste> releases;
    teste::CloudflaredFalso falso;
    teste::Instalacao inst;
    Estado& e = inst.estado();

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
        definir_dormir([this](std::chrono::milliseconds d) {
            std::unique_lock l(m);
            pausas.push_back(d);
            cv.notify_all();
            const size_t esta = pausas.size();
            cv.wait(l, [this, esta] { return fim || esta <= livres; });
        });
    }
    ~Tunel() override {
        parar_tunel(e);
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
        parar_tunel(e);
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
    std::filesystem::path programa() const { return programa_cloudflared(inst.pasta()); }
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
    iniciar_tunel(e, "token-secreto-1");
    ASSERT_TRUE(esperar_tunel(e, ligado, kEspera)) << estado_tunel(e).dump();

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

    json t = estado_tunel(e);
    EXPECT_EQ(t["a_correr"], true);
    EXPECT_EQ(t["erro"], nullptr);
    EXPECT_EQ(t["linhas"],
              (json{"INF Registered tunnel connection connIndex=0 location=los01", "INF Starting tunnel"}));

    parar_tunel(e);
    EXPECT_FALSE(teste::processo_vivo(pids[0]));
    t = estado_tunel(e);
    EXPECT_EQ(t["a_correr"], false);
    EXPECT_EQ(t["ligado"], false);
    EXPECT_EQ(t["linhas"].size(), 2u);

    // Installed: started again without asking the release service.
    iniciar_tunel(e, "token-secreto-2");
    t = estado_tunel(e);
    EXPECT_EQ(t["a_correr"], true);
    EXPECT_EQ(t["ligado"], false);
    EXPECT_EQ(t["erro"], nullptr);
    ASSERT_TRUE(esperar_tunel(e, ligado, kEspera));
    EXPECT_EQ(releases->pedidos().size(), 2u);
    parar_tunel(e);
    EXPECT_EQ(vivos(), 0u);
}

// An installed file that no longer matches the pinned digest is removed and installed again.
TEST_F(Tunel, FicheiroAlteradoEReinstalado) {
    std::filesystem::create_directories(programa().parent_path());
    teste::escrever_ficheiro(programa(), "#!/bin/sh\necho outro\n");
    ::chmod(programa().c_str(), 0755);
    falso.saida({"INF Registered tunnel connection connIndex=0"});
    falso.ficar(true);
    iniciar_tunel(e, "t");
    ASSERT_TRUE(esperar_tunel(e, ligado, kEspera)) << estado_tunel(e).dump();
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
        iniciar_tunel(e, "t");
        ASSERT_TRUE(esperar_pausas(1));
        EXPECT_EQ(estado_tunel(e)["erro"], c.erro);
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
    iniciar_tunel(e, "t");
    ASSERT_TRUE(esperar_tunel(e, ligado, kEspera)) << estado_tunel(e).dump();

    // Without the release service the query's failure is said as such.
    recomecar();
    std::filesystem::remove_all(programa().parent_path());
    teste::Ambiente api({});
    api.definir(kVariavelApiReleases, "http://127.0.0.1:" + std::to_string(teste::porta_fechada()));
    iniciar_tunel(e, "t");
    ASSERT_TRUE(esperar_pausas(1));
    EXPECT_EQ(estado_tunel(e)["erro"].get<std::string>().rfind(
                  "Não foi possível obter o cloudflared (sem ligação ao GitHub?): ", 0),
              0u)
        << estado_tunel(e)["erro"];
}

// Failures in a row pause 5, 10, 20, 40 and then 60 s.
TEST_F(Tunel, PausasCrescem) {
    releases->release_bruta(teste::resposta_http(502, "Bad Gateway"));
    deixar(6);
    iniciar_tunel(e, "t");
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
    iniciar_tunel(e, "t");
    ASSERT_TRUE(esperar_pausas(1));

    json t = estado_tunel(e);
    EXPECT_EQ(t["erro"], "Falhou a ligação ao servidor");
    EXPECT_EQ(t["ligado"], false);
    ASSERT_EQ(t["linhas"].size(), 12u);
    EXPECT_EQ(t["linhas"][0], "INF fim");
    EXPECT_EQ(t["linhas"][1], std::string(300, 'x'));
    EXPECT_EQ(t["linhas"][2], "INF linha 39");
    const auto todas = linhas_tunel(e);
    ASSERT_EQ(todas.size(), 40u);  // 42 printed: the two oldest went
    EXPECT_EQ(todas.front(), "INF linha 2");

    // The program can no longer be started: the failure waits twice the pause after a run.
    ::chmod(programa().c_str(), 0644);
    deixar(1);
    ASSERT_TRUE(esperar_pausas(2));
    EXPECT_EQ(estado_tunel(e)["erro"].get<std::string>().rfind("Não foi possível abrir o cloudflared: ", 0),
              0u);
    std::lock_guard l(m);
    EXPECT_EQ(pausas, (std::vector<std::chrono::milliseconds>{5s, 10s}));
}

// Two starts in quick succession leave one client, with the second token; a stop leaves none.
TEST_F(Tunel, DoisArranquesSeguidos) {
    falso.saida({"INF Registered tunnel connection connIndex=0"});
    falso.ficar(true);
    iniciar_tunel(e, "token-a");
    iniciar_tunel(e, "token-b");
    ASSERT_TRUE(esperar_tunel(e, ligado, kEspera));
    ASSERT_TRUE(esperar_trabalhadores_tunel(1, kEspera));
    std::vector<pid_t> vivos_agora;
    for (pid_t p : falso.pids())
        if (teste::processo_vivo(p)) vivos_agora.push_back(p);
    ASSERT_EQ(vivos_agora.size(), 1u);
    const auto ambiente = falso.ambiente(vivos_agora[0]);
    EXPECT_EQ(std::count(ambiente.begin(), ambiente.end(), "TUNNEL_TOKEN=token-b"), 1);
    parar_tunel(e);
    EXPECT_EQ(vivos(), 0u);
}

// Two installations in one process each have their own tunnel: its own client, token, lines and stop. When
// an installation ends, its client is killed and its worker, asleep at that moment, ends when it wakes
// without touching what the installation owned.
TEST_F(Tunel, CadaInstalacaoTemOSeuTunel) {
    falso.saida({"INF Registered tunnel connection connIndex=0"});
    falso.ficar(true);
    auto outra = std::make_unique<teste::Instalacao>();
    Estado& b = outra->estado();
    iniciar_tunel(e, "token-a");
    ASSERT_TRUE(esperar_tunel(e, ligado, kEspera)) << estado_tunel(e).dump();
    EXPECT_EQ(estado_tunel(b),
              (json{{"a_correr", false}, {"ligado", false}, {"erro", nullptr}, {"linhas", json::array()}}));

    iniciar_tunel(b, "token-b");
    ASSERT_TRUE(esperar_tunel(b, ligado, kEspera)) << estado_tunel(b).dump();
    ASSERT_EQ(vivos(), 2u);
    auto token_de = [&](pid_t p) {
        for (const std::string& v : falso.ambiente(p))
            if (v.starts_with("TUNNEL_TOKEN=")) return v.substr(13);
        return std::string();
    };
    const auto pids = falso.pids();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(token_de(pids[0]), "token-a");
    EXPECT_EQ(token_de(pids[1]), "token-b");
    EXPECT_TRUE(std::filesystem::exists(programa_cloudflared(outra->pasta())));

    // Stopping one leaves the other running.
    parar_tunel(b);
    EXPECT_FALSE(teste::processo_vivo(pids[1]));
    EXPECT_TRUE(teste::processo_vivo(pids[0]));
    EXPECT_EQ(estado_tunel(b)["a_correr"], false);
    EXPECT_EQ(estado_tunel(e)["a_correr"], true);
    EXPECT_EQ(estado_tunel(e)["ligado"], true);
    ASSERT_TRUE(esperar_trabalhadores_tunel(1, kEspera));

    // A client that ends at once: the worker of the second installation goes to sleep, and the installation
    // ends under it.
    falso.ficar(false);
    iniciar_tunel(b, "token-b");
    ASSERT_TRUE(esperar_pausas(1));
    outra.reset();
    deixar(1);
    EXPECT_TRUE(esperar_trabalhadores_tunel(1, kEspera));
    EXPECT_EQ(estado_tunel(e)["ligado"], true);
    EXPECT_EQ(vivos(), 1u);
}

// The worker's requests go through the proxy of its installation's Internet settings, read at each request.
TEST_F(Tunel, PedidosPeloProxyDaInstalacao) {
    teste::ProxyConnect proxy(std::nullopt, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    teste::Ambiente api({});
    api.definir(kVariavelApiReleases, "https://releases.exemplo.ao");
    ConfigInternet c;
    c.proxy = proxy.endereco();
    definir_internet_config(e, c);
    iniciar_tunel(e, "t");
    ASSERT_TRUE(esperar_pausas(1));
    ASSERT_EQ(proxy.pedidos().size(), 1u);
    EXPECT_TRUE(proxy.pedidos()[0].starts_with("CONNECT releases.exemplo.ao:443 HTTP/1.1\r\n"))
        << proxy.pedidos()[0];
    EXPECT_EQ(estado_tunel(e)["erro"].get<std::string>().rfind(
                  "Não foi possível obter o cloudflared (sem ligação ao GitHub?): ", 0),
              0u)
        << estado_tunel(e)["erro"];
}
