// The webhook methods through the method layer: checks of a receiver, its secret shown once and masked in
// the list, deleting and renewing with their audit rows, the test notice, and sending a delivery again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "apoio/linhas.hpp"
#include "services/webhooks/apoio_webhooks.hpp"
#include "services/webhooks/metodos.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using namespace std::chrono_literals;
using teste::chamar;
using teste::erro_de;
using teste::PedidoRecebido;
using teste::ServidorHttp;
using ::testing::ElementsAre;

namespace {

// Most tests call a method by name through the method layer, then read the tables directly to see
// what it left there. Calls that must succeed go through chamar or guardar, and refusals through
// erro_de, which gives the error's text to compare.
class Metodos : public teste::AvisosTeste {
  protected:
    json guardar(json params) { return chamar(e(), "api.webhookGuardar", params); }
    // Only the rows of the webhook methods, in the order they were written, so audit rows of other
    // actions don't disturb the comparisons.
    std::vector<std::string> auditoria() {
        auto c = pool().obter();
        return teste::textos(*c, "SELECT detalhe FROM auditoria WHERE acao = 'API_WEBHOOK' ORDER BY id");
    }
    // A literal public address: it passes the check of local addresses without a name lookup, and
    // no test here sends anything to it.
    std::string url = "https://203.0.113.7/avisos";
};

}  // namespace

// Several cases have more than one wrong field, and the message expected is that of the first
// check to fail. A blank name with address "x" and no events gives the name's message; with the
// name right, the address's message comes before that of the events.
TEST_F(Metodos, GuardarVerificaNomeEnderecoEEventosPorEssaOrdem) {
    const std::string kNome = "Dê um nome ao aviso (ex.: «Loja online»), até 80 caracteres.";
    const std::string kUrl = "Indique o endereço completo que recebe os avisos (https://…).";
    // A single string in braces makes a JSON array of one element, not a string, which is the form
    // the method expects for the events.
    const json ev = {"stock.alterado"};
    struct Caso {
        json params;
        std::string erro;
    };
    // The limits are tested one step beyond: 81 letters for the name, and 10 + 491 = 501 bytes for
    // the address. The bytes C2 A0 are a no-break space, refused like an ordinary one; the literal
    // is split after them because the "b" would otherwise be read as part of the hexadecimal
    // escape. The case with id 99 has every field right, so it gets as far as looking for the row.
    const std::vector<Caso> casos = {
        {{{"nome", "   "}, {"url", "x"}, {"eventos", json::array()}}, kNome},
        {{{"nome", std::string(81, 'a')}, {"url", url}, {"eventos", ev}}, kNome},
        {{{"nome", "A"}, {"url", "https://"}, {"eventos", json::array()}}, kUrl},
        {{{"nome", "A"}, {"url", "https:///x"}, {"eventos", ev}}, kUrl},
        {{{"nome", "A"}, {"url", "https://a b/"}, {"eventos", ev}}, kUrl},
        {{{"nome", "A"},
          {"url",
           "https://a\xC2\xA0"
           "b/"},
          {"eventos", ev}},
         kUrl},
        {{{"nome", "A"}, {"url", "https://a/" + std::string(491, 'x')}, {"eventos", ev}}, kUrl},
        {{{"nome", "A"}, {"url", "ftp://a/"}, {"eventos", ev}}, kUrl},
        {{{"nome", "A"}, {"url", "HTTPS://a/"}, {"eventos", ev}}, kUrl},
        {{{"nome", "A"}, {"url", url}, {"eventos", json::array()}}, "Escolha pelo menos um evento."},
        {{{"nome", "A"}, {"url", url}}, "Escolha pelo menos um evento."},
        {{{"nome", "A"}, {"url", url}, {"eventos", {"stock.alterado", "Stock.Alterado"}}},
         "Evento desconhecido: Stock.Alterado"},
        {{{"nome", "A"}, {"url", url}, {"eventos", {"ping"}}}, "Evento desconhecido: ping"},
        {{{"id", 99}, {"nome", "A"}, {"url", url}, {"eventos", ev}}, "Registo não encontrado."},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(erro_de(e(), "api.webhookGuardar", c.params), c.erro) << c.params.dump();
    // No refused call may leave a webhook or an audit row behind.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM api_webhooks"), 0);
    EXPECT_THAT(auditoria(), ElementsAre());

    // 80 accented characters, an address of 500 bytes without a dot in its host, spaces around it.
    std::string acentuado;
    // Each "é" takes two bytes in UTF-8, so this name has 160 bytes and passes only if the limit
    // counts characters.
    for (int i = 0; i < 80; ++i)
        acentuado += "é";
    const std::string longa = "http://receptor:8080/" + std::string(500 - 21, 'y');
    json r = guardar({{"nome", acentuado},
                      {"url", "  " + longa + " "},
                      {"eventos", {"stock.alterado", "documento.anulado", "stock.alterado"}}});
    // The address is stored without the spaces around it, the repeated event once, and the events
    // in the order given. A webhook saved without "ativo" is active.
    auto w = *pool().linha("SELECT nome, url, eventos, ativo FROM api_webhooks WHERE id = ?", r["id"]);
    EXPECT_EQ(w, (json{{"nome", acentuado},
                       {"url", longa},
                       {"eventos", R"(["stock.alterado","documento.anulado"])"},
                       {"ativo", 1}}));
}

TEST_F(Metodos, SegredoSoNaRespostaQueOCriaEMascaradoNaLista) {
    const json criado = guardar({{"nome", "Loja online"}, {"url", url}, {"eventos", {"artigo.alterado"}}});
    const std::string segredo = criado["segredo"];
    // The prefix has 6 characters and 40 letters or digits follow it. The search below starts at
    // position 6 because the prefix's underscore is not in the allowed set.
    EXPECT_EQ(segredo.size(), 46u);
    EXPECT_TRUE(segredo.starts_with("vmwhk_"));
    EXPECT_EQ(segredo.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 6),
              std::string::npos);
    // The database holds the secret enciphered; the clear text has to come back from decifrar.
    const std::string guardado = *pool().valor<std::string>("SELECT segredo FROM api_webhooks");
    EXPECT_TRUE(esta_cifrado(guardado));
    EXPECT_EQ(decifrar(guardado).texto, segredo);

    // Changing keeps the secret and replies null; the list shows the marker and the last four characters.
    const json alterado = guardar({{"id", criado["id"]},
                                   {"nome", "Loja"},
                                   {"url", url},
                                   {"eventos", {"artigo.alterado"}},
                                   {"ativo", false}});
    EXPECT_EQ(alterado, (json{{"id", criado["id"]}, {"segredo", nullptr}}));
    // The stored text is the same to the last character: a change of the other fields does not
    // even encipher the secret again.
    EXPECT_EQ(*pool().valor<std::string>("SELECT segredo FROM api_webhooks"), guardado);
    const json lista = chamar(e(), "api.webhooks");
    ASSERT_EQ(lista["webhooks"].size(), 1u);
    const json& w = lista["webhooks"][0];
    // Of the 46 characters, those from position 42 on are the last four.
    EXPECT_EQ(w["segredo"], "vmwhk_…" + segredo.substr(42));
    EXPECT_EQ(w["ativo"], false);
    EXPECT_EQ(w["eventos"], (json{"artigo.alterado"}));
    // The search covers the whole reply, so the secret can't slip out through another member
    // either.
    EXPECT_EQ(lista.dump().find(segredo), std::string::npos);
    // The list also brings the events that can be chosen. "ping" is not among them, in agreement
    // with its refusal when a webhook is saved.
    EXPECT_EQ(teste::coluna(lista["eventos"], "id"),
              (std::vector<std::string>{"documento.emitido", "documento.anulado", "stock.alterado",
                                        "artigo.alterado"}));

    // A renewed secret is shown once; one that cannot be opened shows empty.
    const json novo = chamar(e(), "api.webhookSegredo", {{"id", criado["id"]}});
    EXPECT_NE(novo["segredo"], segredo);
    EXPECT_EQ(decifrar(*pool().valor<std::string>("SELECT segredo FROM api_webhooks")).texto,
              novo["segredo"].get<std::string>());
    // One secret that cannot be deciphered must not stop the list from being answered.
    pool().executar("UPDATE api_webhooks SET segredo = 'qxs1:AAAA'");
    EXPECT_EQ(chamar(e(), "api.webhooks")["webhooks"][0]["segredo"], "");

    EXPECT_EQ(erro_de(e(), "api.webhookSegredo", {{"id", 77}}), "Registo não encontrado.");
    // One row for each change that succeeded: neither the lists nor the renewal refused for id 77
    // add any. The creation row keeps the name of that moment, although the webhook was renamed
    // afterwards.
    EXPECT_THAT(auditoria(), ElementsAre("Aviso automático criado: Loja online → " + url,
                                         "Aviso automático alterado: Loja → " + url,
                                         "Segredo de um aviso automático renovado"));
}

TEST_F(Metodos, AlteracaoEAuditoriaNaMesmaTransaccao) {
    // An audit row that cannot be written leaves no change behind.
    pool().executar(
        "CREATE TRIGGER recusar_auditoria BEFORE INSERT ON auditoria WHEN NEW.acao = 'API_WEBHOOK' "
        "BEGIN SELECT RAISE(ABORT, 'auditoria recusada'); END");
    // This helper writes no audit row of its own, so it works with the trigger in place.
    const int64_t w = webhook(url);
    const std::string antes = *pool().valor<std::string>("SELECT segredo FROM api_webhooks");
    EXPECT_NE(
        erro_de(e(), "api.webhookGuardar", {{"nome", "N"}, {"url", url}, {"eventos", {"stock.alterado"}}}),
        "");
    EXPECT_NE(erro_de(e(), "api.webhookSegredo", {{"id", w}}), "");
    EXPECT_NE(erro_de(e(), "api.webhookApagar", {{"id", w}}), "");
    // The one row left is the helper's: the refused creation added nothing and the refused
    // deletion was undone.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM api_webhooks"), 1);
    EXPECT_EQ(*pool().valor<std::string>("SELECT segredo FROM api_webhooks"), antes);

    pool().executar("DROP TRIGGER recusar_auditoria");
    // Gives the webhook a delivery, to show that deleting the webhook takes its deliveries with
    // it.
    entrega(w);
    EXPECT_EQ(chamar(e(), "api.webhookApagar", {{"id", w}}), nullptr);
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM api_entregas"), 0);
    EXPECT_THAT(auditoria(), ElementsAre("Aviso automático apagado: W"));
    EXPECT_EQ(erro_de(e(), "api.webhookApagar", {{"id", w}}), "Registo não encontrado.");
}

TEST_F(Metodos, EnderecoLocalRecusadoAoGuardarSemAAutorizacao) {
    // The fixture starts with local addresses allowed, so the tests can use receivers on this
    // machine; here the permission has to go first.
    pool().executar("DELETE FROM config WHERE chave = 'webhooks.enderecos_locais'");
    for (const char* local : {"http://127.0.0.1:9/x", "http://localhost/", "http://169.254.169.254/"})
        EXPECT_EQ(erro_de(e(), "api.webhookGuardar",
                          {{"nome", "A"}, {"url", local}, {"eventos", {"stock.alterado"}}}),
                  kMensagemEnderecoLocal)
            << local;
    // The setting is read again at the next call: the address just refused is now saved.
    pool().executar("INSERT INTO config (chave, valor) VALUES ('webhooks.enderecos_locais', '1')");
    EXPECT_NO_THROW(
        guardar({{"nome", "A"}, {"url", "http://127.0.0.1:9/x"}, {"eventos", {"stock.alterado"}}}));
}

TEST_F(Metodos, TestarEnviaUmaVezENuncaRepete) {
    std::atomic<int> pedidos{0};
    std::atomic<bool> passou{false};
    // While the test notice is in flight, a pass of the task runs: it must not send the test delivery too.
    ServidorHttp srv([&](const PedidoRecebido& p) {
        ++pedidos;
        // The exchange lets only the first request start a pass. If that pass did send the
        // delivery, the handler would be entered again, and without the flag each request would
        // start another pass.
        if (!passou.exchange(true)) passagem_avisos_webhooks(e());
        return teste::resposta_http(p.alvo == "/ok" ? 202 : 500, "não");
    });
    // The webhook asks for no events and still gets the test notice, which goes to it whatever its
    // list. A 202 counts as accepted, like a 200.
    const int64_t ok = webhook(srv.url("/ok"), "[]");
    EXPECT_EQ(chamar(e(), "api.webhookTestar", {{"id", ok}}),
              (json{{"aceite", true}, {"codigo_http", 202}, {"erro", nullptr}}));
    EXPECT_EQ(pedidos.load(), 1);

    // Nothing listens on this port, so there is no HTTP status: the code is 0 and the error holds
    // the connection's failure.
    const int64_t falha = webhook("http://127.0.0.1:" + std::to_string(teste::porta_fechada()) + "/");
    const json r = chamar(e(), "api.webhookTestar", {{"id", falha}});
    EXPECT_EQ(r["aceite"], false);
    EXPECT_EQ(r["codigo_http"], 0);
    EXPECT_FALSE(r["erro"].get<std::string>().empty());
    auto c = pool().obter();
    // A test notice ends with its first attempt. The failed one goes straight to FALHADA without a
    // next time, where an ordinary delivery would stay PENDENTE, and both events are already
    // distributed and no longer pending.
    EXPECT_THAT(teste::linhas_texto(*c,
                                    "SELECT g.estado, g.tentativas, g.proxima_em, v.tipo, v.objecto_id, "
                                    "v.distribuido, v.pendente FROM api_entregas g JOIN api_eventos v ON "
                                    "v.id = g.evento_id ORDER BY g.id"),
                ElementsAre("ENTREGUE|1|<NULL>|ping|<NULL>|1|0", "FALHADA|1|<NULL>|ping|<NULL>|1|0"));
    // A day is longer than the longest wait between attempts, 21600 s, so anything still scheduled
    // would be due by now.
    avancar(24h);
    passagem_avisos_webhooks(e());
    EXPECT_EQ(pedidos.load(), 1);
    EXPECT_EQ(erro_de(e(), "api.webhookTestar", {{"id", 404}}), "Registo não encontrado.");

    // A secret that cannot be opened: nothing is sent, and the test notice, kept, is a failed delivery with
    // the deciphering message.
    pool().executar("UPDATE api_webhooks SET segredo = 'qxs1:AAAA' WHERE id = ?", ok);
    // The failure comes back as the outcome in the reply, not as an error of the call.
    EXPECT_EQ(chamar(e(), "api.webhookTestar", {{"id", ok}}),
              (json{{"aceite", false}, {"codigo_http", 0}, {"erro", decifrar("qxs1:AAAA").erro}}));
    EXPECT_EQ(pedidos.load(), 1);
    // The accepted notice from before and this one, which was never sent.
    EXPECT_EQ(pool().valor<int64_t>("SELECT COUNT(*) FROM api_entregas WHERE webhook_id = ?", ok), 2);
}

// The test notice is committed before it is sent: when what follows fails (its outcome cannot be written),
// the call is no failure; the notice stays, and the reply says that it was kept and what failed.
TEST_F(Metodos, TestarCujoDesfechoNaoSeGravaAvisaSemFalhar) {
    const int64_t w = webhook("http://127.0.0.1:" + std::to_string(teste::porta_fechada()) + "/");
    // The trigger acts only on an update of pendente, so the event can still be inserted and
    // committed; what fails is closing it after the attempt.
    pool().executar(
        "CREATE TRIGGER recusar_desfecho BEFORE UPDATE OF pendente ON api_eventos "
        "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END");
    // The reply has only the warning, without "aceite" or "codigo_http", so a caller must be ready
    // for either form.
    EXPECT_EQ(
        chamar(e(), "api.webhookTestar", {{"id", w}}),
        (json{
            {"aviso",
             "A alteração foi guardada, mas houve uma falha a seguir: Erro de base de dados: disco cheio"}}));
    EXPECT_EQ(pool().valor<int64_t>("SELECT COUNT(*) FROM api_eventos WHERE tipo = 'ping'"), 1);
    EXPECT_EQ(pool().valor<int64_t>("SELECT COUNT(*) FROM api_entregas WHERE webhook_id = ?", w), 1);
}

TEST_F(Metodos, ReenviarDevolveAEntregaAFilaComOMesmoNumero) {
    std::atomic<int> status{500};
    std::vector<std::string> numeros;
    std::mutex m;
    ServidorHttp srv([&](const PedidoRecebido& p) {
        std::lock_guard<std::mutex> l(m);
        numeros.push_back(*p.cabecalho("X-Vormali-Entrega"));
        return teste::resposta_http(status.load());
    });
    const int64_t w = webhook(srv.url("/"));
    const int64_t id = entrega(w);
    // With 7 attempts already counted, a single failed pass is the 8th and final one, with no need
    // to go through the waits.
    pool().executar("UPDATE api_entregas SET tentativas = 7 WHERE id = ?", id);
    passagem_avisos_webhooks(e());
    EXPECT_EQ(estado_entrega(id), "FALHADA|8|500|HTTP 500: |<NULL>");
    // With its only delivery finished, the event is no longer pending.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT pendente FROM api_eventos"), 0);

    EXPECT_EQ(chamar(e(), "api.entregaReenviar", {{"id", id}}), nullptr);
    // Sending again sets the attempts back to 0 and clears the next time, which makes the delivery
    // due at once. The last code and error stay until a new attempt replaces them.
    EXPECT_EQ(estado_entrega(id), "PENDENTE|0|500|HTTP 500: |<NULL>");
    // The event becomes pending again together with its delivery.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT pendente FROM api_eventos"), 1);
    passagem_avisos_webhooks(e());
    // The schedule starts over too: after this failure the wait is the first one, 60 s, and the
    // delivery is not final.
    EXPECT_EQ(estado_entrega(id), "PENDENTE|1|500|HTTP 500: |" + daqui_a(60s));
    status = 200;
    avancar(60s);
    passagem_avisos_webhooks(e());
    EXPECT_EQ(estado_entrega(id), "ENTREGUE|2|200|<NULL>|<NULL>");
    // Three requests, the failure before the resend and the two attempts after it, all with the
    // same delivery number, by which a receiver can recognise a repeat.
    EXPECT_EQ(numeros, std::vector<std::string>(3, std::to_string(id)));
    EXPECT_EQ(erro_de(e(), "api.entregaReenviar", {{"id", 999}}), "Registo não encontrado.");
}

TEST_F(Metodos, PermissaoSistemaApi) {
    for (const char* metodo : {"api.webhooks", "api.webhookGuardar", "api.webhookApagar",
                               "api.webhookSegredo", "api.webhookTestar", "api.entregaReenviar"}) {
        // A session with another permission gets one refusal and no session at all gets the other.
        teste::entrar(e(), teste::sessao_teste({"artigos.ver"}));
        // No webhook is created in this test, so a method that looked for the row before checking
        // the permission would answer "Registo não encontrado." instead.
        EXPECT_EQ(erro_de(e(), metodo, {{"id", 1}, {"nome", "A"}, {"url", url}}),
                  erro_texto(Erro::sem_permissao()))
            << metodo;
        teste::sair(e());
        EXPECT_EQ(erro_de(e(), metodo, {{"id", 1}, {"nome", "A"}, {"url", url}}),
                  erro_texto(Erro::nao_autenticado()))
            << metodo;
    }
}
