// The insights panel and the assistant through `vormali --consola`, with the program's own clock: an empty
// data folder, a user without "relatorios.ver", and yesterday's sales asked in words.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/texto.hpp"
#include "services/assistente/assistente.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// Runs two batches of requests through the console against one installation and compares the JSON
// answers. Each batch goes through chamadas_consola, which gives back one answer per request in
// request order, so every index into r depends on the order of the list passed in. Logins and the
// logout change the user for the requests after them within a batch. Accounts and sales are
// written straight to the installation's database beforehand, and the second batch logs in again
// before it asks.
TEST(InteligenciaConsola, PainelVazioPermissaoEVendasDeOntem) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    teste::criar_conta(inst.pool(), {.login = "caixa", .senha = "Caixa-2026"});
    // The expected dates, weekday and texts are all derived from this one reading, so no calendar
    // date can be written out below.
    const Data hoje = *ler_data_iso(hoje_iso());
    const Data ontem = somar_dias(hoje, -1);

    const auto perguntar = [](const char* texto) {
        return pedido("inteligencia.perguntar", {{"texto", texto}});
    };
    // Answers 0 to 4 belong to admin (login, panel, three questions), 5 is the logout, and 6 to 8
    // belong to caixa.
    auto r = teste::chamadas_consola(
        inst.pasta(),
        {pedido_login("admin", "Adm1n-2026"), pedido("inteligencia.painel"), perguntar("???"),
         perguntar("quanto custa"), perguntar("caixa"), pedido("auth.logout"),
         pedido_login("caixa", "Caixa-2026"), pedido("inteligencia.painel"), perguntar("caixa")});
    ASSERT_EQ(r.size(), 9u);
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    // Without sales the totals and the ticket are 0, while figures that need a history, a cost or
    // a name are null.
    EXPECT_EQ(r[1],
              (json{{"ok",
                     {{"hoje", data_iso(hoje)},
                      {"resumo",
                       {{"dia", data_iso(ontem)},
                        {"dia_semana", nome_dia_semana(ontem)},
                        {"vendas", 0},
                        {"docs", 0},
                        {"ticket", 0},
                        {"habitual", nullptr},
                        {"variacao", nullptr},
                        {"margem", nullptr},
                        {"lucro", nullptr},
                        {"top_artigo", nullptr},
                        {"melhor_cliente", nullptr}}},
                      {"previsoes",
                       {{"fecho_mes", nullptr},
                        {"ruptura", {{"n", 0}, {"artigos", json::array()}}},
                        {"tesouraria",
                         {{"entra", 0}, {"sai", 0}, {"saldo", 0}, {"entra_atraso", 0}, {"sai_atraso", 0}}}}},
                      {"alertas", json::array()}}}}));
    // A text that is not understood is a successful call with a null result, not an error.
    EXPECT_EQ(r[2], (json{{"ok", nullptr}}));
    EXPECT_EQ(r[3]["ok"]["resposta"], json::array({"Diga de que artigo, por exemplo «preço do arroz»."}));
    EXPECT_EQ(r[4]["ok"]["resposta"], json::array({"O caixa deste posto está fechado."}));
    ASSERT_TRUE(r[6].contains("ok")) << r[6].dump();
    // The refusal comes as "erro" in place of "ok". The question "caixa" is the one admin had
    // answered in r[4], so only the user differs.
    EXPECT_EQ(r[7], (json{{"erro", "Sem permissão para esta operação."}}));
    EXPECT_EQ(r[8], (json{{"erro", "Sem permissão para esta operação."}}));

    // Three different amounts make 15 000 000 in total and an average ticket of 5 000 000, which
    // matches none of them by position alone.
    for (int64_t total : {5000000, 4000000, 6000000})
        teste::inserir_venda(inst.pool(), {.data = data_iso(ontem), .total = total});
    // The day before sold 10 000 000, so the change is (15 000 000 - 10 000 000) / 10 000 000 =
    // +50%.
    teste::inserir_venda(inst.pool(), {.data = data_iso(somar_dias(hoje, -2)), .total = 10000000});
    r = teste::chamadas_consola(inst.pasta(),
                                {pedido_login("admin", "Adm1n-2026"), perguntar("Quanto vendi ONTEM?")});
    ASSERT_EQ(r.size(), 2u);
    // Amounts travel as "kz" objects between pieces of text, so they are compared as whole numbers
    // and not as formatted money.
    EXPECT_EQ(r[1], (json{{"ok",
                           {{"entendi", "Vendas · ontem (" + data_texto(ontem) + ")"},
                            {"resposta", {"Vendeu ", {{"kz", 15000000}}, " ontem em 3 documentos."}},
                            {"linhas",
                             {{{"rotulo", "Ticket médio"}, {"valor", json::array({{{"kz", 5000000}}})}},
                              {{"rotulo", "Período anterior (" + data_texto(somar_dias(hoje, -2)) + ")"},
                               {"valor", {{{"kz", 10000000}}, " (+50%)"}}}}},
                            {"ligacao", "/relatorios?agrupar=dia"},
                            {"nota", nullptr}}}}));
}
