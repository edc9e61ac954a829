// The accounting journal and the account plan through the console, as an accountant's script drives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/auth/senhas.hpp"
#include "services/relatorios/apoio_relatorios.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;

namespace {

// Runs in two stages over one data folder: the first starts the application and prepares users and
// documents, the second sends requests through the console and examines the replies by position.
TEST(GestaoConsola, DiarioDeUmaFacturaEDaSuaNotaDeCreditoEPlanoDeContas) {
    teste::PastaTemporaria pasta;
    {
        // The block ends the application's life, and with it its database pool, before the console
        // opens the same folder. The folder object is outside the block because both stages need
        // it.
        auto e = arrancar(OpcoesArranque{.pasta_dados = pasta.caminho()});
        Pool& p = *e->pool;
        p.executar(
            "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Administrador', "
            "'admin', "
            "?, 'ADMIN')",
            hash_senha("senha-admin"));
        // A user whose only right is to change the settings.
        p.executar(
            "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil, permissoes) VALUES (2, "
            "'Contabilista', "
            "'conta', ?, 'CAIXA', '[\"sistema.configuracoes\"]')",
            hash_senha("senha-conta"));
        // Invoice and credit note carry the same amounts on consecutive days, so each can be read
        // alone and the second must mirror the first.
        for (const char* tipo : {"FT", "NC"})
            teste::inserir_venda(p, {.tipo = tipo,
                                     .data = std::string(tipo) == "FT" ? "2026-03-02" : "2026-03-03",
                                     .liquido = 100000,
                                     .iva = 14000,
                                     .total = 114000,
                                     .entidade_nome = "Cliente Lda",
                                     .entidade_nif = "5417000001"});
    }
    const auto dia = [](const char* d) { return json{{"de", d}, {"ate", d}}; };
    // Replies come back in the order of the requests, so each index below depends on the position
    // in this list; inserting a request shifts all that follow. The session carries over from one
    // request to the next, which is why the second user logs in only after the logout.
    const auto r = teste::chamadas_consola(
        pasta.caminho(),
        {teste::pedido_login("admin", "senha-admin"),
         teste::pedido("contabilidade.lancamentos", dia("2026-03-02")),
         teste::pedido("contabilidade.lancamentos", dia("2026-03-03")),
         teste::pedido("contabilidade.lancamentos", {{"de", "2026-02-30"}, {"ate", "2026-03-01"}}),
         teste::pedido("contabilidade.contasGuardar", {{"caixa", "45.2"}, {"xpto", "9"}}),
         teste::pedido("auth.logout"), teste::pedido_login("conta", "senha-conta"),
         teste::pedido("contabilidade.contasGuardar", {{"caixa", "45.3"}}),
         teste::pedido("contabilidade.contas")});
    // Stops the test here if a reply is missing, before the indexes below are used.
    ASSERT_EQ(r.size(), 9u);
    EXPECT_TRUE(r[0].contains("ok")) << r[0].dump();

    // An error reply has no "ok", so the empty object takes its place and the first `at` below
    // fails the test.
    const json ft = r[1].value("ok", json::object());
    // No withholding here, so the customer is debited with the full 100000 + 14000 = 114000.
    EXPECT_THAT(resumir(ft.at("linhas"),
                        {"data", "documento", "diario", "conta", "descricao", "nif", "debito", "credito"}),
                ElementsAre("2026-03-02|FT R/1|Vendas|31.1.1|Cliente Lda|5417000001|114000|0",
                            "2026-03-02|FT R/1|Vendas|61.1|Vendas|5417000001|0|100000",
                            "2026-03-02|FT R/1|Vendas|34.5.3|IVA liquidado|5417000001|0|14000"));
    EXPECT_THAT(resumir(ft.at("balancete"), {"conta", "saldo"}),
                ElementsAre("31.1.1|114000", "34.5.3|-14000", "61.1|-100000"));
    EXPECT_EQ(ft.at("debito"), 114000);
    EXPECT_EQ(ft.at("credito"), 114000);
    EXPECT_EQ(ft.at("equilibrado"), true);

    // The credit note uses the same three accounts in the same order, with debit and credit
    // exchanged.
    const json nc = r[2].value("ok", json::object());
    EXPECT_THAT(resumir(nc.at("linhas"), {"conta", "debito", "credito"}),
                ElementsAre("31.1.1|0|114000", "61.1|100000|0", "34.5.3|14000|0"));
    EXPECT_EQ(nc.at("equilibrado"), true);

    // A refused request is answered with its error alone and does not end the run: the save after
    // it still works.
    EXPECT_EQ(r[3], (json{{"erro", "Período inválido."}}));
    const json guardado = r[4].value("ok", json::object());
    EXPECT_EQ(guardado.at("contas").at("caixa"), "45.2");
    EXPECT_FALSE(guardado.at("contas").contains("xpto"));
    EXPECT_EQ(guardado.at("padrao").at("caixa"), "45.1");

    EXPECT_TRUE(r[6].contains("ok")) << r[6].dump();
    // The second user's plan replaces the one saved by the administrator, and the reply shows it
    // although this user may not read it.
    EXPECT_EQ(r[7].value("ok", json::object()).at("contas").at("caixa"), "45.3") << r[7].dump();
    // The same user, right after the successful save, is refused the reading method.
    EXPECT_EQ(r[8], (json{{"erro", "Sem permissão para esta operação."}}));
}

}  // namespace
