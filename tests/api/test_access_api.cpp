// The access-token check against a local stand-in of the access service's key set: tokens in the header or
// the cookie, the reasons of a refusal as one table of tokens, the key set's failures, its cache and the one
// forced renewal per 300 s, and the tunnel's entrance, where the check runs whatever headers the request
// carries.
#include "api/access.hpp"

#include <gtest/gtest.h>

#include "api/apoio_chaves.hpp"
#include "api/cliente_api.hpp"
#include "api/servidor.hpp"
#include "core/config.hpp"
#include "core/relogio.hpp"
#include "substitutos/servico_access.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

const std::string kAud = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";

int64_t agora_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(agora().time_since_epoch()).count();
}

PedidoApi pedido_cf(std::vector<std::pair<std::string, std::string>> cabecalhos) {
    PedidoApi p;
    p.metodo = "GET";
    p.caminho = "/api/v1/";
    p.cabecalhos["cf-ray"] = "8a1b2c3d4e5f-LAD";
    for (auto& [n, v] : cabecalhos)
        p.cabecalhos[n] = v;
    return p;
}

// The installation whose key-set cache the direct checks share (its Internet settings: no proxy).
Estado& estado_access() {
    static Instalacao* inst = new Instalacao;
    return inst->estado();
}

// "" when the check lets the request go on, else "status mensagem".
std::string verificar(const ConfigApi& c, const PedidoApi& p, int64_t agora) {
    auto r = verificar_access(estado_access(), c, p, agora);
    if (!r) return "";
    json j = json::parse(r->corpo);
    EXPECT_EQ(j["erro"]["codigo"], "cloudflare_access");
    return std::to_string(r->estado) + " " + j["erro"]["mensagem"].get<std::string>();
}

std::string recusa(const std::string& motivo) {
    return "403 Pedido sem a autorização do Cloudflare Access: " + motivo + ".";
}

}  // namespace

TEST(AccessApi, TabelaDeTokens) {
    ServicoAccess servico;
    servico.acrescentar_chave("k1");
    servico.acrescentar_chave("outra", false);  // never published
    ConfigApi c;
    c.cf_equipa = servico.dominio();
    c.cf_aud = kAud;
    const int64_t t = agora_s();
    const json rs256 = {{"alg", "RS256"}, {"kid", "k1"}, {"typ", "JWT"}};
    auto dados = [&](json extra) {
        json d = {{"aud", {kAud}}, {"iss", "https://" + c.cf_equipa}, {"exp", t + 600}, {"sub", "x"}};
        for (auto& [k, v] : extra.items()) {
            if (v.is_null())
                d.erase(k);
            else
                d[k] = v;
        }
        return d;
    };
    const std::string bom = servico.assinar(rs256, dados({}), "k1");
    struct Caso {
        std::string nome;
        std::vector<std::pair<std::string, std::string>> cabecalhos;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {"no cabeçalho", {{"cf-access-jwt-assertion", bom}}, ""},
        {"no cookie entre outros", {{"cookie", "a=1; CF_Authorization=" + bom + "; b=2"}}, ""},
        {"sem kid, qualquer chave",
         {{"cf-access-jwt-assertion", servico.assinar({{"alg", "RS256"}}, dados({}), "k1")}},
         ""},
        {"cookie de outro nome", {{"cookie", "a=1; cf_authorization=" + bom}}, recusa("falta o JWT")},
        {"sem token", {{"cookie", "a=1; b=2"}}, recusa("falta o JWT")},
        {"cabeçalho vazio",
         {{"cf-access-jwt-assertion", ""}, {"cookie", "CF_Authorization=" + bom}},
         recusa("JWT malformado")},
        {"HS256 que uma chave verificaria",
         {{"cf-access-jwt-assertion", servico.assinar({{"alg", "HS256"}, {"kid", "k1"}}, dados({}), "k1")}},
         recusa("algoritmo do JWT não aceite")},
        {"quatro partes", {{"cf-access-jwt-assertion", bom + ".x"}}, recusa("JWT malformado")},
        {"duas partes",
         {{"cf-access-jwt-assertion", bom.substr(0, bom.rfind('.'))}},
         recusa("JWT malformado")},
        {"cabeça que não é JSON",
         {{"cf-access-jwt-assertion", "bm9wZQ" + bom.substr(bom.find('.'))}},
         recusa("JWT malformado")},
        {"assinatura que não é Base64url",
         {{"cf-access-jwt-assertion", bom.substr(0, bom.rfind('.')) + ".!!"}},
         recusa("assinatura malformada")},
        {"chave que o conjunto não tem",
         {{"cf-access-jwt-assertion", servico.assinar({{"alg", "RS256"}}, dados({}), "outra")}},
         recusa("assinatura do JWT não confere")},
        {"aud entre outras",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"aud", {"x", kAud, 3}}}), "k1")}},
         ""},
        {"aud em texto",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"aud", kAud}}), "k1")}},
         ""},
        {"outra aplicação",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"aud", {"x"}}}), "k1")}},
         recusa("o JWT é de outra aplicação (AUD)")},
        {"outra equipa",
         {{"cf-access-jwt-assertion",
           servico.assinar(rs256, dados({{"iss", "https://outra.cloudflareaccess.com"}}), "k1")}},
         recusa("o JWT é de outra equipa")},
        {"exp há 59 s",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"exp", t - 59}}), "k1")}},
         ""},
        {"exp há 61 s",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"exp", t - 61}}), "k1")}},
         recusa("JWT expirado")},
        {"exp fraccionário",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"exp", t + 0.5}}), "k1")}},
         recusa("JWT sem validade")},
        {"exp negativo",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"exp", -1}}), "k1")}},
         recusa("JWT sem validade")},
        {"sem exp",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"exp", nullptr}}), "k1")}},
         recusa("JWT sem validade")},
        {"nbf daqui a 90 s",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"nbf", t + 90}}), "k1")}},
         recusa("JWT ainda não válido")},
        {"nbf daqui a 30 s",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"nbf", t + 30}}), "k1")}},
         ""},
        {"nbf em texto",
         {{"cf-access-jwt-assertion", servico.assinar(rs256, dados({{"nbf", "amanhã"}}), "k1")}},
         ""},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(verificar(c, pedido_cf(caso.cabecalhos), t), caso.esperado) << caso.nome;
    // One fetch served every token (the set is cached for the domain).
    EXPECT_EQ(servico.pedidos(), 1);

    // Settings filled, but a local client: no token is asked for.
    PedidoApi local;
    local.caminho = "/api/v1/";
    EXPECT_EQ(verificar(c, local, t), "");
    // Either setting empty: off.
    ConfigApi sem_aud = c;
    sem_aud.cf_aud = "";
    EXPECT_EQ(verificar(sem_aud, pedido_cf({}), t), "");
}

TEST(AccessApi, ConjuntoDeChavesQueFalhaNaoFicaGuardado) {
    ServicoAccess servico;
    servico.acrescentar_chave("k1");
    servico.definir_estado(500);
    ConfigApi c;
    c.cf_equipa = servico.dominio();
    c.cf_aud = kAud;
    const int64_t t = agora_s();
    const std::string token =
        servico.assinar({{"alg", "RS256"}, {"kid", "k1"}},
                        {{"aud", kAud}, {"iss", "https://" + c.cf_equipa}, {"exp", t + 60}}, "k1");
    EXPECT_EQ(verificar(c, pedido_cf({{"cf-access-jwt-assertion", token}}), t),
              "503 Não foi possível confirmar o Cloudflare Access: o Cloudflare Access respondeu 500.");
    EXPECT_EQ(servico.pedidos(), 1);
    servico.definir_estado(200);
    EXPECT_EQ(verificar(c, pedido_cf({{"cf-access-jwt-assertion", token}}), t), "");
    EXPECT_EQ(servico.pedidos(), 2);  // fetched again: the failure was not cached

    // A set without a usable key, and an address that answers nothing.
    ServicoAccess vazio;
    ConfigApi cv = c;
    cv.cf_equipa = vazio.dominio();
    EXPECT_EQ(verificar(cv, pedido_cf({{"cf-access-jwt-assertion", token}}), t),
              "503 Não foi possível confirmar o Cloudflare Access: o Cloudflare Access não devolveu chaves.");
}

TEST(AccessApi, ChaveNovaUmaRenovacaoForcadaPorCincoMinutos) {
    ServicoAccess servico;
    servico.acrescentar_chave("k1");
    servico.acrescentar_chave("k2", false);
    servico.acrescentar_chave("k3", false);
    ConfigApi c;
    c.cf_equipa = servico.dominio();
    c.cf_aud = kAud;
    // Far from any other test's renewals: the time of the last one is process-wide.
    const int64_t t = agora_s() + 100000;
    auto token = [&](const std::string& kid) {
        return servico.assinar({{"alg", "RS256"}, {"kid", kid}},
                               {{"aud", kAud}, {"iss", "https://" + c.cf_equipa}, {"exp", t + 1000}}, kid);
    };
    EXPECT_EQ(verificar(c, pedido_cf({{"cf-access-jwt-assertion", token("k1")}}), t), "");
    EXPECT_EQ(servico.pedidos(), 1);
    servico.publicar("k2");
    EXPECT_EQ(verificar(c, pedido_cf({{"cf-access-jwt-assertion", token("k2")}}), t), "");
    EXPECT_EQ(servico.pedidos(), 2);  // one forced fetch
    servico.publicar("k3");
    EXPECT_EQ(verificar(c, pedido_cf({{"cf-access-jwt-assertion", token("k3")}}), t + 299),
              recusa("assinatura do JWT não confere"));
    EXPECT_EQ(servico.pedidos(), 2);  // no fetch within 300 s
    EXPECT_EQ(verificar(c, pedido_cf({{"cf-access-jwt-assertion", token("k3")}}), t + 300), "");
    EXPECT_EQ(servico.pedidos(), 3);
}

TEST(AccessApi, ChavesJwkEBase64url) {
    EXPECT_EQ(base64url_decodificar("aGk"), (Bytes{'h', 'i'}));
    EXPECT_EQ(base64url_decodificar("aGk=="), (Bytes{'h', 'i'}));
    EXPECT_EQ(base64url_decodificar("-_8"), (Bytes{0xfb, 0xff}));
    EXPECT_FALSE(base64url_decodificar("a+b/"));
    EXPECT_FALSE(base64url_decodificar("abcde"));
    EXPECT_TRUE(base64url_decodificar(""));
    // Elements that are skipped: not RSA, exponent 1, a modulus above 4096 bits, missing members.
    const std::string n = base64url_codificar(std::string(256, '\xc3'));
    EXPECT_TRUE(ler_jwk({{"kty", "RSA"}, {"n", n}, {"e", "AQAB"}, {"kid", "a"}}));
    EXPECT_EQ(ler_jwk({{"kty", "RSA"}, {"n", n}, {"e", "AQAB"}})->kid, "");
    EXPECT_FALSE(ler_jwk({{"kty", "EC"}, {"n", n}, {"e", "AQAB"}}));
    EXPECT_FALSE(ler_jwk({{"kty", "RSA"}, {"n", n}, {"e", "AQ"}}));
    EXPECT_FALSE(
        ler_jwk({{"kty", "RSA"}, {"n", base64url_codificar(std::string(513, '\xc3'))}, {"e", "AQAB"}}));
    EXPECT_FALSE(ler_jwk({{"kty", "RSA"}, {"e", "AQAB"}}));
    EXPECT_FALSE(ler_jwk({{"kty", "RSA"}, {"n", "*"}, {"e", "AQAB"}}));
}

// On the tunnel's entrance the check runs on every request once the settings are filled; on the API's own
// listener, only for a request that carries the tunnel's headers.
TEST(AccessApi, EntradaDoTunel) {
    ServicoAccess servico;
    servico.acrescentar_chave("k1");
    ServidorApiTeste& s = servidor_api_teste();
    config_guardar(s.inst.pool(), "api.cf_equipa", servico.dominio());
    config_guardar(s.inst.pool(), "api.cf_aud", kAud);
    RespostaBruta tunel = get_api(s.porta_tunel(), "/api/v1/");
    EXPECT_EQ(tunel.status, 403);
    EXPECT_EQ(tunel.j()["erro"]["mensagem"], recusa("falta o JWT").substr(4));
    RespostaBruta propria = get_api(s.porta, "/api/v1/");
    EXPECT_EQ(propria.status, 401);
    EXPECT_EQ(propria.j()["erro"]["codigo"], "nao_autenticado");
    EXPECT_EQ(get_api(s.porta, "/api/v1/", "CF-Ray: 1\r\n").status, 403);

    // A valid token on the tunnel goes on to the API key.
    const int64_t t = agora_s();
    const std::string token =
        servico.assinar({{"alg", "RS256"}, {"kid", "k1"}},
                        {{"aud", kAud}, {"iss", "https://" + servico.dominio()}, {"exp", t + 600}}, "k1");
    json k = criar_chave(s.e(), {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    EXPECT_EQ(get_api(s.porta_tunel(), "/api/v1/",
                      "Cf-Access-Jwt-Assertion: " + token +
                          "\r\nX-API-Key: " + k["chave"].get<std::string>() + "\r\n")
                  .status,
              200);

    // Twenty refusals lock the address out (the tunnel's caller, from its header).
    for (int i = 0; i < 18; ++i)
        get_api(s.porta_tunel(), "/api/v1/", "X-Forwarded-For: 198.51.100.7\r\n");
    EXPECT_EQ(get_api(s.porta_tunel(), "/api/v1/", "X-Forwarded-For: 198.51.100.7\r\n").status, 403);
    EXPECT_EQ(get_api(s.porta_tunel(), "/api/v1/", "X-Forwarded-For: 198.51.100.7\r\n").status, 403);
    RespostaBruta bloqueado = get_api(s.porta_tunel(), "/api/v1/",
                                      "X-Forwarded-For: 198.51.100.7\r\nCf-Access-Jwt-Assertion: " + token +
                                          "\r\nX-API-Key: " + k["chave"].get<std::string>() + "\r\n");
    EXPECT_EQ(bloqueado.status, 429);
    EXPECT_EQ(bloqueado.j()["erro"]["codigo"], "demasiadas_falhas");

    config_apagar(s.inst.pool(), "api.cf_equipa");
    config_apagar(s.inst.pool(), "api.cf_aud");
}
