// The treasury through `vormali --consola`: a transfer between the two seeded accounts, its effect on the
// balances and on the whole business, its cancellation from either side, a wrong movement type, and the
// payroll's own "RH-n" payment undone while a typed one is refused.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/dinheiro.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;

// One console run gets all the requests at once, and the answers are matched to them by position.
// The pool of the same installation prepares the data before the run and reads the result after
// it.
TEST(TesourariaConsola, TransferenciaAnulacaoEPagamentoDaFolha) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    const int64_t run = teste::inserir_processamento(inst.pool(), 2026, 2, 90000);
    // The payment is made from account 2 before the console starts and takes movement id 1, so the
    // transfer will get 2 for its exit and 3 for its entry. The fixed ids in the requests rely on
    // this.
    const int64_t pagamento = teste::pagar_processamento(inst.pool(), run, 2);
    const std::string hoje = hoje_iso();
    const json periodo = {{"de", hoje}, {"ate", hoje}};

    auto r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido("auth.login", {{"login", "admin"}, {"senha", "Adm1n-2026"}}),
            pedido("tesouraria.fluxo", periodo),
            pedido("tesouraria.transferencia", {{"de_conta", 1}, {"para_conta", 2}, {"valor", 200000}}),
            pedido("tesouraria.contas"),
            pedido("tesouraria.fluxo", periodo),
            pedido("tesouraria.anular", {{"id", 3}, {"motivo", "Engano"}}),
            pedido("tesouraria.anular", {{"id", 2}, {"motivo", "Engano"}}),
            pedido("tesouraria.contas"),
            pedido("tesouraria.movimento",
                   {{"tipo", "entrada"}, {"conta_id", 1}, {"valor", 100}, {"descricao", "Depósito"}}),
            pedido("tesouraria.movimento", {{"tipo", "SAIDA"},
                                            {"conta_id", 1},
                                            {"valor", 100},
                                            {"descricao", "Salário"},
                                            {"documento", "RH-" + std::to_string(run)}}),
            pedido("tesouraria.anular", {{"id", pagamento}, {"motivo", "Pago em duplicado"}}),
            pedido("auditoria.verificar"),
        });
    // The checks below index up to r[11], so a short list has to stop the test here.
    ASSERT_EQ(r.size(), 12u);
    // The later requests depend on this login, so there is no point in going on without it.
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    // The closing balance before the transfer, kept to be compared with the one after it.
    const int64_t final_antes = r[1]["ok"]["saldo_final"];

    ASSERT_EQ(r[2], (json{{"ok", {{"id", 2}}}}));
    const json& contas = r[3]["ok"];
    // Account 1 held nothing, so it goes below zero: a transfer is not refused for lack of funds.
    EXPECT_EQ(contas[0]["saldo"], -200000);
    // The payroll payment had left the account at -90000, so the transfer brings it to 110000.
    EXPECT_EQ(contas[1]["saldo"], 200000 - 90000);
    const json& f = r[4]["ok"];
    // Over the whole business the exit and the entry cancel out, so the closing balance does not
    // move although two rows were added to the payroll payment.
    EXPECT_EQ(f["saldo_final"], final_antes);
    ASSERT_EQ(f["movimentos"].size(), 3u);
    EXPECT_EQ(f["movimentos"][1]["descricao"], "Transferência Caixa Principal → Banco");
    EXPECT_EQ(f["movimentos"][2]["descricao"], "Transferência Caixa Principal → Banco");

    // Annulling the entry annuls the exit too, so the exit is already annulled.
    EXPECT_EQ(r[5], (json{{"ok", nullptr}}));
    EXPECT_EQ(r[6], (json{{"erro", "O movimento já está anulado."}}));
    EXPECT_EQ(r[7]["ok"][0]["saldo"], 0);
    // Only the payroll payment is still in force, as its own cancellation comes later in the list.
    EXPECT_EQ(r[7]["ok"][1]["saldo"], -90000);
    EXPECT_EQ(r[8], (json{{"erro", "Tipo de movimento inválido."}}));
    EXPECT_EQ(r[9], (json{{"erro",
                           "As referências RH- e HON- são reservadas aos pagamentos de salários e "
                           "honorários."}}));
    EXPECT_EQ(r[10], (json{{"ok", nullptr}}));
    EXPECT_TRUE(r[11].contains("ok")) << r[11].dump();

    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", run), 0);
    // The two halves of the transfer and the payroll payment; the refused movements were never
    // written.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria WHERE anulado = 1"), 3);
}
