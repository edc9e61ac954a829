// Cancelling from end to end through `vormali --consola`: a sale of two units of a stock product refused for
// a blank reason, then cancelled with its stock back and the counter-movement in the journal, and refused the
// second time; an invoice settled by a valid receipt refused until the receipt is cancelled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/linhas.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;
using ::testing::ElementsAre;

// Takes one installation through a sale and an invoice, reading the database directly between
// console batches. Every batch after setup opens with a login, so reply 0 is the login's and the
// replies of interest start at 1. A new batch is needed wherever a request uses an id that only an
// earlier reply gives.
TEST(DocumentosAnularConsola, VendaAnuladaDevolveStockEFacturaComReciboEsperaPeloRecibo) {
    teste::Instalacao inst;
    const json inicializar = {
        {"empresa", {{"nome", "Mercearia Lobito"}, {"nif", "5000333444"}}},
        {"admin", {{"nome", "Administrador"}, {"login", "admin"}, {"senha", "segredo-1"}}},
        {"ramo", "servicos"},
        {"modo", "loja"}};
    auto r = teste::chamadas_consola(inst.pasta(), {pedido("setup.inicializar", inicializar)});
    ASSERT_EQ(r.at(0), (json{{"ok", nullptr}}));
    // Amounts are whole hundredths, so 1000 is 10.00 before tax. The totals further down include
    // 14%: two units make 2000 + 280 = 2280, and the service at 10000 makes 11400.
    const int64_t arroz =
        teste::criar_artigo(inst.pool(), {.referencia = "ARZ", .descricao = "Arroz", .preco1 = 1000});
    const int64_t servico = teste::criar_artigo(
        inst.pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    inst.pool().executar(
        "INSERT INTO entidades (tipo, nome, nif) VALUES ('C', 'Cliente Lobito', '5417000001')");
    // MAX(id) finds the row just inserted, because nothing else adds an entity between the two
    // statements.
    const int64_t cliente = *inst.pool().valor<int64_t>("SELECT MAX(id) FROM entidades");

    // The ES document goes first: it brings in the 10 units from which the FR takes 2, leaving 8.
    r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "segredo-1"),
                       pedido("documentos.emitir",
                              {{"tipo", "ES"}, {"linhas", {{{"artigo_id", arroz}, {"quantidade", 10}}}}}),
                       pedido("documentos.emitir", {{"tipo", "FR"},
                                                    {"linhas", {{{"artigo_id", arroz}, {"quantidade", 2}}}},
                                                    {"pagamentos", {{{"modo", "NU"}, {"valor", 2280}}}}})});
    ASSERT_TRUE(r.at(2).contains("ok")) << r[2].dump();
    const int64_t fr = r[2]["ok"]["documento"]["id"];
    const std::string numero = r[2]["ok"]["documento"]["numero_doc"];
    // Runs the query again on each call, so it shows the level both before and after the
    // cancellation.
    auto stock = [&] {
        return *inst.pool().valor<double>("SELECT quantidade FROM stock WHERE artigo_id = ?", arroz);
    };
    ASSERT_EQ(stock(), 8);

    // The first reason has 6 characters but only 3 without its outer spaces, so a check on raw
    // length would let it through. The accepted cancellation has to come before the repeat, which
    // is refused because of it.
    r = teste::chamadas_consola(
        inst.pasta(),
        {pedido_login("admin", "segredo-1"), pedido("documentos.anular", {{"id", fr}, {"motivo", "  abc "}}),
         pedido("documentos.anular", {{"id", fr}, {"motivo", "Erro de caixa"}}),
         pedido("documentos.obter", {{"id", fr}}),
         pedido("documentos.anular", {{"id", fr}, {"motivo", "Erro de caixa"}})});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1], (json{{"erro", "Indique o motivo da anulação, com pelo menos 5 caracteres visíveis."}}));
    EXPECT_EQ(r[2], (json{{"ok", nullptr}}));
    EXPECT_EQ(r[3]["ok"]["documento"]["estado"], "A");
    EXPECT_EQ(r[3]["ok"]["documento"]["motivo_anulacao"], "Erro de caixa");
    EXPECT_EQ(r[4], (json{{"erro", "O documento já está anulado."}}));
    // 8 + 2 = 10. A repeat that moved stock before being refused would leave 12 here.
    EXPECT_EQ(stock(), 10);
    {
        auto c = inst.pool().obter();
        // The original movement stays and an opposite one joins it under the same document id. The
        // ES entry has its own id, so the filter leaves it out.
        EXPECT_THAT(teste::linhas_texto(
                        *c, "SELECT quantidade, descricao FROM movimentos_stock WHERE documento_id = " +
                                std::to_string(fr) + " ORDER BY id"),
                    ElementsAre("-2.0|Arroz", "2.0|Anulação " + numero));
    }

    // No payment is sent, so the invoice is left owing its full 11400 for the receipt to settle.
    r = teste::chamadas_consola(
        inst.pasta(),
        {pedido_login("admin", "segredo-1"),
         pedido("documentos.emitir", {{"tipo", "FT"},
                                      {"entidade_id", cliente},
                                      {"linhas", {{{"artigo_id", servico}, {"quantidade", 1}}}}})});
    ASSERT_TRUE(r.at(1).contains("ok")) << r[1].dump();
    const int64_t ft = r[1]["ok"]["documento"]["id"];
    r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "segredo-1"),
                       pedido("documentos.emitir", {{"tipo", "RC"},
                                                    {"entidade_id", cliente},
                                                    {"liquidar", {{{"documento_id", ft}, {"valor", 11400}}}},
                                                    {"pagamentos", {{{"modo", "NU"}, {"valor", 11400}}}}}),
                       pedido("documentos.anular", {{"id", ft}, {"motivo", "Erro de caixa"}})});
    ASSERT_TRUE(r.at(1).contains("ok")) << r[1].dump();
    const int64_t rc = r[1]["ok"]["documento"]["id"];
    EXPECT_EQ(r[2],
              (json{{"erro", "O documento tem recibos ou notas de crédito associados. Anule-os primeiro."}}));
    // The refused cancellation must leave the settlement in place, so the invoice still owes
    // nothing.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT valor_pendente FROM documentos WHERE id = ?", ft), 0);

    r = teste::chamadas_consola(inst.pasta(),
                                {pedido_login("admin", "segredo-1"),
                                 pedido("documentos.anular", {{"id", rc}, {"motivo", "Recibo em duplicado"}}),
                                 pedido("documentos.obter", {{"id", ft}})});
    EXPECT_EQ(r.at(1), (json{{"ok", nullptr}}));
    EXPECT_EQ(r.at(2)["ok"]["documento"]["valor_pendente"], 11400);
}
