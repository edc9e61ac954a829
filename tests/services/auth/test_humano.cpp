// The human check of Internet logins against a local stand-in of the maker's web service.
#include <gtest/gtest.h>

#include <atomic>

#include "../auth/apoio_auth.hpp"
#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"
#include "services/auth/humano.hpp"
#include "substitutos/ambiente.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;

namespace {

// Logs in from simulated devices while a local HTTP server plays the web service that hands out
// the site key (GET) and judges tokens (POST). Tests change what the server answers, log in with
// or without a token, and then check both the login's outcome and the requests the server
// received. The server's handler and the test share the key status and the verdict, so both are
// guarded against concurrent use.
const std::string kRobo =
    "Confirme que não é um robô (a caixa da Cloudflare, por cima do botão Entrar) e tente outra vez.";

struct Humano : ::testing::Test {
    std::atomic<int> estado_chave{200};  // HTTP status of the site-key GET
    std::mutex m;
    json veredicto = {{"ok", true}, {"humano", true}};  // reply to the POST; null = HTTP 500
    // Declared after the status, the mutex and the verdict its handler reads: they exist before
    // the server starts and are destroyed only after it.
    teste::ServidorHttp servico{[this](const teste::PedidoRecebido& p) {
        if (p.metodo == "GET") return teste::resposta_json(estado_chave, {{"site_key", "chave-site-1"}});
        std::lock_guard<std::mutex> l(m);
        if (veredicto.is_null()) return teste::resposta_http(500, "falhou");
        return teste::resposta_json(200, veredicto);
    }};
    teste::Ambiente ambiente{{"VORMALI_SERVICO_WEB", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy",
                              "https_proxy", "all_proxy"}};
    teste::Instalacao inst;
    Estado& e = inst.estado();

    Humano() {
        // The server's address is known only once it has been built, so the variable is set here,
        // before any test makes a login.
        ambiente.definir("VORMALI_SERVICO_WEB", servico.url());
        teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1"});
    }

    // Takes the same mutex as the handler, so a request sees either the old verdict or the new
    // one. Passing null makes the handler answer 500.
    void responder(json r) {
        std::lock_guard<std::mutex> l(m);
        veredicto = std::move(r);
    }
    // An Internet login from device `aparelho`; the reply or the error text.
    std::string entrar(const std::string& aparelho, std::optional<std::string> token) {
        json p = {{"login", "ana"}, {"senha", "Segredo-1"}};
        // Without a token the key is left out altogether, which is a different request from one
        // with a blank token; the tests try both.
        if (token) p["humano"] = *token;
        try {
            executar_com_contexto(teste::contexto_aparelho(e, aparelho, true), e, "auth.login", p);
            return "ok";
        } catch (const Erro& erro) {
            return erro.texto();
        }
    }
    // Counts the requests for a verdict; fetching the site key is a GET and is not included.
    size_t posts() {
        size_t n = 0;
        for (const auto& p : servico.pedidos())
            n += p.metodo == "POST";
        return n;
    }
};

}  // namespace

TEST_F(Humano, ForaDaInternetNaoHaVerificacao) {
    EXPECT_EQ(teste::chamar(e, "seguranca.politica")["humano"], nullptr);
    teste::chamar(e, "auth.login", json{{"login", "ana"}, {"senha", "Segredo-1"}});
    // The last argument of the context is false here: a device that does not come over the
    // Internet needs no token either.
    executar_com_contexto(teste::contexto_aparelho(e, "aaaaaaaaaaaa", false), e, "auth.login",
                          json{{"login", "ana"}, {"senha", "Segredo-1"}});
    EXPECT_TRUE(servico.pedidos().empty());
}

TEST_F(Humano, PelaInternetPedeOToken) {
    json politica = executar_com_contexto(teste::contexto_aparelho(e, "aaaaaaaaaaaa", true), e,
                                          "seguranca.politica", nullptr);
    EXPECT_EQ(politica["humano"], "chave-site-1");

    EXPECT_EQ(entrar("aaaaaaaaaaaa", std::nullopt), kRobo);
    EXPECT_EQ(entrar("aaaaaaaaaaaa", "   "), kRobo);
    EXPECT_TRUE(teste::acessos(inst.pool()).empty());  // nothing else is written
    // A missing or blank token is refused without asking the service.
    EXPECT_EQ(posts(), 0u);

    responder({{"ok", true}, {"humano", false}});
    EXPECT_EQ(entrar("aaaaaaaaaaaa", "token-1"), kRobo);
    EXPECT_EQ(entrar("aaaaaaaaaaaa", std::nullopt), kRobo);  // a refusal marks nothing
    // A reply without a verdict is no positive verdict.
    responder({{"ok", true}});
    EXPECT_EQ(entrar("aaaaaaaaaaaa", "token-2"), kRobo);
    EXPECT_EQ(entrar("aaaaaaaaaaaa", std::nullopt), kRobo);

    responder({{"ok", true}, {"humano", true}});
    EXPECT_EQ(entrar("aaaaaaaaaaaa", " token-3 "), "ok");
    // The token is trimmed before it is sent: " token-3 " arrives as "token-3".
    EXPECT_EQ(json::parse(servico.pedidos().back().corpo), (json{{"token", "token-3"}}));
    // The device passed: no token needed for a while; another device still needs one.
    EXPECT_EQ(entrar("aaaaaaaaaaaa", std::nullopt), "ok");
    EXPECT_EQ(entrar("bbbbbbbbbbbb", std::nullopt), kRobo);
    // The site key is fetched once, not per login.
    size_t gets = 0;
    for (const auto& p : servico.pedidos())
        gets += p.metodo == "GET";
    EXPECT_EQ(gets, 1u);
}

TEST_F(Humano, ServicoSemRespostaDeixaEntrar) {
    // Null turns the POST reply into HTTP 500, so the token gets no verdict at all, which is
    // treated differently from a negative one.
    responder(nullptr);
    EXPECT_EQ(entrar("aaaaaaaaaaaa", "token-1"), "ok");
    EXPECT_EQ(entrar("aaaaaaaaaaaa", std::nullopt), "ok");  // marked as checked
    // Only the first login asked the service; the second, without a token, relied on the mark left
    // by the first.
    EXPECT_EQ(posts(), 1u);
}

TEST_F(Humano, SemChaveDoSiteOuComEnderecoProprio) {
    inst.pool().executar("INSERT INTO config (chave, valor) VALUES ('web.proprio', '1')");
    EXPECT_EQ(entrar("aaaaaaaaaaaa", std::nullopt), "ok");
    // Removed so that the second half tests the failing site key alone.
    inst.pool().executar("DELETE FROM config WHERE chave = 'web.proprio'");

    estado_chave = 500;
    // A different device is used, so nothing remembered about the first one can explain this
    // login.
    EXPECT_EQ(entrar("bbbbbbbbbbbb", std::nullopt), "ok");
    json politica = executar_com_contexto(teste::contexto_aparelho(e, "bbbbbbbbbbbb", true), e,
                                          "seguranca.politica", nullptr);
    EXPECT_EQ(politica["humano"], nullptr);
    // Neither case asks for a verdict: without a site key the login goes ahead with no token.
    EXPECT_EQ(posts(), 0u);
}
