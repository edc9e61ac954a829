// Promotions, coupons and loyalty from end to end through `vormali --consola`: a take 3 pay 2 rule spread
// over the lines, a coupon's minimum purchase checked without a total, and a cashier who may check but not
// save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// Sends one ordered list of requests to the console program, checks the answers by position, and
// then reads the audit rows from the same installation. The session carries over from one request
// to the next, so the order matters: the administrator saves, signs out, and the cashier follows.
// A request added in the middle shifts the indices after it.
TEST(PromocoesConsola, LevePagueCupaoEFidelizacao) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    // No profile is given, so the account takes the helper's default one; below it may check
    // coupons and list, but not save.
    teste::criar_conta(inst.pool(), {.login = "caixa", .senha = "Caixa-2026"});
    inst.pool().executar(
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id) VALUES (5, 'A5', 'Água', 1)");

    auto r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido_login("admin", "Adm1n-2026"),
            pedido("promocoes.regraGuardar", {{"descricao", "Leve 3 pague 2"},
                                              {"tipo", "LEVE_PAGUE"},
                                              {"artigo_id", 5},
                                              {"leve", 3},
                                              {"pague", 2}}),
            pedido("promocoes.calcular", {{"linhas", {{{"artigo_id", 5}, {"quantidade", 7}}}}}),
            pedido("promocoes.calcular", {{"linhas", {{5, 2}, {5, 2}}}}),
            pedido("promocoes.cupaoGuardar",
                   {{"codigo", " promo10 "}, {"tipo", "VALOR"}, {"valor", 500}, {"valor_minimo", 10000}}),
            pedido("cupoes.validar", {{"codigo", "promo10"}}),
            pedido("cupoes.validar", {{"codigo", "promo10"}, {"total", 10000}}),
            pedido("fidelizacao.configGuardar", {{"ativa", true}}),
            pedido("auth.logout"),
            pedido_login("caixa", "Caixa-2026"),
            pedido("promocoes.cupaoGuardar", {{"codigo", "OUTRO"}, {"tipo", "PCT"}, {"valor", 5}}),
            pedido("cupoes.validar", {{"codigo", "nada"}}),
            pedido("fidelizacao.config"),
            pedido("promocoes.listar"),
        });
    // Stops the test here if an answer is missing, since the checks below index up to 13.
    ASSERT_EQ(r.size(), 14u);
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    EXPECT_EQ(r[1], (json{{"ok", {{"id", 1}}}}));
    EXPECT_EQ(r[2], (json{{"ok", {{{"desconto", 28.5714}, {"regra", "Leve 3 pague 2"}}}}}));
    // The lines sent as pairs add up to 2 + 2 = 4 units: one is free, so 25 % on both.
    EXPECT_EQ(r[3], (json{{"ok",
                           {{{"desconto", 25}, {"regra", "Leve 3 pague 2"}},
                            {{"desconto", 25}, {"regra", "Leve 3 pague 2"}}}}}));
    EXPECT_EQ(r[4], (json{{"ok", {{"id", 1}}}}));
    // No total was sent, and that counts as below the minimum of 10000, shown as 100.00. The next
    // request sends exactly 10000 and passes.
    EXPECT_EQ(r[5], (json{{"erro", "Este cupão só vale para compras a partir de 100.00."}}));
    EXPECT_EQ(
        r[6],
        (json{{"ok", {{"codigo", "PROMO10"}, {"tipo", "VALOR"}, {"valor", 500}, {"descricao", nullptr}}}}));
    EXPECT_EQ(r[7], (json{{"ok", nullptr}}));
    // Answers 8 and 9, the sign-out and the new sign-in, are not compared. A permission refusal
    // here, not a session one, shows that the cashier did get in.
    EXPECT_EQ(r[10], (json{{"erro", "Sem permissão para esta operação."}}));
    // The cashier is told that the coupon does not exist, so the check itself was allowed.
    EXPECT_EQ(r[11], (json{{"erro", "O cupão nada não existe."}}));
    // The setting saved by the administrator is still there in the cashier's session.
    EXPECT_EQ(r[12]["ok"]["ativa"], true);
    EXPECT_EQ(r[13]["ok"]["regras"][0]["artigo"], "Água");
    EXPECT_EQ(r[13]["ok"]["cupoes"][0]["codigo"], "PROMO10");

    auto acoes = inst.pool().linhas(
        "SELECT acao, entidade FROM auditoria WHERE acao IN ('PROMOCAO', 'CUPAO') OR entidade IN "
        "('promocao_regras', "
        "'cupoes', 'config') ORDER BY id");
    // The rule and the coupon leave two rows each, and the loyalty setting only the change of its
    // record. The cashier's refused save adds none.
    EXPECT_EQ(acoes, (json{{{"acao", "PROMOCAO"}, {"entidade", nullptr}},
                           {{"acao", "CRIAR"}, {"entidade", "promocao_regras"}},
                           {{"acao", "CUPAO"}, {"entidade", nullptr}},
                           {{"acao", "CRIAR"}, {"entidade", "cupoes"}},
                           {{"acao", "ALTERAR"}, {"entidade", "config"}}}));
}
