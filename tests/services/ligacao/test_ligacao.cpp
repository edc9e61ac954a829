// The Internet connection methods: saving the proxy settings (credentials in the proxy text kept apart, the
// password enciphered; an error leaves everything as it was), and the diagnosis against local stand-ins of
// the web site, the web service, the update origin, the tax authority's service and a mail server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/ligacao.hpp"
#include "core/segredos.hpp"
#include "substitutos/ambiente.hpp"
#include "substitutos/origem_atualizacoes.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;

namespace {

namespace fs = std::filesystem;

struct Ligacao : testing::Test {
    teste::Ambiente amb{{"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
                         "NO_PROXY", "no_proxy", "VORMALI_SITE", "VORMALI_ORIGEM_ATUALIZACOES",
                         "VORMALI_SERVICO_WEB"}};
    teste::Instalacao inst;

    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    Estado& e() { return inst.estado(); }
    std::vector<std::string> auditoria() {
        auto c = inst.pool().obter();
        return teste::linhas_texto(*c,
                                   "SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'INTERNET'");
    }
    std::string ficheiro() { return teste::ler_ficheiro(inst.pasta() / "internet.json"); }
};

}  // namespace

TEST_F(Ligacao, CredenciaisNoTextoDoProxyFicamAParteEASenhaCifrada) {
    json r = teste::chamar(e(), "internet.guardar", {{"proxy", " http://u:s3gredo@proxy.lan:3128 "}});
    EXPECT_EQ(r, json({{"proxy", "http://proxy.lan:3128"},
                       {"utilizador", "u"},
                       {"tem_senha", true},
                       {"excepcoes", ""},
                       {"do_sistema", true},
                       {"efectivo",
                        {{"endereco", "proxy.lan:3128"}, {"origem", "configurado"}, {"autenticacao", true}}},
                       {"origem_actualizacoes", "https://www.sardup.ao/actualizacoes"}}));
    EXPECT_THAT(auditoria(), testing::ElementsAre("1|Ligação à Internet pelo proxy http://proxy.lan:3128"));
    for (const std::string& texto :
         {r.dump(), ficheiro(), teste::chamar(e(), "internet.estado").dump(), auditoria().front()})
        EXPECT_EQ(texto.find("s3gredo"), std::string::npos) << texto;
    const ConfigInternet c = internet_config_actual(e());
    EXPECT_EQ(ler_internet_json(inst.pasta()), c);
    EXPECT_EQ(decifrar(c.senha).texto, "s3gredo");
    EXPECT_EQ(proxy_para(c, "www.exemplo.ao", true)->autorizacao, autorizacao_basic("u", "s3gredo"));

    // What the call sends wins over the text; without "senha" the stored password stays, "" removes it.
    r = teste::chamar(e(), "internet.guardar",
                      {{"proxy", "ana:outra@proxy.lan"}, {"utilizador", "rui"}, {"do_sistema", false}});
    EXPECT_EQ(r["proxy"], "proxy.lan");
    EXPECT_EQ(r["utilizador"], "rui");
    EXPECT_EQ(decifrar(internet_config_actual(e()).senha).texto, "outra");
    r = teste::chamar(e(), "internet.guardar", {{"proxy", "proxy.lan:8080"}, {"senha", nullptr}});
    EXPECT_TRUE(r["tem_senha"].get<bool>());
    EXPECT_TRUE(r["do_sistema"].get<bool>());
    r = teste::chamar(e(), "internet.guardar", {{"proxy", "   "}, {"senha", ""}, {"excepcoes", " *.lan "}});
    EXPECT_EQ(r["tem_senha"], false);
    EXPECT_EQ(r["proxy"], "");
    EXPECT_EQ(r["excepcoes"], "*.lan");
    EXPECT_EQ(r["efectivo"], nullptr);
    EXPECT_EQ(auditoria().back(), "1|Ligação à Internet: sem proxy próprio");
}

TEST_F(Ligacao, UmErroDeixaTudoComoEstava) {
    teste::chamar(e(), "internet.guardar", {{"proxy", "proxy.lan:3128"}});
    const ConfigInternet guardada = internet_config_actual(e());
    for (const auto& [proxy, mensagem] : std::vector<std::pair<std::string, std::string>>{
             {"socks5://p:1080", "Só são aceites proxies HTTP (http://endereço:porta)."},
             {"https://p:1080", "Só são aceites proxies HTTP (http://endereço:porta)."},
             {"http://p:99999", "Porta do proxy inválida: 99999"},
             {"p:0", "Indique o proxy como http://endereço:porta."},
             {"http://:3128", "Indique o proxy como http://endereço:porta."},
             {"u:pw@:3128", "Indique o proxy como http://endereço:porta."},
         })
        EXPECT_EQ(teste::erro_de(e(), "internet.guardar", {{"proxy", proxy}}), mensagem) << proxy;

    // The file cannot be written: no audit row is kept and the settings in use stay.
    fs::remove(inst.pasta() / "internet.json");
    fs::create_directory(inst.pasta() / "internet.json");
    EXPECT_THAT(teste::erro_de(e(), "internet.guardar", {{"proxy", "outro.lan:1"}}),
                testing::StartsWith("Não foi possível gravar internet.json: "));
    EXPECT_EQ(internet_config_actual(e()), guardada);
    EXPECT_EQ(auditoria().size(), 1u);

    teste::entrar(e(), teste::sessao_teste({"sistema.atualizacoes"}));
    EXPECT_EQ(teste::erro_de(e(), "internet.guardar", {{"proxy", ""}}), "Sem permissão para esta operação.");
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "internet.estado"), "Sessão inválida. Inicie sessão novamente.");
    EXPECT_EQ(teste::erro_de(e(), "internet.diagnostico"), "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Ligacao, DiagnosticoTestaCadaServicoEContaRespostasComoAlcance) {
    teste::AutoridadeTeste ac;
    ac.confiar();
    teste::ServidorHttp site([](const teste::PedidoRecebido&) { return teste::resposta_http(500, "erro"); },
                             &ac);
    teste::ServidorHttp servico([](const teste::PedidoRecebido&) { return teste::resposta_http(404); }, &ac);
    teste::OrigemAtualizacoesTeste origem(ac);  // publishes nothing: the manifest answers 404
    amb.definir("VORMALI_SITE", site.url());
    amb.definir("VORMALI_SERVICO_WEB", servico.url("/v1"));
    amb.definir("VORMALI_ORIGEM_ATUALIZACOES", origem.url("/actualizacoes"));

    json r = teste::chamar(e(), "internet.diagnostico");
    const json& l = r["resultados"];
    ASSERT_EQ(l.size(), 3u) << r.dump();
    EXPECT_EQ(l[0]["servico"], "Internet (site do Vormali)");
    EXPECT_EQ(l[0]["endereco"], site.url("/"));
    EXPECT_EQ(l[0]["detalhe"], "Responde (HTTP 500)");
    EXPECT_EQ(l[1]["endereco"], servico.url("/v1/"));
    EXPECT_EQ(l[1]["ok"], true);
    EXPECT_EQ(l[2], json({{"servico", "Actualizações (manifesto)"},
                          {"endereco", origem.url("/actualizacoes/vormali-atualizacao.json")},
                          {"ok", false},
                          {"alcancado", true},
                          {"ms", l[2]["ms"]},
                          {"erro",
                           "O endereço responde, mas o ficheiro não está lá (HTTP 404): confirme a origem "
                           "ou publique uma versão com o manifesto."},
                          {"via", nullptr}}));
    EXPECT_EQ(r["internet"], true);
    EXPECT_EQ(r["todos"], false);
    EXPECT_EQ(r["proxy"], nullptr);

    // E-invoicing on, a folder as update origin, a mail server that refuses connections.
    teste::PastaTemporaria pasta;
    teste::chamar(e(), "atualizacao.guardar", {{"fonte", pasta.caminho().string()}});
    config_guardar(inst.pool(), "fe.ativo", "1");
    config_guardar(inst.pool(), "fe.endereco", servico.url("/sigt/"));
    const uint16_t fechada = teste::porta_fechada();
    config_guardar(inst.pool(), "email", json{{"servidor", " 127.0.0.1 "}, {"porta", fechada}}.dump());
    r = teste::chamar(e(), "internet.diagnostico");
    ASSERT_EQ(r["resultados"].size(), 5u) << r.dump();
    EXPECT_EQ(r["resultados"][2]["servico"], "Facturação Electrónica da AGT (homologação)");
    EXPECT_EQ(r["resultados"][2]["endereco"], servico.url("/sigt/"));
    EXPECT_EQ(r["resultados"][3], json({{"servico", "Actualizações (pasta partilhada)"},
                                        {"endereco", pasta.caminho().string()},
                                        {"ok", true},
                                        {"alcancado", true},
                                        {"ms", 0},
                                        {"detalhe", "Pasta acessível"},
                                        {"via", nullptr}}));
    const json& mail = r["resultados"][4];
    EXPECT_EQ(mail["servico"], "Email (servidor de envio)");
    EXPECT_EQ(mail["endereco"], "127.0.0.1:" + std::to_string(fechada));
    EXPECT_EQ(mail["alcancado"], false);
    EXPECT_THAT(mail["erro"].get<std::string>(),
                testing::StartsWith("Sem ligação a 127.0.0.1:" + std::to_string(fechada) + ": "));

    // Nothing answers at all.
    amb.definir("VORMALI_SITE", "https://127.0.0.1:" + std::to_string(fechada));
    amb.definir("VORMALI_SERVICO_WEB", "https://127.0.0.1:" + std::to_string(fechada));
    config_guardar(inst.pool(), "fe.ativo", "0");
    config_guardar(inst.pool(), "email", "{}");
    fs::remove_all(pasta.caminho());
    r = teste::chamar(e(), "internet.diagnostico");
    ASSERT_EQ(r["resultados"].size(), 3u) << r.dump();
    EXPECT_THAT(r["resultados"][2]["erro"].get<std::string>(), testing::StartsWith("Pasta inacessível: "));
    EXPECT_EQ(r["internet"], false);
    EXPECT_EQ(r["todos"], false);
}

// Two installations in one process keep their own proxy settings: saving one's leaves the other's as they
// were, and each one's requests go through its own proxy.
TEST_F(Ligacao, CadaInstalacaoUsaOSeuProxy) {
    teste::AutoridadeTeste ac({"site.exemplo.ao"});
    ac.confiar();
    teste::ServidorHttp site([](const teste::PedidoRecebido&) { return teste::resposta_http(200, "ok"); },
                             &ac);
    teste::ProxyConnect proxy_a, proxy_b;
    for (teste::ProxyConnect* p : {&proxy_a, &proxy_b})
        p->desviar("site.exemplo.ao:443", "127.0.0.1:" + std::to_string(site.porta()));
    amb.definir("VORMALI_SITE", "https://site.exemplo.ao");
    amb.definir("VORMALI_SERVICO_WEB", "https://site.exemplo.ao/v1");
    amb.definir("VORMALI_ORIGEM_ATUALIZACOES", "https://site.exemplo.ao/actualizacoes");

    teste::Instalacao outra;
    Estado& b = outra.estado();
    teste::entrar(b, teste::sessao_administrador());
    teste::chamar(e(), "internet.guardar", {{"proxy", proxy_a.endereco()}});
    EXPECT_EQ(teste::chamar(b, "internet.estado")["efectivo"], nullptr);
    teste::chamar(b, "internet.guardar", {{"proxy", proxy_b.endereco()}, {"excepcoes", "*.lan"}});
    EXPECT_EQ(internet_config_actual(e()).proxy, proxy_a.endereco());
    EXPECT_EQ(internet_config_actual(e()).excepcoes, "");
    EXPECT_EQ(ler_internet_json(inst.pasta()), internet_config_actual(e()));
    EXPECT_EQ(ler_internet_json(outra.pasta()), internet_config_actual(b));

    auto via = [](const json& r) {
        std::set<std::string> v;
        for (const json& l : r["resultados"]) {
            EXPECT_EQ(l["alcancado"], true) << l.dump();
            v.insert(l["via"]["endereco"].get<std::string>());
        }
        return v;
    };
    const std::string endereco_a = "127.0.0.1:" + std::to_string(proxy_a.porta());
    EXPECT_EQ(via(teste::chamar(e(), "internet.diagnostico")), std::set<std::string>{endereco_a});
    const size_t pedidos_a = proxy_a.pedidos().size();
    EXPECT_EQ(pedidos_a, 3u);
    EXPECT_TRUE(proxy_b.pedidos().empty());
    const std::string endereco_b = "127.0.0.1:" + std::to_string(proxy_b.porta());
    EXPECT_EQ(via(teste::chamar(b, "internet.diagnostico")), std::set<std::string>{endereco_b});
    EXPECT_EQ(proxy_a.pedidos().size(), pedidos_a);
    EXPECT_EQ(proxy_b.pedidos().size(), 3u);
}
