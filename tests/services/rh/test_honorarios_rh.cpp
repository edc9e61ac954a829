// Salary advances, holidays and self-employed fees through the method layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "services/rh/apoio_rh.hpp"

using namespace vormali;
using teste_rh::InstalacaoRh;

namespace {
// One text answers a bad value, number of instalments or month alike, so a test that gets it knows
// the request was refused but not which field caused it. The tests compare whole strings, so the
// wording has to match the service's exactly.
const std::string kAdiantamento = "Indique o valor, o número de parcelas (1 a 24) e o mês inicial.";
const std::string kFerias = "Indique as datas e o número de dias de férias.";
}  // namespace

// Follows an advance through what it writes: the row in rh_adiantamentos, one change of rubric 102
// per instalment tied to it by adiantamento_id, and, when an account is given, one treasury exit.
// The ids and counts build on each other, so an advance added in the middle shifts the numbers
// expected after it.
TEST(RhAdiantamentos, ParcelasPorMesesSeguidos) {
    InstalacaoRh i;
    const int64_t f = i.funcionario({{"nome", "Joana Silva"}});
    auto p = [&](int64_t valor, int64_t parcelas, int64_t ano, int64_t mes) {
        return json{
            {"funcionario_id", f}, {"valor", valor}, {"parcelas", parcelas}, {"ano", ano}, {"mes", mes}};
    };
    // Just outside the limits: 25 and 0 instalments around 1 to 24, months 0 and 13 around 1 to
    // 12, and values of 0 and below. Each request has a single bad field, so its refusal can only
    // come from that field.
    for (const json& q : {p(100000, 25, 2026, 11), p(100000, 0, 2026, 11), p(100000, 3, 2026, 0),
                          p(100000, 3, 2026, 13), p(0, 3, 2026, 11), p(-5, 3, 2026, 11)})
        EXPECT_EQ(i.erro("rh.adiantamento", q), kAdiantamento) << q.dump();
    json sem = p(100, 1, 2026, 1);
    sem["funcionario_id"] = 99;
    EXPECT_EQ(i.erro("rh.adiantamento", sem), "Registo não encontrado.");

    json com_conta = p(100000, 3, 2026, 11);
    com_conta["conta_id"] = 1;
    // A change entered first, so that the reply's id (the advance's) differs from its changes' ids.
    i.chamar("rh.alteracaoGuardar",
             {{"funcionario_id", f}, {"ano", 2026}, {"mes", 1}, {"rubrica", "016"}, {"valor", 1}});
    EXPECT_EQ(i.chamar("rh.adiantamento", com_conta), (json{{"id", 1}}));
    auto alt = i.pool().linhas(
        "SELECT ano, mes, rubrica, quantidade, valor, descricao, adiantamento_id FROM rh_alteracoes "
        "WHERE adiantamento_id IS NOT NULL ORDER BY id");
    // 100000 / 3 is 33333 in whole cêntimos and the last instalment takes the remainder, 100000 -
    // 2 x 33333 = 33334, so the three add up to what was paid out. After month 12 the count
    // restarts at 1 and the year goes up.
    EXPECT_EQ(alt, (json{{{"ano", 2026},
                          {"mes", 11},
                          {"rubrica", "102"},
                          {"quantidade", 0.0},
                          {"valor", 33333},
                          {"descricao", "Adiantamento — parcela 1/3"},
                          {"adiantamento_id", 1}},
                         {{"ano", 2026},
                          {"mes", 12},
                          {"rubrica", "102"},
                          {"quantidade", 0.0},
                          {"valor", 33333},
                          {"descricao", "Adiantamento — parcela 2/3"},
                          {"adiantamento_id", 1}},
                         {{"ano", 2027},
                          {"mes", 1},
                          {"rubrica", "102"},
                          {"quantidade", 0.0},
                          {"valor", 33334},
                          {"descricao", "Adiantamento — parcela 3/3"},
                          {"adiantamento_id", 1}}}));
    // The employee gets the full 100000 at once, so there is one exit for the total and not one
    // per instalment.
    EXPECT_EQ(i.pool().linhas("SELECT conta_id, tipo, valor, descricao, centro_custo_id, documento "
                              "FROM movimentos_tesouraria"),
              (json{{{"conta_id", 1},
                     {"tipo", "SAIDA"},
                     {"valor", 100000},
                     {"descricao", "Adiantamento salarial — Joana Silva"},
                     {"centro_custo_id", nullptr},
                     {"documento", nullptr}}}));
    auto adi = i.pool().linha(
        "SELECT valor, parcelas, ano_inicio, mes_inicio, conta_id, utilizador_id "
        "FROM rh_adiantamentos WHERE id = 1");
    EXPECT_EQ(*adi, (json{{"valor", 100000},
                          {"parcelas", 3},
                          {"ano_inicio", 2026},
                          {"mes_inicio", 11},
                          {"conta_id", 1},
                          {"utilizador_id", i.utilizador}}));

    // Two cêntimos in three: only the last month deducts. No account: no treasury exit.
    i.chamar("rh.adiantamento", p(2, 3, 2026, 5));
    // Here 2 / 3 is 0, so the last instalment is 2 - 2 x 0 = 2. The zero instalments are still
    // written, and the plan keeps its three rows.
    EXPECT_EQ(i.pool().linhas("SELECT valor FROM rh_alteracoes WHERE adiantamento_id = 2 ORDER BY id"),
              (json{{{"valor", 0}}, {{"valor", 0}}, {{"valor", 2}}}));
    // With a single instalment the first month is also the last and carries the whole 500.
    i.chamar("rh.adiantamento", p(500, 1, 2026, 8));
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes WHERE adiantamento_id = 3"), 1);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria"), 1);

    // An account that does not exist leaves nothing of the advance.
    json conta_errada = p(900, 2, 2026, 2);
    conta_errada["conta_id"] = 77;
    EXPECT_EQ(i.erro("rh.adiantamento", conta_errada), "Registo não encontrado.");
    // Three advances were accepted above and the refused one must not add to them. No earlier plan
    // touches February 2026 (they cover November to January, May to July, and August), so the 0
    // there shows that its instalments were not kept either.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_adiantamentos"), 3);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes WHERE ano = 2026 AND mes = 2"), 0);
}

// A processed month takes no more instalments, so one closed month anywhere in the plan refuses
// all of it. The employee is also needed for the set-up: rh.processar refuses a month with nobody
// to pay.
TEST(RhAdiantamentos, RecusaPlanoComMesJaProcessado) {
    InstalacaoRh i;
    const int64_t f = i.funcionario({{"nome", "Rui"}, {"salario_base", 100}});
    i.chamar("rh.processar", {{"ano", 2027}, {"mes", 1}});
    i.chamar("rh.processar", {{"ano", 2027}, {"mes", 2}});
    // An instalment in a closed month would never be deducted: the first such month is named.
    EXPECT_EQ(i.erro("rh.adiantamento",
                     {{"funcionario_id", f}, {"valor", 900}, {"parcelas", 3}, {"ano", 2026}, {"mes", 12}}),
              "O mês 01/2027 já foi processado. Escolha outro mês para a primeira parcela.");
    // The plan would fall in 12/2026, 01/2027 and 02/2027. December is still open, yet no advance
    // and no December instalment stays behind.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_adiantamentos"), 0);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_alteracoes"), 0);
    EXPECT_EQ(i.chamar("rh.adiantamento",
                       {{"funcionario_id", f}, {"valor", 900}, {"parcelas", 3}, {"ano", 2027}, {"mes", 3}}),
              (json{{"id", 1}}));
}

// A holiday period belongs to the year of its start date. One method both creates a period and,
// when an id is given, changes it. The number of days is the caller's and is stored as given: 1 to
// 22 July 2026 spans 22 calendar days, 16 of them weekdays.
TEST(RhFerias, GuardarEListarPorAnoDoInicio) {
    InstalacaoRh i;
    const int64_t f = i.funcionario({{"nome", "Lúcia"}});
    auto p = [&](const char* ini, const char* fim, int64_t dias) {
        return json{{"funcionario_id", f}, {"data_inicio", ini}, {"data_fim", fim}, {"dias", dias}};
    };
    // An end before the start, 0 days, a date without zero padding and a negative count. Padding
    // matters because ISO dates compare as text in calendar order only when each part has a fixed
    // width.
    for (const json& q : {p("2026-07-22", "2026-07-01", 16), p("2026-07-01", "2026-07-22", 0),
                          p("2026-7-1", "2026-07-22", 16), p("2026-07-01", "2026-07-22", -2)})
        EXPECT_EQ(i.erro("rh.feriasGuardar", q), kFerias) << q.dump();

    EXPECT_EQ(i.chamar("rh.feriasGuardar", p("2026-07-01", "2026-07-22", 16)), (json{{"id", 1}}));
    auto r = i.pool().linha("SELECT ano, estado, dias, observacoes FROM rh_ferias WHERE id = 1");
    EXPECT_EQ(*r, (json{{"ano", 2026}, {"estado", "MARCADA"}, {"dias", 16}, {"observacoes", nullptr}}));
    // Crosses the new year: it is listed under 2026 and is absent from the 2027 listing below.
    i.chamar("rh.feriasGuardar", p("2026-12-28", "2027-01-05", 7));
    i.chamar("rh.feriasGuardar", p("abcd-01-01", "abcd-01-02", 1));

    auto lista = i.chamar("rh.ferias", {{"ano", 2026}});
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[1]["data_inicio"], "2026-12-28");
    EXPECT_EQ(lista[1]["nome"], "Lúcia");
    EXPECT_EQ(i.chamar("rh.ferias", {{"ano", 2027}}), json::array());
    // Year 0 is not a wildcard: three periods are stored and only the one whose start has letters
    // for a year comes back.
    EXPECT_EQ(i.chamar("rh.ferias", {{"ano", 0}}).size(), 1u);

    json gozada = p("2026-07-01", "2026-07-22", 16);
    gozada["id"] = 1;
    gozada["estado"] = "GOZADA";
    EXPECT_EQ(i.chamar("rh.feriasGuardar", gozada), (json{{"id", 1}}));
    EXPECT_EQ(i.pool().valor<std::string>("SELECT estado FROM rh_ferias WHERE id = 1"), "GOZADA");
    // A period that does not exist is refused rather than answered as saved.
    gozada["id"] = 40;
    EXPECT_EQ(i.erro("rh.feriasGuardar", gozada), "Registo não encontrado.");
    // An employee that does not exist, new or changed.
    json de_ninguem = p("2026-08-01", "2026-08-02", 2);
    de_ninguem["funcionario_id"] = 99;
    EXPECT_EQ(i.erro("rh.feriasGuardar", de_ninguem), "Registo não encontrado.");
    // Row 1 exists this time, so the refusal comes from the employee. Without that check on
    // changes too, a period could be moved to an employee who is not there.
    de_ninguem["id"] = 1;
    EXPECT_EQ(i.erro("rh.feriasGuardar", de_ninguem), "Registo não encontrado.");
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_ferias"), 3);
}

// Gross is the fee times the quantity, the tax is a flat 6.5 % of it rounded to a whole cêntimo,
// and the net is the difference. The four people are a monthly worker, a daily worker, an employee
// who is not self-employed and a self-employed worker with no fee. Later blocks use months of
// their own, so their counts do not disturb each other.
TEST(RhHonorarios, ProcessarCalculaOIrtFixo) {
    InstalacaoRh i;
    const int64_t m = i.funcionario({{"nome", "Mensal"}, {"independente", 1}, {"honorario", 5000000}});
    const int64_t d = i.funcionario(
        {{"nome", "Diário"}, {"independente", 1}, {"honorario", 250000}, {"tipo_honorario", "DIA"}});
    const int64_t assalariado = i.funcionario({{"nome", "Assalariado"}, {"honorario", 100}});
    const int64_t sem_valor = i.funcionario({{"nome", "Sem valor"}, {"independente", 1}});
    auto p = [](int64_t f, double q, int64_t mes = 3) {
        return json{{"funcionario_id", f}, {"ano", 2026}, {"mes", mes}, {"quantidade", q}};
    };
    EXPECT_EQ(i.erro("rh.honorarioProcessar", p(m, 1, 13)), "Indique o mês e a quantidade.");
    EXPECT_EQ(i.erro("rh.honorarioProcessar", p(m, -1)), "Indique o mês e a quantidade.");
    EXPECT_EQ(i.erro("rh.honorarioProcessar", p(99, 1)), "Registo não encontrado.");
    EXPECT_EQ(i.erro("rh.honorarioProcessar", p(assalariado, 1)),
              "Os honorários só se processam para trabalhadores por conta própria.");
    EXPECT_EQ(i.erro("rh.honorarioProcessar", p(sem_valor, 1)),
              "Indique o valor do honorário na ficha do trabalhador ou no lançamento.");
    // An explicit valor_base of 0 is not treated as left out: falling back to the worker's own
    // 5000000 would let the request through.
    json base_zero = p(m, 1);
    base_zero["valor_base"] = 0;
    EXPECT_EQ(i.erro("rh.honorarioProcessar", base_zero),
              "Indique o valor do honorário na ficha do trabalhador ou no lançamento.");
    // A daily fee needs a count, whereas the monthly fee below takes a quantity of 0 as one whole
    // month.
    EXPECT_EQ(i.erro("rh.honorarioProcessar", p(d, 0)), "Indique o número de dias ou de horas.");

    // 5000000 x 6.5 % = 325000, which leaves 4675000.
    EXPECT_EQ(i.chamar("rh.honorarioProcessar", p(m, 0)),
              (json{{"id", 1}, {"iliquido", 5000000}, {"irt", 325000}, {"liquido", 4675000}}));
    EXPECT_EQ(i.erro("rh.honorarioProcessar", p(m, 0)),
              "O honorário mensal deste trabalhador já foi processado neste mês.");
    EXPECT_EQ(i.chamar("rh.honorarioProcessar", p(d, 3))["iliquido"], 750000);
    EXPECT_EQ(i.chamar("rh.honorarioProcessar", p(d, 3))["iliquido"], 750000);  // by day: never a duplicate

    struct Caso {
        int64_t base;
        int64_t irt;
    };
    // 1001 x 6.5 % = 65.065 goes down to 65 and 1010 x 6.5 % = 65.65 goes up to 66, so the tax is
    // rounded to the nearest and not cut. The net is taken from the rounded tax, so tax and net
    // add up to the gross.
    for (const auto& k : {Caso{1001, 65}, Caso{1010, 66}}) {
        json q = p(d, 1, 4);
        q["valor_base"] = k.base;
        auto r = i.chamar("rh.honorarioProcessar", q);
        EXPECT_EQ(r["irt"], k.irt) << k.base;
        EXPECT_EQ(r["liquido"], k.base - k.irt) << k.base;
    }
    // A fraction is a valid quantity for a monthly fee: 0.5 x 5000000 = 2500000, less 162500 of
    // tax, is 2337500.
    json meio = p(m, 0.5, 5);
    meio["descricao"] = "  meio mês ";
    EXPECT_EQ(i.chamar("rh.honorarioProcessar", meio)["liquido"], 2337500);
    auto h = i.pool().linha(
        "SELECT tipo, valor_base, quantidade, irt_pct, descricao, estado, pago, utilizador_id "
        "FROM rh_honorarios WHERE mes = 5");
    // The row keeps the full fee, the quantity and the percentage apart, so its amounts can be
    // worked out again from the row alone. The description is stored without its outer spaces.
    EXPECT_EQ(*h, (json{{"tipo", "MENSAL"},
                        {"valor_base", 5000000},
                        {"quantidade", 0.5},
                        {"irt_pct", 6.5},
                        {"descricao", "meio mês"},
                        {"estado", "PROCESSADO"},
                        {"pago", 0},
                        {"utilizador_id", i.utilizador}}));
    // The April cases passed their own valor_base, which replaces the fee for that request only
    // and leaves the worker's record as it was.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT honorario FROM funcionarios WHERE id = ?", d), 250000);

    auto mes = i.chamar("rh.honorarios", {{"ano", 2026}, {"mes", 3}});
    // March holds the monthly fee and the two daily ones. The two lists are ordered differently:
    // Mensal opens the fees, while Diário, first by name, opens the workers. The employee who is
    // not self-employed stays out of the workers despite having a fee on record, and the worker
    // without a fee is in.
    EXPECT_EQ(mes["honorarios"].size(), 3u);
    EXPECT_EQ(mes["honorarios"][0]["nome"], "Mensal");
    EXPECT_EQ(mes["irt_pct"], 6.5);
    ASSERT_EQ(mes["independentes"].size(), 3u);
    EXPECT_EQ(mes["independentes"][0]["nome"], "Diário");

    // Two processings of one monthly fee at once make one fee.
    std::atomic<int> ok{0};
    std::vector<std::thread> t;
    for (int k = 0; k < 4; ++k)
        t.emplace_back([&] {
            // Losing the race is expected and arrives as Erro. Another kind of exception would
            // leave the thread function and end the program through std::terminate.
            try {
                i.chamar("rh.honorarioProcessar", p(m, 0, 9));
                ++ok;
            } catch (const Erro&) {
            }
        });
    // The joins come before the counts are read and before the vector goes away: destroying a
    // std::thread that is still joinable also calls std::terminate.
    for (auto& x : t)
        x.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_honorarios WHERE mes = 9"), 1);
}

// Takes one fee from processed to paid, back to unpaid and then to cancelled. Cancelling tells a
// paid fee from a cancelled one by separate texts, while paying answers both with the same text.
TEST(RhHonorarios, AnularEPagar) {
    InstalacaoRh i;
    const int64_t m = i.funcionario({{"nome", "Nuno Reis"}, {"independente", 1}, {"honorario", 5000000}});
    // Asks for the whole monthly fee of March, so a second call succeeds only after the first fee
    // has been cancelled.
    auto processar = [&] {
        return i
            .chamar("rh.honorarioProcessar",
                    {{"funcionario_id", m}, {"ano", 2026}, {"mes", 3}, {"quantidade", 0}})["id"]
            .get<int64_t>();
    };
    const int64_t h = processar();
    EXPECT_EQ(i.erro("rh.honorarioAnular", {{"id", 99}, {"motivo", "x"}}), "Registo não encontrado.");
    EXPECT_EQ(i.erro("rh.honorarioPagar", {{"id", 99}, {"conta_id", 1}}), "Registo não encontrado.");
    // The reason is trimmed before its length is judged: four characters with the spaces, but only
    // two letters, which is too short.
    EXPECT_EQ(i.erro("rh.honorarioAnular", {{"id", h}, {"motivo", " ab "}}), "Indique o motivo da anulação.");

    EXPECT_TRUE(i.chamar("rh.honorarioPagar", {{"id", h}, {"conta_id", 2}}).is_null());
    // The exit is the net 4675000, without the 325000 of tax, and its document names the fee it
    // pays.
    EXPECT_EQ(
        i.pool().linhas("SELECT m.conta_id, m.tipo, m.valor, m.descricao, c.descricao AS centro, m.documento "
                        "FROM movimentos_tesouraria m LEFT JOIN centros_custo c ON c.id = m.centro_custo_id"),
        (json{{{"conta_id", 2},
               {"tipo", "SAIDA"},
               {"valor", 4675000},
               {"descricao", "Honorários 03/2026 — Nuno Reis"},
               {"centro", "Salários"},
               {"documento", "HON-" + std::to_string(h)}}}));
    EXPECT_EQ(i.erro("rh.honorarioPagar", {{"id", h}, {"conta_id", 2}}),
              "Este honorário não pode ser pago (anulado ou já pago).");
    EXPECT_EQ(i.erro("rh.honorarioAnular", {{"id", h}, {"motivo", "Erro"}}),
              "O honorário já foi pago: anule primeiro o pagamento no Fluxo de Caixa.");

    // Once the treasury gives the payment back, the fee can be cancelled, and a new monthly fee made.
    i.pool().executar("UPDATE rh_honorarios SET pago = 0 WHERE id = ?", h);
    EXPECT_TRUE(i.chamar("rh.honorarioAnular", {{"id", h}, {"motivo", "  Valor errado "}}).is_null());
    EXPECT_EQ(i.pool().valor<std::string>("SELECT motivo_anulacao FROM rh_honorarios WHERE id = ?", h),
              "Valor errado");
    EXPECT_EQ(i.erro("rh.honorarioAnular", {{"id", h}, {"motivo", "Outra"}}), "O honorário já está anulado.");
    EXPECT_EQ(i.erro("rh.honorarioPagar", {{"id", h}, {"conta_id", 2}}),
              "Este honorário não pode ser pago (anulado ou já pago).");
    // A cancelled fee no longer counts as the month's monthly fee, so March accepts another.
    const int64_t novo = processar();

    // Payments and cancellations racing on one fee: one of them, never both, and one exit at most.
    std::atomic<int> ok{0};
    std::vector<std::thread> t;
    // Three threads pay and three cancel. The index is captured by value because the loop goes on
    // changing it while the threads run.
    for (int k = 0; k < 6; ++k)
        t.emplace_back([&, k] {
            try {
                if (k % 2 == 0)
                    i.chamar("rh.honorarioPagar", {{"id", novo}, {"conta_id", 1}});
                else
                    i.chamar("rh.honorarioAnular", {{"id", novo}, {"motivo", "Corrida"}});
                ++ok;
            } catch (const Erro&) {
            }
        });
    for (auto& x : t)
        x.join();
    EXPECT_EQ(ok.load(), 1);
    // One exit if a payment won, none if a cancellation did.
    EXPECT_LE(i.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria WHERE documento = ?",
                                      "HON-" + std::to_string(novo)),
              1);
}
