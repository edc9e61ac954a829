// Payroll runs through the method layer: processing a month, the simulation, the list of runs, payment and
// cancellation (also when two of them race), payslips and the payroll map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "services/rh/apoio_rh.hpp"

using namespace vormali;
using teste_rh::InstalacaoRh;

namespace {

// Paying answers a cancelled run and a paid one with this same text; cancelling has a text for
// each, kPago being the one for a paid run.
const std::string kNaoPagavel = "Este processamento não pode ser pago (anulado ou já pago).";
const std::string kPago =
    "Os salários deste mês já foram pagos. Anule primeiro o movimento de pagamento na tesouraria.";

json mes(int64_t ano, int64_t m) {
    return json{{"ano", ano}, {"mes", m}};
}

// The worked example: base 200 000 Kz, meal 40 000 Kz, transport 20 000 Kz; ten hours of overtime and two
// days of absence in March 2026.
int64_t exemplo(InstalacaoRh& i) {
    // Amounts are in cêntimos, so 200 000 Kz is 20000000. Overtime (006) and absence (101) are
    // entered as quantities only, and their values are worked out when the month is simulated or
    // processed.
    int64_t f = i.funcionario({{"nome", "Ana"},
                               {"numero", "A1"},
                               {"nif", "123"},
                               {"salario_base", 20000000},
                               {"sub_alimentacao", 4000000},
                               {"sub_transporte", 2000000},
                               {"funcao_id", 2}});
    i.chamar("rh.alteracaoGuardar",
             {{"funcionario_id", f}, {"ano", 2026}, {"mes", 3}, {"rubrica", "006"}, {"quantidade", 10}});
    i.chamar("rh.alteracaoGuardar",
             {{"funcionario_id", f}, {"ano", 2026}, {"mes", 3}, {"rubrica", "101"}, {"quantidade", 2}});
    return f;
}

}  // namespace

// Ana's net in cêntimos: 20000000 + 4000000 + 2000000 + 1704545 of overtime = 27704545 of pay. Two
// days of absence take 2 x 20000000 / 22 = 1818182, which leaves 25886363, and INSS is 3 % of
// that, 776591. With 3144759 of income tax, 27704545 - 1818182 - 776591 - 3144759 = 21965013.
// Bruno has no changes: 30000000 - 900000 - 4763000 = 24337000.
TEST(RhProcessamento, ProcessarGuardaRecibosMarcaAlteracoesEAudita) {
    InstalacaoRh i;
    exemplo(i);
    i.funcionario({{"nome", "Bruno"}, {"salario_base", 30000000}, {"desconta_inss", 1}});
    // Left in January, so March does not pay this employee; the change entered next shows what
    // happens to one whose employee gets no payslip.
    const int64_t saiu = i.funcionario({{"nome", "Saiu"}, {"salario_base", 1}, {"data_saida", "2026-01-31"}});
    i.chamar("rh.alteracaoGuardar",
             {{"funcionario_id", saiu}, {"ano", 2026}, {"mes", 3}, {"rubrica", "015"}, {"valor", 7}});

    auto sim = i.chamar("rh.simular", mes(2026, 3));
    ASSERT_EQ(sim.size(), 2u);
    EXPECT_EQ(sim[0]["liquido"], 21965013);
    EXPECT_EQ(sim[0]["funcao"], "Vendedor");
    EXPECT_TRUE(sim[0]["departamento"].is_null());
    EXPECT_EQ(sim[0]["linhas"][3], (json{{"rubrica", "006"},
                                         {"descricao", "Horas extraordinárias"},
                                         {"tipo", "REMUNERACAO"},
                                         {"quantidade", 10.0},
                                         {"valor", 1704545}}));
    // The base pay is not counted in units, so its quantity is null and not 0.
    EXPECT_TRUE(sim[0]["linhas"][0]["quantidade"].is_null());
    EXPECT_EQ(sim[1]["liquido"], 24337000);
    // The simulation works out the same figures as the run below but stores no run.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_processamentos"), 0);

    auto r = i.chamar("rh.processar", mes(2026, 3));
    EXPECT_EQ(r, (json{{"id", 1}, {"funcionarios", 2}, {"total_liquido", 21965013 + 24337000}}));
    EXPECT_EQ(i.erro("rh.processar", mes(2026, 3)), "Este mês já foi processado.");
    for (int m : {0, 13})
        EXPECT_EQ(i.erro("rh.processar", mes(2026, m)), "Mês inválido.");
    EXPECT_EQ(i.chamar("rh.simular", mes(2026, 13)).size(), 2u);  // the simulation does not judge the month

    // Every pending change of the month is closed, also the one of the employee who was not paid.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes WHERE processado = 0"), 0);
    // A processed month simulates without its processed changes.
    EXPECT_EQ(i.chamar("rh.simular", mes(2026, 3))[0]["linhas"].size(), 5u);

    auto rec = i.chamar("rh.recibos", {{"id", 1}});
    EXPECT_EQ(rec["processamento"]["estado"], "PROCESSADO");
    EXPECT_EQ(rec["processamento"]["utilizador_id"], i.utilizador);
    ASSERT_EQ(rec["recibos"].size(), 2u);
    const json& ana = rec["recibos"][0];
    EXPECT_EQ(ana["nome"], "Ana");
    EXPECT_EQ(ana["numero"], "A1");
    EXPECT_EQ(ana["funcao"], "Vendedor");
    EXPECT_EQ(ana["salario_base"], 20000000);
    // 25886363 - 776591 of INSS = 25109772; taking off the exempt 3000000 of the meal allowance
    // and all 2000000 of transport gives 20109772. The employer's share is 8 % of 25886363,
    // 2070909.
    EXPECT_EQ(ana["base_irt"], 20109772);
    EXPECT_EQ(ana["inss_empregador"], 2070909);
    // Base pay, meal, transport, overtime, absence, INSS and income tax, in that order. Without
    // the two changes only five remain, as in the simulation above.
    ASSERT_EQ(ana["linhas"].size(), 7u);
    EXPECT_EQ(ana["linhas"][5]["descricao"], "Segurança Social (3%)");
    EXPECT_TRUE(ana["linhas"][5]["quantidade"].is_null());
    EXPECT_EQ(ana["linhas"][4]["quantidade"], 2.0);

    auto lista = i.chamar("rh.processamentos");
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["recibos"], 2);
    EXPECT_EQ(lista[0]["utilizador"], "rh");
    EXPECT_EQ(lista[0]["total_irt"], 3144759 + 4763000);
    // Adds the employee's and the employer's share of both payslips, although only the employee's
    // share lowers the net.
    EXPECT_EQ(lista[0]["total_inss"], 776591 + 2070909 + 900000 + 2400000);
    EXPECT_EQ(lista[0]["pago"], 0);

    // Neither the simulations nor the refused calls leave an audit line, so the single run gives a
    // single line.
    EXPECT_EQ(i.pool().linhas("SELECT acao, detalhe, utilizador_id FROM auditoria WHERE acao LIKE 'RH_%'"),
              (json{{{"acao", "RH_PROCESSAR"}, {"detalhe", "03/2026"}, {"utilizador_id", i.utilizador}}}));
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL"), 0);
}

// Self-employed workers are not on the payroll, so a month with nobody else has no one to pay, and
// the refusal leaves neither a run nor an audit line. Ana then has no salary on record and is
// still enough for the month to run.
TEST(RhProcessamento, SemFuncionariosNadaEscrito) {
    InstalacaoRh i;
    i.funcionario({{"nome", "Independente"}, {"independente", 1}});
    EXPECT_EQ(i.erro("rh.processar", mes(2026, 12)), "Não há funcionários activos para processar.");
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_processamentos"), 0);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao LIKE 'RH_%'"), 0);
    i.funcionario({{"nome", "Ana"}});
    i.chamar("rh.processar", mes(2026, 12));
    EXPECT_EQ(i.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'RH_PROCESSAR'"),
              "12/2026");
    // The session is replaced by one that holds only rh.funcionarios, which is not enough to
    // process, simulate or list runs. It comes last because the calls after it run under the new
    // session.
    teste::entrar(i.estado(), teste::sessao_teste({"rh.funcionarios"}, i.utilizador));
    for (const char* m : {"rh.processar", "rh.simular"})
        EXPECT_EQ(i.erro(m, mes(2026, 1)), "Sem permissão para esta operação.");
    EXPECT_EQ(i.erro("rh.processamentos"), "Sem permissão para esta operação.");
}

// Cancelling gives the month back: the run's changes become pending again and the next run takes
// them. The refused calls come first and must leave the run as it was, or the real cancellation
// after them would fail.
TEST(RhProcessamento, AnularReabreOMes) {
    InstalacaoRh i;
    const int64_t f = exemplo(i);
    const int64_t run = i.chamar("rh.processar", mes(2026, 3))["id"].get<int64_t>();
    for (const char* motivo : {"ab", "  ab  ", ""})
        EXPECT_EQ(i.erro("rh.anular", {{"id", run}, {"motivo", motivo}}), "Indique o motivo.");
    // Run 99 does not exist, yet the short reason is what gets reported; with a long enough reason
    // the same id gives the not-found text.
    EXPECT_EQ(i.erro("rh.anular", {{"id", 99}, {"motivo", "ab"}}), "Indique o motivo.");
    EXPECT_EQ(i.erro("rh.anular", {{"id", 99}, {"motivo", "Erro"}}), "Registo não encontrado.");
    EXPECT_EQ(i.erro("rh.pagar", {{"id", 99}, {"conta_id", 1}}), "Registo não encontrado.");

    EXPECT_TRUE(i.chamar("rh.anular", {{"id", run}, {"motivo", "  Erro no mês "}}).is_null());
    // The reason is stored without its outer spaces, and the audit line puts the month in front of
    // it.
    auto p = i.pool().linha("SELECT estado, motivo_anulacao FROM rh_processamentos WHERE id = ?", run);
    EXPECT_EQ(*p, (json{{"estado", "ANULADO"}, {"motivo_anulacao", "Erro no mês"}}));
    EXPECT_EQ(i.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'RH_ANULAR'"),
              "03/2026: Erro no mês");
    // Runs take only pending changes, so a change still marked here would be left out when the
    // month is processed again.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes WHERE processado = 1"), 0);
    EXPECT_EQ(i.erro("rh.anular", {{"id", run}, {"motivo", "Outra vez"}}),
              "O processamento já está anulado.");
    EXPECT_EQ(i.erro("rh.pagar", {{"id", run}, {"conta_id", 1}}), kNaoPagavel);
    // Two accented letters are four bytes: enough.
    EXPECT_EQ(i.erro("rh.anular", {{"id", run}, {"motivo", "çã"}}), "O processamento já está anulado.");

    // The month runs again and takes its changes again; the cancelled run keeps its payslips.
    i.chamar("rh.alteracaoGuardar",
             {{"funcionario_id", f}, {"ano", 2026}, {"mes", 3}, {"rubrica", "016"}, {"valor", 100}});
    auto de_novo = i.chamar("rh.processar", mes(2026, 3));
    // The overtime and the absence count again, otherwise the total could not build on the first
    // run's 21965013. With the extra 100 it comes to 21965093.
    EXPECT_EQ(de_novo["total_liquido"], 21965013 + 100 - 3 - 17);  // 100 more pay: 3 more INSS, 17 more IRT
    EXPECT_EQ(i.chamar("rh.recibos", {{"id", run}})["recibos"].size(), 1u);
    auto lista = i.chamar("rh.processamentos");
    ASSERT_EQ(lista.size(), 2u);
    // The newer run comes first, and the cancelled one stays in the list.
    EXPECT_EQ(lista[0]["id"], de_novo["id"]);
    EXPECT_EQ(lista[1]["estado"], "ANULADO");
}

// The exit and the run's pago flag belong together: paying sets both, a paid run cannot be
// cancelled, and annulling the exit in the treasury clears the flag again.
TEST(RhProcessamento, PagarEscreveUmaSaidaEImpedeAnular) {
    InstalacaoRh i;
    exemplo(i);
    const int64_t run = i.chamar("rh.processar", mes(2026, 3))["id"].get<int64_t>();
    EXPECT_TRUE(i.chamar("rh.pagar", {{"id", run}, {"conta_id", 2}}).is_null());
    auto mov = i.pool().linhas(
        "SELECT m.conta_id, m.tipo, m.valor, m.descricao, c.descricao AS centro, m.documento, "
        "m.utilizador_id, "
        "m.anulado, m.id_origem FROM movimentos_tesouraria m LEFT JOIN centros_custo c ON c.id = "
        "m.centro_custo_id");
    // One exit covers the net of the whole run, which here is Ana's alone; tax and INSS are not
    // part of it. The document names the run it pays.
    EXPECT_EQ(mov, (json{{{"conta_id", 2},
                          {"tipo", "SAIDA"},
                          {"valor", 21965013},
                          {"descricao", "Salários 03/2026"},
                          {"centro", "Salários"},
                          {"documento", "RH-" + std::to_string(run)},
                          {"utilizador_id", i.utilizador},
                          {"anulado", 0},
                          {"id_origem", nullptr}}}));
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", run), 1);
    EXPECT_EQ(i.erro("rh.pagar", {{"id", run}, {"conta_id", 2}}), kNaoPagavel);
    EXPECT_EQ(i.erro("rh.anular", {{"id", run}, {"motivo", "Erro no mês"}}), kPago);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria"), 1);

    // Once the treasury annuls the payment's movement, the run is unpaid again and can be cancelled, and the
    // month runs again.
    const int64_t movimento = *i.pool().valor<int64_t>("SELECT id FROM movimentos_tesouraria");
    // Uses the treasury's own method instead of writing the flag by hand, so the 0 checked next is
    // the effect of that annulment on the run.
    i.chamar("tesouraria.anular", {{"id", movimento}, {"motivo", "Pago à conta errada"}});
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", run), 0);
    EXPECT_TRUE(i.chamar("rh.anular", {{"id", run}, {"motivo", "Erro no mês"}}).is_null());
    EXPECT_EQ(i.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'RH_ANULAR'"),
              "03/2026: Erro no mês");
    auto de_novo = i.chamar("rh.processar", mes(2026, 3));
    EXPECT_EQ(de_novo["total_liquido"], 21965013);

    // An account that does not exist leaves nothing paid.
    const int64_t outro = de_novo["id"].get<int64_t>();
    EXPECT_EQ(i.erro("rh.pagar", {{"id", outro}, {"conta_id", 77}}), "Registo não encontrado.");
    // The refused payment must not leave its mark: a run flagged as paid without an exit could be
    // neither paid nor cancelled.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", outro), 0);
}

TEST(RhProcessamento, PagamentosEAnulacoesEmSimultaneo) {
    // Several callers race on one run: exactly one payment gets through, or one cancellation, never both.
    for (int volta = 0; volta < 3; ++volta) {
        // Each round has an installation of its own, so the movements counted at its end belong to
        // that round's run alone.
        InstalacaoRh i;
        exemplo(i);
        const int64_t run = i.chamar("rh.processar", mes(2026, 3))["id"].get<int64_t>();
        std::atomic<int> ok{0};
        std::vector<std::thread> t;
        for (int k = 0; k < 6; ++k)
            t.emplace_back([&, k] {
                try {
                    // In round 0 all six threads pay; in rounds 1 and 2 the even ones pay and the
                    // odd ones cancel.
                    if (k % 2 == 0 || volta == 0)
                        i.chamar("rh.pagar", {{"id", run}, {"conta_id", 1}});
                    else
                        i.chamar("rh.anular", {{"id", run}, {"motivo", "Corrida"}});
                    // Reached only when the call returns without an error, so ok counts the
                    // requests that went through.
                    ++ok;
                } catch (const Erro&) {
                }
            });
        for (auto& x : t)
            x.join();
        EXPECT_EQ(ok.load(), 1);
        const auto pago = i.pool().valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", run);
        const auto estado =
            i.pool().valor<std::string>("SELECT estado FROM rh_processamentos WHERE id = ?", run);
        const auto movimentos = i.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria");
        // Only these two end states agree with themselves. Checking flag, state and exits together
        // also catches a run marked as paid with no exit, or an exit left beside a cancelled run,
        // which the count of successes alone would not show.
        EXPECT_TRUE((pago == 1 && estado == "PROCESSADO" && movimentos == 1) ||
                    (pago == 0 && estado == "ANULADO" && movimentos == 0));
    }
}

// The rows are inserted directly, with figures that do not agree with each other, and this shows
// where each field of the map comes from: inss is the payslip's 12 and not the 5 of its INSS line,
// and salario_iliquido is the payslip's 500 and not the sum of its lines. Run 1 is cancelled and
// can still be mapped.
TEST(RhProcessamento, MapaDeRemuneracoes) {
    InstalacaoRh i;
    const int64_t f = i.funcionario({{"nome", "Ana"}});
    auto c = i.pool().obter();
    c->executar(
        "INSERT INTO rh_processamentos (id, ano, mes, data, utilizador_id, estado) VALUES (1, 2026, 3, 'x', "
        "?, "
        "'ANULADO'), (2, 2026, 4, 'x', ?, 'PROCESSADO')",
        i.utilizador, i.utilizador);
    // Both payslips belong to the employee Ana, yet the map shows Beto for the first, so the name
    // comes from the payslip and not from the employee's record. The map is in order of name,
    // which puts payslip 11 before payslip 10.
    c->executar(
        "INSERT INTO rh_recibos (id, processamento_id, funcionario_id, nome, nif, total_remuneracoes, "
        "base_inss, inss_trabalhador, inss_empregador, base_irt, irt, liquido) "
        "VALUES (10, 1, ?, 'Beto', '77', 500, 400, 12, 32, 300, 9, 479), (11, 1, ?, 'Ana', NULL, 1, 1, 0, 0, "
        "0, 0, 1)",
        f, f);
    const char* linhas[][3] = {{"001", "REMUNERACAO", "20000000"}, {"008", "REMUNERACAO", "500000"},
                               {"009", "REMUNERACAO", "300000"},   {"002", "REMUNERACAO", "4000000"},
                               {"003", "REMUNERACAO", "3500000"},  {"101", "DESCONTO", "1818182"},
                               {"INSS", "DESCONTO", "5"},          {"IRT", "DESCONTO", "9"}};
    // The table holds amounts as text because codes and amounts share one array type; std::stoll
    // turns them into numbers before they are bound.
    for (const auto& l : linhas)
        c->executar(
            "INSERT INTO rh_recibo_linhas (recibo_id, rubrica, descricao, tipo, valor) VALUES (10, ?, 'x', "
            "?, ?)",
            l[0], l[1], std::stoll(l[2]));
    c->executar(
        "INSERT INTO rh_recibo_linhas (recibo_id, rubrica, descricao, tipo, valor) VALUES (11, '002', 'x', "
        "'REMUNERACAO', 2500000)");

    auto m = i.chamar("rh.mapa", {{"id", 1}});
    EXPECT_EQ(m["processamento"]["estado"], "ANULADO");
    ASSERT_EQ(m["linhas"].size(), 2u);
    EXPECT_EQ(m["linhas"][0]["nome"], "Ana");
    EXPECT_EQ(m["linhas"][0]["excesso_subsidios"], 0);  // 25 000 Kz of meal: within the exemption
    const json& beto = m["linhas"][1];
    // Rubrics 008 and 009 have no column of their own and are added up in outros: 500000 + 300000
    // = 800000. The INSS and IRT lines go into none of the columns.
    EXPECT_EQ(beto["colunas"], (json{{"salario_base", 20000000},
                                     {"outros", 800000},
                                     {"sub_alimentacao", 4000000},
                                     {"sub_transporte", 3500000},
                                     {"faltas", 1818182}}));
    // Each allowance is held against its own exemption of 3000000: 4000000 of meal is 1000000 over
    // and 3500000 of transport is 500000 over.
    EXPECT_EQ(beto["excesso_subsidios"], 1000000 + 500000);
    EXPECT_EQ(beto, (json{{"nome", "Beto"},
                          {"nif", "77"},
                          {"inss_numero", nullptr},
                          {"provincia", nullptr},
                          {"municipio", nullptr},
                          {"banco", nullptr},
                          {"iban", nullptr},
                          {"colunas", beto["colunas"]},
                          {"excesso_subsidios", 1500000},
                          {"salario_iliquido", 500},
                          {"base_inss", 400},
                          {"inss", 12},
                          {"inss_empregador", 32},
                          {"base_irt", 300},
                          {"irt", 9},
                          {"liquido", 479}}));

    // The exemption in force today is what the map applies, also to an older run.
    c->executar("UPDATE rh_rubricas SET isento_irt_ate = 4000000 WHERE codigo = '002'");
    // With the meal exemption raised to 4000000 the meal allowance has no excess left, and only
    // the 500000 of transport remains.
    EXPECT_EQ(i.chamar("rh.mapa", {{"id", 1}})["linhas"][1]["excesso_subsidios"], 500000);

    // A run without payslips answers with empty arrays, which keeps it apart from an id that does
    // not exist, refused below.
    EXPECT_EQ(i.chamar("rh.mapa", {{"id", 2}})["linhas"], json::array());
    EXPECT_EQ(i.chamar("rh.recibos", {{"id", 2}})["recibos"], json::array());
    EXPECT_EQ(i.erro("rh.mapa", {{"id", 3}}), "Registo não encontrado.");
    EXPECT_EQ(i.erro("rh.recibos", {{"id", 3}}), "Registo não encontrado.");
}

// The run has to mark as processed the same changes it turned into payslip lines. If it read them,
// and then marked whatever was pending a moment later, a change entered in between would be closed
// without being paid.
TEST(RhProcessamento, AlteracoesMarcadasSaoAsPagas) {
    // Changes entered while the month is being processed either make it into the run or are refused: none is
    // marked processed without a payslip line.
    InstalacaoRh i;
    const int64_t f = i.funcionario({{"nome", "Ana"}, {"salario_base", 1000000}});
    std::atomic<bool> fim{false};
    std::atomic<int> aceites{0};
    std::thread escritor([&] {
        // Each accepted call adds one more change of rubric 016. Once the month is processed the
        // next call is refused, and that refusal ends the thread.
        while (!fim) {
            try {
                i.chamar(
                    "rh.alteracaoGuardar",
                    {{"funcionario_id", f}, {"ano", 2026}, {"mes", 3}, {"rubrica", "016"}, {"valor", 1}});
                ++aceites;
            } catch (const Erro&) {
                return;
            }
        }
    });
    // Waits for three accepted changes, so that the run has some to take and the writer is already
    // at work when processing starts.
    while (aceites < 3)
        std::this_thread::yield();
    const int64_t run = i.chamar("rh.processar", mes(2026, 3))["id"].get<int64_t>();
    // Stops the writer if a refusal has not done so yet. The join comes before the counts, so no
    // change can be entered between them.
    fim = true;
    escritor.join();
    const auto marcadas = i.pool().valor<int64_t>(
        "SELECT COUNT(*) FROM rh_alteracoes WHERE rubrica = '016' AND processado = 1");
    const auto linhas = i.pool().valor<int64_t>(
        "SELECT COUNT(*) FROM rh_recibo_linhas l JOIN rh_recibos r ON r.id = l.recibo_id "
        "WHERE r.processamento_id = ? AND l.rubrica = '016'",
        run);
    // Each change has its own payslip line, so a change marked without being paid would make the
    // first number larger. The 0 below rules out the opposite case, a change accepted too late for
    // the run and left pending in a closed month.
    EXPECT_EQ(marcadas, linhas);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes WHERE processado = 0"), 0);
}
