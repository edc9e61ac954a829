// Client of the maker's web service against a local stand-in.
#include "core/servico_web.hpp"

#include <gtest/gtest.h>

#include "core/erro.hpp"
#include "core/ligacao.hpp"
#include "substitutos/ambiente.hpp"
#include "substitutos/servidores.hpp"

namespace vormali {
namespace {

using teste::PedidoRecebido;
using teste::Resposta;

// The Internet settings the requests are given: the defaults (the stand-ins are local: no proxy).
const ConfigInternet kInternet;

TEST(ServicoWeb, EnderecoBase) {
    teste::Ambiente amb({kVariavelServicoWeb});
    EXPECT_EQ(servico_web_base(), kServicoWebOmissao);
    amb.definir(kVariavelServicoWeb, "http://127.0.0.1:9000///");
    EXPECT_EQ(servico_web_base(), "http://127.0.0.1:9000");
    amb.definir(kVariavelServicoWeb, "   ");
    EXPECT_EQ(servico_web_base(), kServicoWebOmissao);
    amb.definir(kVariavelServicoWeb, " http://x.ao ");  // taken unchanged, not trimmed
    EXPECT_EQ(servico_web_base(), " http://x.ao ");
}

// In a successful reply only a JSON false in "ok" is a refusal, so a list, or "ok" holding the
// text "false", is handed to the caller. With an error status, a JSON reply gives its own "erro"
// when that is text and a general refusal otherwise, as with the number 7, while a body that is
// not JSON gives a message with the status.
TEST(ServicoWeb, RespostasERecusas) {
    // Each path names the reply the stand-in gives.
    const std::map<std::string, Resposta> respostas = {
        {"/ok", teste::resposta_json(200, {{"ok", true}, {"url", "https://loja.exemplo.ao"}})},
        {"/recusa", teste::resposta_json(200, {{"ok", false}, {"erro", "X"}})},
        {"/recusa-sem-erro", teste::resposta_json(200, {{"ok", false}})},
        {"/recusa-erro-vazio", teste::resposta_json(201, {{"ok", false}, {"erro", ""}})},
        {"/lista", teste::resposta_json(200, json::array({1, 2}))},
        {"/ok-texto", teste::resposta_json(200, {{"ok", "false"}})},
        {"/html", teste::resposta_http(500, "<html>erro</html>")},
        {"/404", teste::resposta_json(404, {{"erro", 7}})},
        {"/400-com-erro", teste::resposta_json(400, {{"erro", "Pedido mal feito."}})},
    };
    // The first five characters of the target are the "/base" of the address set below: "/base/ok"
    // looks up "/ok".
    teste::ServidorHttp srv([&](const PedidoRecebido& p) { return respostas.at(p.alvo.substr(5)); });
    teste::Ambiente amb({kVariavelServicoWeb});
    // The slash at the end must not be doubled when the path is added; the target "/base/ok"
    // checked below depends on it.
    amb.definir(kVariavelServicoWeb, srv.url("/base/"));

    auto erro = [](const std::string& caminho) -> std::string {
        try {
            servico_web_post(kInternet, caminho, {{"a", 1}});
        } catch (const Erro& e) {
            // Each refusal must be of the type Msg, whatever the status behind it, since its text
            // is what the user reads.
            EXPECT_EQ(e.tipo(), Erro::Tipo::Msg);
            return e.texto();
        }
        // A marker that is not empty, because one of the refusals below does carry an empty text.
        return "(sem erro)";
    };

    // The keys are given as b, a and sent as a, b: the JSON library keeps an object's keys sorted,
    // which lets the body be compared as text.
    EXPECT_EQ(servico_web_post(kInternet, "/ok", {{"b", 2}, {"a", 1}}),
              (json{{"ok", true}, {"url", "https://loja.exemplo.ao"}}));
    const auto p = srv.pedidos().at(0);
    EXPECT_EQ(p.alvo, "/base/ok");
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.corpo, R"({"a":1,"b":2})");
    EXPECT_EQ(p.cabecalho("content-type"), "application/json");

    EXPECT_EQ(erro("/recusa"), "X");
    EXPECT_EQ(erro("/recusa-sem-erro"), "O serviço Vormali recusou o pedido.");
    // An empty "erro" is kept as it came; the general text is used only when the field is missing
    // or is not text.
    EXPECT_EQ(erro("/recusa-erro-vazio"), "");
    EXPECT_EQ(servico_web_post(kInternet, "/lista", nullptr), json::array({1, 2}));
    EXPECT_EQ(servico_web_post(kInternet, "/ok-texto", nullptr), (json{{"ok", "false"}}));
    EXPECT_EQ(erro("/html"), "O serviço Vormali deu uma resposta inesperada (500). Tente mais tarde.");
    EXPECT_EQ(erro("/404"), "O serviço Vormali recusou o pedido.");
    EXPECT_EQ(erro("/400-com-erro"), "Pedido mal feito.");

    // The GET is handed back as it came.
    auto g = servico_web_get(kInternet, "/lista");
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(srv.pedidos().back().cabecalho("accept"), "application/json");
}

TEST(ServicoWeb, SemLigacaoMostraTextoProprio) {
    teste::Ambiente amb({kVariavelServicoWeb});
    // Nothing listens on this port, so the connection itself fails and there is no reply to take a
    // message from.
    amb.definir(kVariavelServicoWeb, "http://127.0.0.1:" + std::to_string(teste::porta_fechada()));
    try {
        servico_web_post(kInternet, "/v1/web/estado", json::object());
        FAIL();
    } catch (const Erro& e) {
        EXPECT_EQ(e.texto(),
                  "Sem ligação ao serviço Vormali. Verifique a ligação à Internet e tente novamente.");
    }
}

TEST(ServicoWeb, CorpoQueNaoSeEscreveEhErroJson) {
    try {
        // The byte 0xff is not valid UTF-8, so the JSON library throws when the body is written
        // out. The type Json, and not Msg, tells the caller that its own data was at fault and not
        // the service or the network.
        servico_web_post(kInternet, "/x", json("\xff"));
        FAIL();
    } catch (const Erro& e) {
        EXPECT_EQ(e.tipo(), Erro::Tipo::Json);
    }
}

}  // namespace
}  // namespace vormali
