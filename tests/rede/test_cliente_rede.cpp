// The client side of the station protocol against a stand-in server on loopback: what one call puts on the
// wire, the salt fetched once and again after a wrong-key answer, every error the client reports, a request
// sent again under its id when its reply is lost, and once more when refused as made before the server's
// start.
#include "rede/cliente.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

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

// A client station of its own, with short waits. A test that must be answered while the client insists gives
// it longer: two lost replies, one of them a full read wait, take more than 2 s on a loaded machine.
struct ClienteApressado {
    teste::Instalacao inst;
    explicit ClienteApressado(std::chrono::seconds insistir = std::chrono::seconds(2),
                              std::chrono::milliseconds leitura = std::chrono::milliseconds(800)) {
        definir_esperas_cliente(inst.estado(), {.leitura = leitura, .insistir = insistir});
    }
    json chamar(const EstacaoFalsa& srv, const std::string& metodo, const json& params = nullptr,
                const std::optional<std::string>& chave = std::nullopt) {
        return encaminhar_chamada(inst.estado(), srv.config(kChave), metodo, params, 1, "Caixa 1", chave);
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
// client sends it again under the same id (the key its caller gave, or one of its own), each time with a new
// stamp, and gives the answer that then comes. A reply slower than the read wait on a loaded machine counts
// as one more lost: only the lower bound of the sendings is certain.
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
    const std::string chave_venda = novo_id_pedido();
    for (const Caso& caso : casos) {
        for (const bool com_chave : {false, true}) {
            SCOPED_TRACE(std::string(caso.nome) + (com_chave ? ", com chave" : ""));
            ClienteApressado cliente(std::chrono::seconds(60), std::chrono::seconds(2));
            EstacaoFalsa srv(kChave, perder(caso.perdida, std::make_shared<std::atomic<int>>(2)));
            const std::optional<std::string> chave = com_chave ? std::optional(chave_venda) : std::nullopt;
            const json r = cliente.chamar(srv, "documentos.emitir", {{"tipo", "FR"}}, chave);
            const auto chamadas = srv.chamadas();
            ASSERT_GE(chamadas.size(), 3u);
            if (com_chave) EXPECT_EQ(chamadas[0].id, chave_venda);
            for (size_t i = 1; i < chamadas.size(); ++i) {
                EXPECT_EQ(chamadas[i].id, chamadas[0].id);
                EXPECT_GT(chamadas[i].t, chamadas[i - 1].t);
                EXPECT_EQ(chamadas[i].params, chamadas[0].params);
            }
            EXPECT_EQ(r, (json{{"id", chamadas[0].id}}));
        }
    }

    // A clock set back between two sendings still gives the later one the later stamp: the server refuses a
    // copy no later than one it saw.
    ClienteApressado cliente(std::chrono::seconds(60), std::chrono::seconds(5));
    EstacaoFalsa srv(kChave, perder([] { return teste::Resposta{}; }, std::make_shared<std::atomic<int>>(1)));
    const auto inicio = std::chrono::system_clock::now();
    std::atomic<int> leituras{0};
    definir_relogio([&] { return inicio - std::chrono::minutes(leituras++); });
    cliente.chamar(srv, "documentos.emitir");
    definir_relogio(nullptr);
    const auto chamadas = srv.chamadas();
    ASSERT_GE(chamadas.size(), 2u);
    EXPECT_GT(chamadas[1].t, chamadas[0].t);
}

// A reply that does not come while the client insists fails the call: with the key its caller keeps (a
// sale's), with words that speak of a sale and tell that confirming it again shows what became of it; without
// one (a lock, a setting), with words that speak of no sale. Asked again under its key, the sale goes under
// that id and is answered. A call is never matched to an earlier one by what it holds: the next sale with
// the same basket, under its own key, is a request of its own, as is any call made without a key.
TEST(ClienteRede, SemRespostaAVendaFicaSobASuaChave) {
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

    const std::string chave = novo_id_pedido();
    EXPECT_EQ(teste::texto_erro([&] { cliente.chamar(srv, "documentos.emitir", venda, chave); }),
              kSemRespostaVenda);
    const auto primeiras = ids();
    ASSERT_GE(primeiras.size(), 2u);
    EXPECT_EQ(std::count(primeiras.begin(), primeiras.end(), chave),
              static_cast<std::ptrdiff_t>(primeiras.size()));

    // A lock asked while the server does not answer says nothing of a sale.
    const std::string bloqueio = teste::texto_erro([&] { cliente.chamar(srv, "auth.bloquear"); });
    EXPECT_EQ(bloqueio, kSemRespostaPedido);
    EXPECT_EQ(bloqueio.find("venda"), std::string::npos);

    falhas->store(0);
    // The next customer's sale with the same basket, under its own key, and the same call made without a key,
    // are requests of their own.
    const std::string outra = novo_id_pedido();
    EXPECT_EQ(cliente.chamar(srv, "documentos.emitir", venda, outra), (json{{"id", outra}}));
    EXPECT_NE(cliente.chamar(srv, "documentos.emitir", venda)["id"], chave);
    // The sale confirmed again under its key goes under it.
    EXPECT_EQ(cliente.chamar(srv, "documentos.emitir", venda, chave), (json{{"id", chave}}));

    // A key that no caller of this program makes is refused before anything is sent.
    const size_t enviadas = srv.chamadas().size();
    for (const std::string& errada :
         {std::string(), std::string("curta"), std::string(22, '+'), chave + "A"}) {
        SCOPED_TRACE(errada);
        EXPECT_EQ(teste::texto_erro([&] { cliente.chamar(srv, "documentos.emitir", venda, errada); }),
                  "Chave do pedido inválida.");
    }
    EXPECT_EQ(srv.chamadas().size(), enviadas);
}

// Every request names the program's lasting identity, kept in its data folder (owner-only) and read from
// there by the next start: the records of its requests stay its own after a restart, when its token is new.
TEST(ClienteRede, IdentidadeDuradouraDoPosto) {
    EstacaoFalsa srv(kChave, ecoar);
    teste::Instalacao inst;
    encaminhar_chamada(inst.estado(), srv.config(kChave), "x", nullptr, 1, "P");
    const auto primeira = srv.chamadas().at(0).aparelho;
    ASSERT_TRUE(primeira);
    EXPECT_THAT(*primeira, testing::MatchesRegex("[a-z]{24}"));
    EXPECT_NE(*primeira, srv.chamadas().at(0).token);
    const auto ficheiro = inst.pasta() / "aparelho";
    EXPECT_EQ(std::filesystem::status(ficheiro).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Another start on that data folder (another state reading the same file).
    teste::Instalacao outra;
    std::filesystem::copy_file(ficheiro, outra.pasta() / "aparelho");
    encaminhar_chamada(outra.estado(), srv.config(kChave), "x", nullptr, 1, "P");
    EXPECT_EQ(srv.chamadas().at(1).aparelho, primeira);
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
