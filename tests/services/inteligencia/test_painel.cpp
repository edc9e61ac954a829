// The insights panel through the method layer: a user tied to a store, the first day of a month, and a short
// history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/auth/apoio_auth.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;

namespace {

// Calls the panel method under a fixed clock and checks that its summary, forecasts and alerts
// follow both the date and the store of the current session. The result of painel() depends on the
// session last set with teste::entrar and on the RelogioFixo alive at that moment, so both must be
// in place before the call. Sales go straight into the database, and the same rows are then read
// again as another user or on another date.
class PainelInteligencia : public teste::EmissaoTeste {
  protected:
    // The extra argument shows on every call that an unknown field is not rejected.
    json painel() { return teste::chamar(e(), "inteligencia.painel", {{"ignorado", 1}}); }
};

TEST_F(PainelInteligencia, LojaDoUtilizador) {
    teste::RelogioFixo relogio{teste::instante_local(2026, 3, 12, 9, 0, 0)};
    Pool& p = pool();
    p.executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");
    // Both sales share the day and the due date and differ in store and amount: 1300 means both
    // stores were counted, 300 only store 2.
    teste::inserir_venda(p, {.data = "2026-03-11",
                             .total = 1000,
                             .armazem_id = 1,
                             .valor_pendente = 1000,
                             .data_vencimento = "2026-03-13"});
    teste::inserir_venda(p, {.data = "2026-03-11",
                             .total = 300,
                             .armazem_id = 2,
                             .valor_pendente = 300,
                             .data_vencimento = "2026-03-13"});
    // An average cost of 900 against a price of 500 raises the one alert expected below.
    teste::criar_artigo(
        p, {.referencia = "P", .descricao = "Abaixo do custo", .custo_medio = 900, .preco1 = 500});

    json r = painel();
    EXPECT_EQ(r.at("hoje"), "2026-03-12");
    EXPECT_EQ(r.at("resumo").at("dia"), "2026-03-11");
    EXPECT_EQ(r.at("resumo").at("vendas"), 1300);
    EXPECT_EQ(r.at("previsoes").at("tesouraria").at("entra"), 1300);

    // For this user the 1000 of store 1 must drop out of the sales and of the receipts due, while
    // the article's price alert remains.
    Sessao loja2 = teste::sessao_teste({"relatorios.ver"});
    loja2.armazem_id = 2;
    teste::entrar(e(), loja2);
    r = painel();
    EXPECT_EQ(r.at("resumo").at("vendas"), 300);
    EXPECT_EQ(r.at("previsoes").at("tesouraria").at("entra"), 300);
    ASSERT_EQ(r.at("alertas").size(), 1u);
    EXPECT_EQ(r.at("alertas").at(0).at("tipo"), "preco_abaixo_custo");

    // A session with another permission is refused by the panel and by the assistant alike.
    teste::entrar(e(), teste::sessao_teste({"dashboard.ver"}));
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.painel"), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::erro_de(e(), "inteligencia.perguntar", {{"texto", "caixa"}}),
              "Sem permissão para esta operação.");
}

// On the first of April the summary is of the 31st of March and the forecast is April's.
TEST_F(PainelInteligencia, PrimeiroDiaDoMesEHistoriaCurta) {
    Pool& p = pool();
    // March adds up to 100 + 500 = 600, and its first sale falls on day 1, so the whole month is
    // covered by history and can serve as the previous month.
    teste::inserir_venda(p, {.data = "2026-03-01", .total = 100});
    teste::inserir_venda(p, {.data = "2026-03-31", .total = 500});
    teste::inserir_venda(p, {.data = "2026-04-01", .total = 700});
    {
        // The block ends this clock's life before the next one is set.
        teste::RelogioFixo relogio{teste::instante_local(2026, 4, 1, 18, 0, 0)};
        const json r = painel();
        EXPECT_EQ(r.at("resumo").at("dia"), "2026-03-31");
        EXPECT_EQ(r.at("resumo").at("dia_semana"), "terça-feira");
        EXPECT_EQ(r.at("resumo").at("vendas"), 500);
        const json& f = r.at("previsoes").at("fecho_mes");
        EXPECT_EQ(f.at("vendas_ate_hoje"), 700);
        // April has 30 days and today is the first, which leaves 29.
        EXPECT_EQ(f.at("dias_restantes"), 29);
        EXPECT_EQ(f.at("mes_anterior"), 600);
    }
    {
        // Eleven days of history: no forecast of the month, the rest is there.
        teste::RelogioFixo relogio{teste::instante_local(2026, 3, 12, 18, 0, 0)};
        const json r = painel();
        // From 1 to 12 March the history is shorter than the 14 days the month's forecast needs,
        // and the later sales lie in the future of this clock.
        EXPECT_EQ(r.at("previsoes").at("fecho_mes"), nullptr);
        EXPECT_EQ(r.at("resumo").at("dia"), "2026-03-11");
        // The sales were inserted without article lines, so no article can run out.
        EXPECT_EQ(r.at("previsoes").at("ruptura"), (json{{"n", 0}, {"artigos", json::array()}}));
        EXPECT_TRUE(r.at("previsoes").at("tesouraria").is_object());
        EXPECT_TRUE(r.at("alertas").is_array());
    }
}

}  // namespace
