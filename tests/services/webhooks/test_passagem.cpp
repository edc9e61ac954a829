// The events the database records and one pass of the webhook task: fan-out in batches, due deliveries in
// batches, closing, the 30-day purge, switched-off and deleted receivers, and a secret that cannot be opened
// failing its own delivery only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "apoio/documentos_inseridos.hpp"
#include "apoio/linhas.hpp"
#include "core/tarefas.hpp"
#include "services/stock/apoio_stock.hpp"
#include "services/webhooks/apoio_webhooks.hpp"
#include "shell/arranque.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using namespace std::chrono_literals;
using teste::PedidoRecebido;
using teste::ServidorHttp;
using ::testing::ElementsAre;

namespace {

class Passagem : public teste::AvisosTeste {
  protected:
    std::vector<std::string> eventos() {
        auto c = pool().obter();
        return teste::linhas_texto(*c, "SELECT tipo, objecto_id FROM api_eventos ORDER BY id");
    }
    int64_t contar(const std::string& sql) { return *pool().valor<int64_t>(sql); }
    void passar() { passagem_avisos_webhooks(e()); }
};

// A receiver answering 200 that keeps the delivery numbers it received, in order.
struct Receptor {
    std::mutex m;
    std::vector<int64_t> ids;
    ServidorHttp srv{[this](const PedidoRecebido& p) {
        std::lock_guard<std::mutex> l(m);
        ids.push_back(std::stoll(*p.cabecalho("X-Vormali-Entrega")));
        return teste::resposta_http(200);
    }};
    std::vector<int64_t> recebidos() {
        std::lock_guard<std::mutex> l(m);
        return ids;
    }
};

}  // namespace

TEST_F(Passagem, GatilhosRegistamEventosSoComWebhookActivoEAgrupamStockEArtigos) {
    const int64_t a = teste::criar_artigo(pool(), {.referencia = "A", .descricao = "Arroz"});
    const int64_t b = teste::criar_artigo(pool(), {.referencia = "B", .descricao = "Feijão"});
    // Without an active webhook nothing is recorded.
    webhook("http://127.0.0.1:" + std::to_string(teste::porta_fechada()) + "/", R"(["stock.alterado"])", 0);
    teste::criar_documento(pool(), "FT", "FT T/1");
    teste::inserir_movimento(pool(), a, 1, 1, 1, "2026-01-01T10:00:00");
    pool().executar("UPDATE artigos SET descricao = 'Arroz agulha' WHERE id = ?", a);
    EXPECT_THAT(eventos(), ElementsAre());

    pool().executar("UPDATE api_webhooks SET ativo = 1");
    teste::inserir_movimento(pool(), a, 1, 1, 2, "2026-01-01T10:00:00");
    teste::inserir_movimento(pool(), a, 1, 1, 3, "2026-01-01T10:00:00");
    const int64_t novo = teste::criar_artigo(pool(), {.referencia = "C", .descricao = "Café"});
    pool().executar("UPDATE artigos SET preco1 = 5 WHERE id = ?", novo);
    // An imported document records nothing; an issued one does.
    pool().executar(
        "INSERT INTO documentos (tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_id, "
        "entidade_nome, entidade_nif, utilizador_id, estado, importado) VALUES ('FT', 'I', 1, 'FT I/1', "
        "'2020-01-01', '2020-01-01T10:00:00', 1, 'C', '999999999', 1, 'N', 1)");
    const int64_t ft = teste::criar_documento(pool(), "FT", "FT T/2");
    // An order note: one event per distinct article of its lines when it is issued and when cancelled.
    const int64_t ne = teste::criar_documento(pool(), "NE", "NE T/1");
    teste::inserir_linha(pool(), ne, {.artigo_id = b});
    teste::inserir_linha(pool(), ne, {.artigo_id = b});
    teste::inserir_linha(pool(), ne, {.artigo_id = std::nullopt});
    EXPECT_THAT(
        eventos(),
        ElementsAre("stock.alterado|" + std::to_string(a), "artigo.alterado|" + std::to_string(novo),
                    "documento.emitido|" + std::to_string(ft), "documento.emitido|" + std::to_string(ne),
                    "stock.alterado|" + std::to_string(b)));

    // Once distributed, the next change records a new event.
    passar();
    pool().executar("UPDATE documentos SET estado = 'A' WHERE id = ?", ne);
    teste::inserir_movimento(pool(), a, 1, 1, 4, "2026-01-01T10:00:00");
    auto c = pool().obter();
    EXPECT_THAT(
        teste::linhas_texto(*c, "SELECT tipo, objecto_id FROM api_eventos WHERE distribuido = 0 ORDER BY id"),
        ::testing::UnorderedElementsAre("documento.anulado|" + std::to_string(ne),
                                        "stock.alterado|" + std::to_string(b),
                                        "stock.alterado|" + std::to_string(a)));
}

TEST_F(Passagem, DistribuiMilEventosPorPassagemEEntregaVinteECincoPorOrdem) {
    Receptor r;
    const int64_t w = webhook(r.srv.url("/"), R"(["artigo.alterado"])");
    pool().executar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO api_eventos (tipo, objecto_id) SELECT 'artigo.alterado', i FROM n");
    passar();
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_eventos WHERE distribuido = 1"), 1000);
    EXPECT_EQ(contar("SELECT MAX(id) FROM api_eventos WHERE distribuido = 1"), 1000);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_entregas"), 1000);
    std::vector<int64_t> primeiros;
    for (int64_t i = 1; i <= 25; ++i)
        primeiros.push_back(i);
    EXPECT_EQ(r.recebidos(), primeiros);

    passar();
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_eventos WHERE distribuido = 0"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_entregas WHERE webhook_id = " + std::to_string(w)), 1500);
    EXPECT_EQ(r.recebidos().size(), 50u);
    EXPECT_EQ(r.recebidos().back(), 50);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_eventos WHERE pendente = 0"), 50);
}

TEST_F(Passagem, TrintaEntregasEmDuasPassagens) {
    Receptor r;
    const int64_t w = webhook(r.srv.url("/"));
    for (int i = 0; i < 30; ++i)
        entrega(w);
    passar();
    EXPECT_EQ(r.recebidos().size(), 25u);
    passar();
    std::vector<int64_t> todos;
    for (int64_t i = 1; i <= 30; ++i)
        todos.push_back(i);
    EXPECT_EQ(r.recebidos(), todos);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_eventos WHERE pendente = 1"), 0);
}

TEST_F(Passagem, EventosFechadosSaoApagadosAos30DiasESoQuandoNadaEstaPendente) {
    Receptor r;
    const int64_t ligado = webhook(r.srv.url("/"), R"(["documento.emitido"])");
    const int64_t desligado = webhook(r.srv.url("/"), R"(["documento.emitido"])", 0);
    const int64_t ilegivel = webhook(r.srv.url("/"), R"("documento.emitido")");
    (void)ilegivel;
    const int64_t doc = teste::criar_documento(pool(), "FT", "FT T/1");
    pool().executar("INSERT INTO api_eventos (tipo, objecto_id) VALUES ('artigo.alterado', 1)");
    // The switched-off webhook's delivery was made while it was on.
    const int64_t espera = entrega(desligado);
    passar();
    auto c = pool().obter();
    // Only the webhook that is on and wants the type gets a delivery; the unwanted event is closed at once.
    EXPECT_THAT(
        teste::linhas_texto(*c, "SELECT webhook_id, evento_id, estado FROM api_entregas ORDER BY id"),
        ElementsAre(std::to_string(desligado) + "|3|PENDENTE", std::to_string(ligado) + "|1|ENTREGUE"));
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT id, pendente FROM api_eventos ORDER BY id"),
                ElementsAre("1|0", "2|0", "3|1"));
    EXPECT_EQ(r.recebidos(), std::vector<int64_t>{2});

    // The age counts from the event's creation; the waiting delivery keeps its event past 30 days.
    pool().executar("UPDATE api_eventos SET criado_em = ?", daqui_a(-(30 * 24h) + 5s));
    passar();
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_eventos"), 3);
    avancar(10s);
    passar();
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT id FROM api_eventos"), ElementsAre("3"));
    EXPECT_EQ(estado_entrega(espera), "PENDENTE|0|<NULL>|<NULL>|<NULL>");
    (void)doc;

    // With every webhook deleted the queue stays as it is: the pass ends at its first step.
    pool().executar("DELETE FROM api_webhooks");
    pool().executar("INSERT INTO api_eventos (tipo, objecto_id, pendente) VALUES ('artigo.alterado', 1, 1)");
    passar();
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT id, distribuido, pendente FROM api_eventos ORDER BY id"),
                ElementsAre("3|1|1", "4|0|1"));
}

TEST_F(Passagem, SegredoIlegivelNaoSeguraAsOutrasEntregas) {
    Receptor r;
    std::string estragado = cifrar(teste::kSegredoTeste);
    estragado[10] = estragado[10] == 'A' ? 'B' : 'A';
    const int64_t mau = webhook(r.srv.url("/"), R"(["documento.emitido"])", 1, estragado);
    const int64_t bom = webhook(r.srv.url("/"));
    const int64_t primeira = entrega(mau);
    const int64_t segunda = entrega(bom);
    testing::internal::CaptureStderr();
    passar();
    passar();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Avisos da API (webhooks): " + decifrar(estragado).erro + "\n");
    EXPECT_EQ(r.recebidos(), std::vector<int64_t>{segunda});
    EXPECT_EQ(estado_entrega(primeira), "FALHADA|0|0|" + decifrar(estragado).erro + "|<NULL>");
}

// A receiver that drips its reply holds up its own deliveries only. A pass that does not wait (as the
// background task's) sends the other webhook's at once; the next pass leaves the busy webhook out and sends
// the other's new delivery; once the slow receiver goes, its attempt ends as a recorded failure.
TEST_F(Passagem, ReceptorLentoSoSeguraAsSuasEntregas) {
    auto lento = std::make_unique<teste::ServidorBruto>([](teste::ConexaoBruta& c) {
        c.ler(65536, 2s);
        if (!c.escrever("HTTP/1.1 200 OK\r\n")) return;
        for (int i = 0; i < 600 && !c.a_parar() && c.escrever("X"); ++i)
            c.pausa(100ms);
    });
    Receptor r;
    const int64_t w_lento = webhook(lento->url("/"));
    const int64_t w_rapido = webhook(r.srv.url("/"));
    const int64_t a = entrega(w_lento);
    const int64_t b = entrega(w_rapido);
    const auto esperar_recebidos = [&r](size_t n) {
        for (int i = 0; i < 500 && r.recebidos().size() < n; ++i)
            std::this_thread::sleep_for(20ms);
    };

    passagem_avisos_webhooks(e(), false);
    esperar_recebidos(1);
    for (int i = 0; i < 500 && lento->ligacoes() < 1; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(r.recebidos(), std::vector<int64_t>{b});
    EXPECT_EQ(lento->ligacoes(), 1);

    const int64_t a2 = entrega(w_lento);
    const int64_t b2 = entrega(w_rapido);
    // The fast webhook's first attempt may still be ending (the reply read, its row written) after the
    // receiver has it, and a pass leaves a busy webhook out: passes are made until its new delivery has gone.
    for (int i = 0; i < 100 && r.recebidos().size() < 2; ++i) {
        passagem_avisos_webhooks(e(), false);
        for (int j = 0; j < 10 && r.recebidos().size() < 2; ++j)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(r.recebidos(), (std::vector<int64_t>{b, b2}));
    EXPECT_EQ(estado_entrega(a), "PENDENTE|0|<NULL>|<NULL>|<NULL>");  // its attempt still under way
    EXPECT_EQ(estado_entrega(a2), "PENDENTE|0|<NULL>|<NULL>|<NULL>");
    EXPECT_EQ(lento->ligacoes(), 1);

    // The first pass waits for the attempt under way, the second sends what was left out.
    lento.reset();
    passagem_avisos_webhooks(e());
    passagem_avisos_webhooks(e());
    EXPECT_THAT(estado_entrega(a), testing::StartsWith("PENDENTE|1|0|"));
    EXPECT_THAT(estado_entrega(a2), testing::StartsWith("PENDENTE|1|0|"));
}

// The program's clean end while a webhook's delivery is under way (its receiver still answering): the attempt
// finishes and records its outcome before the database closes, the webhook's next delivery does not start,
// and nothing reaches the closed database ("a base de dados foi fechada" on standard error).
TEST_F(Passagem, FimLimpoEsperaPelaEntregaEmCursoENaoComecaOutra) {
    std::atomic<int> recebidos{0};
    Estado& estado = e();
    ServidorHttp srv([&](const PedidoRecebido&) {
        ++recebidos;
        // The reply waits for the end to begin: until then the attempt is under way.
        for (int i = 0; i < 2000 && !trabalhos_a_parar(estado); ++i)
            std::this_thread::sleep_for(5ms);
        return teste::resposta_http(200);
    });
    const int64_t w = webhook(srv.url("/"));
    const int64_t a = entrega(w);
    const int64_t b = entrega(w);
    passagem_avisos_webhooks(e(), false);
    for (int i = 0; i < 1000 && recebidos.load() < 1; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(recebidos.load(), 1);

    testing::internal::CaptureStderr();
    encerrar(e());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(recebidos.load(), 1);
    EXPECT_FALSE(comecar_trabalho(e()));
    teste::LigacaoAvulsa c(inst.pasta() / "sardup.db");
    EXPECT_EQ(c->valor<std::string>("SELECT estado || '|' || tentativas FROM api_entregas WHERE id = ?", a),
              "ENTREGUE|1");
    EXPECT_EQ(c->valor<std::string>("SELECT estado || '|' || tentativas FROM api_entregas WHERE id = ?", b),
              "PENDENTE|0");
}
