// Stock rebuild and year-end inventory from end to end through `vormali --consola`, over journal rows that
// the test inserted as documents would: the differences reported, then rebuilt, the audit rows the rebuilds
// leave (sealed into a chain that still verifies), and an inventory line of 1.5 at 333 cêntimos valued 500.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// All requests go to the console in one batch and the answers are checked by position. Some depend
// on earlier ones: the second login changes what is allowed, and the stock list shows 1.5 because
// the rebuild ran before it.
TEST(StockConsola, RecalcularEInventario) {
    Instalacao inst;
    criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    // This account is created without a profile of its own choosing, and the default one does not
    // allow the rebuild.
    criar_conta(inst.pool(), {.login = "caixa", .senha = "Caixa-2026"});
    const int64_t a =
        criar_artigo(inst.pool(), {.referencia = "ARZ", .descricao = "Arroz", .custo_medio = 333});
    // Two movements of 2024 whose balances are right, a stored quantity that is not.
    inserir_movimento(inst.pool(), a, 1, 2, 2, "2024-11-02T09:00:00", 333);
    // The balance follows from 2 - 0.5 = 1.5, and both movements fall in the year the inventory
    // asks for.
    inserir_movimento(inst.pool(), a, 1, -0.5, 1.5, "2024-12-20T17:30:00", 333);
    // Stored 4 against the 1.5 of the journal: the single difference of this test.
    gravar_stock(inst.pool(), a, 1, 4);

    auto r = chamadas_consola(inst.pasta(),
                              {
                                  pedido("auth.login", {{"login", "caixa"}, {"senha", "Caixa-2026"}}),
                                  pedido("stock.recalcular", {{"aplicar", true}}),
                                  pedido("auth.logout"),
                                  pedido("auth.login", {{"login", "admin"}, {"senha", "Adm1n-2026"}}),
                                  pedido("stock.recalcular"),
                                  pedido("stock.recalcular", {{"aplicar", true}}),
                                  pedido("stock.recalcular", {{"aplicar", true}}),
                                  pedido("stock.recalcular", {{"aplicar", nullptr}}),
                                  pedido("saft.inventario", {{"ano", 2024}}),
                                  pedido("stock.listar"),
                                  pedido("auditoria.verificar"),
                              });
    // One answer per request, in the same order; adding a request in the middle shifts the indexes
    // used below.
    ASSERT_EQ(r.size(), 11u);
    // A refusal comes back as an answer with erro, and the console goes on with the next request.
    EXPECT_EQ(r[1], (json{{"erro", "Sem permissão para esta operação."}}));
    // The integer 4 compares equal to a 4.0 in the answer, as the JSON library compares numbers by
    // value across types.
    const json diferenca = {{"artigo_id", a},       {"armazem_id", 1},        {"referencia", "ARZ"},
                            {"descricao", "Arroz"}, {"armazem", "Principal"}, {"gravado", 4},
                            {"calculado", 1.5}};
    EXPECT_EQ(r[4], (json{{"ok",
                           {{"diferencas", {diferenca}},
                            {"lotes", json::array()},
                            {"lotes_fora_do_stock", json::array()},
                            {"aplicado", false},
                            {"saldos_corrigidos", 0}}}}));
    // The rebuild reports the difference it found, so it equals that of the look before it.
    EXPECT_EQ(r[5]["ok"]["diferencas"], json::array({diferenca}));
    EXPECT_EQ(r[5]["ok"]["aplicado"], true);
    // The second rebuild starts from the corrected quantity and finds nothing.
    EXPECT_EQ(r[6], (json{{"ok",
                           {{"diferencas", json::array()},
                            {"lotes", json::array()},
                            {"lotes_fora_do_stock", json::array()},
                            {"aplicado", true},
                            {"saldos_corrigidos", 0}}}}));
    EXPECT_THAT(r[7]["erro"].get<std::string>(), ::testing::StartsWith("Parâmetros inválidos: "));

    const json& inv = r[8]["ok"];
    ASSERT_EQ(inv["linhas"].size(), 1u) << r[8].dump();
    EXPECT_EQ(inv["linhas"][0]["quantidade"], 1.5);
    EXPECT_EQ(inv["linhas"][0]["custo_medio"], 333);
    // The product is 1.5 x 333 = 499.5, and the half cêntimo rounds up.
    EXPECT_EQ(inv["linhas"][0]["valor"], 500);
    EXPECT_EQ(inv["total_valor"], 500);
    EXPECT_EQ(inv["provisorio"], false);

    ASSERT_EQ(r[9]["ok"].size(), 1u);
    EXPECT_EQ(r[9]["ok"][0]["quantidade"], 1.5);
    // The stock list must round the same amount as the inventory does, or the two would disagree
    // by one cêntimo.
    EXPECT_EQ(r[9]["ok"][0]["valor_custo"], 500);
    EXPECT_TRUE(r[10].contains("ok")) << r[10].dump();

    // Two rows for five calls: the refused one, the look and the one with invalid parameters leave
    // none. The second rebuild leaves a row although it had nothing to correct.
    EXPECT_EQ(inst.pool().linhas("SELECT detalhe FROM auditoria WHERE acao = 'RECALCULO_STOCK' ORDER BY id"),
              (json{{{"detalhe", "1 existência(s), 0 lote(s), 0 saldo(s) de movimentos"}},
                    {{"detalhe", "0 existência(s), 0 lote(s), 0 saldo(s) de movimentos"}}}));
}

}  // namespace
