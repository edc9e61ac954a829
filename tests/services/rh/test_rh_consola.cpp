// The payroll from end to end through `vormali --consola`: an employee with allowances, a month's changes,
// the simulation, the run, the payment and the cancellation refused while the payment stands.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;

// Sends one batch of eleven requests to the console and checks the replies by position, then reads
// the database directly to see what the batch left behind. Each request builds on the state the
// earlier ones stored, so their order matters. The literal ids of 1 rely on a fresh installation.
TEST(RhConsola, MesDeMarcoDoFuncionarioAoPagamento) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "gestor", .senha = "Gest0r-2026", .perfil = "ADMIN"});
    // The changes in the batch spell out the same year and month; if they differed, the simulation
    // would not pick up what the amounts below expect.
    const json marco = {{"ano", 2026}, {"mes", 3}};
    auto r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido("rh.simular", marco),
            pedido("auth.login", {{"login", "gestor"}, {"senha", "Gest0r-2026"}}),
            pedido("rh.funcionarioGuardar", {{"nome", "Ana Paula"},
                                             {"salario_base", 20000000},
                                             {"sub_alimentacao", 4000000},
                                             {"sub_transporte", 2000000}}),
            pedido(
                "rh.alteracaoGuardar",
                {{"funcionario_id", 1}, {"ano", 2026}, {"mes", 3}, {"rubrica", "006"}, {"quantidade", 10}}),
            pedido("rh.alteracaoGuardar",
                   {{"funcionario_id", 1}, {"ano", 2026}, {"mes", 3}, {"rubrica", "101"}, {"quantidade", 2}}),
            pedido("rh.simular", marco),
            pedido("rh.processar", marco),
            pedido("rh.processar", marco),
            pedido("rh.pagar", {{"id", 1}, {"conta_id", 1}}),
            pedido("rh.anular", {{"id", 1}, {"motivo", "Erro no mês"}}),
            pedido("auditoria.verificar"),
        });
    // Stops here on a short reply list, since the checks below index up to r[10].
    ASSERT_EQ(r.size(), 11u);
    // The first simulation is sent before the login, so it must be refused.
    EXPECT_EQ(r[0], (json{{"erro", "Sessão inválida. Inicie sessão novamente."}}));
    EXPECT_EQ(r[2], (json{{"ok", {{"id", 1}}}}));
    ASSERT_TRUE(r[5].contains("ok")) << r[5].dump();
    const json& s = r[5]["ok"][0];
    EXPECT_EQ(s["total_remuneracoes"], 27704545);
    // 1818182 below the total, which is 2/22 of the 20000000 salary.
    EXPECT_EQ(s["base_inss"], 25886363);
    // 3% of 25886363 is 776590.89, rounded to the nearest unit; the employer's 8% gives
    // 2070909.04.
    EXPECT_EQ(s["inss_trabalhador"], 776591);
    EXPECT_EQ(s["inss_empregador"], 2070909);
    EXPECT_EQ(s["base_irt"], 20109772);
    EXPECT_EQ(s["irt"], 3144759);
    // 25886363 - 776591 - 3144759 = 21965013.
    EXPECT_EQ(s["liquido"], 21965013);
    EXPECT_EQ(s["linhas"][5]["descricao"], "Segurança Social (3%)");
    EXPECT_EQ(r[6], (json{{"ok", {{"id", 1}, {"funcionarios", 1}, {"total_liquido", 21965013}}}}));
    EXPECT_EQ(r[7], (json{{"erro", "Este mês já foi processado."}}));
    EXPECT_EQ(r[8], (json{{"ok", nullptr}}));
    EXPECT_EQ(r[9], (json{{"erro",
                           "Os salários deste mês já foram pagos. Anule primeiro o movimento de pagamento "
                           "na tesouraria."}}));
    ASSERT_TRUE(r[10].contains("ok")) << r[10].dump();

    // Compares the whole result, so a second movement would fail it too.
    EXPECT_EQ(inst.pool().linhas("SELECT tipo, valor, descricao, documento FROM movimentos_tesouraria"),
              (json{{{"tipo", "SAIDA"},
                     {"valor", 21965013},
                     {"descricao", "Salários 03/2026"},
                     {"documento", "RH-1"}}}));
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'RH_PROCESSAR'"),
              "03/2026");
}
