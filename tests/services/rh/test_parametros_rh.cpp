// Payroll parameters and rubrics: reading a setting as a number, the payslip-line helpers, the fixed
// allowances, the closed-month test and the small text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/config.hpp"
#include "services/rh/apoio_rh.hpp"
#include "services/rh/calculo.hpp"
#include "services/rh/parametros.hpp"

using namespace vormali;

// A text counts as a number only as a whole, with a comma or a point as the decimal mark. Outer
// spaces are refused and not trimmed, and so are inf, nan and hexadecimal, which the C library's
// strtod would accept. An empty {} in the table means std::nullopt.
TEST(RhParametros, NumeroLidoSemAparar) {
    struct Caso {
        const char* texto;
        std::optional<double> esperado;
    };
    const Caso casos[] = {
        {"22", 22},   {"21,5", 21.5}, {"3.5", 3.5}, {"-2", -2},   {"+4", 4},     {"1e1", 10},
        {"6,5", 6.5}, {" 22", {}},    {"22 ", {}},  {"", {}},     {"vinte", {}}, {"1,2,3", {}},
        {"+-1", {}},  {"inf", {}},    {"nan", {}},  {"0x10", {}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ler_numero_rh(c.texto), c.esperado) << c.texto;
}

// The third argument is what comes back when the setting has no row or its text is not a number.
// The first call passes 99 against a stored 22 to show that a readable row wins.
TEST(RhParametros, ConfigNumeroUsaOmissaoSemLinhaOuComTextoInvalido) {
    teste_rh::InstalacaoRh i;
    auto c = i.pool().obter();
    EXPECT_EQ(config_numero_rh(*c, "rh.dias_uteis", 99), 22);
    c->executar("UPDATE config SET valor = '21,5' WHERE chave = 'rh.dias_uteis'");
    EXPECT_EQ(config_numero_rh(*c, "rh.dias_uteis", 22), 21.5);
    c->executar("UPDATE config SET valor = ' 22' WHERE chave = 'rh.dias_uteis'");
    EXPECT_EQ(config_numero_rh(*c, "rh.dias_uteis", 22), 22);
    c->executar("UPDATE config SET valor = 'muitos' WHERE chave = 'rh.dias_uteis'");
    EXPECT_EQ(config_numero_rh(*c, "rh.dias_uteis", 22), 22);
    c->executar("DELETE FROM config WHERE chave = 'rh.acrescimo_horas_extra'");
    EXPECT_EQ(config_numero_rh(*c, "rh.acrescimo_horas_extra", 50), 50);
    // config_ler returns the stored text itself, so a deleted row gives no value instead of a
    // default.
    EXPECT_EQ(config_ler(*c, "rh.acrescimo_horas_extra"), std::nullopt);
    EXPECT_EQ(config_ler(*c, "rh.irt_independentes"), "6.5");
}

TEST(RhParametros, LinhasSubsidiosECatalogo) {
    teste_rh::InstalacaoRh i;
    auto c = i.pool().obter();
    const auto cat = carregar_rubricas(*c);
    EXPECT_EQ(cat.size(), 23u);
    // Amounts are in cêntimos: 3000000 is 30 000 Kz free of income tax.
    EXPECT_EQ(cat.at("002").isento_irt_ate, 3000000);
    EXPECT_FALSE(cat.at("007").incide_inss);
    EXPECT_TRUE(cat.at("101").incide_irt);
    // An unknown code stands as its own description.
    EXPECT_EQ(descricao_rubrica(cat, "999"), "999");
    EXPECT_EQ(descricao_rubrica(cat, "019"), "Comissões de vendas");

    std::vector<LinhaRecibo> l;
    // A value of 0 adds no line even with a quantity of 2, while a negative value does add one. A
    // line given no description takes the catalogue's.
    juntar_remuneracao(l, cat, "015", 0, 2.0, std::nullopt);
    EXPECT_TRUE(l.empty());
    juntar_remuneracao(l, cat, "015", -500, std::nullopt, std::nullopt);
    juntar_remuneracao(l, cat, "016", 700, 1.5, std::string("Bónus de Março"));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].valor, -500);
    EXPECT_EQ(l[0].descricao, "Prémio de produtividade");
    EXPECT_EQ(l[0].tipo, "REMUNERACAO");
    EXPECT_EQ(l[1].descricao, "Bónus de Março");
    EXPECT_EQ(l[1].quantidade, 1.5);

    json f = {{"sub_turno", -1000}, {"sub_alimentacao", 1}, {"sub_deslocacao", 300}, {"sub_transporte", 0}};
    // Only amounts above zero count here, so -1000 drops out along with 0, unlike in
    // juntar_remuneracao.
    EXPECT_EQ(subsidios_fixos(f), (std::vector<std::pair<std::string, int64_t>>{{"002", 1}, {"014", 300}}));
}

TEST(RhParametros, MesProcessadoSoComProcessamentoVivo) {
    teste_rh::InstalacaoRh i;
    auto c = i.pool().obter();
    c->executar(
        "INSERT INTO rh_processamentos (ano, mes, data, estado, utilizador_id) VALUES (2026, 3, 'x', "
        "'ANULADO', 1)");
    // A cancelled run does not close its month, which is what lets the month be processed again.
    // The second insert names no estado and relies on the column's default counting as a live run.
    EXPECT_FALSE(mes_processado(*c, 2026, 3));
    c->executar("INSERT INTO rh_processamentos (ano, mes, data, utilizador_id) VALUES (2026, 3, 'x', 1)");
    EXPECT_TRUE(mes_processado(*c, 2026, 3));
    EXPECT_FALSE(mes_processado(*c, 2026, 4));
}

TEST(RhParametros, TextosAuxiliares) {
    EXPECT_EQ(numero_curto(22), "22");
    EXPECT_EQ(numero_curto(6.5), "6.5");
    EXPECT_EQ(numero_curto(21.5), "21.5");
    EXPECT_EQ(numero_curto(0.0001), "0.0001");
    // 1e20 is beyond the range of int64_t and is still written in full, without an exponent.
    EXPECT_EQ(numero_curto(1e20), "100000000000000000000");
    EXPECT_EQ(mes_barra_ano(2026, 3), "03/2026");
    EXPECT_EQ(mes_barra_ano(2026, 12), "12/2026");

    EXPECT_EQ(limites_mes(2026, 4), (std::pair<std::string, std::string>{"2026-04-01", "2026-04-30"}));
    EXPECT_EQ(limites_mes(2028, 2).second, "2028-02-29");
    // 2100 divides by 100 but not by 400, so its February has 28 days; 2000 divides by 400 and has
    // 29. The month itself is not checked: 13 below simply ends on day 31.
    EXPECT_EQ(limites_mes(2100, 2).second, "2100-02-28");
    EXPECT_EQ(limites_mes(2000, 2).second, "2000-02-29");
    EXPECT_EQ(limites_mes(2026, 13).second, "2026-13-31");
    EXPECT_EQ(limites_mes(999, 1).first, "0999-01-01");

    for (const char* d : {"2026-03-10", "2028-02-29", "2000-02-29", "2026-12-31"})
        EXPECT_TRUE(data_iso_valida(d)) << d;
    for (const char* d : {"2026-3-1", "2026-02-29", "2100-02-29", "2026-04-31", "2026-13-01", "2026-00-10",
                          "2026-01-00", "2026/01/01", "aaaa-bb-cc", "31/12/2024", "2026-01-011"})
        EXPECT_FALSE(data_iso_valida(d)) << d;

    // Halves go away from zero on both sides. NaN gives 0 and values out of range stop at the
    // limits of int64_t, since converting them directly is undefined behaviour in C++.
    EXPECT_EQ(arredondar(2.5), 3);
    EXPECT_EQ(arredondar(-2.5), -3);
    EXPECT_EQ(arredondar(2.4999), 2);
    EXPECT_EQ(arredondar(std::nan("")), 0);
    EXPECT_EQ(arredondar(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(arredondar(-1e300), std::numeric_limits<int64_t>::min());
}
