// The sales goals and the board from end to end through `vormali --consola`: a save in canonical form with
// its sealed audit row, the save's refusals, a cashier's board, and a verb in the wrong case.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// One console run takes the ten requests in order and the replies are matched by position, so the
// first login holds until the logout, and the last three requests run as the cashier.
TEST(TvConsola, MetasEPainel) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    teste::criar_conta(inst.pool(), {.login = "caixa", .senha = "Caixa-2026"});
    inst.pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");

    const auto guardar = [](json metas) { return pedido("tv.metasGuardar", {{"metas", std::move(metas)}}); };
    auto r = teste::chamadas_consola(inst.pasta(), {
                                                       pedido_login("admin", "Adm1n-2026"),
                                                       guardar({{"01", 500}, {"2", 0}}),
                                                       guardar({{"1", 1000000000001}}),
                                                       guardar({{"x", 1}}),
                                                       pedido("tv.Painel"),
                                                       pedido("tv.metas"),
                                                       pedido("auth.logout"),
                                                       pedido_login("caixa", "Caixa-2026"),
                                                       guardar({{"1", 5}}),
                                                       pedido("tv.painel"),
                                                   });
    // The checks below index up to r[9], so a short reply list has to stop the test here.
    ASSERT_EQ(r.size(), 10u);
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    EXPECT_EQ(r[1], (json{{"ok", {{"mensagem", "Metas guardadas."}}}}));
    // Goals are kept in cêntimos: 10 mil milhões de kwanzas are 1 000 000 000 000 cêntimos, and
    // the request is one above that.
    EXPECT_EQ(r[2], (json{{"erro", "A meta tem de ser um valor entre 0 e 10 mil milhões de kwanzas."}}));
    EXPECT_EQ(r[3], (json{{"erro", "Loja inválida."}}));
    // Method names are matched with their case: tv.Painel is unknown, while tv.painel answers in
    // the last request.
    EXPECT_EQ(r[4], (json{{"erro", "Método desconhecido: tv.Painel"}}));
    // Store 2 is listed with goal 0 although the stored setting has no entry for it, and the two
    // refused saves left store 1 at 500.
    EXPECT_EQ(r[5], (json{{"ok",
                           {{"lojas",
                             {{{"id", 1}, {"nome", "Principal"}, {"meta", 500}},
                              {{"id", 2}, {"nome", "Loja Sul"}, {"meta", 0}}}}}}}));
    ASSERT_TRUE(r[7].contains("ok")) << r[7].dump();
    // The cashier may not save goals but may read the board, as the next reply shows.
    EXPECT_EQ(r[8], (json{{"erro", "Sem permissão para esta operação."}}));
    ASSERT_TRUE(r[9].contains("ok")) << r[9].dump();
    EXPECT_EQ(r[9]["ok"]["mes"]["meta"], 500);
    EXPECT_EQ(r[9]["ok"]["horas"].size(), 24u);

    // The key "01" is stored as "1" and the goal of 0 is dropped, so {"01":500,"2":0} becomes
    // {"1":500}.
    EXPECT_EQ(config_ler(inst.pool(), "tv.metas"), R"({"1":500})");
    // Exactly one row: the three refused saves left no audit entry.
    EXPECT_EQ(inst.pool().linhas("SELECT detalhe, selo IS NOT NULL AS selado FROM auditoria WHERE acao = "
                                 "'METAS_TV'"),
              (json::array({json{{"detalhe", R"({"1":500})"}, {"selado", 1}}})));
}
