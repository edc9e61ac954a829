// Internet connection settings: the file, proxy texts, exception lists and the proxy choice table.
#include "apoio/erros.hpp"
#include "core/ligacao.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "apoio/apoio.hpp"
#include "core/erro.hpp"
#include "core/segredos.hpp"
#include "substitutos/ambiente.hpp"

namespace vormali {
namespace {

const std::vector<std::string> kVariaveis = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                             "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};

std::string erro_de_proxy(const std::string& texto) {
    return teste::texto_erro([&] { analisar_proxy(texto); });
}

TEST(AnalisarProxy, TextosAceites) {
    struct Caso {
        std::string texto;
        EnderecoProxy esperado;
    };
    const std::vector<Caso> casos = {
        {"proxy.empresa.ao:3128", {"proxy.empresa.ao", 3128, {}, {}}},
        {"proxy.empresa.ao", {"proxy.empresa.ao", 8080, {}, {}}},
        {"http://ana:pw@proxy.empresa.ao:3128", {"proxy.empresa.ao", 3128, "ana", "pw"}},
        {"  http://proxy.empresa.ao:3128/caminho//  ", {"proxy.empresa.ao", 3128, {}, {}}},
        {"[::1]:3128", {"::1", 3128, {}, {}}},
        {"::1", {"::1", 8080, {}, {}}},
        {"http://::1", {"::1", 8080, {}, {}}},  // "::" begins a host, not a missing one
        {"h.ao:+80", {"h.ao", 80, {}, {}}},
        {"http://u:p:q@h.ao:1", {"h.ao", 1, "u", "p:q"}},
        {"a@b@h.ao:1", {"h.ao", 1, "a@b", {}}},
        {"http://u@h.ao", {"h.ao", 8080, "u", {}}},
        {"http://:pw@h.ao", {"h.ao", 8080, {}, "pw"}},
        {"http://u:@h.ao", {"h.ao", 8080, "u", {}}},
    };
    for (const auto& c : casos) {
        EnderecoProxy r;
        EXPECT_EQ(erro_de_proxy(c.texto), "") << c.texto;
        if (erro_de_proxy(c.texto).empty()) r = analisar_proxy(c.texto);
        EXPECT_EQ(r, c.esperado) << c.texto;
    }
}

TEST(AnalisarProxy, TextosRecusados) {
    const std::string so_http = "Só são aceites proxies HTTP (http://endereço:porta).";
    const std::string indique = "Indique o proxy como http://endereço:porta.";
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"https://proxy.ao:3128", so_http},
        {"socks5://proxy.ao:1080", so_http},
        {"HTTP://proxy.ao:1", so_http},
        {"proxy.ao:abc", "Porta do proxy inválida: abc"},
        {"proxy.ao:", "Porta do proxy inválida: "},
        {"proxy.ao:99999", "Porta do proxy inválida: 99999"},
        {"http://", indique},
        {"", indique},
        {"proxy.ao:0", indique},
        {"pro xy.ao:1", indique},
        {"pro\xc2\xa0xy.ao:1", indique},  // a no-break space is white space too
        {"[]:1", indique},
        // No host before the port: not the host ":3128" on 8080.
        {"http://:3128", indique},
        {":3128", indique},
        {":", indique},
        {"http://u:p@:3128/", indique},
        {"http:///3128", indique},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(erro_de_proxy(texto), esperado) << texto;
}

TEST(HostSemProxy, Excepcoes) {
    struct Caso {
        const char* host;
        const char* lista;
        bool esperado;
    };
    const std::vector<Caso> casos = {
        {"api.exemplo.ao", "*.exemplo.ao", true},
        {"exemplo.ao", "*.exemplo.ao", true},
        {"exemplo.ao", "*.*.exemplo.ao", true},
        {"outroexemplo.ao", "exemplo.ao", false},
        {"API.Exemplo.AO", " ; .exemplo.ao", true},
        {"qualquer.coisa", "*", true},
        {"a.ao", "*.", false},
        {"d.ao", "a.ao,b.ao;c.ao d.ao", true},
        {"10.1.2.3", "10.0.0.0/8", true},
        {"11.0.0.1", "10.0.0.0/8", false},
        {"dez.ao", "10.0.0.0/8", false},
        {"1.2.3.4", "0.0.0.0/0", true},
        {"1.2.3.4", "1.2.3.5/40", false},
        {"1.2.3.4", "1.2.3.4/+32", true},
        {"1.2.3.4", "1.2.3.0/x", false},
        {"[::1]", "::1", true},
        {"a.ao", "", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(host_sem_proxy(c.host, c.lista), c.esperado) << c.host << " em " << c.lista;
}

TEST(AutorizacaoBasic, Formas) {
    EXPECT_EQ(autorizacao_basic("ana", "s3gr3do"), "Basic YW5hOnMzZ3IzZG8=");
    EXPECT_EQ(autorizacao_basic("ana", std::nullopt), "Basic YW5hOg==");
    EXPECT_EQ(autorizacao_basic(std::nullopt, "x"), std::nullopt);
    EXPECT_EQ(autorizacao_basic("", "x"), std::nullopt);
}

// The choice table: settings + environment + host -> proxy.
class EscolhaProxy : public ::testing::Test {
  protected:
    teste::Ambiente ambiente_{kVariaveis};
};

struct CasoEscolha {
    std::string nome;
    ConfigInternet config;
    std::map<std::string, std::string> ambiente;
    std::string host;
    bool tls;
    std::optional<ProxyEscolhido> esperado;
};

TEST_F(EscolhaProxy, Tabela) {
    const ConfigInternet omissao;
    ConfigInternet configurado;
    configurado.proxy = "proxy.empresa.ao:3128";
    configurado.excepcoes = "*.interno.ao, 100.64.0.0/10";
    ConfigInternet sem_sistema;
    sem_sistema.do_sistema = false;
    const ProxyEscolhido empresa{"proxy.empresa.ao", 3128, std::nullopt, "configurado"};
    const std::map<std::string, std::string> http_e_https = {{"HTTP_PROXY", "http://p80.ao:3128"},
                                                             {"HTTPS_PROXY", "p443.ao:8443"}};

    std::vector<CasoEscolha> casos = {
        {"omissao sem variaveis", omissao, {}, "api.exemplo.ao", true, std::nullopt},
        {"configurado", configurado, http_e_https, "api.exemplo.ao", true, empresa},
        {"configurado sem tls", configurado, {}, "api.exemplo.ao", false, empresa},
        {"excepcao do configurado", configurado, {}, "x.interno.ao", true, std::nullopt},
        {"excepcao CIDR", configurado, {}, "100.64.1.1", true, std::nullopt},
        {"NO_PROXY nao se aplica ao configurado",
         configurado,
         {{"NO_PROXY", "*"}},
         "api.exemplo.ao",
         true,
         empresa},
        {"configurado invalido nao cai nas variaveis", ConfigInternet{"socks5://x:1", "", "", "", true},
         http_e_https, "api.exemplo.ao", true, std::nullopt},
        {"172.32 nao e privado", configurado, {}, "172.32.0.1", true, empresa},
        {"IP publico", configurado, {}, "8.8.8.8", false, empresa},
        {"HTTPS_PROXY para tls", omissao, http_e_https, "api.exemplo.ao", true,
         ProxyEscolhido{"p443.ao", 8443, std::nullopt, "HTTPS_PROXY"}},
        {"HTTP_PROXY sem tls", omissao, http_e_https, "api.exemplo.ao", false,
         ProxyEscolhido{"p80.ao", 3128, std::nullopt, "HTTP_PROXY"}},
        {"HTTPS_PROXY em branco decide",
         omissao,
         {{"HTTPS_PROXY", "   "}, {"HTTP_PROXY", "http://p80.ao:3128"}, {"ALL_PROXY", "todos.ao:1"}},
         "api.exemplo.ao",
         true,
         std::nullopt},
        {"HTTPS_PROXY em branco nao afecta http",
         omissao,
         {{"HTTPS_PROXY", "   "}, {"HTTP_PROXY", "http://p80.ao:3128"}},
         "api.exemplo.ao",
         false,
         ProxyEscolhido{"p80.ao", 3128, std::nullopt, "HTTP_PROXY"}},
        {"minusculas",
         omissao,
         {{"https_proxy", "http://m.ao:1"}},
         "api.exemplo.ao",
         true,
         ProxyEscolhido{"m.ao", 1, std::nullopt, "HTTPS_PROXY"}},
        {"ALL_PROXY com origem da familia",
         omissao,
         {{"all_proxy", "http://u:p@t.ao:2"}},
         "api.exemplo.ao",
         true,
         ProxyEscolhido{"t.ao", 2, "Basic dTpw", "HTTPS_PROXY"}},
        {"NO_PROXY",
         omissao,
         {{"HTTPS_PROXY", "p.ao:1"}, {"NO_PROXY", ".exemplo.ao"}},
         "api.exemplo.ao",
         true,
         std::nullopt},
        {"no_proxy minusculas",
         omissao,
         {{"HTTPS_PROXY", "p.ao:1"}, {"no_proxy", "exemplo.ao"}},
         "api.exemplo.ao",
         true,
         std::nullopt},
        {"NO_PROXY de outro dominio",
         omissao,
         {{"HTTPS_PROXY", "p.ao:1"}, {"NO_PROXY", "outro.ao"}},
         "api.exemplo.ao",
         true,
         ProxyEscolhido{"p.ao", 1, std::nullopt, "HTTPS_PROXY"}},
        {"excepcoes nao se aplicam as variaveis",
         ConfigInternet{"", "", "", "*", true},
         {{"HTTPS_PROXY", "p.ao:1"}},
         "api.exemplo.ao",
         true,
         ProxyEscolhido{"p.ao", 1, std::nullopt, "HTTPS_PROXY"}},
        {"variavel invalida",
         omissao,
         {{"HTTPS_PROXY", "socks5://p.ao:1"}},
         "api.exemplo.ao",
         true,
         std::nullopt},
        {"do_sistema falso", sem_sistema, http_e_https, "api.exemplo.ao", true, std::nullopt},
        {"variavel sem host",
         omissao,
         {{"HTTPS_PROXY", "http://:3128"}},
         "api.exemplo.ao",
         true,
         std::nullopt},
        {"configurado sem host",
         ConfigInternet{":3128", "", "", "", true},
         {{"HTTPS_PROXY", "p.ao:1"}},
         "api.exemplo.ao",
         true,
         std::nullopt},
    };
    // Local names and private addresses never use a proxy, whatever the settings.
    for (const char* local : {"localhost", "LOCALHOST", "app.localhost", "impressora.local", "servidor",
                              "192.168.1.10", "172.20.0.1", "10.1.2.3", "127.0.0.1", "169.254.9.9", "0.0.0.0",
                              "::1", "[::1]", "::", "fe80::1", "fd00::1", ""}) {
        casos.push_back({std::string("local ") + local, configurado, {}, local, true, std::nullopt});
        casos.push_back(
            {std::string("local env ") + local, omissao, http_e_https, local, false, std::nullopt});
    }

    for (const auto& c : casos) {
        teste::Ambiente amb(kVariaveis);
        for (const auto& [k, v] : c.ambiente)
            amb.definir(k, v);
        EXPECT_EQ(proxy_para(c.config, c.host, c.tls), c.esperado) << c.nome;
    }
}

TEST_F(EscolhaProxy, UtilizadorESenhaDasConfiguracoes) {
    teste::PastaTemporaria pasta;
    carregar_chave_instalacao(pasta.caminho());

    ConfigInternet c;
    c.proxy = "http://texto:da-url@proxy.empresa.ao:3128";
    EXPECT_EQ(proxy_para(c, "api.exemplo.ao", true)->autorizacao, autorizacao_basic("texto", "da-url"));

    // The settings' user and enciphered password take the place of the text's.
    c.utilizador = "ana";
    c.senha = cifrar("s3gr3do");
    EXPECT_EQ(proxy_para(c, "api.exemplo.ao", true)->autorizacao, "Basic YW5hOnMzZ3IzZG8=");

    // A password that cannot be deciphered leaves the user with an empty password.
    c.senha = "qxs1:AAAA";
    EXPECT_EQ(proxy_para(c, "api.exemplo.ao", true)->autorizacao, "Basic YW5hOg==");
}

TEST(FicheiroInternet, LeituraEEscrita) {
    teste::PastaTemporaria pasta;
    auto escrever = [&](const std::string& t) {
        std::ofstream(pasta / kFicheiroInternet, std::ios::binary) << t;
    };
    const ConfigInternet omissao;

    EXPECT_EQ(ler_internet_json(pasta.caminho()), omissao);  // no file

    ConfigInternet c{"http://p.ao:3128", "ana", "qxs1:abc", "*.local, 10.0.0.0/8", false};
    const std::string texto = texto_internet_json(c);
    EXPECT_EQ(
        texto,
        "{\n  \"proxy\": \"http://p.ao:3128\",\n  \"utilizador\": \"ana\",\n  \"senha\": \"qxs1:abc\",\n"
        "  \"excepcoes\": \"*.local, 10.0.0.0/8\",\n  \"do_sistema\": false\n}");
    escrever(texto);
    EXPECT_EQ(ler_internet_json(pasta.caminho()), c);

    // Absent keys take their defaults; other keys are ignored.
    escrever(R"({"proxy": "p.ao:1", "outra": 5})");
    EXPECT_EQ(ler_internet_json(pasta.caminho()), (ConfigInternet{"p.ao:1", "", "", "", true}));

    for (std::string mau : {"", "nao json", "[]", R"({"proxy": 1})", R"({"do_sistema": "false"})",
                            R"({"proxy": "a.ao:1", "proxy": "b.ao:2"})"}) {
        escrever(mau);
        EXPECT_EQ(ler_internet_json(pasta.caminho()), omissao) << mau;
    }
}

}  // namespace
}  // namespace vormali
