// From end to end: a receiver registered and a document issued and cancelled through `vormali --consola`;
// the task's passes, run here on the same data folder with the test's clock, send the signed notice of the
// cancellation, retry it on "500 boom" until the 8th failure, and send it again with the same number once it
// is put back in the queue.
#include <gtest/gtest.h>

#include <mutex>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/webhooks/webhooks.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using teste::pedido;
using teste::PedidoRecebido;

// The console calls work on the data folder first; everything after them runs in this process on
// the same folder. Time moves only when the test adds to a counter, so the whole retry schedule,
// hours long, is crossed without sleeping.
TEST(AvisosConsola, AnulacaoAvisadaAssinadaRepetidaEReenviada) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    const json inicializar = {
        {"empresa", {{"nome", "Oficina Benguela"}, {"nif", "5000333444"}}},
        {"admin", {{"nome", "Administrador"}, {"login", "admin"}, {"senha", "segredo-1"}}},
        {"ramo", "servicos"},
        {"modo", "loja"},
        {"base",
         {{"artigos", {{{"referencia", "mao-obra"}, {"descricao", "Mão de obra"}, {"preco", 10000}}}}}}};
    ASSERT_EQ(teste::chamar(e, "setup.inicializar", inicializar), nullptr);
    const int64_t servico =
        *inst.pool().valor<int64_t>("SELECT id FROM artigos WHERE descricao = 'Mão de obra'");
    // The receiver below listens on this machine, and saving a webhook with a local address is
    // refused unless this setting is there, so it goes in before the console calls.
    inst.pool().executar("INSERT INTO config (chave, valor) VALUES ('webhooks.enderecos_locais', '1')");

    // The receiver's handler and the test body both use recebidos, so each takes m first.
    std::mutex m;
    std::vector<PedidoRecebido> recebidos;
    teste::ServidorHttp srv([&](const PedidoRecebido& p) {
        std::lock_guard<std::mutex> l(m);
        recebidos.push_back(p);
        // The request is stored before the count is read, so requests 1 to 8 get the 500 and the
        // 9th the 200.
        return recebidos.size() <= 8 ? teste::resposta_http(500, "boom") : teste::resposta_http(200, "ok");
    });

    const json webhook = {{"nome", "Loja"}, {"url", srv.url("/avisos")}, {"eventos", {"documento.anulado"}}};
    // The payment covers the line with its VAT: 10000 plus 14 % is 11400.
    json fr = {{"tipo", "FR"}, {"pagamentos", {{{"modo", "NU"}, {"valor", 11400}}}}};
    fr["linhas"] = json::array({json{{"artigo_id", servico}, {"quantidade", 1}}});
    const json anular = {{"id", 1}, {"motivo", "Erro de caixa"}};
    auto r = teste::chamadas_consola(
        inst.pasta(), {teste::pedido_login("admin", "segredo-1"), pedido("api.webhookGuardar", webhook),
                       pedido("documentos.emitir", fr), pedido("documentos.anular", anular)});
    ASSERT_EQ(r.size(), 4u);
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    ASSERT_TRUE(r[2].contains("ok")) << r[2].dump();
    ASSERT_EQ(r[2]["ok"]["documento"]["id"], 1);
    ASSERT_EQ(r[3], (json{{"ok", nullptr}}));
    // The reply that creates the webhook is the one that carries the secret in clear, so it is
    // kept here to check the signature later.
    const std::string segredo = r[1]["ok"]["segredo"];

    // The clock function holds its own share of the counter, so the counter lives as long as the
    // clock that reads it.
    auto segundos = std::make_shared<std::atomic<int64_t>>(
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    definir_relogio([segundos] { return std::chrono::system_clock::from_time_t(segundos->load()); });
    auto daqui_a = [&](int64_t s) {
        return data_hora_iso(std::chrono::system_clock::from_time_t(*segundos + s));
    };
    // The webhook asks only for cancellations, so issuing the document adds no delivery and the
    // single row needs no WHERE.
    auto entrega = [&] {
        return *inst.pool().linha("SELECT id, estado, tentativas, erro, proxima_em FROM api_entregas");
    };

    passagem_avisos_webhooks(e);
    {
        std::lock_guard<std::mutex> l(m);
        ASSERT_EQ(recebidos.size(), 1u);
        const PedidoRecebido& p = recebidos[0];
        const json corpo = json::parse(p.corpo);
        EXPECT_EQ(corpo["evento"], "documento.anulado");
        EXPECT_EQ(corpo["dados"]["id"], 1);
        EXPECT_EQ(corpo["dados"]["estado"], "A");
        EXPECT_EQ(corpo["dados"]["motivo_anulacao"], "Erro de caixa");
        EXPECT_EQ(corpo["dados"]["url"], "/api/v1/documentos/1");
        EXPECT_EQ(corpo["dados"]["linhas"].size(), 1u);
        // The header reads "t=<seconds>,v1=<signature>": the digits lie between position 2 and the
        // comma, and the signature starts 4 characters after it. The signature is computed over
        // the body as received, not over the parsed JSON.
        const std::string a = *p.cabecalho("X-Vormali-Assinatura");
        const auto v1 = a.find(",v1=");
        EXPECT_EQ(a.substr(v1 + 4), assinatura_aviso(segredo, std::stoll(a.substr(2, v1 - 2)), p.corpo));
    }
    json d = entrega();
    EXPECT_EQ(d["estado"], "PENDENTE");
    EXPECT_EQ(d["erro"], "HTTP 500: boom");
    EXPECT_EQ(d["proxima_em"], daqui_a(60));

    // Seven more failures, each once its wait has passed; the 8th is final.
    for (int64_t espera : {60, 300, 900, 1800, 3600, 10800, 21600}) {
        *segundos += espera - 1;
        // One second early, nothing may be sent. Before the last wait 7 attempts have failed, so a
        // premature one would already make the delivery FALHADA.
        passagem_avisos_webhooks(e);
        ASSERT_NE(entrega()["estado"], "FALHADA");
        *segundos += 1;
        passagem_avisos_webhooks(e);
    }
    d = entrega();
    EXPECT_EQ(d["estado"], "FALHADA");
    EXPECT_EQ(d["tentativas"], 8);
    EXPECT_EQ(d["proxima_em"], nullptr);

    // The console's login does not serve this Estado; without a session here the method would be
    // refused.
    teste::entrar(e, teste::sessao_administrador());
    EXPECT_EQ(teste::chamar(e, "api.entregaReenviar", {{"id", d["id"]}}), nullptr);
    // The clock has not moved since the 8th failure: a delivery put back in the queue is due at
    // once.
    passagem_avisos_webhooks(e);
    EXPECT_EQ(entrega()["estado"], "ENTREGUE");
    {
        std::lock_guard<std::mutex> l(m);
        // Eight failures and one success; the seven early passes added no request.
        ASSERT_EQ(recebidos.size(), 9u);
        for (const PedidoRecebido& p : recebidos)
            EXPECT_EQ(p.cabecalho("X-Vormali-Entrega"), d["id"].dump());
    }
    // Without this, tests run later in the same process would keep the stopped clock.
    definir_relogio({});
}
