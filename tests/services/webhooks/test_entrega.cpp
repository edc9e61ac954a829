// One attempt of a webhook delivery against a local receiver: the signed request, how each reply is
// classified and recorded, the retry schedule, the notice's data by event type, and the refusals (a secret
// that cannot be opened, a local receiver while local addresses are not allowed, a redirect).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/address.hpp>

#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "core/ligacao.hpp"
#include "services/webhooks/apoio_webhooks.hpp"
#include "substitutos/dns.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using namespace std::chrono_literals;
using teste::PedidoRecebido;
using teste::Resposta;
using teste::ServidorHttp;

namespace {

class Entrega : public teste::AvisosTeste {};

}  // namespace

TEST(AssinaturaAviso, ValorConhecido) {
    const std::string corpo =
        R"({"criado_em":"2026-11-02T10:00:00","dados":{"mensagem":"Teste de ligação do Vormali."},"evento":"ping","id":17})";
    EXPECT_EQ(assinatura_aviso(teste::kSegredoTeste, 1793613600, corpo),
              "609aa57dabe04106d8f0a028163ff397935899b8fc5e50ceeda4ebc1b832c9ca");
}

TEST_F(Entrega, PedidoAssinadoComCabecalhosPorOrdemEAssinaturaNovaEmCadaTentativa) {
    ServidorHttp srv([](const PedidoRecebido&) { return teste::resposta_http(500, "x"); });
    const int64_t w = webhook(srv.url("/avisos"));
    const int64_t id = entrega(w, "ping");
    EXPECT_FALSE(entregar_aviso(e(), devida(id)));
    avancar(61s);
    EXPECT_FALSE(entregar_aviso(e(), devida(id)));

    const auto pedidos = srv.pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    std::vector<std::string> assinaturas;
    for (const PedidoRecebido& p : pedidos) {
        EXPECT_EQ(p.metodo, "POST");
        EXPECT_EQ(p.alvo, "/avisos");
        std::vector<std::string> nomes;
        for (const auto& [n, v] : p.cabecalhos)
            if (n.starts_with("X-Vormali") || n == "Content-Type") nomes.push_back(n);
        EXPECT_THAT(nomes, ::testing::ElementsAre("Content-Type", "X-Vormali-Evento", "X-Vormali-Entrega",
                                                  "X-Vormali-Assinatura"));
        EXPECT_EQ(p.cabecalho("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(p.cabecalho("X-Vormali-Evento"), "ping");
        EXPECT_EQ(p.cabecalho("X-Vormali-Entrega"), std::to_string(id));
        const json corpo = json::parse(p.corpo);
        EXPECT_EQ(corpo["id"], id);
        EXPECT_EQ(corpo["evento"], "ping");
        EXPECT_EQ(corpo["dados"], (json{{"mensagem", "Teste de ligação do Vormali."}}));
        EXPECT_EQ(corpo.dump(), p.corpo);  // compact, members in ascending order
        // The receiver's check: the signature over the timestamp and the exact bytes received.
        const std::string a = *p.cabecalho("X-Vormali-Assinatura");
        const auto v1 = a.find(",v1=");
        ASSERT_TRUE(a.starts_with("t=") && v1 != std::string::npos) << a;
        const int64_t t = std::stoll(a.substr(2, v1 - 2));
        EXPECT_EQ(a.substr(v1 + 4), assinatura_aviso(teste::kSegredoTeste, t, p.corpo));
        assinaturas.push_back(a);
    }
    EXPECT_NE(assinaturas[0], assinaturas[1]);
    EXPECT_EQ(assinaturas[0].substr(0, 12), "t=" + std::to_string(segundos() - 61));
}

TEST_F(Entrega, RespostaClassificadaERegistadaNaEntregaENoWebhook) {
    struct Caso {
        std::string nome;
        int status;  // 0: nothing listens
        std::string corpo;
        bool aceite;
        std::string erro;
    };
    const std::string longo = std::string(150, 'a') + std::string(75, 'b') + "ç" + std::string(74, 'c');
    const std::vector<Caso> casos = {
        {"204 sem corpo", 204, "", true, "<NULL>"},
        {"200", 200, "ok", true, "<NULL>"},
        {"500 longo", 500, longo, false, "HTTP 500: " + std::string(150, 'a') + std::string(50, 'b')},
        {"500 sem corpo", 500, "", false, "HTTP 500: "},
        {"301 não é seguido", 301, "", false, "HTTP 301: "},
        {"UTF-8 inválido", 400, "a\xff", false, "HTTP 400: a\xEF\xBF\xBD"},
    };
    for (const Caso& c : casos) {
        ServidorHttp srv([&](const PedidoRecebido&) {
            return teste::resposta_http(c.status, c.corpo, {{"Location", "http://127.0.0.1:1/x"}});
        });
        const int64_t w = webhook(srv.url("/"));
        const int64_t id = entrega(w);
        EXPECT_EQ(entregar_aviso(e(), devida(id)), c.aceite) << c.nome;
        EXPECT_EQ(srv.pedidos().size(), 1u) << c.nome;
        const std::string proxima = c.aceite ? "<NULL>" : daqui_a(60s);
        EXPECT_EQ(estado_entrega(id), std::string(c.aceite ? "ENTREGUE" : "PENDENTE") + "|1|" +
                                          std::to_string(c.status) + "|" + c.erro + "|" + proxima)
            << c.nome;
        auto l = *pool().linha(
            "SELECT ultimo_envio, ultimo_estado, falhas_seguidas FROM api_webhooks WHERE id = ?", w);
        EXPECT_EQ(l["ultimo_envio"], daqui_a(0s)) << c.nome;
        EXPECT_EQ(l["ultimo_estado"], c.status) << c.nome;
        EXPECT_EQ(l["falhas_seguidas"], c.aceite ? 0 : 1) << c.nome;
        EXPECT_EQ(pool().valor<std::string>("SELECT entregue_em FROM api_entregas WHERE id = ?", id),
                  c.aceite ? std::optional<std::string>(daqui_a(0s)) : std::nullopt)
            << c.nome;
    }
}

TEST_F(Entrega, ReceptorInalcancavelEhTentativaComCodigoZero) {
    const int64_t w = webhook("http://127.0.0.1:" + std::to_string(teste::porta_fechada()) + "/x");
    const int64_t id = entrega(w);
    EXPECT_FALSE(entregar_aviso(e(), devida(id)));
    auto l = *pool().linha("SELECT codigo_http, erro FROM api_entregas WHERE id = ?", id);
    EXPECT_EQ(l["codigo_http"], 0);
    EXPECT_FALSE(l["erro"].get<std::string>().empty());
    EXPECT_EQ(pool().valor<int64_t>("SELECT ultimo_estado FROM api_webhooks WHERE id = ?", w), 0);
}

TEST_F(Entrega, EsperasCrescentesAteOitavaFalhaEFalhasSeguidasPorWebhook) {
    // Attempts made before the failing one -> the delivery's state after it.
    struct Caso {
        int64_t antes;
        std::string estado;
        std::optional<std::chrono::seconds> espera;
    };
    const std::vector<Caso> casos = {{-3, "PENDENTE", 1min},       {0, "PENDENTE", 1min},
                                     {1, "PENDENTE", 5min},        {2, "PENDENTE", 15min},
                                     {3, "PENDENTE", 30min},       {4, "PENDENTE", 60min},
                                     {5, "PENDENTE", 180min},      {6, "PENDENTE", 360min},
                                     {7, "FALHADA", std::nullopt}, {12, "FALHADA", std::nullopt}};
    ServidorHttp srv(
        [](const PedidoRecebido& p) { return teste::resposta_http(p.alvo == "/ok" ? 200 : 503, ""); });
    const int64_t w = webhook(srv.url("/falha"));
    for (const Caso& c : casos) {
        const int64_t id = entrega(w);
        pool().executar("UPDATE api_entregas SET tentativas = ? WHERE id = ?", c.antes, id);
        EXPECT_FALSE(entregar_aviso(e(), devida(id)));
        const int64_t n = std::max<int64_t>(c.antes, 0) + 1;
        EXPECT_EQ(estado_entrega(id), c.estado + "|" + std::to_string(n) + "|503|HTTP 503: |" +
                                          (c.espera ? daqui_a(*c.espera) : "<NULL>"))
            << c.antes;
    }
    // Failures of every delivery of the webhook count together; one success resets them.
    EXPECT_EQ(pool().valor<int64_t>("SELECT falhas_seguidas FROM api_webhooks WHERE id = ?", w),
              static_cast<int64_t>(casos.size()));
    pool().executar("UPDATE api_webhooks SET url = ? WHERE id = ?", srv.url("/ok"), w);
    EXPECT_TRUE(entregar_aviso(e(), devida(entrega(w))));
    EXPECT_EQ(pool().valor<int64_t>("SELECT falhas_seguidas FROM api_webhooks WHERE id = ?", w), 0);
}

TEST_F(Entrega, SegredoIlegivelFalhaAEntregaSemEnviarNada) {
    std::atomic<int> recebidos{0};
    ServidorHttp srv([&](const PedidoRecebido&) {
        ++recebidos;
        return teste::resposta_http(200);
    });
    std::string estragado = cifrar(teste::kSegredoTeste);
    estragado[10] = estragado[10] == 'A' ? 'B' : 'A';
    const int64_t w = webhook(srv.url("/"), R"(["documento.emitido"])", 1, estragado);
    const int64_t id = entrega(w);
    const std::string mensagem = decifrar(estragado).erro;
    ASSERT_FALSE(mensagem.empty());
    try {
        entregar_aviso(e(), devida(id));
        ADD_FAILURE() << "devia falhar";
    } catch (const ErroSegredoAviso& x) {
        EXPECT_EQ(x.texto(), mensagem);
    }
    EXPECT_EQ(recebidos.load(), 0);
    EXPECT_EQ(estado_entrega(id), "FALHADA|0|0|" + mensagem + "|<NULL>");
    EXPECT_EQ(pool().valor<int64_t>("SELECT falhas_seguidas FROM api_webhooks WHERE id = ?", w), 0);
}

TEST_F(Entrega, ReceptorLocalRecusadoSemAAutorizacaoEmConfig) {
    std::atomic<int> recebidos{0};
    ServidorHttp srv([&](const PedidoRecebido&) {
        ++recebidos;
        return teste::resposta_http(200);
    });
    pool().executar("DELETE FROM config WHERE chave = 'webhooks.enderecos_locais'");
    const int64_t w = webhook(srv.url("/"));
    const int64_t id = entrega(w);
    EXPECT_FALSE(entregar_aviso(e(), devida(id)));
    EXPECT_EQ(recebidos.load(), 0);
    EXPECT_EQ(estado_entrega(id), "PENDENTE|1|0|" + std::string(kMensagemEnderecoLocal) + "|" + daqui_a(60s));

    pool().executar("INSERT INTO config (chave, valor) VALUES ('webhooks.enderecos_locais', '1')");
    EXPECT_TRUE(entregar_aviso(e(), devida(id)));
    EXPECT_EQ(recebidos.load(), 1);
}

TEST(DestinoAviso, EnderecosLocaisEPrivadosRecusados) {
    teste::Instalacao inst;
    auto c = inst.pool().obter();
    for (const char* url :
         {"http://127.0.0.1/", "http://127.9.9.9:8080/x", "https://localhost/a", "http://[::1]:80/",
          "http://0.0.0.0/", "http://[::]/", "http://169.254.169.254/latest/meta-data", "http://10.1.2.3/",
          "http://172.16.0.1/", "http://172.31.255.255/", "http://192.168.1.1/", "http://[fe80::1]/",
          "http://[fd00::1]/", "http://[::ffff:127.0.0.1]/", "http://100.64.0.1/",
          // IPv6 forms that carry a refused IPv4 address: compatible, NAT64, translated, 6to4, Teredo's
          // server, local-use NAT64.
          "http://[::127.0.0.1]/", "http://[64:ff9b::7f00:1]/", "http://[::ffff:0:7f00:1]/",
          "http://[64:ff9b::a00:1]/", "http://[2002:c0a8:101::1]/", "http://[2001:0:a00:1::]/",
          "http://[64:ff9b:1::1]/"}) {
        try {
            verificar_destino_aviso(*c, url);
            ADD_FAILURE() << url;
        } catch (const Erro& x) {
            EXPECT_EQ(x.texto(), kMensagemEnderecoLocal) << url;
        }
    }
    for (const char* url : {"https://203.0.113.7/avisos", "http://172.32.0.1/", "http://[2001:db8::1]:8443/",
                            "http://[64:ff9b::cb00:7107]/", "http://[2002:cb00:7107::1]/"})
        EXPECT_NO_THROW(verificar_destino_aviso(*c, url)) << url;
}

// This machine's own addresses are refused whatever they are, public ones too, also carried in an IPv6 form,
// and so is every other address of their networks (its network and broadcast addresses included): the
// machine's local network, even where its addresses are public. Every address of this machine's interfaces,
// and the network, broadcast and another host of each of its IPv4 networks, are refused as they are saved.
TEST(DestinoAviso, EnderecosDestaMaquinaEDaSuaRedeRecusados) {
    const std::vector<std::string> maquina = {"203.0.113.9/24", "2001:db8::5/64", "198.51.100.7"};
    struct Caso {
        const char* endereco;
        bool proibido;
    };
    const Caso casos[] = {
        {"203.0.113.9", true},  {"::ffff:203.0.113.9", true},  {"64:ff9b::cb00:7109", true},
        {"2001:db8::5", true},  {"203.0.113.0", true},         {"203.0.113.255", true},
        {"203.0.113.10", true}, {"::ffff:203.0.113.77", true}, {"2001:db8::6", true},
        {"203.0.114.1", false}, {"203.0.112.255", false},      {"2001:db8:0:1::5", false},
        {"198.51.100.7", true}, {"198.51.100.8", false},       {"não é endereço", true},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(endereco_aviso_proibido(c.endereco, maquina), c.proibido) << c.endereco;

    teste::Instalacao inst;
    auto c = inst.pool().obter();
    const auto proprios = enderecos_desta_maquina_texto();
    EXPECT_FALSE(proprios.empty());
    for (std::string a : proprios) {
        if (const size_t pc = a.find('%'); pc != std::string::npos) a.resize(pc);  // a link's scope
        const std::string url =
            a.find(':') != std::string::npos ? "http://[" + a + "]/" : "http://" + a + "/";
        EXPECT_THROW(verificar_destino_aviso(*c, url), Erro) << url;
    }
    for (const std::string& rede : redes_desta_maquina_texto()) {
        const size_t barra = rede.find('/');
        boost::system::error_code ec;
        const auto a = boost::asio::ip::make_address(rede.substr(0, barra), ec);
        const unsigned prefixo = static_cast<unsigned>(std::stoul(rede.substr(barra + 1)));
        if (ec || !a.is_v4() || prefixo < 8 || prefixo > 30) continue;
        const uint32_t proprio = a.to_v4().to_uint();
        const uint32_t mascara = ~uint32_t{0} << (32 - prefixo);
        const uint32_t rede_v4 = proprio & mascara;
        const uint32_t difusao = rede_v4 | ~mascara;
        const uint32_t outro = rede_v4 + 1 == proprio ? rede_v4 + 2 : rede_v4 + 1;
        for (uint32_t v : {rede_v4, difusao, outro}) {
            const std::string url = "http://" + boost::asio::ip::address_v4(v).to_string() + "/";
            EXPECT_EQ(teste::texto_erro([&] { verificar_destino_aviso(*c, url); }), kMensagemEnderecoLocal)
                << url << " (" << rede << ")";
        }
    }
}

// A name that resolves to a public address when it is checked and to this machine a moment later (DNS
// rebinding): the attempt goes to the very address checked. Through the proxy stand-in, which would resolve
// the name again itself: it is asked for the checked address (sent on to the "public" receiver), never for
// the name (which would reach the internal one); the name is looked up once.
TEST_F(Entrega, NomeQueMudaDeEnderecoLigaAoEnderecoVerificado) {
    std::atomic<int> interno{0}, publico{0};
    ServidorHttp srv_interno([&](const PedidoRecebido&) {
        ++interno;
        return teste::resposta_http(200);
    });
    ServidorHttp srv_publico([&](const PedidoRecebido&) {
        ++publico;
        return teste::resposta_http(200);
    });
    pool().executar("DELETE FROM config WHERE chave = 'webhooks.enderecos_locais'");
    teste::DnsTeste dns;
    dns.responder("religado.vormali-teste", {{"203.0.113.7"}, {"127.0.0.1"}});
    const std::string porta = std::to_string(srv_interno.porta());
    teste::ProxyConnect proxy;
    proxy.desviar("203.0.113.7:" + porta, "127.0.0.1:" + std::to_string(srv_publico.porta()));
    ConfigInternet cfg;
    cfg.proxy = proxy.endereco();
    definir_internet_config(e(), cfg);

    const int64_t w = webhook("http://religado.vormali-teste:" + porta + "/avisos");
    const bool aceite = entregar_aviso(e(), devida(entrega(w)));
    EXPECT_TRUE(aceite);
    EXPECT_EQ(publico.load(), 1);
    EXPECT_EQ(interno.load(), 0);
    EXPECT_EQ(dns.consultas("religado.vormali-teste"), 1);
    ASSERT_EQ(proxy.pedidos().size(), 1u);
    EXPECT_THAT(proxy.pedidos()[0], testing::StartsWith("POST http://203.0.113.7:" + porta + "/avisos "));
    EXPECT_THAT(proxy.pedidos()[0], testing::HasSubstr("Host: religado.vormali-teste:" + porta + "\r\n"));
}

// A reply far larger than anyone should read (600 MB announced and sent until the connection goes): only the
// start of its body is read, the status and the start of the text recorded; the receiver's writes stop a
// little after that, far short of the reply.
TEST_F(Entrega, RespostaEnormeLidaSoNoInicio) {
    std::atomic<int64_t> enviados{0};
    teste::ServidorBruto srv([&](teste::ConexaoBruta& c) {
        c.ler(65536, 2s);
        if (!c.escrever("HTTP/1.1 500 Erro\r\nContent-Length: 600000000\r\n\r\n")) return;
        const std::string bloco(65536, 'a');
        for (int i = 0; i < 9200 && !c.a_parar() && c.escrever(bloco); ++i)
            enviados += static_cast<int64_t>(bloco.size());
    });
    const int64_t w = webhook(srv.url("/"));
    const int64_t id = entrega(w);
    EXPECT_FALSE(entregar_aviso(e(), devida(id)));
    EXPECT_EQ(estado_entrega(id), "PENDENTE|1|500|HTTP 500: " + std::string(200, 'a') + "|" + daqui_a(60s));
    EXPECT_LT(enviados.load(), 64 * 1024 * 1024);
}
