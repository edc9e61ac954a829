// The "web." methods on a server station, against local stand-ins of the maker's web service and of the
// tunnel client's release service, with a fake tunnel client: the preconditions, the own domain and its
// token, the service's addresses, the switch-off, the settings and the audit rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/pausa.hpp"
#include "core/segredos.hpp"
#include "rede/tunel.hpp"
#include "services/web/acesso.hpp"
#include "substitutos/tunel.hpp"

using namespace vormali;
using namespace std::chrono_literals;
using teste::chamar;
using teste::erro_de;

namespace {

constexpr const char* kComando = "sudo cloudflared service install 'eyJhIjoieCIsInQiOiJ5IiwicyI6InoifQ=='";
constexpr const char* kTokenComando = "eyJhIjoieCIsInQiOiJ5IiwicyI6InoifQ==";

Config servidor(std::string chave = "chave-da-loja-16", bool web = true) {
    Config c;
    c.modo = "servidor";
    c.chave = std::move(chave);
    c.web = web;
    return c;
}

struct Web : ::testing::Test {
    teste::Ambiente proxies{
        {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"}};
    teste::AutoridadeTeste ac;
    std::unique_ptr<teste::ServicoWebTeste> servico;
    std::unique_ptr<teste::ReleasesTeste> releases;
    teste::CloudflaredFalso falso;
    teste::Instalacao inst;
    Estado& e = inst.estado();
    // The worker's pauses never end before the test does.
    std::mutex m;
    std::condition_variable cv;
    bool fim = false;

    Web() {
        ac.confiar();
        servico = std::make_unique<teste::ServicoWebTeste>(ac);
        releases = std::make_unique<teste::ReleasesTeste>(ac);
        releases->publicar(falso.programa());
        definir_resumos_cloudflared(std::map<std::string, std::string>{
            {std::string(activo_cloudflared()), sha256_hex(falso.programa())}});
        falso.saida({"INF Registered tunnel connection connIndex=0"});
        falso.ficar(true);
        definir_dormir([this](std::chrono::milliseconds) {
            std::unique_lock l(m);
            cv.wait(l, [this] { return fim; });
        });
        teste::entrar(e, teste::sessao_administrador());
        definir_config_rede(e, servidor());
    }
    ~Web() override {
        parar_tunel(e);
        {
            std::lock_guard l(m);
            fim = true;
            cv.notify_all();
        }
        EXPECT_TRUE(esperar_trabalhadores_tunel(0, 120s));
        definir_dormir({});
        definir_resumos_cloudflared(std::nullopt);
    }

    std::optional<std::string> config(const char* chave) { return config_ler(inst.pool(), chave); }
    std::vector<std::string> auditoria_web() {
        return teste::textos(*inst.pool().obter(),
                             "SELECT detalhe FROM auditoria WHERE acao = 'ACESSO_WEB' ORDER BY id");
    }
    // The activations record the tokens they start the tunnel with, instead of starting it, and what another
    // connection saw committed at that moment: the access's audit rows and whether a token is stored.
    std::vector<std::string> tokens;
    std::vector<std::pair<int64_t, bool>> gravado_ao_arrancar;
    void gravar_tuneis() {
        ganchos(e).iniciar_tunel = [this](Estado&, const std::string& t) {
            tokens.push_back(t);
            teste::LigacaoAvulsa fora(inst.pasta() / "sardup.db");
            gravado_ao_arrancar.emplace_back(
                fora->valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'ACESSO_WEB'").value_or(0),
                fora->valor<int64_t>("SELECT 1 FROM config WHERE chave = 'web.token'").has_value());
        };
    }
};

}  // namespace

// The company's own domain: the address normalised, the token found in the pasted installation command,
// stored enciphered, the tunnel run with it; the switch-off asks nothing of the service.
TEST_F(Web, DominioProprioEDesligar) {
    json r =
        chamar(e, "web.activarProprio", {{"endereco", "HTTPS://Loja.Exemplo.AO/p?x=1"}, {"token", kComando}});
    EXPECT_EQ(r["servidor"], nullptr);
    EXPECT_EQ(r["activo"], true);
    EXPECT_EQ(r["proprio"], true);
    EXPECT_EQ(r["nome"], "loja.exemplo.ao");
    EXPECT_EQ(r["endereco"], "https://loja.exemplo.ao");
    EXPECT_EQ(r["tunel"]["a_correr"], true);
    EXPECT_EQ(r["porta"], 7799);
    EXPECT_EQ(r["porta_tunel"], 7801);
    EXPECT_EQ(r["cloudflared"], "2026.10.7");
    EXPECT_FALSE(r.contains("remoto"));

    EXPECT_EQ(ler_segredo(inst.pool(), "web.token"), std::optional<std::string>(kTokenComando));
    EXPECT_EQ(config("web.token")->find(kTokenComando), std::string::npos);
    EXPECT_EQ(config("web.proprio"), "1");

    ASSERT_TRUE(esperar_tunel(
        e, [](const json& t) { return t["ligado"] == true; }, 120s))
        << estado_tunel(e).dump();
    const auto pids = falso.pids();
    ASSERT_EQ(pids.size(), 1u);
    const auto ambiente = falso.ambiente(pids[0]);
    EXPECT_EQ(std::count(ambiente.begin(), ambiente.end(), std::string("TUNNEL_TOKEN=") + kTokenComando), 1);

    // Another own domain replaces it; an address of the service is refused meanwhile.
    r = chamar(e, "web.activarProprio", {{"endereco", "caixa.exemplo.ao."}, {"token", kTokenComando}});
    EXPECT_EQ(r["endereco"], "https://caixa.exemplo.ao");
    EXPECT_EQ(
        erro_de(e, "web.activar", {{"nome", "loja"}}),
        "Esta empresa usa o seu próprio domínio. Desligue-o primeiro para usar um endereço do Vormali.");

    r = chamar(e, "web.desactivar", nullptr);
    EXPECT_EQ(r["activo"], false);
    EXPECT_EQ(r["proprio"], false);
    EXPECT_EQ(r["nome"], nullptr);
    EXPECT_FALSE(r.contains("aviso"));
    EXPECT_EQ(r["tunel"]["a_correr"], false);
    EXPECT_EQ(r["tunel"]["ligado"], false);
    EXPECT_FALSE(r["tunel"]["linhas"].empty());
    EXPECT_TRUE(servico->pedidos().empty());
    // The client of each activation is gone once the workers have ended (the replaced one is reaped by its
    // own worker).
    ASSERT_TRUE(esperar_trabalhadores_tunel(0, 120s));
    for (pid_t p : falso.pids())
        EXPECT_FALSE(teste::processo_vivo(p)) << p;
    for (const char* chave : {"web.token", "web.nome", "web.endereco", "web.proprio"})
        EXPECT_EQ(config(chave), std::nullopt) << chave;

    EXPECT_EQ(auditoria_web(),
              (std::vector<std::string>{
                  "Acesso pela Internet activado com o domínio da empresa: https://loja.exemplo.ao",
                  "Acesso pela Internet activado com o domínio da empresa: https://caixa.exemplo.ao",
                  "Acesso pela Internet desligado: https://caixa.exemplo.ao"}));
    // The token is in no audit text (the configuration's change records mask it).
    const auto todos =
        teste::textos(*inst.pool().obter(),
                      "SELECT coalesce(detalhe,'') || coalesce(antes,'') || coalesce(depois,'') "
                      "FROM auditoria");
    for (const auto& t : todos)
        EXPECT_EQ(t.find("eyJhIjoieCIs"), std::string::npos) << t;
}

// An address of the maker's web service: the name sent trimmed and in lower case with the tunnel entrance's
// port, the reply stored, the tunnel started with its token; the service told at the switch-off, and its
// failure a warning.
TEST_F(Web, EnderecoDoServico) {
    gravar_tuneis();
    json r = chamar(e, "web.activar", {{"nome", "  Minha LOJA "}});
    const auto pedidos = servico->pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].alvo, "/v1/web/activar");
    const json corpo = json::parse(pedidos[0].corpo);
    EXPECT_EQ(corpo["nome"], "minha loja");
    EXPECT_EQ(corpo["porta"], 7801);
    EXPECT_EQ(r["activo"], true);
    EXPECT_EQ(r["proprio"], false);
    EXPECT_EQ(r["nome"], "minha loja");
    EXPECT_EQ(r["endereco"], "https://minha loja.vormali.ao");
    EXPECT_EQ(tokens, std::vector<std::string>{teste::token_tunel_teste("minha loja")});
    EXPECT_EQ(config("web.proprio"), std::nullopt);

    EXPECT_EQ(erro_de(e, "web.activarProprio", {{"endereco", "loja.exemplo.ao"}, {"token", kComando}}),
              "Esta empresa já tem um endereço do Vormali activo. Desligue-o primeiro.");
    // Asking again for another name is allowed.
    r = chamar(e, "web.activar", {{"nome", "caixa"}});
    EXPECT_EQ(r["endereco"], "https://caixa.vormali.ao");
    // Each tunnel started once its token and audit row were committed.
    EXPECT_EQ(gravado_ao_arrancar, (std::vector<std::pair<int64_t, bool>>{{1, true}, {2, true}}));

    r = chamar(e, "web.estado", {{"verificar", true}});
    EXPECT_EQ(r["remoto"], (json{{"ok", true}}));
    EXPECT_EQ(json::parse(servico->pedidos().back().corpo), (json{{"nome", "caixa"}}));
    EXPECT_FALSE(chamar(e, "web.estado", nullptr).contains("remoto"));
    EXPECT_FALSE(chamar(e, "web.estado", {{"verificar", false}}).contains("remoto"));

    servico->responder("/v1/web/desactivar",
                       teste::resposta_json(404, {{"ok", false}, {"erro", "Endereço desconhecido."}}));
    r = chamar(e, "web.desactivar", nullptr);
    EXPECT_EQ(r["aviso"],
              "O túnel foi desligado neste computador, mas o endereço não foi apagado no servidor (Endereço "
              "desconhecido.). Tente de novo com Internet.");
    EXPECT_EQ(r["activo"], false);
    EXPECT_EQ(config("web.endereco"), std::nullopt);
    EXPECT_EQ(auditoria_web(),
              (std::vector<std::string>{"Acesso pela Internet activado: https://minha loja.vormali.ao",
                                        "Acesso pela Internet activado: https://caixa.vormali.ao",
                                        "Acesso pela Internet desligado: https://caixa.vormali.ao"}));

    // Nothing configured: still told, still audited, with no address.
    r = chamar(e, "web.desactivar", nullptr);
    EXPECT_EQ(r["activo"], false);
    EXPECT_EQ(auditoria_web().back(), "Acesso pela Internet desligado: ");
}

// The service's failures: an incomplete reply stores nothing; a state check without the service still
// answers.
TEST_F(Web, FalhasDoServico) {
    gravar_tuneis();
    servico->responder("/v1/web/activar",
                       teste::resposta_json(200, {{"ok", true}, {"nome", "x"}, {"token", 5}}));
    EXPECT_EQ(erro_de(e, "web.activar", {{"nome", "x"}}),
              "O serviço Vormali deu uma resposta incompleta. Tente novamente.");
    servico->responder("/v1/web/activar",
                       teste::resposta_json(409, {{"ok", false}, {"erro", "Esse nome já está em uso."}}));
    EXPECT_EQ(erro_de(e, "web.activar", {{"nome", "x"}}), "Esse nome já está em uso.");
    EXPECT_EQ(config("web.token"), std::nullopt);
    EXPECT_EQ(config("web.nome"), std::nullopt);
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(auditoria_web().empty());

    servico.reset();
    teste::Ambiente sem({});
    sem.definir("VORMALI_SERVICO_WEB", "http://127.0.0.1:" + std::to_string(teste::porta_fechada()));
    json r = chamar(e, "web.estado", {{"verificar", true}});
    ASSERT_TRUE(r["remoto"].is_object());
    EXPECT_EQ(r["remoto"].size(), 1u);
    EXPECT_TRUE(r["remoto"]["erro"].is_string());
}

// A tunnel client that cannot be installed (the release's file does not match its pinned digest, then the
// release service unreachable) fails either activation with the reason, before anything is stored or asked
// of the service: the access is never shown as on while it cannot run.
TEST_F(Web, TunelQueNaoSeInstalaNaoActiva) {
    gravar_tuneis();
    releases->publicar(falso.programa() + "# alterado\n");
    const std::string nao_confere =
        std::string("O acesso pela Internet não foi ligado: ") + kCloudflaredNaoConfere;
    EXPECT_EQ(erro_de(e, "web.activarProprio", {{"endereco", "loja.exemplo.ao"}, {"token", kComando}}),
              nao_confere);
    EXPECT_EQ(erro_de(e, "web.activar", {{"nome", "loja"}}), nao_confere);
    releases.reset();
    teste::Ambiente sem({});
    sem.definir("VORMALI_RELEASES_API", "https://127.0.0.1:" + std::to_string(teste::porta_fechada()));
    EXPECT_THAT(
        erro_de(e, "web.activarProprio", {{"endereco", "loja.exemplo.ao"}, {"token", kComando}}),
        testing::StartsWith("O acesso pela Internet não foi ligado: Não foi possível obter o cloudflared"));

    EXPECT_TRUE(servico->pedidos().empty());
    EXPECT_TRUE(tokens.empty());
    for (const char* chave : {"web.token", "web.nome", "web.endereco", "web.proprio"})
        EXPECT_EQ(config(chave), std::nullopt) << chave;
    EXPECT_EQ(chamar(e, "web.estado", nullptr)["activo"], false);
    EXPECT_TRUE(auditoria_web().empty());
    EXPECT_FALSE(std::filesystem::exists(programa_cloudflared(inst.pasta())));
}

// The preconditions, in order, for the state, both activations and the start-up step.
TEST_F(Web, Precondicoes) {
    gravar_tuneis();
    struct Caso {
        Config config;
        const char* texto;
    };
    Config local;
    Config cliente = servidor();
    cliente.modo = "cliente";
    cliente.servidor = "192.168.1.10";
    const std::vector<Caso> casos = {
        {local, kSemServidorWeb},
        {cliente, kSemServidorWeb},
        {servidor("curta", false), kSemBrowserWeb},
        {servidor("chave-de-11"), kChaveFracaWeb},
        {servidor("çãõáéíóúâêô"), kChaveFracaWeb},  // 11 characters, 22 bytes
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        definir_config_rede(e, c.config);
        EXPECT_EQ(chamar(e, "web.estado", nullptr)["servidor"], c.texto);
        EXPECT_EQ(erro_de(e, "web.activar", {{"nome", "loja"}}), c.texto);
        EXPECT_EQ(erro_de(e, "web.activarProprio", {{"endereco", "loja.exemplo.ao"}, {"token", kComando}}),
                  c.texto);
        EXPECT_FALSE(Ganchos().verificar_acesso_internet(e));
    }
    EXPECT_TRUE(servico->pedidos().empty());
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(config("web.token"), std::nullopt);
    EXPECT_TRUE(auditoria_web().empty());

    definir_config_rede(e, servidor("çãõáéíóúâêôî"));  // 12 characters
    EXPECT_TRUE(Ganchos().verificar_acesso_internet(e));
    EXPECT_EQ(chamar(e, "web.estado", nullptr)["servidor"], nullptr);
}

TEST(WebDominio, Normalizacao) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"HTTPS://Loja.Exemplo.AO/p?x=1", "loja.exemplo.ao"},
        {" http://loja.exemplo.ao#x ", "loja.exemplo.ao"},
        {"loja.exemplo.ao...", "loja.exemplo.ao"},
        {"https://http://loja.ao", std::nullopt},
        {"a-1.b2.ao", "a-1.b2.ao"},
        {"loja", std::nullopt},
        {"loja.exemplo.a0", std::nullopt},
        {"-loja.exemplo.ao", std::nullopt},
        {"loja-.exemplo.ao", std::nullopt},
        {"minha_loja.exemplo.ao", std::nullopt},
        {"loja.exemplo.ao:8443", std::nullopt},
        {"loja..exemplo.ao", std::nullopt},
        {"lojá.exemplo.ao", std::nullopt},
        {std::string(64, 'a') + ".ao", std::nullopt},
        {std::string(63, 'a') + ".ao", std::string(63, 'a') + ".ao"},
        {"", std::nullopt},
    };
    for (const auto& [endereco, esperado] : casos)
        EXPECT_EQ(dominio_proprio(endereco), esperado) << endereco;

    // 253 bytes pass, 254 do not.
    std::string nome;
    while (nome.size() < 250)
        nome += std::string(61, 'a') + ".";
    std::string de253 = nome.substr(0, 250) + ".ao";
    while (de253.size() < 253)
        de253.insert(0, "b");
    ASSERT_EQ(de253.size(), 253u);
    EXPECT_EQ(dominio_proprio(de253), de253);
    EXPECT_EQ(dominio_proprio("c" + de253), std::nullopt);
}

TEST(WebDominio, TokenNoTextoColado) {
    const std::string valido = kTokenComando;
    // {"a":"x","t":"y"} has no "s"; {"a":"x","t":"","s":"z"} an empty "t".
    const std::string sem_s = "eyJhIjoieCIsInQiOiJ5In0=";
    const std::string t_vazio = "eyJhIjoieCIsInQiOiIiLCJzIjoieiJ9";
    // {"a":"???","t":"y","s":"z"} in the URL-safe alphabet, with no padding.
    const std::string url = "eyJhIjoiPz8_IiwidCI6InkiLCJzIjoieiJ9";
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {valido, valido},
        {kComando, valido},
        {"cloudflared.exe service install `" + valido + "`", valido},
        {"run --token \"" + valido + "\"\n", valido},
        {valido + " " + sem_s, valido},
        {valido + "\u00a0" + t_vazio, valido},
        {sem_s, std::nullopt},
        {"eyJ", std::nullopt},
        {"abc " + valido.substr(3), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(token_tunel(texto), esperado) << texto;
    EXPECT_EQ(token_tunel("'" + url + "'"), url);

    teste::Instalacao inst;
    Estado& e = inst.estado();
    teste::entrar(e, teste::sessao_administrador());
    definir_config_rede(e, servidor());
    EXPECT_EQ(
        erro_de(e, "web.activarProprio", {{"endereco", "loja.exemplo.ao"}, {"token", sem_s}}),
        "O token do túnel não é válido. No painel da Cloudflare (Zero Trust → Networks → Tunnels), copie o "
        "comando de instalação ou só o token (começa por «eyJ»).");
    EXPECT_EQ(erro_de(e, "web.activarProprio", {{"endereco", "loja"}, {"token", valido}}),
              "Escreva o endereço completo, por exemplo vendas.minhaloja.ao.");
}
