// The monthly payroll computation: the IRT brackets at their edges, whole payslips to the cêntimo, who is
// paid in a month, and how each kind of change becomes a line.
#include <gtest/gtest.h>

#include "services/rh/apoio_rh.hpp"
#include "services/rh/calculo.hpp"

using namespace vormali;
using teste_rh::InstalacaoRh;

namespace {

// Computes from what the database holds at the moment of the call, so a test that edits a setting
// or adds a change must call it again; payslips taken earlier are not refreshed.
std::vector<ReciboCalculado> calcular(InstalacaoRh& i, int64_t ano, int64_t mes) {
    auto c = i.pool().obter();
    return calcular_salarios(*c, ano, mes);
}

// Keeps the order of the payslips, so comparing the result with a list of names checks the sorting
// by name as well as who is paid.
std::vector<std::string> nomes(const std::vector<ReciboCalculado>& r) {
    std::vector<std::string> n;
    for (const auto& x : r)
        n.push_back(x.funcionario["nome"].get<std::string>());
    return n;
}

// Leaves `processado` to the column's default, which counts as pending; AlteracoesViramLinhas
// inserts its processed row by hand for that reason. A `v` of 0 leaves the amount to be worked out
// from `q` and the base salary, where the rubrica has such a rule.
void alteracao(InstalacaoRh& i, int64_t f, int64_t ano, int64_t mes, const char* rubrica, double q,
               int64_t v) {
    i.pool().executar(
        "INSERT INTO rh_alteracoes (funcionario_id, ano, mes, rubrica, quantidade, valor) VALUES (?, ?, ?, "
        "?, ?, ?)",
        f, ano, mes, rubrica, q, v);
}

// Gives the first line with that code, or nullptr when the payslip has none, which is how the
// tests assert that a line is absent. The pointer leads into `r.linhas`, so it must not be used
// after the payslip is gone.
const LinhaRecibo* linha(const ReciboCalculado& r, const std::string& rubrica) {
    for (const auto& l : r.linhas)
        if (l.rubrica == rubrica) return &l;
    return nullptr;
}

}  // namespace

// Takes the brackets from the installed table rather than from constants here, so a change to the
// seeded table shows up as a failure in this test.
TEST(RhCalculo, EscaloesIrtNasFronteiras) {
    InstalacaoRh i;
    auto c = i.pool().obter();
    const auto escaloes = carregar_escaloes(*c);
    ASSERT_EQ(escaloes.size(), 11u);
    struct Caso {
        int64_t base;
        int64_t irt;
    };
    // Bases and tax are in cêntimos, and the values sit on both sides of the edges because the
    // upper limit belongs to the lower bracket. In bracket 2 the tax is 1250000 plus 16 % of what
    // exceeds 15000000: an excess of 1 adds 0.16 and rounds to nothing, an excess of 4 adds 0.64
    // and rounds up to 1, and the full 5000000 adds 800000, giving 2050000.
    const Caso casos[] = {
        {0, 0},
        {1, 0},
        {15000000, 0},
        {15000001, 1250000},  // the fixed part of bracket 2 jumps from 0 on purpose
        {15000004, 1250001},
        {20000000, 2050000},
        {20000001, 3125000},  // and bracket 3 jumps again
        {30000000, 4925000},
        {30000001, 4925000},
        {50000000, 8725000},
        {50000001, 8725000},
        {100000000, 18725000},
        {100000001, 18725000},
        {150000000, 29225000},
        {200000000, 40225000},
        {250000000, 51725000},
        {500000000, 111725000},
        {500000001, 111725000},
        {500000003, 111725001},
        {1000000000, 234225000},
        {1000000001, 234225000},
        {1000000002, 234225001},  // 0.5 rounds away from zero
        {3000000000, 734225000},
    };
    for (const auto& k : casos)
        EXPECT_EQ(irt_por_escaloes(escaloes, k.base), k.irt) << k.base;

    // A gap in an edited table taxes nothing; a bracket of rate 0 gives its fixed part.
    const std::vector<Escalao> com_buraco = {{0, 100, 0, 0, 0}, {200, std::nullopt, 7, 0, 0}};
    EXPECT_EQ(irt_por_escaloes(com_buraco, 150), 0);
    // The second bracket has no upper limit, so 500 falls in it and pays 7 plus 0 % of the excess.
    EXPECT_EQ(irt_por_escaloes(com_buraco, 500), 7);
}

TEST(RhCalculo, TabelaDeRecibosAoCentimo) {
    struct Caso {
        int64_t base;
        int desconta_inss;
        int64_t irt;
        int64_t liquido;
    };
    // First row: INSS takes 3 % of 30000000, which is 900000, and the IRT base becomes 29100000.
    // Bracket 3 gives 3125000 + 18 % of 9100000 = 4763000, and the net is 30000000 - 900000 -
    // 4763000 = 24337000. The last two rows show the jump at the edge: one cêntimo more of salary
    // lowers the net from 15000000 to 13750001.
    const Caso casos[] = {
        {30000000, 1, 4763000, 24337000},
        {120000000, 1, 22169000, 94231000},
        {15000000, 0, 0, 15000000},
        {15000001, 0, 1250000, 13750001},
    };
    for (const auto& k : casos) {
        // A new installation for each case keeps the earlier employees out, so the single payslip
        // is the one under test.
        InstalacaoRh i;
        i.funcionario({{"salario_base", k.base}, {"desconta_inss", k.desconta_inss}});
        auto r = calcular(i, 2026, 3);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].irt, k.irt) << k.base;
        EXPECT_EQ(r[0].liquido, k.liquido) << k.base;
        // The integer division loses nothing here, since the bases that pay INSS are multiples of
        // 100; a base that is not would need the rounding of the real computation.
        EXPECT_EQ(r[0].inss_trabalhador, k.desconta_inss ? k.base * 3 / 100 : 0) << k.base;
        EXPECT_EQ(r[0].inss_empregador, k.desconta_inss ? k.base * 8 / 100 : 0) << k.base;
    }
}

TEST(RhCalculo, ExemploComHorasExtraEFaltas) {
    InstalacaoRh i;
    int64_t f = i.funcionario({{"nome", "Ana"},
                               {"salario_base", 20000000},
                               {"sub_alimentacao", 4000000},
                               {"sub_transporte", 2000000},
                               {"departamento_id", 2}});
    // Ten hours of overtime: 20000000 / 22 days / 8 hours, plus 50 %, times 10 is 1704545.45, kept
    // as 1704545. The two days of absence below cost 20000000 / 22 * 2 = 1818181.8, rounded to
    // 1818182. Rounding the day or the hour first would give other totals.
    alteracao(i, f, 2026, 3, "006", 10, 0);
    alteracao(i, f, 2026, 3, "101", 2, 0);
    auto r = calcular(i, 2026, 3);
    ASSERT_EQ(r.size(), 1u);
    const auto& x = r[0];
    EXPECT_EQ(x.funcionario["departamento"], "Comercial");
    EXPECT_TRUE(x.funcionario["funcao"].is_null());
    EXPECT_EQ(x.total_remuneracoes, 27704545);
    // The absence comes off before INSS: 27704545 - 1818182 = 25886363, of which 3 % is 776590.89,
    // rounded to 776591.
    EXPECT_EQ(x.base_inss, 25886363);
    EXPECT_EQ(x.inss_trabalhador, 776591);
    EXPECT_EQ(x.inss_empregador, 2070909);
    // From 25886363 come off the INSS of 776591 and 5000000 of exempt allowances: 3000000 of the
    // meal allowance and the whole 2000000 for transport. IRT is then 3125000 + 18 % of 109772 =
    // 3144759.
    EXPECT_EQ(x.base_irt, 20109772);
    EXPECT_EQ(x.irt, 3144759);
    EXPECT_EQ(x.total_descontos, 5739532);
    EXPECT_EQ(x.liquido, 21965013);

    // Copied into tuples so that one comparison covers code, kind, quantity, value and order:
    // remunerations first, then discounts, with INSS and IRT at the end.
    std::vector<std::tuple<std::string, std::string, std::optional<double>, int64_t>> linhas;
    for (const auto& l : x.linhas)
        linhas.emplace_back(l.rubrica, l.tipo, l.quantidade, l.valor);
    EXPECT_EQ(linhas, (decltype(linhas){
                          {"001", "REMUNERACAO", std::nullopt, 20000000},
                          {"002", "REMUNERACAO", std::nullopt, 4000000},
                          {"003", "REMUNERACAO", std::nullopt, 2000000},
                          {"006", "REMUNERACAO", 10.0, 1704545},
                          {"101", "DESCONTO", 2.0, 1818182},
                          {"INSS", "DESCONTO", std::nullopt, 776591},
                          {"IRT", "DESCONTO", std::nullopt, 3144759},
                      }));
    EXPECT_EQ(linha(x, "INSS")->descricao, "Segurança Social (3%)");
    EXPECT_EQ(linha(x, "006")->descricao, "Horas extraordinárias");

    // The setting is text and may carry a decimal comma; the description shows the rate in force,
    // written with a point.
    i.pool().executar("UPDATE config SET valor = '3,5' WHERE chave = 'rh.inss_trabalhador'");
    EXPECT_EQ(linha(calcular(i, 2026, 3)[0], "INSS")->descricao, "Segurança Social (3.5%)");
}

TEST(RhCalculo, QuemEPagoNoMes) {
    InstalacaoRh i;
    // Gives everybody the same salary, so that dates and flags alone decide who appears in the
    // lists.
    auto base = [](json extra) {
        extra["salario_base"] = 10000000;
        return extra;
    };
    i.funcionario(base({{"nome", "Admitida a meio"}, {"data_admissao", "2026-04-15"}}));
    i.funcionario(base({{"nome", "Saiu a 10"}, {"data_saida", "2026-04-10"}}));
    i.funcionario(base({{"nome", "Independente"}, {"independente", 1}}));
    i.funcionario(base({{"nome", "Inactivo"}, {"ativo", 0}}));
    struct Beneficio {
        const char* nome;
        const char* inicio;
        const char* fim;
        int suspensao;
    };
    // A suspension removes the payslip only when it covers the whole month. "Parcial" starts on 2
    // April and so leaves one day of April to pay, while "Três meses" covers April from end to end
    // but neither March nor May. The last row has the dates of a full month without the suspension
    // flag, and changes nothing.
    const Beneficio beneficios[] = {
        {"Suspensa Março", "2026-03-01", "2026-03-31", 1},
        {"Suspensa Abril", "2026-04-01", "2026-04-30", 1},
        {"Suspensa Fev 2028", "2028-02-01", "2028-02-29", 1},
        {"Parcial", "2026-04-02", "2026-05-15", 1},
        {"Três meses", "2026-03-20", "2026-05-10", 1},
        {"Sem suspensão", "2026-04-01", "2026-04-30", 0},
    };
    for (const auto& b : beneficios) {
        int64_t f = i.funcionario(base({{"nome", b.nome}}));
        i.pool().executar(
            "INSERT INTO rh_prestacoes (funcionario_id, tipo, data_inicio, data_fim, suspensao, data, "
            "utilizador_id) "
            "VALUES (?, 'Doença', ?, ?, ?, '2026-01-01', ?)",
            f, b.inicio, b.fim, b.suspensao, i.utilizador);
    }
    using V = std::vector<std::string>;
    EXPECT_EQ(nomes(calcular(i, 2026, 3)), (V{"Parcial", "Saiu a 10", "Sem suspensão", "Suspensa Abril",
                                              "Suspensa Fev 2028", "Três meses"}));
    // Someone admitted on the 15th or gone on the 10th is still paid in that month. The
    // independent worker and the inactive one appear in none of the lists.
    EXPECT_EQ(nomes(calcular(i, 2026, 4)), (V{"Admitida a meio", "Parcial", "Saiu a 10", "Sem suspensão",
                                              "Suspensa Fev 2028", "Suspensa Março"}));
    EXPECT_EQ(nomes(calcular(i, 2026, 5)), (V{"Admitida a meio", "Parcial", "Sem suspensão", "Suspensa Abril",
                                              "Suspensa Fev 2028", "Suspensa Março", "Três meses"}));
    // 2028 is a leap year, so the suspension has to reach the 29th to cover February; a month
    // length fixed at 28 days would not be caught by a common year.
    auto fev = nomes(calcular(i, 2028, 2));
    EXPECT_EQ(std::count(fev.begin(), fev.end(), "Suspensa Fev 2028"), 0);
    EXPECT_EQ(std::count(fev.begin(), fev.end(), "Suspensa Março"), 1);
}

TEST(RhCalculo, AlteracoesViramLinhas) {
    InstalacaoRh i;
    // Base 22000000 over 22 days: 1000000 a day.
    int64_t f = i.funcionario({{"nome", "Bruno"}, {"salario_base", 22000000}});
    alteracao(i, f, 2026, 6, "101", 0, 0);       // no line
    alteracao(i, f, 2026, 6, "104", 3, 0);       // no line, whatever the quantity
    alteracao(i, f, 2026, 6, "104", 0, 5000);    // a discount of 5000
    alteracao(i, f, 2026, 6, "005", 0, 0);       // 50 % of the base
    alteracao(i, f, 2026, 6, "004", 100, 0);     // the whole base
    alteracao(i, f, 2026, 6, "015", 1.5, 0);     // 1.5 days
    alteracao(i, f, 2026, 6, "016", 2, 250000);  // the value, the quantity still shown
    alteracao(i, f, 2026, 7, "015", 1, 0);       // another month
    i.pool().executar(
        "INSERT INTO rh_alteracoes (funcionario_id, ano, mes, rubrica, quantidade, valor, processado) "
        "VALUES (?, 2026, 6, '017', 0, 999, 1)",
        f);  // already processed
    auto r = calcular(i, 2026, 6);
    ASSERT_EQ(r.size(), 1u);
    std::vector<std::tuple<std::string, std::optional<double>, int64_t>> linhas;
    for (const auto& l : r[0].linhas)
        if (l.rubrica != "INSS" && l.rubrica != "IRT") linhas.emplace_back(l.rubrica, l.quantidade, l.valor);
    // Remunerations follow the order in which the changes were inserted, not their codes, so "005"
    // precedes "004"; "104" was inserted before both but is a discount and goes last. A stored
    // quantity of 0 is shown as no quantity.
    EXPECT_EQ(linhas, (decltype(linhas){
                          {"001", std::nullopt, 22000000},
                          {"005", std::nullopt, 11000000},
                          {"004", 100.0, 22000000},
                          {"015", 1.5, 1500000},
                          {"016", 2.0, 250000},
                          {"104", std::nullopt, 5000},
                      }));
    // "104" does not reduce either base.
    EXPECT_EQ(r[0].base_inss, r[0].total_remuneracoes);

    // With no working days, what is computed from a day or an hour vanishes, the allowances do not.
    i.pool().executar("UPDATE config SET valor = '0' WHERE chave = 'rh.dias_uteis'");
    // These two are added so that an hourly and a daily rubrica are tried along with the "015"
    // already there; each would have an amount with 22 working days.
    alteracao(i, f, 2026, 6, "006", 4, 0);
    alteracao(i, f, 2026, 6, "101", 1, 0);
    auto sem_dias = calcular(i, 2026, 6);
    EXPECT_EQ(linha(sem_dias[0], "015"), nullptr);
    EXPECT_EQ(linha(sem_dias[0], "006"), nullptr);
    EXPECT_EQ(linha(sem_dias[0], "101"), nullptr);
    EXPECT_EQ(linha(sem_dias[0], "005")->valor, 11000000);
}

// The letters at the start of the names fix the positions, since payslips come sorted by name:
// r[0] is A and r[4] is E.
TEST(RhCalculo, DescontosEIsencoes) {
    InstalacaoRh i;
    // Union dues on a base of 0 still give their line of 0.
    i.funcionario(
        {{"nome", "A sem base"}, {"salario_base", 0}, {"desconto_sindicato", 2.0}, {"sub_chefia", 100}});
    // Without INSS: no line, no INSS off the IRT base. Without IRT: the base is still computed.
    i.funcionario({{"nome", "B sem INSS"}, {"salario_base", 30000000}, {"desconta_inss", 0}});
    i.funcionario({{"nome", "C sem IRT"}, {"salario_base", 30000000}, {"desconta_irt", 0}});
    // A meal allowance of 35 000 Kz counts 5 000 Kz toward IRT and all of it toward INSS.
    i.funcionario({{"nome", "D refeição"}, {"salario_base", 0}, {"sub_alimentacao", 3500000}});
    int64_t e = i.funcionario({{"nome", "E faltas"}, {"salario_base", 22000000}});
    alteracao(i, e, 2026, 3, "102", 0, 100000);
    alteracao(i, e, 2026, 3, "101", 1, 0);
    auto r = calcular(i, 2026, 3);
    ASSERT_EQ(r.size(), 5u);

    // The dues are 2 % of the base salary alone. Had the 100 of `sub_chefia` counted, the value
    // would be 2 and not 0.
    const auto* dues = linha(r[0], "103");
    ASSERT_NE(dues, nullptr);
    EXPECT_EQ(dues->valor, 0);
    EXPECT_EQ(dues->quantidade, 2.0);
    EXPECT_EQ(dues->descricao, "Quotização sindical");

    EXPECT_EQ(linha(r[1], "INSS"), nullptr);
    EXPECT_EQ(r[1].inss_empregador, 0);
    EXPECT_EQ(r[1].base_irt, 30000000);

    EXPECT_EQ(linha(r[2], "IRT"), nullptr);
    EXPECT_EQ(r[2].irt, 0);
    // INSS is still taken off, 30000000 - 900000, although no IRT is charged on the result.
    EXPECT_EQ(r[2].base_irt, 29100000);

    EXPECT_EQ(r[3].base_inss, 3500000);
    EXPECT_EQ(r[3].inss_trabalhador, 105000);
    EXPECT_EQ(r[3].base_irt, 500000 - 105000);

    // The advance ("102") lowers the net only; the absence ("101") lowers both bases as well.
    EXPECT_EQ(r[4].base_inss, 22000000 - 1000000);
    // One day of absence is 22000000 / 22 = 1000000, so INSS is 3 % of 21000000. IRT on the
    // remaining 20370000 is 3125000 + 66600 = 3191600.
    EXPECT_EQ(r[4].inss_trabalhador, 630000);
    EXPECT_EQ(r[4].base_irt, 21000000 - 630000);
    EXPECT_EQ(r[4].total_descontos, 100000 + 1000000 + 630000 + r[4].irt);
    EXPECT_EQ(r[4].liquido, 22000000 - r[4].total_descontos);
}
