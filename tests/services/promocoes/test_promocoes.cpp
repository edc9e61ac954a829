// Promotion rules: the engine's choice per line (scope, sums over lines, the three kinds, dates, time
// windows and weekdays, rounding and ties), the save's checks in their order and what it stores, its audit
// row in the same transaction, and the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/promocoes/promocoes.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

// Runs the promotion engine and the methods around it against a new installation per test. Rules
// enter through `regra`, which uses the real save, or through `regra_crua`, which writes values
// the save would refuse or change. `resumo` then passes the lines to the engine at a given moment
// and reduces the answer to text. Rules add up within a test, so an expectation depends on the
// ones saved before it.
class Promocoes : public ::testing::Test {
  protected:
    // Articles 5 and 6 share family 2 and article 7 is in family 1, so a family rule can reach two
    // lines and miss a third.
    void SetUp() override {
        teste::entrar(e(), teste::sessao_administrador());
        pool().obter()->executar_lote(
            "INSERT INTO familias (id, descricao) VALUES (2, 'Bebidas');"
            "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, familia_id) VALUES "
            "(5, 'A5', 'Água', 1, 2), (6, 'A6', 'Sumo', 1, 2), (7, 'A7', 'Pão', 1, 1);");
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    int64_t regra(json p) { return teste::chamar(e(), "promocoes.regraGuardar", p)["id"]; }
    // A rule written as it is, outside the save's checks.
    void regra_crua(const std::string& valores) {
        // The text goes into the statement as it is: a bracketed tuple with its values in this
        // column order. `ativo` is not listed, so the rule takes the column's default.
        pool().executar(
            "INSERT INTO promocao_regras (descricao, tipo, artigo_id, familia_id, leve, pague, "
            "quantidade_min, desconto_pct, hora_inicio, hora_fim, dias_semana, data_inicio, data_fim) "
            "VALUES " +
            valores);
    }
    // A line is written as family, article, quantity: {2, 5, 7} is seven units of article 5 in
    // family 2. The default moment is a Tuesday morning.
    std::vector<MelhorPromocao> aplicar(const std::vector<LinhaPromocao>& linhas,
                                        const std::string& momento = "2026-03-10T10:00:00") {
        auto c = pool().obter();
        return aplicar_promocoes(*c, linhas, momento);
    }
    // "desconto/regra" of each line.
    std::vector<std::string> resumo(const std::vector<LinhaPromocao>& linhas,
                                    const std::string& momento = "2026-03-10T10:00:00") {
        // The stream prints six significant digits, so 28.5714 appears in full but 15.00000000001
        // would print as 15. Where discounts are that close, the rule's name tells which one won.
        // A line without a rule gives "0/-".
        std::vector<std::string> r;
        for (const auto& m : aplicar(linhas, momento)) {
            std::ostringstream o;
            o << m.desconto << "/" << m.regra.value_or("-");
            r.push_back(o.str());
        }
        return r;
    }

    Instalacao inst;
};

using ::testing::ElementsAre;

}  // namespace

TEST_F(Promocoes, LevePagueEspalhaAsUnidadesGratis) {
    regra({{"descricao", "Leve 3 pague 2"},
           {"tipo", "LEVE_PAGUE"},
           {"artigo_id", 5},
           {"leve", 3},
           {"pague", 2}});
    // Seven units hold two full groups of three, with one free unit each: 2 / 7 is 28.5714 %. The
    // discount is spread over the article's whole quantity, not put on particular units.
    EXPECT_THAT(resumo({{2, 5, 7}}), ElementsAre("28.5714/Leve 3 pague 2"));
    // The two lines of article 5 are added: 2 + 2 = 4 units, one full group, one free, so 1 / 4
    // gives 25 % on both. The line of article 6 between them neither counts nor gains.
    EXPECT_THAT(resumo({{2, 5, 2}, {2, 6, 1}, {2, 5, 2}}),
                ElementsAre("25/Leve 3 pague 2", "0/-", "25/Leve 3 pague 2"));
    // Two units do not fill a group of three, so no rule is reported.
    EXPECT_THAT(resumo({{2, 5, 2}}), ElementsAre("0/-"));
    EXPECT_TRUE(aplicar({}).empty());

    // On a family: the family's units are added; a rule "pague 0" makes every full group free.
    regra({{"descricao", "Família"}, {"tipo", "LEVE_PAGUE"}, {"familia_id", 2}, {"leve", 3}, {"pague", 2}});
    // Articles 5 and 6 together have 2 + 1 = 3 units, one of them free: 33.3333 %. The rule on
    // article 5 alone sees two units and gives nothing. Article 7 is outside the family.
    EXPECT_THAT(resumo({{2, 5, 2}, {2, 6, 1}, {1, 7, 3}}),
                ElementsAre("33.3333/Família", "33.3333/Família", "0/-"));
    regra({{"descricao", "Grátis"}, {"tipo", "LEVE_PAGUE"}, {"leve", 2}, {"pague", 0}});
    // This rule has no article or family. The lines add up to 4 + 1 = 5 units, which hold two full
    // groups of two; four free units out of five are 80 % on both lines.
    EXPECT_THAT(resumo({{1, 7, 4}, {1, 7, 1}}), ElementsAre("80/Grátis", "80/Grátis"));
}

TEST_F(Promocoes, QuantidadeMinimaSomaAsLinhas) {
    regra({{"descricao", "10 ou mais"},
           {"tipo", "QUANTIDADE"},
           {"artigo_id", 5},
           {"quantidade_min", 10},
           {"desconto_pct", 5}});
    regra({{"descricao", "Bebidas 20"},
           {"tipo", "QUANTIDADE"},
           {"familia_id", 2},
           {"quantidade_min", 20},
           {"desconto_pct", 7.5}});
    // A quantity a hair under the minimum still counts as 10, which absorbs the error of adding
    // decimals; 9.99 in the next check does not.
    EXPECT_THAT(resumo({{2, 5, 9.9999999995}}), ElementsAre("5/10 ou mais"));
    EXPECT_THAT(resumo({{2, 5, 9.99}}), ElementsAre("0/-"));
    // Neither line reaches 10 alone, but 6 + 4 does, so both get the discount.
    EXPECT_THAT(resumo({{2, 5, 6}, {2, 5, 4}}), ElementsAre("5/10 ou mais", "5/10 ou mais"));
    // Article 5 meets both rules: 12 units for its own, and 12 + 8 = 20 for the family's. The
    // larger discount wins, 7.5 over 5, whatever the scope.
    EXPECT_THAT(resumo({{2, 5, 12}, {2, 6, 8}}), ElementsAre("7.5/Bebidas 20", "7.5/Bebidas 20"));
    // A rule without a minimum never applies.
    regra_crua("('Sem mínimo', 'QUANTIDADE', 7, NULL, NULL, NULL, NULL, 50, NULL, NULL, '', NULL, NULL)");
    EXPECT_THAT(resumo({{1, 7, 100}}), ElementsAre("0/-"));
}

TEST_F(Promocoes, HorarioEDiasDaSemana) {
    // 2026-03-10 is a Tuesday; 2026-03-14 a Saturday.
    regra({{"descricao", "Manhã"},
           {"tipo", "HORARIO"},
           {"hora_inicio", "08:00"},
           {"hora_fim", "12:00"},
           {"desconto_pct", 10}});
    // Weekdays are numbered from Monday as 1, so 6 and 7 are Saturday and Sunday. A rule without
    // weekdays, like the one above, holds on both the Tuesday and the Sunday tried below.
    regra({{"descricao", "Fim de semana"},
           {"tipo", "HORARIO"},
           {"hora_inicio", "00:00"},
           {"hora_fim", "23:59"},
           {"dias_semana", "6, 7"},
           {"desconto_pct", 3}});
    // The window ends before it starts and is not carried over midnight: 23:30 gets nothing below,
    // despite the 50 %.
    regra({{"descricao", "Noite"},
           {"tipo", "HORARIO"},
           {"hora_inicio", "22:00"},
           {"hora_fim", "02:00"},
           {"desconto_pct", 50}});
    struct Caso {
        const char* momento;
        const char* esperado;
    };
    // The start of a window is included and its end is not: 08:00:00 and 11:59:59 are in, 12:00:00
    // is out. On Sunday at 09:00 the morning and weekend rules both hold, and 10 beats 3.
    for (const Caso& c :
         {Caso{"2026-03-10T08:00:00", "10/Manhã"}, Caso{"2026-03-10T11:59:59", "10/Manhã"},
          Caso{"2026-03-10T12:00:00", "0/-"}, Caso{"2026-03-10T23:30:00", "0/-"},
          Caso{"2026-03-14T12:30:00", "3/Fim de semana"}, Caso{"2026-03-15T09:00:00", "10/Manhã"}}) {
        SCOPED_TRACE(c.momento);
        EXPECT_THAT(resumo({{1, 7, 1}}, c.momento), ElementsAre(c.esperado));
    }
}

TEST_F(Promocoes, DatasArredondamentoEEmpates) {
    // The next three rules offer 90 %, far above the later ones, so one that wrongly applied would
    // show at once. They are kept out by an end date on the day before, a start date on the day
    // after, and being inactive.
    regra({{"descricao", "Ontem"},
           {"tipo", "QUANTIDADE"},
           {"quantidade_min", 1},
           {"desconto_pct", 90},
           {"data_fim", "2026-03-09"}});
    regra({{"descricao", "Amanhã"},
           {"tipo", "QUANTIDADE"},
           {"quantidade_min", 1},
           {"desconto_pct", 90},
           {"data_inicio", "2026-03-11"}});
    regra({{"descricao", "Inactiva"},
           {"tipo", "QUANTIDADE"},
           {"quantidade_min", 1},
           {"desconto_pct", 90},
           {"ativo", false}});
    EXPECT_THAT(resumo({{1, 7, 1}}), ElementsAre("0/-"));

    // Starts and ends on the same day: both dates are included, and 23:59:59 still falls inside.
    regra({{"descricao", "Hoje"},
           {"tipo", "QUANTIDADE"},
           {"quantidade_min", 1},
           {"desconto_pct", 15},
           {"data_inicio", "2026-03-10"},
           {"data_fim", "2026-03-10"}});
    // Above 15 by so little that it counts as a tie.
    regra({{"descricao", "Quase igual"},
           {"tipo", "QUANTIDADE"},
           {"quantidade_min", 1},
           {"desconto_pct", 15.00000000001}});
    regra(
        {{"descricao", "Outra de 15"}, {"tipo", "QUANTIDADE"}, {"quantidade_min", 1}, {"desconto_pct", 15}});
    // Three rules tie at 15 and the first one saved is kept.
    EXPECT_THAT(resumo({{1, 7, 1}}, "2026-03-10T23:59:59"), ElementsAre("15/Hoje"));
    regra({{"descricao", "Um pouco mais"},
           {"tipo", "QUANTIDADE"},
           {"quantidade_min", 1},
           {"desconto_pct", 15.0001}});
    // A difference in the fourth decimal is a real one, so the larger discount wins although its
    // rule was saved last.
    EXPECT_THAT(resumo({{1, 7, 1}}), ElementsAre("15.0001/Um pouco mais"));

    // Values the save never writes: above 100 counts as 100, below 0 is never chosen; with both an article
    // and a family the rule is an article rule.
    regra_crua("('Cento e vinte', 'QUANTIDADE', 5, NULL, NULL, NULL, 1, 120, NULL, NULL, '', '', '')");
    regra_crua("('Negativa', 'QUANTIDADE', 6, NULL, NULL, NULL, 1, -5, NULL, NULL, '', NULL, NULL)");
    // Article 7 belongs to family 1, while the rule names family 2. It still applies to article 7,
    // and the line of article 6, in family 2, does not get its 40 %.
    regra_crua("('Artigo e família', 'QUANTIDADE', 7, 2, NULL, NULL, 1, 40, NULL, NULL, '', NULL, NULL)");
    // The last line has no family and article 0, so only rules without a scope can reach it.
    EXPECT_THAT(resumo({{2, 5, 1}, {2, 6, 1}, {1, 7, 1}, {std::nullopt, 0, 1}}),
                ElementsAre("100/Cento e vinte", "15.0001/Um pouco mais", "40/Artigo e família",
                            "15.0001/Um pouco mais"));
}

TEST_F(Promocoes, GuardarVerificaPorOrdemENormaliza) {
    struct Caso {
        json params;
        const char* erro;
    };
    // The first row has a blank name and an unknown type, and the name's message comes back, so
    // the name is checked first. A missing `pague` gets the same message as one equal to `leve`.
    // Hours are checked for the other kinds too, and "8:00" fails for want of the leading zero. 30
    // February has the right form but is no real date.
    const Caso casos[] = {
        {{{"descricao", "  "}, {"tipo", "X"}}, "Dê um nome à promoção (aparece no POS)."},
        {{{"tipo", "horario"}, {"hora_inicio", "08:00"}, {"hora_fim", "09:00"}, {"desconto_pct", 5}},
         "Tipo de promoção inválido."},
        {{{"tipo", "HORARIO"}, {"hora_inicio", "08:00"}, {"hora_fim", "09:00"}, {"desconto_pct", 0}},
         "Indique as horas (início e fim) e o desconto (%)."},
        {{{"tipo", "HORARIO"}, {"hora_inicio", " "}, {"hora_fim", "09:00"}, {"desconto_pct", 5}},
         "Indique as horas (início e fim) e o desconto (%)."},
        {{{"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 3}},
         "Leve N pague M: N tem de ser maior do que M (ex.: leve 3 pague 2)."},
        {{{"tipo", "LEVE_PAGUE"}, {"leve", 3}},
         "Leve N pague M: N tem de ser maior do que M (ex.: leve 3 pague 2)."},
        {{{"tipo", "QUANTIDADE"}, {"quantidade_min", 0}, {"desconto_pct", 5}},
         "Indique a quantidade mínima e o desconto (%)."},
        {{{"tipo", "QUANTIDADE"}, {"quantidade_min", 2}, {"desconto_pct", 100.5}},
         "Indique a quantidade mínima e o desconto (%)."},
        {{{"tipo", "HORARIO"}, {"hora_inicio", "25:00"}, {"hora_fim", "26:00"}, {"desconto_pct", 5}},
         "As horas escrevem-se HH:MM (ex.: 17:00)."},
        {{{"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 2}, {"hora_inicio", "8:00"}},
         "As horas escrevem-se HH:MM (ex.: 17:00)."},
        {{{"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 2}, {"data_fim", "31/12/2025"}},
         "Data da promoção inválida."},
        {{{"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 2}, {"data_inicio", "2026-02-30"}},
         "Data da promoção inválida."},
        {{{"id", 999}, {"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 2}}, "Registo não encontrado."},
        {{{"artigo_id", 999}, {"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 2}}, "Registo não encontrado."},
        {{{"familia_id", 999}, {"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 2}}, "Registo não encontrado."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.params.dump());
        json p = c.params;
        // Rows without a name get one here, to get past the first check; the row with the blank
        // name keeps it.
        if (!p.contains("descricao")) p["descricao"] = "Promo";
        EXPECT_EQ(teste::erro_de(e(), "promocoes.regraGuardar", p), c.erro);
    }
    // A refused save leaves neither a rule nor an audit row.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM promocao_regras"), 0);
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'PROMOCAO'"), 0);

    // With both an article and a family sent, the article stays and the family is stored as null.
    // The weekdays lose their commas and the 8, which is no weekday, so "1,3,5,8" becomes "135". A
    // blank date becomes null, and a rule sent without `ativo` is active.
    int64_t id = regra({{"descricao", " Happy hour "},
                        {"tipo", "HORARIO"},
                        {"artigo_id", 5},
                        {"familia_id", 2},
                        {"hora_inicio", " 17:00 "},
                        {"hora_fim", "19:00"},
                        {"desconto_pct", 100},
                        {"dias_semana", "1,3,5,8"},
                        {"data_inicio", " "},
                        {"data_fim", " 2026-12-31 "}});
    auto l = *pool().linha("SELECT * FROM promocao_regras WHERE id = ?", id);
    EXPECT_EQ(l["descricao"], "Happy hour");
    EXPECT_TRUE(l["familia_id"].is_null());
    EXPECT_EQ(l["hora_inicio"], "17:00");
    EXPECT_EQ(l["dias_semana"], "135");
    EXPECT_TRUE(l["data_inicio"].is_null());
    EXPECT_EQ(l["data_fim"], "2026-12-31");
    EXPECT_EQ(l["ativo"], 1);

    // Updates the same row and changes its kind. With "8" as the only weekday nothing valid is
    // left, and the column holds an empty string, not null.
    EXPECT_EQ(regra({{"id", id},
                     {"descricao", "Happy hour"},
                     {"tipo", "LEVE_PAGUE"},
                     {"leve", 2},
                     {"pague", 1},
                     {"desconto_pct", 9},
                     {"dias_semana", "8"},
                     {"ativo", false}}),
              id);
    l = *pool().linha("SELECT * FROM promocao_regras WHERE id = ?", id);
    EXPECT_EQ(l["dias_semana"], "");
    EXPECT_EQ(l["desconto_pct"], 9.0);  // kept as sent
    EXPECT_EQ(l["ativo"], 0);
    // Leaving `ativo` out is accepted, but sending it as null is refused while the parameters are
    // read.
    EXPECT_THAT(
        teste::erro_de(
            e(), "promocoes.regraGuardar",
            {{"descricao", "X"}, {"tipo", "LEVE_PAGUE"}, {"leve", 2}, {"pague", 1}, {"ativo", nullptr}}),
        ::testing::HasSubstr("Parâmetros inválidos"));

    auto audit = pool().linhas(
        "SELECT acao, detalhe, entidade FROM auditoria WHERE acao IN ('PROMOCAO', 'CRIAR', "
        "'ALTERAR') ORDER BY id");
    // Two saves succeeded and wrote two rows each, the PROMOCAO one first and then the record's
    // creation or change. This must be an assertion that stops the test, since the rows are read
    // by index next.
    ASSERT_EQ(audit.size(), 4u) << audit.dump();
    EXPECT_EQ(audit[0]["detalhe"], "Regra " + std::to_string(id) + ": Happy hour");
    EXPECT_EQ(audit[1]["entidade"], "promocao_regras");

    // `leve` and `pague` are missing too, yet the permission message comes back, so permission is
    // checked before the fields.
    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    EXPECT_EQ(teste::erro_de(e(), "promocoes.regraGuardar", {{"descricao", "X"}, {"tipo", "LEVE_PAGUE"}}),
              "Sem permissão para esta operação.");
}

TEST_F(Promocoes, ListarECalcular) {
    int64_t a = regra({{"descricao", "Leve 3 pague 2"},
                       {"tipo", "LEVE_PAGUE"},
                       {"artigo_id", 5},
                       {"leve", 3},
                       {"pague", 2}});
    int64_t f = regra({{"descricao", "Bebidas"},
                       {"tipo", "QUANTIDADE"},
                       {"familia_id", 2},
                       {"quantidade_min", 100},
                       {"desconto_pct", 1},
                       {"ativo", false}});
    int64_t g =
        regra({{"descricao", "Geral"}, {"tipo", "QUANTIDADE"}, {"quantidade_min", 50}, {"desconto_pct", 1}});
    pool().executar(
        "INSERT INTO cupoes (codigo, tipo, valor, ativo) VALUES ('A1', 'PCT', 5, 0), ('B1', 'PCT', 5, 1)");

    auto l = teste::chamar(e(), "promocoes.listar");
    ASSERT_EQ(l["regras"].size(), 3u);
    // Active rules come first, and the newest of them leads: the third saved, then the first. The
    // inactive one is last although it is newer than the first.
    EXPECT_EQ(l["regras"][0]["id"], g);
    EXPECT_EQ(l["regras"][1]["id"], a);
    // The list carries the names of the article and family beside the rule, with null where the
    // rule has none.
    EXPECT_EQ(l["regras"][1]["artigo"], "Água");
    EXPECT_TRUE(l["regras"][1]["familia"].is_null());
    EXPECT_EQ(l["regras"][2]["id"], f);
    EXPECT_EQ(l["regras"][2]["familia"], "Bebidas");
    ASSERT_EQ(l["cupoes"].size(), 2u);
    // The active coupon comes before the inactive one, against the order of their codes and of
    // their insertion.
    EXPECT_EQ(l["cupoes"][0]["codigo"], "B1");

    // A line may be an object or a pair of article and quantity. Article 999 does not exist and
    // gets a zero discount with a null rule instead of an error. Seven units of article 5 give 2 /
    // 7, as in the engine's own test.
    EXPECT_EQ(
        teste::chamar(e(), "promocoes.calcular",
                      {{"linhas", {{{"artigo_id", 5}, {"quantidade", 7}}, {999, 1}}}}),
        (json{{{"desconto", 28.5714}, {"regra", "Leve 3 pague 2"}}, {{"desconto", 0}, {"regra", nullptr}}}));
    EXPECT_EQ(teste::chamar(e(), "promocoes.calcular", {{"linhas", json::array()}}), json::array());
    // Signed out, both methods refuse, even the calculation with no lines that was answered just
    // before.
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "promocoes.listar"), "Sessão inválida. Inicie sessão novamente.");
    EXPECT_EQ(teste::erro_de(e(), "promocoes.calcular", {{"linhas", json::array()}}),
              "Sessão inválida. Inicie sessão novamente.");
}
