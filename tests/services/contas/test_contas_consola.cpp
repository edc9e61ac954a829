// Current accounts through `vormali --consola`: a settlement spread over two open documents, one refused for
// an entity with nothing open, and the statement of a customer whose credit note paid a sale and was partly
// refunded, before and after the refund's treasury movement is annulled.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/dinheiro.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;

namespace {

// Sends one batch of requests to the console and checks the replies by position, reading the
// database through the test's own pool as well. The login must come first, because the later
// requests run in the session it opens. The requests are built before any reply exists, so ids
// that earlier ones will create, such as treasury movement 1, are written in by hand. `pedido`
// wraps a method and its parameters, null when there are none, and `origens` lists where the rows
// of a statement reply come from.
json pedido(const std::string& metodo, json params = nullptr) {
    return json{{"method", metodo}, {"params", std::move(params)}};
}

// Expects a successful statement reply; the order of the rows is kept, so a comparison also checks
// their sequence.
std::vector<std::string> origens(const json& resposta) {
    std::vector<std::string> r;
    for (const auto& m : resposta["ok"]["movimentos"])
        r.push_back(m["origem"]);
    return r;
}

}  // namespace

TEST(ContasConsola, RegularizacaoExtratoEDevolucaoAnulada) {
    teste::Instalacao inst;
    auto& p = inst.pool();
    const int64_t uid = teste::criar_conta(p, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    const int64_t devedor = teste::inserir_entidade(p, "Devedor");
    const int64_t sem_dividas = teste::inserir_entidade(p, "Sem dívidas");
    const int64_t cliente = teste::inserir_entidade(p, "Cliente");
    // Inserted before the older invoice on purpose: the settlement has to follow the dates, not
    // the ids.
    const int64_t d80 = teste::inserir_documento(p, {.data = "2026-02-01",
                                                     .entidade_id = devedor,
                                                     .total = 80,
                                                     .valor_pendente = 80,
                                                     .utilizador_id = uid});
    const int64_t d100 = teste::inserir_documento(p, {.data = "2026-01-01",
                                                      .entidade_id = devedor,
                                                      .total = 100,
                                                      .valor_pendente = 100,
                                                      .utilizador_id = uid});
    const int64_t nc = teste::inserir_documento(p, {.tipo = "NC",
                                                    .data = "2026-03-01",
                                                    .entidade_id = cliente,
                                                    .total = 500,
                                                    .credito_disponivel = 500,
                                                    .utilizador_id = uid});
    const int64_t venda = teste::inserir_documento(
        p, {.tipo = "FR", .data = "2026-03-02", .entidade_id = cliente, .total = 300, .utilizador_id = uid});
    // Uses 300 of the note's 500, so 200 is available when the batch starts.
    teste::usar_credito(p, venda, nc, 300);

    auto r = teste::chamadas_consola(
        inst.pasta(), {
                          pedido("auth.login", {{"login", "admin"}, {"senha", "Adm1n-2026"}}),
                          pedido("contas.regularizar", {{"entidade_id", devedor},
                                                        {"tipo", "CREDITO"},
                                                        {"valor", 150},
                                                        {"justificacao", "Desconto acordado"}}),
                          pedido("contas.regularizar", {{"entidade_id", sem_dividas},
                                                        {"tipo", "CREDITO"},
                                                        {"valor", 150},
                                                        {"justificacao", "Desconto acordado"}}),
                          pedido("contas.devolver", {{"credito_id", nc}, {"valor", 120}, {"conta_id", 1}}),
                          pedido("contas.extrato", {{"entidade_id", cliente}}),
                          pedido("tesouraria.anular", {{"id", 1}, {"motivo", "Cliente ficou com o crédito"}}),
                          pedido("contas.extrato", {{"entidade_id", cliente}}),
                          pedido("contas.creditos", {{"entidade_id", cliente}}),
                          pedido("auditoria.verificar"),
                      });
    // One reply per request, in the same order, so `r[n]` answers the request at position n. A
    // wrong count or a failed login stops the test here, since the later checks would mean
    // nothing.
    ASSERT_EQ(r.size(), 9u);
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    EXPECT_EQ(r[1], (json{{"ok", {{"id", 1}}}}));
    // These reads come after the whole batch and show the final state. The 150 pays the older
    // invoice in full, 100, and the remaining 50 goes to the newer one: 80 - 50 = 30.
    EXPECT_EQ(p.valor<int64_t>("SELECT valor_pendente FROM documentos WHERE id = ?", d100), 0);
    EXPECT_EQ(p.valor<int64_t>("SELECT valor_pendente FROM documentos WHERE id = ?", d80), 30);
    // The split is recorded too, one row per document touched, in the order in which they were
    // paid.
    EXPECT_EQ(p.linhas("SELECT documento_id, valor FROM cc_regularizacao_docs ORDER BY rowid"),
              (json{{{"documento_id", d100}, {"valor", 100}}, {{"documento_id", d80}, {"valor", 50}}}));
    // The limit is the entity's own open debt, here zero. The refusal does not end the batch: the
    // requests after it still run.
    EXPECT_EQ(r[2], (json{{"erro", "O valor excede a dívida em aberto (0.00)."}}));
    // This id is the one the later `tesouraria.anular` request relies on.
    EXPECT_EQ(r[3], (json{{"ok", {{"movimento_id", 1}}}}));

    // The credit note as a credit, its use by the sale as a debit, then the refund, each with its balance.
    const json& antes = r[4]["ok"]["movimentos"];
    EXPECT_EQ(origens(r[4]), (std::vector<std::string>{"DOCUMENTO", "COMPENSACAO", "DEVOLUCAO"}));
    EXPECT_EQ(antes[0]["credito"], 500);
    EXPECT_EQ(antes[0]["saldo"], -500);
    EXPECT_EQ(antes[1]["debito"], 300);
    EXPECT_EQ(antes[1]["data_emissao"], "2026-03-02");
    // The balance is negative while the customer is owed money: -500 + 300 = -200, and the refund
    // of 120 brings it to -80.
    EXPECT_EQ(antes[1]["saldo"], -200);
    EXPECT_EQ(antes[2]["debito"], 120);
    EXPECT_EQ(antes[2]["saldo"], -80);
    // Available credit mirrors the balance, as this customer has no open invoice: 500 - 300 - 120
    // = 80.
    EXPECT_EQ(r[4]["ok"]["credito"], 80);

    EXPECT_EQ(r[5], (json{{"ok", nullptr}}));
    // Annulling the treasury movement removes the refund's row altogether; no reversing row is
    // added.
    EXPECT_EQ(origens(r[6]), (std::vector<std::string>{"DOCUMENTO", "COMPENSACAO"}));
    EXPECT_EQ(r[6]["ok"]["saldo"], -200);
    // The 120 returns to the credit note, 80 + 120 = 200, and the credits list below must show the
    // same amount.
    EXPECT_EQ(r[6]["ok"]["credito"], 200);
    ASSERT_EQ(r[7]["ok"].size(), 1u);
    EXPECT_EQ(r[7]["ok"][0]["credito_disponivel"], 200);
    // The audit check runs last so that it covers the entries written by the whole batch.
    EXPECT_TRUE(r[8].contains("ok")) << r[8].dump();
}
