// The school through the method layer: years and classes with their checks, enrolments and their tuition
// retainers (with the clock walked through the school year), the billing of a tuition month, and the tuition
// grid's cell states with the debtors.
#include <gtest/gtest.h>

#include <map>

#include "core/relogio.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/escola/escola.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// Builds the calendar date unchecked: year_month_day would hold month 13 without complaint, so
// pass real dates. The unsigned month and day match what the chrono constructors take.
std::chrono::year_month_day dia(int a, unsigned m, unsigned d) {
    return {std::chrono::year{a}, std::chrono::month{m}, std::chrono::day{d}};
}

// Exercises the helpers directly, with no database: month parsing, month ranges, the debtor
// ordering and the tolerant sum.
TEST(EscolaRotinas, MesesEOrdemDosDevedores) {
    EXPECT_EQ(ler_mes_propina(" 2026-09 "), dia(2026, 9, 1));
    // The day of a full date is dropped: 20 July and 1 July both mean the tuition month 2027-07,
    // held as its first day.
    EXPECT_EQ(ler_mes_propina("2027-07-20"), dia(2027, 7, 1));
    // Caught by hand because the text matters as well as the throw. The message quotes the input
    // trimmed, and ADD_FAILURE covers the case where nothing is thrown.
    try {
        ler_mes_propina(" 2026-13 ");
        ADD_FAILURE();
    } catch (const Erro& e) {
        EXPECT_EQ(e.texto(), "Data inválida: 2026-13");
    }
    // Both ends count: January 2026 to December 2027 is 2 × 12 = 24 months.
    EXPECT_EQ(meses_entre(dia(2026, 1, 1), dia(2027, 12, 1)).size(), 24u);
    // January 2026 to January 2030 would be 49 months counting both ends, but the list stops at
    // 36, so a wildly wrong year cannot produce an endless grid.
    EXPECT_EQ(meses_entre(dia(2026, 1, 1), dia(2030, 1, 1)).size(), 36u);
    // A last month before the first yields an empty list, not an error.
    EXPECT_TRUE(meses_entre(dia(2026, 2, 1), dia(2026, 1, 1)).empty());
    EXPECT_EQ(rotulos_meses(meses_entre(dia(2026, 11, 1), dia(2027, 1, 1))),
              (std::vector<std::string>{"2026-11", "2026-12", "2027-01"}));

    // Records for the comparator, differing in one or both of its keys: the month the debt began
    // and the amount.
    const json sem_desde = {{"desde", nullptr}, {"valor", 1}};
    const json antigo = {{"desde", "2026-09"}, {"valor", 100}};
    const json antigo_maior = {{"desde", "2026-09"}, {"valor", 500}};
    const json recente = {{"desde", "2026-10"}, {"valor", 900}};
    const json sem_valor = {{"desde", "2026-09"}, {"valor", nullptr}};
    // The month decides first: a null one goes ahead of any dated one here, and September with 100
    // goes ahead of October with 900. Within the same month the larger amount leads, 500 before
    // 100, and a null amount comes after 100.
    EXPECT_TRUE(ordenar_devedores(sem_desde, antigo));
    EXPECT_TRUE(ordenar_devedores(antigo, recente));
    EXPECT_TRUE(ordenar_devedores(antigo_maior, antigo));
    EXPECT_FALSE(ordenar_devedores(antigo, antigo_maior));
    EXPECT_TRUE(ordenar_devedores(antigo, sem_valor));
    // A record must not come before itself: std::sort needs a strict ordering, and a comparator
    // answering true for equal records would be undefined behaviour there.
    EXPECT_FALSE(ordenar_devedores(antigo, antigo));
    // 100 + 900 = 1000. The null amount, the element that is not an object and the fractional 1.5
    // add nothing and raise no error.
    EXPECT_EQ(somar_campo(json::array({antigo, recente, sem_valor, 5, {{"valor", 1.5}}}), "valor"), 1000);
}

// Noon UTC keeps the calendar day the same in zones less than twelve hours from UTC, so a test's
// "today" does not depend on where it runs.
Instante meio_dia(int a, unsigned m, unsigned d) {
    return std::chrono::sys_days{dia(a, m, d)} + std::chrono::hours(12);
}

// Gives each test the same start: today is 10 February 2027, the year 2026/2027 runs from
// September to July, and one class exists with no tuition of its own. Tests move the clock from
// there with mudar_dia and enrol pupils with matricular.
class EscolaTeste : public teste::EmissaoTeste {
  protected:
    // The base goes first because the calls below use the database and session it provides. The
    // year must exist before the class, since turma() sends ano_id.
    void SetUp() override {
        EmissaoTeste::SetUp();
        mudar_dia(2027, 2, 10);
        ano_id = chamar(e(), "escola.anoGuardar",
                        {{"designacao", "2026/2027"}, {"inicio", "2026-09"}, {"fim", "2027-07-31"}})["id"];
        // The PROP article supplies the monthly price, 1500000, whenever the class has none.
        // Enrolment looks for it by this reference, so changing the reference here breaks the
        // tests that enrol.
        propina_artigo = teste::criar_artigo(pool(), {.referencia = "PROP",
                                                      .descricao = "Propina mensal",
                                                      .tipo = "S",
                                                      .controla_stock = 0,
                                                      .preco1 = 1500000});
        // Tuition 0 means "no price of its own": retainer lines are then written with a null price
        // and the article's price applies.
        turma_id = turma("7.ª classe", "A", 0);
    }
    // The clock is set through a free function and would outlast this fixture, so an empty
    // function takes the fixed day away again.
    void TearDown() override { definir_relogio({}); }
    // The instant is captured by value because the clock keeps the lambda after this call has
    // returned.
    void mudar_dia(int a, unsigned m, unsigned d) {
        const Instante t = meio_dia(a, m, d);
        definir_relogio([t] { return t; });
    }
    // Saves a class in the fixture's year through the method layer and returns its id. A tuition
    // of 0 leaves the price to the article.
    int64_t turma(const std::string& classe, const std::string& letra, int64_t propina) {
        return chamar(
            e(), "escola.turmaGuardar",
            {{"ano_lectivo_id", ano_id}, {"classe", classe}, {"turma", letra}, {"propina", propina}})["id"];
    }
    // Enrols a new pupil in the fixture's class. Keys in extra are merged at the top level and win
    // over the defaults, so an "aluno" given there would replace the whole pupil object, name
    // included.
    json matricular(const std::string& nome, json extra = json::object()) {
        json p = {{"aluno", {{"nome", nome}}}, {"turma_id", turma_id}};
        p.update(extra);
        return chamar(e(), "escola.matricular", p);
    }
    // Reads the next month to bill straight from the retainer. The enrolment must have one: with a
    // full scholarship avenca_id is null and the conversion to int64_t throws.
    std::string proxima(const json& m) {
        return *pool().valor<std::string>("SELECT proxima FROM avencas WHERE id = ?",
                                          m["avenca_id"].get<int64_t>());
    }

    // Filled by SetUp; the helpers above read them, so they hold usable ids only after it has run.
    int64_t ano_id = 0;
    int64_t propina_artigo = 0;
    int64_t turma_id = 0;
};

TEST_F(EscolaTeste, AnosETurmasComAsSuasVerificacoes) {
    // One refused call: the parameters sent and the exact message expected back.
    struct Caso {
        json params;
        std::string erro;
    };
    // Each case breaks one rule. The long name has 21 characters, one over the limit, and January
    // 2026 to January 2028 counts 25 months, one over the 24 allowed. The duplicate clashes with
    // the year SetUp saved.
    const std::vector<Caso> anos = {
        {{{"designacao", "  "}, {"inicio", "2026-01"}, {"fim", "2026-12"}},
         "Indique o ano lectivo (ex.: 2026/2027)."},
        {{{"designacao", "ÁÉÍÓÚáéíóúÂÊÔâêôÃÕãõç"}, {"inicio", "2026-01"}, {"fim", "2026-12"}},
         "Indique o ano lectivo (ex.: 2026/2027)."},
        {{{"designacao", "X"}, {"inicio", "2026-1"}, {"fim", "2026-12"}}, "Data inválida: 2026-1"},
        {{{"designacao", "X"}, {"inicio", "2026-05"}, {"fim", "2026-04"}},
         "O último mês de propina é anterior ao primeiro."},
        {{{"designacao", "X"}, {"inicio", "2026-01"}, {"fim", "2028-01"}},
         "Um ano lectivo tem no máximo 24 meses de propinas."},
        {{{"designacao", "2026/2027"}, {"inicio", "2026-01"}, {"fim", "2026-12"}},
         "O ano lectivo 2026/2027 já existe."},
        {{{"id", 99}, {"designacao", "X"}, {"inicio", "2026-01"}, {"fim", "2026-12"}},
         "Registo não encontrado."},
    };
    for (const Caso& c : anos)
        EXPECT_EQ(erro_de(e(), "escola.anoGuardar", c.params), c.erro) << c.params.dump();

    // Twenty accented characters pass; the first year stays current until another is saved as current.
    const int64_t outro =
        chamar(e(), "escola.anoGuardar",
               {{"designacao", "ÁÉÍÓÚáéíóúÂÊÔâêôÃÕãõ"}, {"inicio", "2026-01"}, {"fim", "2027-12"}})["id"];
    // Two rows exactly, so none of the refused saves above left anything. Months are stored as
    // their first day: the "2027-07-31" given in SetUp became 2027-07-01. The twenty-character
    // name is accepted although its letters take two bytes each in UTF-8, so the limit counts
    // characters.
    EXPECT_EQ(pool().linhas("SELECT id, corrente, inicio, fim FROM anos_lectivos ORDER BY id"),
              (json{{{"id", ano_id}, {"corrente", 1}, {"inicio", "2026-09-01"}, {"fim", "2027-07-01"}},
                    {{"id", outro}, {"corrente", 0}, {"inicio", "2026-01-01"}, {"fim", "2027-12-01"}}}));
    chamar(e(), "escola.anoGuardar",
           {{"id", outro},
            {"designacao", "2025/2027"},
            {"inicio", "2026-01"},
            {"fim", "2027-12"},
            {"corrente", true}});
    // Marking one year as current must take the mark from the other; there is one current year at
    // a time.
    EXPECT_EQ(contar("SELECT id FROM anos_lectivos WHERE corrente = 1"), outro);
    // The list still opens with 2026/2027 after the mark has moved, so a caller must read the
    // "corrente" field and not take the first entry as the current year.
    EXPECT_EQ(chamar(e(), "escola.anos")[0]["designacao"], "2026/2027");

    // A blank class letter is stored as "A", which is why the fourth case collides with the class
    // from SetUp and its message names "7.ª classe A".
    const std::vector<Caso> turmas = {
        {{{"ano_lectivo_id", ano_id}, {"classe", " "}}, "Indique a classe (ex.: 7.ª classe)."},
        {{{"ano_lectivo_id", ano_id}, {"classe", "7.ª classe"}, {"propina", -1}},
         "A propina não pode ser negativa."},
        {{{"ano_lectivo_id", 99}, {"classe", "8.ª classe"}}, "Ano lectivo inválido."},
        {{{"ano_lectivo_id", ano_id}, {"classe", "7.ª classe"}, {"turma", " "}},
         "A turma 7.ª classe A já existe em 2026/2027."},
        {{{"id", 99}, {"ano_lectivo_id", ano_id}, {"classe", "8.ª classe"}}, "Registo não encontrado."},
    };
    for (const Caso& c : turmas)
        EXPECT_EQ(erro_de(e(), "escola.turmaGuardar", c.params), c.erro) << c.params.dump();
    // Saved in the wrong order on purpose. Sorted as plain text "10.ª" would come before "7.ª";
    // the list must follow the number, giving 7, 9, 10. The empty letter again becomes "A".
    turma("10.ª classe", "B", 0);
    turma("9.ª classe", "", 0);
    std::vector<std::string> ordem;
    for (const json& t : chamar(e(), "escola.turmas", {{"ano_lectivo_id", ano_id}}))
        ordem.push_back(t["classe"].get<std::string>() + " " + t["turma"].get<std::string>());
    EXPECT_EQ(ordem, (std::vector<std::string>{"7.ª classe A", "9.ª classe A", "10.ª classe B"}));
    // A year without classes answers an empty array, not null, so callers can loop over it
    // directly.
    EXPECT_EQ(chamar(e(), "escola.turmas", {{"ano_lectivo_id", outro}}), json::array());
    EXPECT_EQ(erro_de(e(), "escola.apagarTudo"), "Método desconhecido: escola.apagarTudo");
    // Deleting a class that does not exist is accepted quietly, unlike saving one with an unknown
    // id, which is refused above.
    EXPECT_EQ(chamar(e(), "escola.turmaApagar", {{"id", 999}}), nullptr);
}

TEST_F(EscolaTeste, MatriculaCriaAPropinaNoMesCerto) {
    // The clock walks through the year: no first month given means this month, not before the year's first.
    const json fevereiro = matricular("Ana");
    // SetUp's clock says 10 February 2027, so the first month billed is February.
    EXPECT_EQ(proxima(fevereiro), "2027-02-01");
    mudar_dia(2026, 8, 15);
    // In August 2026 the year has not begun, so the default moves forward to its first month,
    // September.
    EXPECT_EQ(proxima(matricular("Bento")), "2026-09-01");
    mudar_dia(2027, 8, 3);
    // After July 2027 there is no month left to default to: the enrolment is refused and not
    // pulled back to the last month.
    EXPECT_EQ(erro_de(e(), "escola.matricular", {{"aluno", {{"nome", "Carla"}}}, {"turma_id", turma_id}}),
              "O primeiro mês de propina tem de estar no ano lectivo 2026/2027 (2026-09 a 2027-07).");
    // The forward move applies to the default alone. A month given outright and lying before
    // September is refused.
    EXPECT_EQ(erro_de(e(), "escola.matricular",
                      {{"aluno", {{"nome", "Carla"}}}, {"turma_id", turma_id}, {"primeiro_mes", "2026-08"}}),
              "O primeiro mês de propina tem de estar no ano lectivo 2026/2027 (2026-09 a 2027-07).");
    // A given month inside the year is accepted even with the clock already past the year's end,
    // and the last month itself still counts.
    EXPECT_EQ(proxima(matricular("Carla", {{"primeiro_mes", "2027-07-20"}})), "2027-07-01");
    // Back to February, so that the enrolments further down fall inside the school year.
    mudar_dia(2027, 2, 10);

    // The retainer and its line as the school writes them; the new pupil without tax number or telephone.
    const int64_t avenca = fevereiro["avenca_id"];
    // {periodo} is stored as it stands: the retainer serves many months, and the month's name is
    // filled in when each one is billed.
    EXPECT_EQ(
        pool().linha("SELECT descricao, periodicidade, fim, observacoes, ativo FROM avencas WHERE id = ?",
                     avenca),
        (json{{"descricao", "Propina — Ana (7.ª classe A)"},
              {"periodicidade", "MENSAL"},
              {"fim", "2027-07-01"},
              {"observacoes", "Propina de {periodo} — Ana, 7.ª classe A, ano lectivo 2026/2027"},
              {"ativo", 1}}));
    // The null price reflects the class's tuition of 0. Copying 1500000 here would freeze the
    // amount and later changes to the article would no longer reach it.
    EXPECT_EQ(
        pool().linha("SELECT artigo_id, descricao, quantidade, preco, desconto FROM avenca_linhas WHERE "
                     "avenca_id = ?",
                     avenca),
        (json{{"artigo_id", propina_artigo},
              {"descricao", "Propina {periodo} — 7.ª classe A"},
              {"quantidade", 1.0},
              {"preco", nullptr},
              {"desconto", 0.0}}));
    EXPECT_EQ(pool().linha("SELECT nif, telefone FROM entidades WHERE id = ?",
                           fevereiro["entidade_id"].get<int64_t>()),
              (json{{"nif", "999999999"}, {"telefone", nullptr}}));
    EXPECT_EQ(
        contar("SELECT COUNT(*) FROM auditoria WHERE acao = 'ESCOLA' AND detalhe = 'Matrícula de Ana em 7.ª "
               "classe A (2026/2027)'"),
        1);

    // The same pupil twice in one year; again after the cancellation.
    const int64_t ana = fevereiro["entidade_id"];
    EXPECT_EQ(erro_de(e(), "escola.matricular", {{"entidade_id", ana}, {"turma_id", turma_id}}),
              "Ana já está matriculado em 7.ª classe A no ano lectivo 2026/2027.");
    // Cancelling keeps the record: the second attempt finds it and says it is already cancelled,
    // and a change of class is refused for the same reason.
    EXPECT_EQ(chamar(e(), "escola.matriculaAnular", {{"id", fevereiro["id"]}}), nullptr);
    EXPECT_EQ(erro_de(e(), "escola.matriculaAnular", {{"id", fevereiro["id"]}}),
              "Esta matrícula já está anulada.");
    EXPECT_EQ(erro_de(e(), "escola.mudarTurma", {{"id", fevereiro["id"]}, {"turma_id", turma_id}}),
              "Esta matrícula está anulada.");
    // The retainer is switched off, not deleted, and its line stays, so the history of the
    // contract survives the cancellation.
    EXPECT_EQ(contar("SELECT ativo FROM avencas WHERE id = " + std::to_string(avenca)), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avenca_linhas WHERE avenca_id = " + std::to_string(avenca)), 1);
    // The one-enrolment-per-year rule ignores cancelled ones, so the same pupil may come back,
    // even to the same class.
    EXPECT_TRUE(chamar(e(), "escola.matricular", {{"entidade_id", ana}, {"turma_id", turma_id}}).is_object());

    // Who may be a pupil.
    const int64_t fornecedor_id = fornecedor();
    // Type 'A' is written directly to the table. This entity is accepted as a pupil at the end of
    // the test, while the supplier and the final consumer, record 1, are refused.
    pool().executar("INSERT INTO entidades (tipo, nome, nif) VALUES ('A', 'Ambos', '5417000003')");
    const int64_t ambos = contar("SELECT MAX(id) FROM entidades");
    const std::string nao_cliente = "O aluno tem de ser um cliente identificado (não o consumidor final).";
    EXPECT_EQ(erro_de(e(), "escola.matricular", {{"entidade_id", 1}, {"turma_id", turma_id}}), nao_cliente);
    EXPECT_EQ(erro_de(e(), "escola.matricular", {{"entidade_id", fornecedor_id}, {"turma_id", turma_id}}),
              nao_cliente);
    EXPECT_EQ(erro_de(e(), "escola.matricular", {{"aluno", {{"nome", " "}}}, {"turma_id", turma_id}}),
              "Indique o aluno.");
    // 100.5 is out and 100 is in, so the upper bound is inclusive. This refusal and the next must
    // leave no enrolment behind, or the last call would be told the pupil is already enrolled.
    EXPECT_EQ(erro_de(e(), "escola.matricular",
                      {{"entidade_id", ambos}, {"turma_id", turma_id}, {"desconto", 100.5}}),
              "A bolsa ou desconto tem de estar entre 0 e 100%.");
    EXPECT_EQ(erro_de(e(), "escola.matricular", {{"entidade_id", ambos}, {"turma_id", 999}}),
              "A turma não existe ou está desactivada.");
    // A full scholarship gets no retainer.
    EXPECT_EQ(chamar(e(), "escola.matricular",
                     {{"entidade_id", ambos}, {"turma_id", turma_id}, {"desconto", 100}})["avenca_id"],
              nullptr);
}

// An enrolment writes several records, so a failure over the article or the price must undo the
// new pupil too.
TEST_F(EscolaTeste, SemArtigoDaPropinaNadaFica) {
    pool().executar("UPDATE artigos SET ativo = 0 WHERE id = ?", propina_artigo);
    // Counted beforehand because the fixture already has entities; what matters is that the number
    // does not move.
    const int64_t entidades = contar("SELECT COUNT(*) FROM entidades");
    // A 50% discount still leaves something to bill, so the article is required; unlike a full
    // scholarship, this enrolment needs a retainer.
    EXPECT_EQ(
        erro_de(e(), "escola.matricular",
                {{"aluno", {{"nome", "Novo"}, {"nif", "123"}}}, {"turma_id", turma_id}, {"desconto", 50}}),
        "Crie primeiro o artigo da propina mensal (referência PROP) em Artigos.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM entidades"), entidades);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM matriculas"), 0);

    // The article is active again but costs 0, and so does the class. With no price from either,
    // enrolment stops and asks for the class's tuition.
    pool().executar("UPDATE artigos SET ativo = 1, preco1 = 0 WHERE id = ?", propina_artigo);
    EXPECT_EQ(erro_de(e(), "escola.matricular", {{"aluno", {{"nome", "Novo"}}}, {"turma_id", turma_id}}),
              "Defina a propina da turma 7.ª classe A antes de matricular.");
}

TEST_F(EscolaTeste, PropinaDaTurmaEMudancaDeTurmaChegamAosContratos) {
    // The order of enrolment fixes the order of the retainers and their lines: Ana, Bento, Carla.
    // The "ORDER BY id" comparisons below rely on it.
    const json ana = matricular("Ana", {{"desconto", 25}});
    const json bento = matricular("Bento");
    const json carla = matricular("Carla");
    chamar(e(), "escola.matriculaAnular", {{"id", carla["id"]}});
    const int64_t b = turma("7.ª classe", "B", 2000000);

    // The whole record is sent again on each save, and this object is changed step by step through
    // the test, so the order of the edits matters.
    json mudar = {{"id", turma_id}, {"ano_lectivo_id", ano_id}, {"classe", "7.ª classe"}, {"turma", "A"}};
    mudar["propina"] = 1800000;
    // Two and not three, because Carla's enrolment is cancelled. Repeating the save reports 0: the
    // count is of lines changed, not of pupils in the class.
    EXPECT_EQ(chamar(e(), "escola.turmaGuardar", mudar)["matriculas_actualizadas"], 2);
    EXPECT_EQ(chamar(e(), "escola.turmaGuardar", mudar)["matriculas_actualizadas"], 0);
    // The line holds the full price, 1800000, with Ana's 25% beside it; the discount is not worked
    // into the price. Carla's line keeps its null.
    EXPECT_EQ(pool().linhas("SELECT preco, desconto FROM avenca_linhas ORDER BY id"),
              (json{{{"preco", 1800000}, {"desconto", 25.0}},
                    {{"preco", 1800000}, {"desconto", 0.0}},
                    {{"preco", nullptr}, {"desconto", 0.0}}}));
    // Going back to 0 clears the price again. With Carla's untouched line that makes three nulls.
    mudar["propina"] = 0;
    EXPECT_EQ(chamar(e(), "escola.turmaGuardar", mudar)["matriculas_actualizadas"], 2);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avenca_linhas WHERE preco IS NULL"), 3);

    // A class with enrolments (even only cancelled ones) keeps its year and is not deleted.
    const int64_t outro =
        chamar(e(), "escola.anoGuardar",
               {{"designacao", "2027/2028"}, {"inicio", "2027-09"}, {"fim", "2028-07"}})["id"];
    mudar["ano_lectivo_id"] = outro;
    EXPECT_EQ(erro_de(e(), "escola.turmaGuardar", mudar),
              "A turma já tem matrículas: não muda de ano lectivo.");
    EXPECT_EQ(erro_de(e(), "escola.turmaApagar", {{"id", turma_id}}),
              "A turma tem matrículas: desactive-a em vez de a apagar.");

    // A new last month reaches the active enrolments' retainers only; the first month no longer changes.
    chamar(e(), "escola.anoGuardar",
           {{"id", ano_id}, {"designacao", "2026/2027"}, {"inicio", "2026-09"}, {"fim", "2027-06"}});
    // Ana and Bento now end in June; Carla's cancelled contract keeps its old last month, July.
    EXPECT_EQ(pool().linhas("SELECT fim FROM avencas ORDER BY id"),
              (json{{{"fim", "2027-06-01"}}, {{"fim", "2027-06-01"}}, {{"fim", "2027-07-01"}}}));
    // The last month sent is the one already stored, so the refusal comes from moving the first
    // month from September to October alone.
    EXPECT_EQ(
        erro_de(e(), "escola.anoGuardar",
                {{"id", ano_id}, {"designacao", "2026/2027"}, {"inicio", "2026-10"}, {"fim", "2027-06"}}),
        "O ano já tem matrículas: o primeiro mês de propina já não se muda.");

    // Moving class: texts and price follow; the discount stays; same class or another year's is handled.
    EXPECT_EQ(chamar(e(), "escola.mudarTurma", {{"id", ana["id"]}, {"turma_id", b}}), nullptr);
    // Ana pays class B's own 2000000 instead of the article's price, and keeps her 25%.
    EXPECT_EQ(
        pool().linha("SELECT v.descricao, l.descricao AS linha, l.preco, l.desconto FROM avencas v JOIN "
                     "avenca_linhas l ON l.avenca_id = v.id WHERE v.id = ?",
                     ana["avenca_id"].get<int64_t>()),
        (json{{"descricao", "Propina — Ana (7.ª classe B)"},
              {"linha", "Propina {periodo} — 7.ª classe B"},
              {"preco", 2000000},
              {"desconto", 25.0}}));
    // Moving a pupil to the class they are already in succeeds with the same null answer as a real
    // move, so the audit count is what shows that nothing was done.
    const int64_t auditorias = contar("SELECT COUNT(*) FROM auditoria");
    EXPECT_EQ(chamar(e(), "escola.mudarTurma", {{"id", bento["id"]}, {"turma_id", turma_id}}), nullptr);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria"), auditorias);
    const int64_t outra =
        chamar(e(), "escola.turmaGuardar", {{"ano_lectivo_id", outro}, {"classe", "8.ª classe"}})["id"];
    EXPECT_EQ(erro_de(e(), "escola.mudarTurma", {{"id", bento["id"]}, {"turma_id", outra}}),
              "A turma nova tem de ser do mesmo ano lectivo (para outro ano, faça uma matrícula nova).");
}

TEST_F(EscolaTeste, PropinaDeMarcoFacturadaSoQuandoPedida) {
    mudar_dia(2027, 3, 15);
    // The class price is set before enrolling because the line takes its price at that moment; a
    // direct UPDATE does not reach retainers that already exist.
    pool().executar("UPDATE turmas SET propina = 1500000 WHERE id = ?", turma_id);
    const json x = matricular("X");
    // School retainers stay out of the general list and out of a bulk issue, even when due, as X's
    // is for March. They are billed when their ids are given.
    EXPECT_EQ(chamar(e(), "avencas.listar"), json::array());
    EXPECT_EQ(chamar(e(), "avencas.emitir", {{"ate", "2027-03-31"}}),
              (json{{"emitidos", json::array()}, {"erros", json::array()}}));
    // The retainer starts in March, the month of the clock, and the limit is 31 March, so exactly
    // one invoice comes out.
    const json r = chamar(e(), "avencas.emitir", {{"ids", {x["avenca_id"]}}, {"ate", "2027-03-31"}});
    ASSERT_EQ(r["emitidos"].size(), 1u) << r.dump();
    const int64_t doc = r["emitidos"][0]["documento_id"];
    // Here {periodo} has become "Março 2027", both in the document's notes and in its line.
    EXPECT_EQ(pool().valor<std::string>("SELECT observacoes FROM documentos WHERE id = ?", doc),
              "Propina de Março 2027 — X, 7.ª classe A, ano lectivo 2026/2027");
    EXPECT_EQ(pool().linhas("SELECT descricao FROM documento_linhas WHERE documento_id = ?", doc),
              (json{{{"descricao", "Propina Março 2027 — 7.ª classe A"}}}));
}

// The grid's cell states on one pupil per case, with invoices written directly: a partly paid one, a
// cancelled one, a reservation without a document, a full scholarship, a late enrolment, and the debtors.
TEST_F(EscolaTeste, GrelhaDePropinasEDevedores) {
    // Shared by reference with the lambda so that each invoice gets its own number; the first,
    // Ana's September, is "FT T/1" and is checked by that number below.
    int numero = 0;
    // A billed period of the retainer, with an invoice of `total` of which `pendente` is open, or none.
    auto periodo = [&](const json& m, const std::string& data, std::optional<int64_t> total = std::nullopt,
                       int64_t pendente = 0, const std::string& estado = "N") {
        // Left empty, this is stored as a null documento_id: a period that was reserved but has no
        // invoice.
        std::optional<int64_t> doc;
        if (total) {
            doc = teste::criar_documento(pool(), "FT", "FT T/" + std::to_string(++numero), 1, estado);
            pool().executar("UPDATE documentos SET total = ?, valor_pendente = ? WHERE id = ?", *total,
                            pendente, *doc);
        }
        pool().executar("INSERT INTO avenca_emissoes (avenca_id, periodo, documento_id) VALUES (?, ?, ?)",
                        m["avenca_id"].get<int64_t>(), data, doc);
    };
    // Ana covers September to January in turn: 500000 still open, fully paid, cancelled, reserved
    // without invoice, and wholly unpaid.
    const json ana = matricular("Ana", {{"primeiro_mes", "2026-09"}});
    periodo(ana, "2026-09-01", 1500000, 500000);
    periodo(ana, "2026-10-01", 1500000, 0);
    periodo(ana, "2026-11-01", 1500000, 1500000, "A");
    periodo(ana, "2026-12-01");
    periodo(ana, "2027-01-01", 1500000, 1500000);
    // Rows inserted by hand do not advance the retainer, so its next month is set to February,
    // after the last period written.
    pool().executar("UPDATE avencas SET proxima = '2027-02-01' WHERE id = ?",
                    ana["avenca_id"].get<int64_t>());
    matricular("Bento", {{"desconto", 100}});
    const json carla = matricular("Carla", {{"primeiro_mes", "2026-12"}});
    // Dario is cancelled with nothing billed and Eva with one unpaid month. The first must vanish
    // from the grid; the second must stay, because the debt outlives the enrolment.
    const json dario = matricular("Dario");
    chamar(e(), "escola.matriculaAnular", {{"id", dario["id"]}});
    const json eva = matricular("Eva", {{"primeiro_mes", "2026-10"}});
    periodo(eva, "2026-10-01", 1000000, 1000000);
    chamar(e(), "escola.matriculaAnular", {{"id", eva["id"]}});
    const json fabio = matricular("Fábio", {{"primeiro_mes", "2026-09"}});
    periodo(fabio, "2026-09-01", 3000000, 3000000);
    pool().executar("UPDATE avencas SET proxima = '2026-10-01' WHERE id = ?",
                    fabio["avenca_id"].get<int64_t>());

    // With no year given the grid picks the current one. Today is still 10 February 2027, which
    // splits the months: September to February are past or present, March to July are future.
    const json g = chamar(e(), "escola.propinas", json::object());
    EXPECT_EQ(g["ano_lectivo_id"], ano_id);
    ASSERT_EQ(g["meses"].size(), 11u);
    std::map<std::string, std::vector<std::string>> estados;
    std::vector<std::string> nomes;
    for (const json& l : g["linhas"]) {
        nomes.push_back(l["nome"]);
        for (const json& c : l["celulas"])
            estados[l["nome"]].push_back(c["estado"]);
    }
    // Sorted by name, and without Dario.
    EXPECT_EQ(nomes, (std::vector<std::string>{"Ana", "Bento", "Carla", "Eva", "Fábio"}));
    // March to July, five months; with the six listed for each pupil they make the eleven of the
    // year.
    const std::vector<std::string> futuro(5, "FUTURO");
    auto seguido = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // December, reserved without an invoice, and February, never billed, show the same state;
    // their totals and the count below tell them apart.
    EXPECT_EQ(estados["Ana"],
              seguido({"PARCIAL", "PAGA", "ANULADA", "POR_FACTURAR", "DIVIDA", "POR_FACTURAR"}, futuro));
    EXPECT_EQ(estados["Bento"], std::vector<std::string>(11, "BOLSA"));
    EXPECT_EQ(estados["Carla"],
              seguido({"FORA", "FORA", "FORA", "POR_FACTURAR", "POR_FACTURAR", "POR_FACTURAR"}, futuro));
    // For a cancelled enrolment, months without an invoice are outside, future ones included, so
    // nobody is asked to bill them.
    EXPECT_EQ(estados["Eva"], seguido({"FORA", "DIVIDA", "FORA", "FORA", "FORA", "FORA"},
                                      std::vector<std::string>(5, "FORA")));

    const json& a = g["linhas"][0];
    EXPECT_EQ(a["celulas"][0], (json{{"mes", "2026-09"},
                                     {"estado", "PARCIAL"},
                                     {"total", 1500000},
                                     {"pendente", 500000},
                                     {"documento_id", a["celulas"][0]["documento_id"]},
                                     {"numero_doc", "FT T/1"}}));
    // A reserved month carries no amount, while February shows what it would be billed at: 1500000
    // plus 14% is 1710000.
    EXPECT_EQ(a["celulas"][3]["total"], 0);
    EXPECT_EQ(a["celulas"][5], (json{{"mes", "2027-02"}, {"estado", "POR_FACTURAR"}, {"total", 1710000}}));
    // Owed: 500000 of September plus 1500000 of January. Paid: 1000000 of September plus 1500000
    // of October. November's cancelled invoice counts in neither, and December's reservation is
    // not among the months to bill, which leaves February alone.
    EXPECT_EQ(a["em_divida"], 2000000);
    EXPECT_EQ(a["pago"], 2500000);
    EXPECT_EQ(a["por_facturar"], 1);
    EXPECT_EQ(a["meses_em_divida"], 2);
    EXPECT_EQ(a["divida_desde"], "2026-09");
    EXPECT_EQ(g["linhas"][1]["celulas"][0], (json{{"mes", "2026-09"}, {"estado", "BOLSA"}}));
    EXPECT_EQ(g["linhas"][1]["valor_mes"], 0);
    // Debt: Ana 2000000, Eva 1000000, Fábio 3000000. Months to bill: Ana 1, Carla 3 (December to
    // February), Fábio 5 (October to February), so 9.
    EXPECT_EQ(g["totais"], (json{{"em_divida", 6000000}, {"pago", 2500000}, {"meses_por_facturar", 9}}));
    // Bento has no retainer and Eva's is switched off, so neither may appear among the ids to
    // bill.
    EXPECT_EQ(g["avencas_por_facturar"], (json{ana["avenca_id"], carla["avenca_id"], fabio["avenca_id"]}));

    const json d = chamar(e(), "escola.devedores", json::object());
    ASSERT_EQ(d["turmas"].size(), 1u);
    EXPECT_EQ(d["total"], 6000000);
    std::vector<std::string> devedores;
    for (const json& x : d["turmas"][0]["alunos"])
        devedores.push_back(x["nome"]);
    // Fábio and Ana both owe since September, so his larger debt goes first; Eva comes last
    // because hers began in October.
    EXPECT_EQ(devedores, (std::vector<std::string>{"Fábio", "Ana", "Eva"}));
    EXPECT_EQ(d["turmas"][0]["alunos"][1], (json{{"entidade_id", ana["entidade_id"]},
                                                 {"nome", "Ana"},
                                                 {"telefone", nullptr},
                                                 {"meses", 2},
                                                 {"desde", "2026-09"},
                                                 {"valor", 2000000}}));
    // An unknown year is an error, but an unknown class just filters out every row.
    EXPECT_EQ(erro_de(e(), "escola.propinas", {{"ano_lectivo_id", 99}}), "Registo não encontrado.");
    EXPECT_EQ(chamar(e(), "escola.propinas", {{"turma_id", 999}})["linhas"], json::array());
}

// A year whose two dates are both unreadable (written by another program) is reported by its first month,
// the one the grid reads first.
TEST_F(EscolaTeste, DuasDatasIlegiveisDizemAPrimeira) {
    // Written with SQL because escola.anoGuardar refuses text that is not a month. The two values
    // differ so that the message shows which was read first.
    pool().executar("UPDATE anos_lectivos SET inicio = 'nada', fim = 'zzz' WHERE id = ?", ano_id);
    for (const char* metodo : {"escola.propinas", "escola.devedores"})
        EXPECT_EQ(erro_de(e(), metodo, {{"ano_lectivo_id", ano_id}}), "Data inválida: nada") << metodo;
}

}  // namespace
