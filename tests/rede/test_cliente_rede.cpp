// The client side of the station protocol against a stand-in server on loopback: what one call puts on the
// wire, the salt fetched once and again after a wrong-key answer, every error the client reports, a request
// sent again under its id when its reply is lost, and once more when refused as made before the server's
// start.
#include "rede/cliente.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "apoio/erros.hpp"
#include "core/erro.hpp"
#include "core/relogio.hpp"
#include "substitutos/estacao.hpp"

using namespace vormali;
using teste::EstacaoFalsa;

namespace {

// The client station's state (its derived keys are kept there).
Estado& estado_cliente() {
    static teste::Instalacao* inst = new teste::Instalacao;
    return inst->estado();
}

constexpr const char* kChave = "chave-da-loja-12";

EstacaoFalsa::Resposta ecoar(const Pedido& p, const Bytes&) {
    return json{{"ok", true}, {"dados", {{"metodo", p.metodo}, {"params", p.params}}}};
}

}  // namespace

// The first call of a process fetches the salt, later ones do not; each request carries the head, the
// process token, the station and the params exactly as given.
TEST(ClienteRede, PedidoNoFio) {
    EstacaoFalsa srv(kChave, ecoar);
    Config c = srv.config(std::string("  ") + kChave + " ");  // the key is trimmed
    c.servidor = "localhost";                                 // the port comes from `porta`

    const json valores[] = {nullptr, json::array({1, "dois"}), "texto", {{"a", {{"b", 1}}}}};
    for (const json& params : valores)
        EXPECT_EQ(encaminhar_chamada(estado_cliente(), c, "artigos.listar", params, 7, "Caixa 7"),
                  (json{{"metodo", "artigos.listar"}, {"params", params}}));

    const auto pedidos = srv.pedidos();
    ASSERT_EQ(pedidos.size(), 5u);
    EXPECT_EQ(pedidos[0].cabeca.substr(0, pedidos[0].cabeca.find("\r\n")), "GET /rede/info HTTP/1.1");
    for (size_t i = 1; i < pedidos.size(); ++i)
        EXPECT_EQ(pedidos[i].cabeca.substr(0, pedidos[i].cabeca.find("\r\n")), "POST / HTTP/1.1");
    std::vector<std::pair<std::string, std::string>> cabeca = {
        {"Host", "localhost"},
        {"Content-Type", "application/json; charset=utf-8"},
        {"Content-Length", std::to_string(pedidos[1].corpo.size())},
        {"Connection", "close"}};
    EXPECT_EQ(pedidos[1].cabecalhos, cabeca);
    EXPECT_EQ(pedidos[0].cabecalho("Content-Length"), "0");

    const auto chamadas = srv.chamadas();
    ASSERT_EQ(chamadas.size(), 4u);
    EXPECT_THAT(chamadas[0].token, ::testing::MatchesRegex("[a-z]{24}"));
    for (const Pedido& p : chamadas) {
        EXPECT_EQ(p.token, chamadas[0].token);
        EXPECT_EQ(p.posto.valor, 7);
        EXPECT_EQ(p.descricao_posto, "Caixa 7");
        EXPECT_EQ(p.id.size(), 22u);
        EXPECT_NEAR(static_cast<double>(p.t), static_cast<double>(agora_ms()), 60000.0);
    }
    EXPECT_NE(chamadas[0].id, chamadas[1].id);
}

// A salt changed on the server costs one retry; a wrong key fails after exactly two attempts, the second
// with the salt fetched again.
TEST(ClienteRede, ChaveDeRedeInvalidaRepeteUmaVez) {
    EstacaoFalsa srv(kChave, ecoar);
    encaminhar_chamada(estado_cliente(), srv.config(kChave), "a", nullptr, 1, "Posto#1");
    srv.mudar_sal("ZmVkY2JhOTg3NjU0MzIxMA==");
    EXPECT_EQ(encaminhar_chamada(estado_cliente(), srv.config(kChave), "b", nullptr, 1, "Posto#1")["metodo"],
              "b");
    auto verbos = [&] {
        std::vector<std::string> r;
        for (const auto& p : srv.pedidos())
            r.push_back(p.metodo);
        return r;
    };
    EXPECT_EQ(verbos(), (std::vector<std::string>{"GET", "POST", "POST", "GET", "POST"}));

    EXPECT_EQ(teste::texto_erro([&] {
                  encaminhar_chamada(estado_cliente(), srv.config("outra-chave-errada"), "c", nullptr, 1,
                                     "P");
              }),
              "Chave de rede inválida.");
    auto v = verbos();
    EXPECT_EQ(std::vector<std::string>(v.begin() + 5, v.end()),
              (std::vector<std::string>{"POST", "GET", "POST"}));
    EXPECT_EQ(srv.metodos(), (std::vector<std::string>{"a", "b"}));
}

// What the server sends back, and the error the client makes of it. The status is never looked at. (A reply
// that never comes whole is the next test's.)
TEST(ClienteRede, RespostasDoServidor) {
    struct Caso {
        const char* nome;
        EstacaoFalsa::Responder responder;
        std::string erro;
    };
    auto bruta = [](teste::Resposta r) {
        return [r](const Pedido&, const Bytes&) -> EstacaoFalsa::Resposta { return r; };
    };
    auto selada = [](json resposta, bool com_id, const char* outra_chave = nullptr) {
        return [=](const Pedido& p, const Bytes& chave) -> EstacaoFalsa::Resposta {
            json r = resposta;
            r["id"] = com_id ? p.id : "outro-id";
            Bytes k = outra_chave ? derivar_chave_rede_sem_cache(outra_chave, "sal") : chave;
            return teste::resposta_json(200, selar_envelope(k, rotulo_resposta, r.dump()));
        };
    };
    const Caso casos[] = {
        {"400 com erro em JSON",
         bruta(teste::resposta_json(400, {{"ok", false}, {"erro", "Pedido inválido."}})), "Pedido inválido."},
        {"simples sem erro", bruta({"HTTP/1.1 500 X\r\n\r\n{\"ok\":false}"}), "Erro no servidor."},
        {"selada com outro id", selada({{"ok", true}, {"dados", 1}}, false),
         "A resposta do servidor não corresponde ao pedido."},
        {"selada sem erro", selada({{"ok", false}}, true), "Erro no servidor."},
        {"selada com o erro do servidor",
         selada({{"ok", false}, {"erro", "Sem permissão para esta operação."}}, true),
         "Sem permissão para esta operação."},
        {"selada com outra chave", selada({{"ok", true}}, true, "outra-chave-qualquer"),
         "Resposta do servidor ilegível (a chave de rede é diferente?)."},
    };
    for (const Caso& caso : casos) {
        EstacaoFalsa srv(kChave, caso.responder);
        EXPECT_EQ(teste::texto_erro([&] {
                      encaminhar_chamada(estado_cliente(), srv.config(kChave), "x", nullptr, 1, "P");
                  }),
                  caso.erro)
            << caso.nome;
    }

    // A successful answer without "dados" is null.
    EstacaoFalsa vazia(kChave, [](const Pedido&, const Bytes&) -> EstacaoFalsa::Resposta {
        return json{{"ok", true}};
    });
    EXPECT_EQ(encaminhar_chamada(estado_cliente(), vazia.config(kChave), "x", nullptr, 1, "P"), nullptr);

    // A server of the earlier protocol is never sent the call.
    EstacaoFalsa antiga(kChave, ecoar);
    antiga.sem_sal();
    EXPECT_EQ(teste::texto_erro(
                  [&] { encaminhar_chamada(estado_cliente(), antiga.config(kChave), "x", nullptr, 1, "P"); }),
              "O servidor tem uma versão antiga do Vormali (sem rede cifrada). Actualize o servidor para a "
              "versão " VORMALI_VERSAO " ou superior.");
    EXPECT_EQ(antiga.pedidos().size(), 1u);

    Config fechado;
    fechado.modo = "cliente";
    fechado.servidor = " 127.0.0.1:" + std::to_string(teste::porta_fechada()) + " ";
    fechado.chave = kChave;
    EXPECT_EQ(teste::texto_erro([&] { encaminhar_chamada(estado_cliente(), fechado, "x", nullptr, 1, "P"); }),
              "Sem ligação ao servidor " + fechado.servidor + ": ligação recusada");
}

namespace {

constexpr const char* kSemResposta =
    "Sem resposta do servidor: o pedido pode ter ficado feito (uma venda pode já estar registada). Não o "
    "registe de novo antes de este posto confirmar: quando o servidor voltar, repita-o sem mudar nada e o "
    "posto mostra o que ficou feito, sem o fazer duas vezes.";

// A client station of its own, with short waits. A test that must be answered while the client insists gives
// it longer: two lost replies, one of them a full read wait, take more than 2 s on a loaded machine.
struct ClienteApressado {
    teste::Instalacao inst;
    explicit ClienteApressado(std::chrono::seconds insistir = std::chrono::seconds(2)) {
        definir_esperas_cliente(inst.estado(),
                                {.leitura = std::chrono::milliseconds(800), .insistir = insistir});
    }
    json chamar(const EstacaoFalsa& srv, const std::string& metodo, const json& params = nullptr) {
        return encaminhar_chamada(inst.estado(), srv.config(kChave), metodo, params, 1, "Caixa 1");
    }
};

// The server's outcome of each request: `falhas` of them lost (the function gives the raw reply: a close, a
// reset, a head cut...), the others answered with their id.
EstacaoFalsa::Responder perder(std::function<teste::Resposta()> perdida,
                               std::shared_ptr<std::atomic<int>> falhas) {
    return [perdida, falhas](const Pedido& p, const Bytes&) -> EstacaoFalsa::Resposta {
        if (falhas->fetch_sub(1) > 0) return perdida();
        return json{{"ok", true}, {"dados", {{"id", p.id}}}};
    };
}

}  // namespace

// Once the whole request was written, the server may have carried it out whatever became of the reply: the
// client sends it again under the same id, each time with a new stamp, and gives the answer that then comes.
TEST(ClienteRede, RespostaPerdidaPedidaDeNovoSobOMesmoId) {
    struct Caso {
        const char* nome;
        std::function<teste::Resposta()> perdida;
    };
    const Caso casos[] = {
        {"fechada sem resposta", [] { return teste::Resposta{}; }},
        {"ligação cortada (RST)",
         [] {
             return teste::Resposta{{}, teste::Resposta::Fim::Reiniciar};
         }},
        {"cabeça a meio", [] { return teste::Resposta{"HTTP/1.1 200 OK\r\nContent-Le"}; }},
        {"corpo cortado",
         [] { return teste::Resposta{"HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n{\"c\":\"ab"}; }},
        {"sem resposta no tempo de leitura",
         [] {
             return teste::Resposta{{}, teste::Resposta::Fim::Suspender};
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ClienteApressado cliente(std::chrono::seconds(30));
        EstacaoFalsa srv(kChave, perder(caso.perdida, std::make_shared<std::atomic<int>>(2)));
        const json r = cliente.chamar(srv, "documentos.emitir", {{"tipo", "FR"}});
        const auto chamadas = srv.chamadas();
        ASSERT_EQ(chamadas.size(), 3u);
        for (size_t i = 1; i < chamadas.size(); ++i) {
            EXPECT_EQ(chamadas[i].id, chamadas[0].id);
            EXPECT_GT(chamadas[i].t, chamadas[i - 1].t);
            EXPECT_EQ(chamadas[i].params, chamadas[0].params);
        }
        EXPECT_EQ(r, (json{{"id", chamadas[0].id}}));
    }

    // A clock set back between two sendings still gives the later one the later stamp: the server refuses a
    // copy no later than one it saw.
    ClienteApressado cliente;
    EstacaoFalsa srv(kChave, perder([] { return teste::Resposta{}; }, std::make_shared<std::atomic<int>>(1)));
    const auto inicio = std::chrono::system_clock::now();
    std::atomic<int> leituras{0};
    definir_relogio([&] { return inicio - std::chrono::minutes(leituras++); });
    cliente.chamar(srv, "documentos.emitir");
    definir_relogio(nullptr);
    const auto chamadas = srv.chamadas();
    ASSERT_EQ(chamadas.size(), 2u);
    EXPECT_GT(chamadas[1].t, chamadas[0].t);
}

// A reply that does not come while the client insists leaves the call pending, with the message that it may
// have been done. The same call made again goes under its id, so that what the server answers for it shows
// what became of it; answered, it is pending no more. A call of that method with other params drops it.
TEST(ClienteRede, SemRespostaOPedidoFicaPendente) {
    ClienteApressado cliente;
    auto falhas = std::make_shared<std::atomic<int>>(1000);
    EstacaoFalsa srv(kChave, perder(
                                 [] {
                                     return teste::Resposta{{}, teste::Resposta::Fim::Reiniciar};
                                 },
                                 falhas));
    const json venda = {{"tipo", "FR"}, {"linhas", {{{"artigo_id", 3}, {"quantidade", 1}}}}};
    auto ids = [&] {
        std::vector<std::string> r;
        for (const Pedido& p : srv.chamadas())
            r.push_back(p.id);
        return r;
    };

    EXPECT_EQ(teste::texto_erro([&] { cliente.chamar(srv, "documentos.emitir", venda); }), kSemResposta);
    const auto primeiras = ids();
    ASSERT_GE(primeiras.size(), 2u);
    EXPECT_EQ(std::count(primeiras.begin(), primeiras.end(), primeiras[0]),
              static_cast<std::ptrdiff_t>(primeiras.size()));

    // Another method meanwhile goes under an id of its own and leaves it pending.
    falhas->store(0);
    EXPECT_NE(cliente.chamar(srv, "artigos.listar")["id"], primeiras[0]);
    // The server answers now: the same sale goes under the pending id, and is answered.
    EXPECT_EQ(cliente.chamar(srv, "documentos.emitir", venda), (json{{"id", primeiras[0]}}));
    // Answered: the same sale again is a new request.
    EXPECT_NE(cliente.chamar(srv, "documentos.emitir", venda)["id"], primeiras[0]);

    // Another call of the same method drops a pending one: other params, or another station.
    struct Outra {
        json params;
        int64_t posto;
    };
    const Outra outras[] = {{{{"tipo", "FR"}, {"linhas", json::array()}}, 1}, {venda, 2}};
    for (const Outra& outra : outras) {
        falhas->store(1000);
        EXPECT_EQ(teste::texto_erro([&] { cliente.chamar(srv, "documentos.emitir", venda); }), kSemResposta);
        const std::string pendente = ids().back();
        falhas->store(0);
        EXPECT_NE(encaminhar_chamada(cliente.inst.estado(), srv.config(kChave), "documentos.emitir",
                                     outra.params, outra.posto, "Caixa")["id"],
                  pendente);
        EXPECT_NE(cliente.chamar(srv, "documentos.emitir", venda)["id"], pendente);
    }
}

// A refusal of the request as made before the server started (nothing was done) is sent once more, under its
// id with a new stamp; refused again, its message says that the server has just restarted.
TEST(ClienteRede, RecusaAnteriorAoArranqueEnviadaDeNovoUmaVez) {
    ClienteApressado cliente;
    for (const int recusas : {1, 5}) {
        SCOPED_TRACE(recusas);
        auto restantes = std::make_shared<std::atomic<int>>(recusas);
        EstacaoFalsa srv(kChave, [restantes](const Pedido& p, const Bytes&) -> EstacaoFalsa::Resposta {
            if (restantes->fetch_sub(1) > 0) return json{{"ok", false}, {"erro", kRecusaAnteriorAoArranque}};
            return json{{"ok", true}, {"dados", p.t}};
        });
        json r;
        const std::string erro = teste::texto_erro([&] { r = cliente.chamar(srv, "documentos.emitir"); });
        const auto chamadas = srv.chamadas();
        ASSERT_EQ(chamadas.size(), 2u);
        EXPECT_EQ(chamadas[1].id, chamadas[0].id);
        EXPECT_GT(chamadas[1].t, chamadas[0].t);
        if (recusas == 1) {
            EXPECT_EQ(erro, "");
            EXPECT_EQ(r, chamadas[1].t);
        } else {
            EXPECT_EQ(
                erro,
                "O servidor acabou de reiniciar e não fez este pedido. Tente de novo dentro de momentos; "
                "se esta mensagem voltar, acerte a data e a hora deste posto.");
        }
    }
}
