// The HTTP client against local stand-ins: request head, addresses, bodies, limits, time-outs, redirects,
// TLS and proxies, with the exact error texts.
#include "core/http.hpp"

#include <gtest/gtest.h>

#include "apoio/erros.hpp"
#include "core/erro.hpp"
#include "core/ligacao.hpp"
#include "substitutos/dns.hpp"
#include "substitutos/servidores.hpp"

namespace vormali {
namespace {

using teste::PedidoRecebido;
using teste::Resposta;
using teste::ServidorHttp;

Resposta bruta(std::string bytes, Resposta::Fim fim = Resposta::Fim::Fechar) {
    return Resposta{std::move(bytes), fim};
}

class HttpTeste : public ::testing::Test {
  protected:
    ConfigInternet internet;  // the settings each request is given: the defaults, no proxy of its own
};

TEST_F(HttpTeste, CabecaDoPedidoTemAsLinhasFixasPelaOrdem) {
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(200, "ok"); });
    auto r =
        pedido_http(internet, "GET", srv.url("/a?b=1"), {{"X-Um", "1"}, {"X-Dois", "2"}}, std::nullopt, 5);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, "ok");
    const std::string porta = std::to_string(srv.porta());
    ASSERT_EQ(srv.pedidos().size(), 1u);
    EXPECT_EQ(srv.pedidos()[0].cabeca, "GET /a?b=1 HTTP/1.1\r\nHost: 127.0.0.1:" + porta +
                                           "\r\nUser-Agent: Vormali/" VORMALI_VERSAO
                                           "\r\nConnection: close\r\n"
                                           "Accept-Encoding: identity\r\nX-Um: 1\r\nX-Dois: 2");

    // No path: target "/". A present but empty body still sends its length.
    pedido_http(internet, "DELETE", srv.url(""), {}, std::string(), 5);
    auto p = srv.pedidos()[1];
    EXPECT_EQ(p.alvo, "/");
    EXPECT_EQ(p.cabecalho("content-length"), "0");
}

TEST_F(HttpTeste, FormasDeChamada) {
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_json(200, {{"ok", true}}); });
    EXPECT_EQ(pedido_post_json(internet, srv.url("/j"), R"({"a":1})").corpo, R"({"ok":true})");
    pedido_get_json(internet, srv.url("/g"));
    pedido_post(internet, srv.url("/p"), {{"X-Assinatura", "abc"}}, "corpo");
    auto p = srv.pedidos();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].metodo, "POST");
    EXPECT_EQ(p[0].cabecalho("content-type"), "application/json");
    EXPECT_EQ(p[0].cabecalho("accept"), "application/json");
    EXPECT_EQ(p[0].corpo, R"({"a":1})");
    EXPECT_EQ(p[1].metodo, "GET");
    EXPECT_EQ(p[1].cabecalho("accept"), "application/json");
    EXPECT_FALSE(p[1].cabecalho("content-length"));
    EXPECT_EQ(p[2].cabecalho("x-assinatura"), "abc");
    EXPECT_EQ(p[2].corpo, "corpo");
}

TEST_F(HttpTeste, EnderecosInvalidos) {
    for (std::string e : std::vector<std::string>{
             "ftp://exemplo.ao/", "HTTP://exemplo.ao/", "http://", "https:///x", "exemplo.ao",
             "http://exemplo.ao/\r\nX-Injectado: 1", std::string("http://a\0b/", 11)})
        EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", e, {}, std::nullopt, 5); }),
                  "Endereço inválido: " + e)
            << e;
    // An authority ending in ":" is all host, ":" included.
    EXPECT_EQ(teste::texto_erro([&] {
                  pedido_http(internet, "GET", "http://localhost:/", {}, std::nullopt, 5);
              }).rfind("Não foi possível resolver localhost:: ", 0),
              0u);
}

TEST_F(HttpTeste, CabecalhosComCaracteresDeControloSaoRecusadosAntesDeEnviar) {
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(200); });
    const std::vector<CabecalhosHttp> maus = {
        {{"X-A", "1\r\nX-Injectado: 2"}}, {{"X-A\n", "1"}}, {{"X-A", std::string("a\0b", 3)}}};
    for (const auto& c : maus)
        EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", srv.url("/"), c, std::nullopt, 5); }),
                  "Cabeçalho HTTP inválido.");
    EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET\r\n", srv.url("/"), {}, std::nullopt, 5); }),
              "Método HTTP inválido.");
    EXPECT_TRUE(srv.pedidos().empty());
    // A tab inside a value is ordinary.
    EXPECT_EQ(pedido_http(internet, "GET", srv.url("/"), {{"X-A", "a\tb"}}, std::nullopt, 5).status, 200);
}

struct CasoCorpo {
    const char* nome;
    std::string resposta;
    Resposta::Fim fim;
    int status;            // expected status, or 0 when it fails
    std::string esperado;  // the body, or the error text
};

TEST_F(HttpTeste, CorposELeituraDaResposta) {
    using F = Resposta::Fim;
    const std::vector<CasoCorpo> casos = {
        {"content-length corta o excesso", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", F::Fechar,
         200, "abc"},
        {"content-length completo termina sem esperar o fecho",
         "HTTP/1.1 200 OK\r\ncontent-length:  4 \r\n\r\nabcd", F::Suspender, 200, "abcd"},
        {"chunked com extensao, termina no ultimo bloco",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n", F::Suspender,
         200, "hello"},
        {"chunked prevalece sobre content-length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: "
         "chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
         F::Fechar, 200, "abc0123456789"},
        {"chunked com trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n\r\n", F::Fechar,
         200, "ok"},
        {"sem comprimento: ate ao fecho", "HTTP/1.1 200 OK\r\n\r\ntudo isto", F::Fechar, 200, "tudo isto"},
        {"100 termina na cabeca", "HTTP/1.1 100 Continue\r\n\r\n", F::Suspender, 100, ""},
        {"204 termina na cabeca", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", F::Suspender, 204,
         ""},
        {"404 devolvido como resposta", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnada", F::Fechar,
         404, "nada"},
        {"chunked cortado", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", F::Fechar, 0,
         "Resposta HTTP truncada."},
        {"chunked sem ultimo bloco", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n",
         F::Fechar, 0, "Resposta HTTP truncada."},
        {"tamanho de bloco invalido",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", F::Fechar, 0,
         "Resposta HTTP inválida."},
        {"corpo mais curto que content-length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
         F::Fechar, 0, "Resposta HTTP truncada."},
        {"fecho sem resposta", "", F::Fechar, 0, "Resposta HTTP inválida."},
        {"cabeca sem fim", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", F::Fechar, 0,
         "Resposta HTTP inválida."},
        {"linha de estado sem numero", "HTTP/1.1 OK\r\n\r\n", F::Fechar, 0, "Resposta HTTP inválida."},
    };
    for (const auto& c : casos) {
        ServidorHttp srv([&](const PedidoRecebido&) { return bruta(c.resposta, c.fim); });
        if (c.status == 0) {
            EXPECT_EQ(
                teste::texto_erro([&] { pedido_http(internet, "GET", srv.url("/"), {}, std::nullopt, 5); }),
                c.esperado)
                << c.nome;
        } else {
            RespostaHttp r;
            EXPECT_EQ(teste::texto_erro(
                          [&] { r = pedido_http(internet, "GET", srv.url("/"), {}, std::nullopt, 5); }),
                      "")
                << c.nome;
            EXPECT_EQ(r.status, c.status) << c.nome;
            EXPECT_EQ(r.corpo, c.esperado) << c.nome;
        }
    }
}

TEST_F(HttpTeste, HeadTerminaNaCabeca) {
    ServidorHttp srv([](const PedidoRecebido&) {
        return bruta("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", Resposta::Fim::Suspender);
    });
    auto r = pedido_http(internet, "HEAD", srv.url("/"), {}, std::nullopt, 5);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, "");
}

TEST_F(HttpTeste, ReinicioAntesDoPrimeiroByteETempoDeLeitura) {
    ServidorHttp reinicia([](const PedidoRecebido&) { return bruta("", Resposta::Fim::Reiniciar); });
    EXPECT_EQ(
        teste::texto_erro([&] { pedido_http(internet, "GET", reinicia.url("/"), {}, std::nullopt, 5); }),
        "Leitura falhou: a ligação foi interrompida pelo outro lado");

    ServidorHttp mudo([](const PedidoRecebido&) { return bruta("", Resposta::Fim::Suspender); });
    EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", mudo.url("/"), {}, std::nullopt, 1); }),
              "Leitura falhou: o tempo de espera esgotou-se");
    // The limit is per wait: a reply that stops half-way times out the same way.
    ServidorHttp meio([](const PedidoRecebido&) {
        return bruta("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", Resposta::Fim::Suspender);
    });
    EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", meio.url("/"), {}, std::nullopt, 1); }),
              "Leitura falhou: o tempo de espera esgotou-se");
}

TEST_F(HttpTeste, TempoDeLigacao) {
    teste::EscutaCheia cheia;
    OpcoesHttp o;
    o.tempo_ligar = std::chrono::milliseconds(300);
    EXPECT_EQ(teste::texto_erro([&] {
                  pedido_http(internet, "GET", "http://127.0.0.1:" + std::to_string(cheia.porta()) + "/", {},
                              std::nullopt, 5, o);
              }),
              "Sem ligação a 127.0.0.1: o tempo de espera esgotou-se");
}

TEST_F(HttpTeste, LimiteDoTamanhoDaResposta) {
    // Head of 39 bytes + body of 61: the limit counts both.
    const std::string cabeca = "HTTP/1.1 200 OK\r\nContent-Length: 61\r\n\r\n";
    ASSERT_EQ(cabeca.size(), 39u);
    ServidorHttp srv([&](const PedidoRecebido&) { return bruta(cabeca + std::string(61, 'x')); });
    OpcoesHttp o;
    o.limite_resposta = 100;
    EXPECT_EQ(pedido_http(internet, "GET", srv.url("/"), {}, std::nullopt, 5, o).corpo.size(), 61u);
    o.limite_resposta = 99;
    EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", srv.url("/"), {}, std::nullopt, 5, o); }),
              "Resposta demasiado grande.");
}

// Limits a caller sets against a hostile server: the whole request's time, whatever each read waits (a reply
// dripped a byte at a time), and only the start of a body read (a body far too long, or one cut short after
// it, is no error then), chunked or not.
TEST_F(HttpTeste, PrazoTotalECorpoLidoSoNoInicio) {
    using namespace std::chrono_literals;
    teste::ServidorBruto gota([](teste::ConexaoBruta& c) {
        c.ler(65536, 2s);
        if (!c.escrever("HTTP/1.1 200 OK\r\n")) return;
        for (int i = 0; i < 300 && !c.a_parar() && c.escrever("X"); ++i)
            c.pausa(100ms);
    });
    OpcoesHttp o;
    o.prazo_total = 1s;
    EXPECT_EQ(teste::texto_erro(
                  [&] { pedido_http(internet, "POST", gota.url("/"), {}, std::string("{}"), 15, o); }),
              "Tempo esgotado: o pedido não terminou em 1 s.");

    const auto enorme = [](std::string cabeca) {
        return [cabeca](teste::ConexaoBruta& c) {
            c.ler(65536, 2s);
            if (!c.escrever(cabeca)) return;
            const std::string bloco(65536, 'b');
            for (int i = 0; i < 2000 && !c.a_parar() && c.escrever(bloco); ++i) {
            }
        };
    };
    o = OpcoesHttp{};
    o.corpo_maximo = 1000;
    o.limite_resposta = 4096;
    // The part counts the body's bytes as they come: a chunk's size line too.
    const std::pair<std::string, size_t> casos[] = {
        {"HTTP/1.1 500 X\r\nContent-Length: 100000000\r\n\r\n", 1000},
        {"HTTP/1.1 201 X\r\n\r\n", 1000},
        {"HTTP/1.1 500 X\r\nTransfer-Encoding: chunked\r\n\r\n5f5e100\r\n", 991},
    };
    for (const auto& [cabeca, n] : casos) {
        teste::ServidorBruto srv(enorme(cabeca));
        const RespostaHttp r = pedido_http(internet, "POST", srv.url("/"), {}, std::string("{}"), 15, o);
        EXPECT_EQ(r.corpo, std::string(n, 'b')) << cabeca;
    }
    // Shorter than the part asked for: the whole body, as usual.
    ServidorHttp curto([](const PedidoRecebido&) { return teste::resposta_http(502, "curto"); });
    EXPECT_EQ(pedido_http(internet, "GET", curto.url("/"), {}, std::nullopt, 5, o).corpo, "curto");
}

// With an address check, the name is resolved once: the addresses the check was given are the ones connected
// to (a second lookup would give another); a refusal connects nowhere.
TEST_F(HttpTeste, EnderecosVerificadosSaoOsLigados) {
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(200, "ok"); });
    teste::DnsTeste dns;
    dns.responder("fixo.vormali-teste", {{"127.0.0.1"}, {"127.0.0.3"}});
    std::vector<std::string> vistos;
    OpcoesHttp o;
    o.verificar_enderecos = [&vistos](const std::vector<std::string>& e) { vistos = e; };
    const std::string url = "http://fixo.vormali-teste:" + std::to_string(srv.porta()) + "/";
    EXPECT_EQ(pedido_http(internet, "GET", url, {}, std::nullopt, 5, o).corpo, "ok");
    EXPECT_EQ(vistos, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(dns.consultas("fixo.vormali-teste"), 1);
    EXPECT_EQ(srv.pedidos().at(0).cabecalho("host"), "fixo.vormali-teste:" + std::to_string(srv.porta()));

    dns.responder("fixo.vormali-teste", {{"127.0.0.1"}});
    o.verificar_enderecos = [](const std::vector<std::string>&) { throw erro_msg("Recusado."); };
    EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", url, {}, std::nullopt, 5, o); }),
              "Recusado.");
    EXPECT_EQ(srv.pedidos().size(), 1u);
}

TEST_F(HttpTeste, LigacaoRecusadaENomeSemResolucao) {
    const auto porta = teste::porta_fechada();
    EXPECT_EQ(teste::texto_erro([&] {
                  pedido_http(internet, "GET", "http://127.0.0.1:" + std::to_string(porta) + "/", {},
                              std::nullopt, 5);
              }),
              "Sem ligação a 127.0.0.1: ligação recusada");
    // A name of the tests' own resolver that it does not know: not found, whatever this machine's DNS.
    EXPECT_EQ(teste::texto_erro([&] {
                  pedido_http(internet, "GET", "http://nome-que-nao-existe.vormali-teste/", {}, std::nullopt,
                              5);
              }),
              "Não foi possível resolver nome-que-nao-existe.vormali-teste: o nome não foi encontrado");
}

TEST_F(HttpTeste, RedireccionamentosDeGetAteCinco) {
    // /r/N redirects to /r/N+1 until N reaches `ultimo`.
    int ultimo = 5;
    ServidorHttp srv([&](const PedidoRecebido& p) {
        int n = std::stoi(p.alvo.substr(3));
        if (n < ultimo) return teste::resposta_http(302, "", {{"Location", "/r/" + std::to_string(n + 1)}});
        return teste::resposta_http(200, "fim " + std::to_string(n));
    });
    const std::string porta = std::to_string(srv.porta());
    auto r = pedido_http(internet, "GET", srv.url("/r/0"), {{"X-Propria", "1"}}, std::nullopt, 5);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, "fim 5");
    auto p = srv.pedidos();
    ASSERT_EQ(p.size(), 6u);
    // A relative location goes on to the same scheme, host and port, the port written out.
    EXPECT_EQ(p[1].alvo, "/r/1");
    EXPECT_EQ(p[1].cabecalho("host"), "127.0.0.1:" + porta);
    EXPECT_EQ(p[5].cabecalho("x-propria"), "1");  // same host: the caller's headers go on

    ultimo = 6;
    EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", srv.url("/r/0"), {}, std::nullopt, 5); }),
              "Demasiados redireccionamentos.");
    EXPECT_EQ(srv.pedidos().size(), 12u);

    // Other methods get the redirect response itself.
    auto post = pedido_http(internet, "POST", srv.url("/r/0"), {}, std::string("x"), 5);
    EXPECT_EQ(post.status, 302);
    EXPECT_EQ(srv.pedidos().size(), 13u);
    // A redirect without a location is returned as it is.
    ServidorHttp sem([](const PedidoRecebido&) { return teste::resposta_http(301, "mudou"); });
    EXPECT_EQ(pedido_http(internet, "GET", sem.url("/"), {}, std::nullopt, 5).corpo, "mudou");
}

TEST_F(HttpTeste, RedireccionamentoParaOutroHostNaoLevaOsCabecalhosDoChamador) {
    ServidorHttp destino([](const PedidoRecebido&) { return teste::resposta_http(200, "destino"); });
    ServidorHttp origem([&](const PedidoRecebido&) {
        return teste::resposta_http(
            307, "", {{"Location", "http://localhost:" + std::to_string(destino.porta()) + "/d"}});
    });
    auto r =
        pedido_http(internet, "GET", origem.url("/"), {{"Authorization", "Bearer segredo"}}, std::nullopt, 5);
    EXPECT_EQ(r.corpo, "destino");
    EXPECT_EQ(origem.pedidos()[0].cabecalho("authorization"), "Bearer segredo");
    ASSERT_EQ(destino.pedidos().size(), 1u);
    EXPECT_FALSE(destino.pedidos()[0].cabecalho("authorization"));
    EXPECT_EQ(destino.pedidos()[0].cabecalho("user-agent"), "Vormali/" VORMALI_VERSAO);
}

TEST_F(HttpTeste, Tls) {
    teste::AutoridadeTeste ac;
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(200, "seguro"); }, &ac);

    // Not trusted yet: the certificate check fails the handshake.
    std::string e =
        teste::texto_erro([&] { pedido_http(internet, "GET", srv.url("/"), {}, std::nullopt, 5); });
    EXPECT_EQ(e.rfind("Ligação segura a localhost falhou: ", 0), 0u) << e;
    EXPECT_NE(e.find("certificate verify failed"), std::string::npos) << e;

    ac.confiar();
    auto r = pedido_http(internet, "GET", srv.url("/x"), {}, std::nullopt, 5);
    EXPECT_EQ(r.corpo, "seguro");
    auto p = srv.pedidos().back();
    EXPECT_EQ(p.sni, "localhost");
    EXPECT_EQ(p.cabecalho("host"), "localhost:" + std::to_string(srv.porta()));
    // An IP address is checked against the certificate's IP names.
    EXPECT_EQ(pedido_http(internet, "GET", "https://127.0.0.1:" + std::to_string(srv.porta()) + "/", {},
                          std::nullopt, 5)
                  .corpo,
              "seguro");
}

TEST_F(HttpTeste, TlsComNomeDiferenteDoCertificadoFalha) {
    teste::AutoridadeTeste ac({"outro.exemplo.ao"});
    ac.confiar();
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(200); }, &ac);
    std::string e =
        teste::texto_erro([&] { pedido_http(internet, "GET", srv.url("/"), {}, std::nullopt, 5); });
    EXPECT_EQ(e.rfind("Ligação segura a localhost falhou: ", 0), 0u) << e;
}

TEST_F(HttpTeste, RedireccionamentoDeHttpsParaHttpEhRecusado) {
    teste::AutoridadeTeste ac;
    ac.confiar();
    ServidorHttp simples([](const PedidoRecebido&) { return teste::resposta_http(200); });
    ServidorHttp seguro(
        [&](const PedidoRecebido&) {
            return teste::resposta_http(302, "", {{"Location", simples.url("/")}});
        },
        &ac);
    EXPECT_EQ(teste::texto_erro([&] { pedido_http(internet, "GET", seguro.url("/"), {}, std::nullopt, 5); }),
              "Redireccionamento de https para http recusado.");
    EXPECT_TRUE(simples.pedidos().empty());
}

// Requests to public-looking names go through the configured proxy, which sends them to the stand-ins.
class ProxyTeste : public HttpTeste {
  protected:
    void usar_proxy(const std::string& texto, const std::string& utilizador = "") {
        ConfigInternet c;
        c.proxy = texto;
        c.utilizador = utilizador;
        internet = c;
    }
};

TEST_F(ProxyTeste, HttpPeloProxyUsaFormaAbsolutaEAutorizacao) {
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(200, "via proxy"); });
    teste::ProxyConnect proxy(teste::Credenciais{"ana", "s3gr3do"});
    proxy.desviar("servico.exemplo.ao:80", "127.0.0.1:" + std::to_string(srv.porta()));
    usar_proxy("http://ana:s3gr3do@127.0.0.1:" + std::to_string(proxy.porta()));

    auto r = pedido_http(internet, "GET", "http://servico.exemplo.ao/a?b=1", {}, std::nullopt, 5);
    EXPECT_EQ(r.corpo, "via proxy");
    auto p = srv.pedidos().at(0);
    EXPECT_EQ(p.alvo, "http://servico.exemplo.ao/a?b=1");
    EXPECT_EQ(p.cabecalho("host"), "servico.exemplo.ao");  // port 80 named by default: host alone
    EXPECT_EQ(p.cabecalho("proxy-authorization"), "Basic YW5hOnMzZ3IzZG8=");

    // A port above 65535 gives the scheme's default port, so the Host value is the host alone.
    pedido_http(internet, "GET", "http://servico.exemplo.ao:99999/b", {}, std::nullopt, 5);
    EXPECT_EQ(srv.pedidos().at(1).alvo, "http://servico.exemplo.ao/b");
    EXPECT_EQ(srv.pedidos().at(1).cabecalho("host"), "servico.exemplo.ao");
}

TEST_F(ProxyTeste, HttpsPeloProxyAbreTunelConnect) {
    teste::AutoridadeTeste ac({"servico.exemplo.ao"});
    ac.confiar();
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(200, "tunel"); }, &ac);
    teste::ProxyConnect proxy(teste::Credenciais{"ana", "s3gr3do"});
    proxy.desviar("servico.exemplo.ao:443", "127.0.0.1:" + std::to_string(srv.porta()));
    usar_proxy("ana:s3gr3do@127.0.0.1:" + std::to_string(proxy.porta()) + "/");

    auto r = pedido_http(internet, "GET", "https://servico.exemplo.ao", {}, std::nullopt, 5);
    EXPECT_EQ(r.corpo, "tunel");
    EXPECT_EQ(proxy.pedidos().at(0),
              "CONNECT servico.exemplo.ao:443 HTTP/1.1\r\nHost: servico.exemplo.ao:443\r\n"
              "User-Agent: Vormali/" VORMALI_VERSAO "\r\nProxy-Authorization: Basic YW5hOnMzZ3IzZG8=");
    auto p = srv.pedidos().at(0);
    EXPECT_EQ(p.alvo, "/");
    EXPECT_EQ(p.cabecalho("host"), "servico.exemplo.ao");
    EXPECT_EQ(p.sni, "servico.exemplo.ao");
    EXPECT_FALSE(p.cabecalho("proxy-authorization"));  // inside the tunnel the proxy's credentials stay out
}

TEST_F(ProxyTeste, RespostasDoProxyAoConnect) {
    auto pedir = [&] {
        return teste::texto_erro(
            [&] { pedido_http(internet, "GET", "https://servico.exemplo.ao/", {}, std::nullopt, 5); });
    };

    teste::ProxyConnect fechado(teste::Credenciais{"ana", "s3gr3do"});
    const std::string nome = "127.0.0.1:" + std::to_string(fechado.porta());
    usar_proxy(fechado.endereco());
    EXPECT_EQ(pedir(),
              "O proxy " + nome +
                  " pede utilizador e senha (407): indique-os em Configurações → Rede → Ligação à Internet.");

    teste::ProxyConnect proibe(std::nullopt,
                               std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    usar_proxy(proibe.endereco());
    EXPECT_EQ(pedir(), "O proxy 127.0.0.1:" + std::to_string(proibe.porta()) +
                           " recusou a ligação a servico.exemplo.ao: HTTP/1.1 403 Forbidden");

    teste::ProxyConnect corta(std::nullopt, std::string("HTTP/1.1 200 Connection established\r\n"));
    usar_proxy(corta.endereco());
    EXPECT_EQ(pedir(), "O proxy 127.0.0.1:" + std::to_string(corta.porta()) + " fechou a ligação.");

    teste::ProxyConnect longo(std::nullopt,
                              "HTTP/1.1 200 OK\r\nX-Longo: " + std::string(17000, 'a') + "\r\n\r\n");
    usar_proxy(longo.endereco());
    EXPECT_EQ(pedir(), "Resposta do proxy inválida.");

    const auto porta = teste::porta_fechada();
    usar_proxy("127.0.0.1:" + std::to_string(porta));
    EXPECT_EQ(pedir(), "Sem ligação ao proxy 127.0.0.1:" + std::to_string(porta) + ": ligação recusada");
}

TEST(CorpoChunked, Descodificacao) {
    EXPECT_EQ(corpo_chunked("5;ext=1\r\nhello\r\n0\r\n\r\n"), "hello");
    EXPECT_EQ(corpo_chunked("A\r\n0123456789\r\n+3 \r\nabcXY0\r\n"),
              "0123456789abc");  // any 2 bytes after data
    EXPECT_EQ(corpo_chunked("0\r\n"), "");
    for (std::string t : {"", "5\r\nhel", "3\r\nabc\r\n", "3\r\nabc"})
        EXPECT_EQ(teste::texto_erro([&] { corpo_chunked(t); }), "Resposta HTTP truncada.") << t;
    for (std::string t : {"zz\r\n", "\r\n", "-1\r\n", "10000000000000000\r\n"})
        EXPECT_EQ(teste::texto_erro([&] { corpo_chunked(t); }), "Resposta HTTP inválida.") << t;
}

}  // namespace
}  // namespace vormali
