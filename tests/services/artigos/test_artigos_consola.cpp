// The catalogue through `vormali --consola`: a cashier reads but may not change it, an administrator creates
// articles (generated reference, prices with and without VAT), removes them, keeps the lookup tables and
// currencies, and every change leaves a sealed audit row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// Each console run opens the same installation folder, so articles, accounts and audit rows carry
// over from one run to the next, while each later list of requests starts with its own login.
// Answers come back in request order: r[n] is the answer to request n, so inserting a request
// shifts the checks after it.
TEST(ArtigosConsola, CaixaLeAdministradorGuardaEliminaEMantemTabelas) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "caixa", .senha = "Caixa-2026"});
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});

    // With preco1 at 0 the price without VAT has to come from pvp1; the same payload serves the
    // cashier's refused save and the administrator's accepted one.
    const json agua = {{"descricao", "Água 1,5 L"}, {"taxa_iva_id", 1}, {"preco1", 0}, {"pvp1", 1000}};
    auto r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido("artigos.listar"),                                                                  // 0
            pedido_login("caixa", "Caixa-2026"),                                                       // 1
            pedido("artigos.guardar", agua),                                                           // 2
            pedido("tabela.guardar", {{"tabela", "familias"}, {"descricao", "Bebidas"}}),              // 3
            pedido("tabelas"),                                                                         // 4
            pedido("auth.logout"),                                                                     // 5
            pedido_login("admin", "Adm1n-2026"),                                                       // 6
            pedido("artigos.guardar", agua),                                                           // 7
            pedido("artigos.guardar", {{"descricao", "Sumo"}, {"taxa_iva_id", 1}, {"preco1", 1000}}),  // 8
            pedido("moedas.listar"),                                                                   // 9
            pedido("artigos.eliminar", {{"id", 2}}),                                                   // 10
            pedido("artigos.obter", {{"id", 1}}),                                                      // 11
            pedido("artigos.eliminar", {{"id", 1}}),                                                   // 12
            pedido("tabela.guardar", {{"tabela", "familias WHERE 1"}, {"descricao", "X"}}),            // 13
            pedido("moedas.guardar",
                   {{"codigo", "usd"}, {"descricao", "Dólar"}, {"simbolo", "$"}, {"cambio", 900}}),
            pedido("auditoria.verificar"),  // 15
        });
    // An ASSERT, because the indexing below needs all sixteen answers; a refused request still
    // yields one, as an "erro" object.
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[0], (json{{"erro", "Sessão inválida. Inicie sessão novamente."}}));
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    // The cashier is logged in here, so the refusal is about permission, unlike r[0], where no
    // session exists yet.
    EXPECT_EQ(r[2], (json{{"erro", "Sem permissão para esta operação."}}));
    EXPECT_EQ(r[3], (json{{"erro", "Sem permissão para esta operação."}}));
    ASSERT_TRUE(r[4].contains("ok")) << r[4].dump();
    EXPECT_EQ(r[4]["ok"]["ramo"], "comercio");
    ASSERT_TRUE(r[6].contains("ok")) << r[6].dump();
    // Id 1 and A00001 also show that the cashier's refused save used up neither an id nor a
    // reference.
    EXPECT_EQ(r[7], (json{{"ok", {{"id", 1}, {"referencia", "A00001"}}}}));
    EXPECT_EQ(r[8], (json{{"ok", {{"id", 2}, {"referencia", "A00002"}}}}));
    EXPECT_EQ(r[9]["ok"][0]["codigo"], "AOA");
    EXPECT_EQ(r[10], (json{{"ok", {{"eliminado", true}}}}));
    ASSERT_TRUE(r[11].contains("ok")) << r[11].dump();
    // At 14% VAT, 1000 / 1.14 = 877.19, kept as 877. Going back, 877 * 1.14 = 999.78 rounds to
    // 1000, so the price with VAT agrees with pvp1.
    EXPECT_EQ(r[11]["ok"]["preco1"], 877);
    EXPECT_EQ(r[11]["ok"]["pvp1"], 1000);
    EXPECT_EQ(r[11]["ok"]["preco1_iva"], 1000);
    EXPECT_EQ(r[12], (json{{"ok", {{"eliminado", true}}}}));
    // The whole string has to be a supported table name; "familias" followed by more SQL is not
    // one.
    EXPECT_EQ(r[13], (json{{"erro", "Tabela não suportada."}}));
    // The code was sent as "usd" and comes back in capitals.
    EXPECT_EQ(r[14], (json{{"ok", {{"codigo", "USD"}}}}));
    ASSERT_TRUE(r[15].contains("ok")) << r[15].dump();

    // A second run: prices without VAT, and removal of an article that a promotion rule names.
    r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido_login("admin", "Adm1n-2026"),
            pedido("artigos.guardar", {{"descricao", "Sumo"}, {"taxa_iva_id", 1}, {"preco1", 1000}}),
        });
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    // Taken from the answer, since the two earlier articles are gone and the test should not
    // depend on which id follows.
    const int64_t sumo = r[1]["ok"]["id"];
    json sumo_linha = *inst.pool().linha("SELECT preco1, pvp1 FROM artigos WHERE id = ?", sumo);
    // The opposite direction from the first run: only preco1 was sent, and pvp1 is 1000 * 1.14 =
    // 1140.
    EXPECT_EQ(sumo_linha, (json{{"preco1", 1000}, {"pvp1", 1140}}));
    // Written by SQL on the pool, not by a console request; this reference is what keeps the
    // article from being deleted.
    inst.pool().executar(
        "INSERT INTO promocao_regras (descricao, tipo, artigo_id) VALUES ('P', 'LEVE_PAGUE', ?)", sumo);
    r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "Adm1n-2026"), pedido("artigos.eliminar", {{"id", sumo}}),
                       pedido("auditoria.verificar")});
    // A promotion rule blocks deletion but is no document, hence a count of 0.
    EXPECT_EQ(r[1], (json{{"ok", {{"eliminado", false}, {"desactivado", true}, {"documentos", 0}}}}));
    ASSERT_TRUE(r[2].contains("ok")) << r[2].dump();
    // Three saves and three removals, the deactivation included; the cashier's refused save adds
    // no sealed row.
    EXPECT_EQ(*inst.pool().valor<int64_t>(
                  "SELECT COUNT(*) FROM auditoria WHERE entidade = 'artigos' AND selo IS NOT NULL"),
              6);
}
