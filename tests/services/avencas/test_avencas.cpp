// Retainers through the method layer: the date and period routines, the checks and effects of saving,
// listing and deleting, and the billing run with its reservations, its cap per run, its failures and two runs
// at once.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "services/avencas/avencas.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// Builds a date with no check that it exists, so the caller must pass a real one; the impossible
// dates in these tests are given as text instead.
std::chrono::year_month_day dia(int a, unsigned m, unsigned d) {
    return {std::chrono::year{a}, std::chrono::month{m}, std::chrono::day{d}};
}

TEST(AvencasDatas, LeituraPeriodosESomaDeMeses) {
    // Spaces around the date are trimmed before it is read.
    EXPECT_EQ(ler_data_avenca(" 2026-03-01 "), dia(2026, 3, 1));
    // One reason for refusal each: a day February does not have, month and day without their
    // leading zero, day-first order, no text, and a valid date with one character too many.
    for (const char* mau : {"2026-02-30", "2026-3-1", "01/03/2026", "", "2026-03-01x"}) {
        try {
            ler_data_avenca(mau);
            // ADD_FAILURE records the accepted text and lets the loop go on, so one run shows
            // every bad string that got through.
            ADD_FAILURE() << mau;
        } catch (const Erro& e) {
            // The message repeats the text it was given; for the empty string it ends right after
            // the colon and space.
            EXPECT_EQ(e.texto(), std::string("Data inválida: ") + mau);
        }
    }
    EXPECT_EQ(periodicidade_meses("ANUAL"), 12);
    EXPECT_EQ(periodicidade_meses("SEMESTRAL"), 6);
    EXPECT_EQ(periodicidade_meses("TRIMESTRAL"), 3);
    // The lower-case code gives one month here instead of an error. Refusing it is left to
    // avencas.guardar, which answers "Periodicidade inválida." to the same text.
    EXPECT_EQ(periodicidade_meses("mensal"), 1);

    struct Caso {
        std::chrono::year_month_day inicio;
        const char* periodicidade;
        const char* texto;
    };
    // The text names the first and last month covered, the last being start + length - 1: three
    // months from November 2026 end in January 2027. A single month stands alone, a year that
    // starts in January shrinks to "2027", and the day of the month (the 15th) leaves no trace.
    for (const Caso& c : {Caso{dia(2026, 3, 1), "MENSAL", "Março 2026"},
                          Caso{dia(2026, 11, 1), "TRIMESTRAL", "Novembro 2026 a Janeiro 2027"},
                          Caso{dia(2027, 1, 1), "ANUAL", "2027"},
                          Caso{dia(2026, 9, 1), "ANUAL", "Setembro 2026 a Agosto 2027"},
                          Caso{dia(2026, 1, 15), "SEMESTRAL", "Janeiro 2026 a Junho 2026"}})
        EXPECT_EQ(texto_periodo_avenca(c.inicio, c.periodicidade), c.texto) << c.texto;

    // A day the target month lacks is cut to that month's last day: 31 January + 1 gives 28
    // February, or 29 in the leap year 2028.
    EXPECT_EQ(somar_meses_avenca(dia(2026, 1, 31), 1), dia(2026, 2, 28));
    EXPECT_EQ(somar_meses_avenca(dia(2028, 1, 31), 1), dia(2028, 2, 29));
    // The sum knows only the date it is given, so a day once cut to 28 stays 28; it does not climb
    // back to 31 in March.
    EXPECT_EQ(somar_meses_avenca(dia(2026, 2, 28), 1), dia(2026, 3, 28));
    EXPECT_EQ(somar_meses_avenca(dia(2026, 11, 30), 3), dia(2027, 2, 28));
    // A sum that would leave the year 9999 returns the date unchanged, so the result still fits
    // the four-digit year of the stored text.
    EXPECT_EQ(somar_meses_avenca(dia(9999, 12, 1), 1), dia(9999, 12, 1));
}

// Fixture for the tests that go through the method layer: one customer and one service article per
// test, short wrappers over avencas.guardar and avencas.emitir, and direct SQL for states that
// saving refuses to write.
class AvencasTeste : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        c = cliente("Cliente C");
        // The price is in cêntimos and before tax: 10000 becomes 11400 with 14 %, the total
        // expected wherever a single unit is billed.
        servico = teste::criar_artigo(
            pool(),
            {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    }
    // Parameters that avencas.guardar accepts as they stand, for one unit of the service at the
    // article's own price. There is no "id", so saving creates a retainer; a test that wants to
    // change one adds it. The extra braces around "linhas" make a list holding one object.
    json avenca(const std::string& descricao, const std::string& proxima,
                std::string periodicidade = "MENSAL") {
        return {{"entidade_id", c},
                {"descricao", descricao},
                {"periodicidade", std::move(periodicidade)},
                {"proxima", proxima},
                {"linhas", {{{"artigo_id", servico}, {"quantidade", 1}}}}};
    }
    int64_t guardar(const json& a) { return chamar(e(), "avencas.guardar", a)["id"]; }
    // An empty `ids` means no selection was made, and tuition is then left out; naming ids limits
    // the run to those retainers. `ate` is the last due date the run may bill, itself included.
    json emitir(const std::string& ate, json ids = json::array()) {
        return chamar(e(), "avencas.emitir", {{"ids", std::move(ids)}, {"ate", ate}});
    }
    // Reads the stored text and not a parsed date. The optional is dereferenced unchecked, so `id`
    // must name an existing row.
    std::string proxima(int64_t id) {
        return *pool().valor<std::string>("SELECT proxima FROM avencas WHERE id = ?", id);
    }
    // Makes the retainer a school's tuition: an enrolment references it.
    void propina(int64_t id) {
        // OR IGNORE lets the helper be called for several retainers in one test: the year and the
        // class are shared under id 1, and only the enrolment is new each time.
        pool().executar(
            "INSERT OR IGNORE INTO anos_lectivos (id, designacao, inicio, fim) VALUES "
            "(1, '2026', '2026-01-01', '2026-12-31')");
        pool().executar("INSERT OR IGNORE INTO turmas (id, ano_lectivo_id, classe) VALUES (1, 1, '1.ª')");
        // The enrolment is written as cancelled on purpose: the reference alone makes the retainer
        // a tuition, whatever the state of the enrolment.
        pool().executar(
            "INSERT INTO matriculas (entidade_id, turma_id, ano_lectivo_id, data, avenca_id, estado) "
            "VALUES (?, 1, 1, '2026-01-01', ?, 'ANULADA')",
            c, id);
    }

    int64_t c = 0;
    int64_t servico = 0;
};

// Several cases carry more than one fault, so the message that comes back shows which check runs
// first. Changing the order of the checks in avencas.guardar breaks this test even if each check
// still works.
TEST_F(AvencasTeste, GuardarRecusaPelaOrdemDasVerificacoes) {
    const int64_t fornecedor_id = fornecedor();
    const int64_t inactivo = teste::criar_artigo(
        pool(), {.referencia = "OFF", .descricao = "Parado", .tipo = "S", .controla_stock = 0, .ativo = 0});
    // Each case starts from a fresh valid set of parameters, so a change made for one case cannot
    // leak into the next.
    auto com = [&](std::function<void(json&)> mudar) {
        json a = avenca("Contabilidade", "2026-03-01");
        mudar(a);
        return a;
    };
    struct Caso {
        json params;
        std::string erro;
    };
    const std::vector<Caso> casos = {
        {com([](json& a) { a["descricao"] = "   "; }),
         "Indique a descrição da avença (ex.: Contabilidade mensal)."},
        {com([](json& a) { a["periodicidade"] = "mensal"; }), "Periodicidade inválida."},
        // The final consumer is refused before the database is read, even for a retainer id that is not
        // there.
        {com([](json& a) {
             a["entidade_id"] = 1;
             a["id"] = 999;
         }),
         "A avença é de um cliente identificado (não do consumidor final)."},
        {com([](json& a) { a["proxima"] = "2026-13-01"; }), "Data inválida: 2026-13-01"},
        {com([](json& a) { a["fim"] = " 2026-02-30 "; }), "Data inválida: 2026-02-30"},
        {com([](json& a) { a["fim"] = "2026-02-28"; }), "A data de fim é anterior à próxima factura."},
        {com([](json& a) { a["linhas"] = json::array(); }), "Indique pelo menos um serviço a facturar."},
        {com([&](json& a) {
             // The first line has a bad discount and the second a bad quantity. The answer is
             // about the discount, so a line is checked completely before the next one is looked
             // at.
             a["linhas"] = {{{"artigo_id", servico}, {"quantidade", 1}, {"desconto", 100.5}},
                            {{"artigo_id", servico}, {"quantidade", 0}}};
         }),
         "O desconto tem de estar entre 0 e 100%."},
        {com([&](json& a) {
             // Quantity, discount and price are all wrong in this one line, and the quantity is
             // reported: it is the first of the three to be checked.
             a["linhas"] = {{{"artigo_id", servico}, {"quantidade", 0}, {"desconto", -1}, {"preco", -1}}};
         }),
         "As quantidades têm de ser positivas."},
        {com([&](json& a) {
             a["linhas"] = {{{"artigo_id", servico}, {"quantidade", 1}, {"preco", -1}}};
         }),
         "Preço inválido."},
        {com([&](json& a) { a["entidade_id"] = fornecedor_id; }), "Cliente inválido."},
        {com([&](json& a) {
             a["linhas"] = {{{"artigo_id", inactivo}, {"quantidade", 1}}};
         }),
         "Um dos artigos da avença não existe ou está inactivo."},
        // A seller, or a retainer to change, that does not exist.
        {com([](json& a) { a["vendedor_id"] = 999; }), "Registo não encontrado."},
        {com([](json& a) { a["id"] = 999; }), "Registo não encontrado."},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(erro_de(e(), "avencas.guardar", caso.params), caso.erro) << caso.params.dump();
    // No refusal may leave a row behind, including those that come only after the database has
    // been read.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avencas"), 0);
    EXPECT_EQ(erro_de(e(), "avencas.listarTodas"), "Método desconhecido: avencas.listarTodas");
    // A null `ids` is an error and does not count as an empty list; only the presence of a message
    // is pinned, not its words.
    EXPECT_NE(erro_de(e(), "avencas.emitir", {{"ids", nullptr}}), "");
}

TEST_F(AvencasTeste, GuardarSubstituiLinhasEGuardaValoresAparados) {
    json a = avenca("  Contabilidade  ", "2026-03-01");
    // Optional texts made of spaces alone are stored as NULL, not as empty strings.
    a["fim"] = "   ";
    a["prazo"] = " ";
    a["observacoes"] = " Honorários {periodo} ";
    // Both ends of the discount range, 0 and 100, are accepted. The first line gives a price of 0,
    // which is a price of its own; the second gives none, which stores NULL and leaves the
    // article's price to apply.
    a["linhas"] = {{{"artigo_id", servico}, {"quantidade", 1}, {"desconto", 0}, {"preco", 0}},
                   {{"artigo_id", servico}, {"quantidade", 2}, {"desconto", 100}, {"descricao", "  "}}};
    const int64_t id = guardar(a);
    EXPECT_EQ(pool().linhas("SELECT descricao, fim, prazo, observacoes, alterado_em FROM avencas"),
              (json{{{"descricao", "Contabilidade"},
                     {"fim", nullptr},
                     {"prazo", nullptr},
                     {"observacoes", "Honorários {periodo}"},
                     {"alterado_em", nullptr}}}));
    EXPECT_EQ(pool().linhas("SELECT descricao, preco FROM avenca_linhas ORDER BY id"),
              (json{{{"descricao", nullptr}, {"preco", 0}}, {{"descricao", nullptr}, {"preco", nullptr}}}));

    // An article that became inactive refuses the whole save: the old lines stay.
    const int64_t parado = teste::criar_artigo(
        pool(), {.referencia = "OFF", .descricao = "Parado", .tipo = "S", .controla_stock = 0, .ativo = 0});
    // With the id set, the same parameters change the retainer instead of creating another.
    a["id"] = id;
    a["linhas"] = {{{"artigo_id", parado}, {"quantidade", 1}}};
    EXPECT_EQ(erro_de(e(), "avencas.guardar", a), "Um dos artigos da avença não existe ou está inactivo.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avenca_linhas"), 2);

    a["linhas"] = {{{"artigo_id", servico}, {"quantidade", 3}}};
    EXPECT_EQ(guardar(a), id);
    // The two earlier lines are gone and only the new one is left: a save replaces the set of
    // lines and does not merge into it. The quantity comes back as a real number, 3.0.
    EXPECT_EQ(pool().linhas("SELECT quantidade FROM avenca_linhas"), (json{{{"quantidade", 3.0}}}));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avencas WHERE alterado_em IS NOT NULL"), 1);

    // An id naming no retainer fails on the lines' foreign key and writes nothing.
    a["id"] = 999;
    EXPECT_NE(erro_de(e(), "avencas.guardar", a), "");
    // The one line belongs to the existing retainer, so the refused save neither added lines nor
    // took any away.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avenca_linhas"), 1);
}

TEST_F(AvencasTeste, ListarCalculaValorEstadoEIgnoraPropinas) {
    EXPECT_EQ(chamar(e(), "avencas.listar"), json::array());
    // Today's date makes the retainer due on whatever day the test runs, because a due date equal
    // to today already counts as billable.
    const std::string hoje = hoje_iso();
    json a = avenca("Limpeza", hoje);
    // First line: 2 x 10000 less 10 % is 18000, with 14 % tax 20520. The second has no price of
    // its own and takes the article's, 11400 with tax. The listing must show 31920.
    a["linhas"] = {{{"artigo_id", servico}, {"quantidade", 2}, {"preco", 10000}, {"desconto", 10}},
                   {{"artigo_id", servico}, {"quantidade", 1}}};  // the article's 10000 + 14 %
    const int64_t limpeza = guardar(a);
    json futura = avenca("Segurança", "2999-01-01", "ANUAL");
    const int64_t seguranca = guardar(futura);
    json terminada = avenca("Jardim", "2026-03-01");
    // An end equal to `proxima` is the earliest that saving accepts. The ended state is therefore
    // reached by moving `fim` back with SQL afterwards.
    terminada["fim"] = "2026-03-01";
    const int64_t jardim = guardar(terminada);
    pool().executar("UPDATE avencas SET fim = '2026-02-28' WHERE id = ?", jardim);
    json inactiva = avenca("Antiga", "2000-01-01");
    inactiva["ativo"] = false;
    guardar(inactiva);
    const int64_t propina_id = guardar(avenca("Propina", "2026-01-01"));
    propina(propina_id);
    // As text, 'xx' sorts after any date that starts with a digit, so this retainer keeps its
    // place behind Limpeza while its `proxima` can no longer be read.
    pool().executar("UPDATE avencas SET proxima = 'xx' WHERE id = ?", seguranca);

    const json lista = chamar(e(), "avencas.listar");
    // Five were saved and four are listed: the tuition is left out.
    ASSERT_EQ(lista.size(), 4u);
    // Active first, by proxima; the inactive one last.
    EXPECT_EQ(lista[0]["descricao"], "Jardim");
    EXPECT_EQ(lista[1]["descricao"], "Limpeza");
    EXPECT_EQ(lista[2]["descricao"], "Segurança");
    EXPECT_EQ(lista[3]["descricao"], "Antiga");
    EXPECT_EQ(lista[1]["valor"], 20520 + 11400);
    EXPECT_EQ(lista[1]["cliente"], "Cliente C");
    EXPECT_EQ(lista[1]["cliente_nif"], "5417000001");
    EXPECT_EQ(lista[1]["linhas"].size(), 2u);
    EXPECT_EQ(lista[1]["linhas"][0]["artigo"], "Serviço");
    EXPECT_EQ(lista[1]["linhas"][0]["referencia"], "SRV");
    EXPECT_EQ(lista[1]["por_facturar"], true);
    EXPECT_EQ(lista[1]["terminada"], false);
    EXPECT_EQ(lista[1]["emitidas"], 0);
    EXPECT_EQ(lista[1]["ultimo_documento"], nullptr);
    // `proxima` (1 March) lies after `fim` (28 February), so no period is left to bill and the
    // retainer is not shown as due.
    EXPECT_EQ(lista[0]["terminada"], true);
    EXPECT_EQ(lista[0]["por_facturar"], false);
    EXPECT_EQ(lista[0]["periodo"], "Março 2026");
    // An unreadable `proxima` gives an empty period and not due, instead of making the whole
    // listing fail.
    EXPECT_EQ(lista[2]["periodo"], "");
    EXPECT_EQ(lista[2]["por_facturar"], false);
    // Its date passed in 2000, but an inactive retainer is never shown as due.
    EXPECT_EQ(lista[3]["por_facturar"], false);

    // Billing shows the count and the last number; a pending period does not count but blocks deletion.
    const json r = emitir(hoje, {limpeza});
    ASSERT_EQ(r["emitidos"].size(), 1u) << r.dump();
    // A row in avenca_emissoes without documento_id is a reservation: the period is taken but no
    // invoice is linked to it yet.
    pool().executar("INSERT INTO avenca_emissoes (avenca_id, periodo) VALUES (?, '1999-01-01')", jardim);
    const json depois = chamar(e(), "avencas.listar");
    // Limpeza is still second after billing: its `proxima` moved on one month, which sorts after
    // Jardim's March 2026 and before 'xx'.
    EXPECT_EQ(depois[1]["emitidas"], 1);
    EXPECT_EQ(depois[1]["ultimo_documento"], r["emitidos"][0]["numero"]);
    EXPECT_EQ(depois[0]["emitidas"], 0);
    // A retainer with any period on record is switched off and kept, since the rows in
    // avenca_emissoes refer to it. One without a row, even an id that does not exist, answers
    // "apagada".
    EXPECT_EQ(chamar(e(), "avencas.apagar", {{"id", jardim}}), (json{{"desactivada", true}}));
    EXPECT_EQ(chamar(e(), "avencas.apagar", {{"id", 999}}), (json{{"apagada", true}}));

    // A tuition retainer is neither changed nor deleted here, even when its enrolment is cancelled.
    const std::string propina_texto =
        "Esta avença é a propina de uma matrícula: altere-a ou anule-a no ecrã Escola.";
    json mudar = avenca("Propina", "2026-01-01");
    mudar["id"] = propina_id;
    EXPECT_EQ(erro_de(e(), "avencas.guardar", mudar), propina_texto);
    EXPECT_EQ(erro_de(e(), "avencas.apagar", {{"id", propina_id}}), propina_texto);
}

TEST_F(AvencasTeste, CorridaMensalDoDiaTrintaEUmFicaNoVinteEOito) {
    json a = avenca("Limpeza", "2026-01-31");
    // The marker appears twice to show that every occurrence is replaced, not just the first.
    a["linhas"] = {
        {{"artigo_id", servico}, {"quantidade", 1}, {"descricao", "Limpeza {periodo}, {periodo}"}}};
    const int64_t id = guardar(a);
    // Due dates run 31 January, 28 February, 28 March and 28 April, all up to the limit. The next,
    // 28 May, is past it and stays in `proxima`.
    const json r = emitir("2026-04-30");
    ASSERT_EQ(r["erros"], json::array()) << r.dump();
    ASSERT_EQ(r["emitidos"].size(), 4u);
    const std::vector<std::string> periodos = {"Janeiro 2026", "Fevereiro 2026", "Março 2026", "Abril 2026"};
    for (size_t i = 0; i < 4; ++i) {
        const json& x = r["emitidos"][i];
        EXPECT_EQ(x["periodo"], periodos[i]);
        EXPECT_EQ(x["avenca"], "Limpeza");
        EXPECT_EQ(x["total"], 11400);
    }
    EXPECT_EQ(pool().linhas("SELECT periodo FROM avenca_emissoes WHERE documento_id IS NOT NULL ORDER BY id"),
              (json{{{"periodo", "2026-01-31"}},
                    {{"periodo", "2026-02-28"}},
                    {{"periodo", "2026-03-28"}},
                    {{"periodo", "2026-04-28"}}}));
    EXPECT_EQ(proxima(id), "2026-05-28");
    const int64_t primeiro = r["emitidos"][0]["documento_id"];
    // The invoice carries the day of the run as its date, not the day of the period; the period
    // shows only in the texts. With no remarks on the retainer, the remark is made from its
    // description and the period.
    EXPECT_EQ(
        pool().linha("SELECT tipo_codigo, observacoes, referencia, data_emissao FROM documentos WHERE id = ?",
                     primeiro),
        (json{{"tipo_codigo", "FT"},
              {"observacoes", "Avença: Limpeza — Janeiro 2026"},
              {"referencia", "Avença Janeiro 2026"},
              {"data_emissao", hoje_iso()}}));
    EXPECT_EQ(
        pool().valor<std::string>("SELECT descricao FROM documento_linhas WHERE documento_id = ?", primeiro),
        "Limpeza Janeiro 2026, Janeiro 2026");

    // Repeating a run with the same limit finds nothing due and answers two empty lists, not an
    // error.
    EXPECT_EQ(emitir("2026-04-30"), (json{{"emitidos", json::array()}, {"erros", json::array()}}));
    EXPECT_EQ(chamar(e(), "avencas.apagar", {{"id", id}}), (json{{"desactivada", true}}));
}

TEST_F(AvencasTeste, DozePorCorridaEOsRestantesNaSeguinte) {
    const int64_t id = guardar(avenca("Atrasada", "2025-01-01"));
    // January 2025 to August 2026 is 20 monthly periods. The cap stops the first run after 12,
    // with `proxima` on January 2026, and the second bills the other 8.
    EXPECT_EQ(emitir("2026-08-31")["emitidos"].size(), 12u);
    EXPECT_EQ(proxima(id), "2026-01-01");
    EXPECT_EQ(emitir("2026-08-31")["emitidos"].size(), 8u);
    EXPECT_EQ(proxima(id), "2026-09-01");
}

TEST_F(AvencasTeste, QuemFoiPedidoLimitesEPropinas) {
    json com_fim = avenca("Com fim", "2026-03-01");
    // The period of 1 March starts before the end date and is billed; 1 April comes after it and
    // is not.
    com_fim["fim"] = "2026-03-31";
    const int64_t acaba = guardar(com_fim);
    const int64_t propina_id = guardar(avenca("Propina", "2026-03-01"));
    propina(propina_id);
    json inactiva = avenca("Inactiva", "2026-03-01");
    inactiva["ativo"] = false;
    const int64_t parada = guardar(inactiva);
    const int64_t futura = guardar(avenca("Futura", "2026-07-01"));

    // Without ids: no tuition; the end date stops the retainer after its one period, which stays active.
    json r = emitir("2026-05-31");
    ASSERT_EQ(r["emitidos"].size(), 1u) << r.dump();
    EXPECT_EQ(r["emitidos"][0]["avenca_id"], acaba);
    EXPECT_EQ(contar("SELECT ativo FROM avencas WHERE descricao = 'Com fim'"), 1);
    // With ids: the tuition is billed; inactive and not-yet-due retainers give nothing, not even an error.
    r = emitir("2026-03-31", {propina_id, parada, futura});
    ASSERT_EQ(r["emitidos"].size(), 1u) << r.dump();
    EXPECT_EQ(r["emitidos"][0]["avenca_id"], propina_id);
    EXPECT_EQ(r["erros"], json::array());

    // A fim that is not a date is ignored.
    pool().executar("UPDATE avencas SET fim = 'nunca' WHERE id = ?", acaba);
    // April and May are billed for the retainer that had stopped at March. The tuition stays out
    // again because no ids are given, and the one due in July is past the limit.
    EXPECT_EQ(emitir("2026-05-31")["emitidos"].size(), 2u);
    EXPECT_EQ(erro_de(e(), "avencas.emitir", {{"ate", " 31-05-2026 "}}), "Data inválida: 31-05-2026");
}

// The emission refusing the third period: the first two stay billed, the third is reported without its
// reservation, `proxima` points at it, and the next retainer is still billed.
TEST_F(AvencasTeste, EmissaoRecusadaNumPeriodoParaSoEssaAvenca) {
    const int64_t primeira = guardar(avenca("Primeira", "2026-01-01"));
    const int64_t segunda = guardar(avenca("Segunda", "2026-02-01"));
    // The trigger matches on the month and on the retainer's name, so the March invoice of Segunda
    // passes while that of Primeira is aborted.
    pool().executar(
        "CREATE TRIGGER recusa BEFORE INSERT ON documentos WHEN NEW.referencia = 'Avença Março 2026' "
        "AND NEW.observacoes LIKE '%Primeira%' BEGIN SELECT RAISE(ABORT, 'recusado no teste'); END");
    const json r = emitir("2026-04-30");
    // Two from Primeira (January, February) and three from Segunda (February to April).
    ASSERT_EQ(r["emitidos"].size(), 5u) << r.dump();
    EXPECT_EQ(r["emitidos"][0]["avenca_id"], primeira);
    EXPECT_EQ(r["emitidos"][1]["avenca_id"], primeira);
    ASSERT_EQ(r["erros"].size(), 1u);
    EXPECT_EQ(r["erros"][0]["avenca_id"], primeira);
    EXPECT_EQ(r["erros"][0]["periodo"], "Março 2026");
    EXPECT_NE(r["erros"][0]["erro"], "");
    // The reservation must go when the emission fails; if it stayed, later runs would take the
    // period for one under way and skip it.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avenca_emissoes WHERE periodo = '2026-03-01' AND avenca_id = " +
                     std::to_string(primeira)),
              0);
    EXPECT_EQ(proxima(primeira), "2026-03-01");
    EXPECT_EQ(proxima(segunda), "2026-05-01");
}

// The period's link and the move of `proxima` belong to the invoice's own transaction: when they fail, the
// invoice is rolled back with them and the period reads as not billed.
TEST_F(AvencasTeste, FalhaAoLigarOPeriodoDesfazAFactura) {
    const int64_t id = guardar(avenca("Ligada", "2026-01-01"));
    // The trigger lets the reservation be inserted and the invoice be written, and fails only the
    // later step that links the two.
    pool().executar(
        "CREATE TRIGGER recusa BEFORE UPDATE OF documento_id ON avenca_emissoes "
        "BEGIN SELECT RAISE(ABORT, 'ligação recusada'); END");
    const json r = emitir("2026-01-31");
    EXPECT_EQ(r["emitidos"], json::array());
    ASSERT_EQ(r["erros"].size(), 1u);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avenca_emissoes"), 0);
    EXPECT_EQ(proxima(id), "2026-01-01");
    pool().executar("DROP TRIGGER recusa");
    // Once the cause is gone the same period is billed by an ordinary run, with nothing to repair
    // by hand.
    EXPECT_EQ(emitir("2026-01-31")["emitidos"].size(), 1u);
}

// A `proxima` set back over more billed periods than one run's cap does not stall the retainer: skipped
// billed periods do not count and move `proxima` past them.
TEST_F(AvencasTeste, ProximaRecuadaSobrePeriodosFacturadosNaoParaAAvenca) {
    const int64_t id = guardar(avenca("Recuada", "2025-01-01"));
    // January 2025 to January 2026 is 13 periods, one more than the cap, so it takes two runs.
    emitir("2026-01-31");
    emitir("2026-01-31");
    ASSERT_EQ(proxima(id), "2026-02-01");
    pool().executar("UPDATE avencas SET proxima = '2025-01-01' WHERE id = ?", id);
    const json r = emitir("2026-02-28");
    // The run passes over the 13 billed periods and still bills February. Had they counted toward
    // the cap of 12, it would have ended without reaching it. The documents total 13 + 1 = 14.
    ASSERT_EQ(r["emitidos"].size(), 1u) << r.dump();
    EXPECT_EQ(r["emitidos"][0]["periodo"], "Fevereiro 2026");
    EXPECT_EQ(proxima(id), "2026-03-01");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 14);

    // A pending period (an invoice under way elsewhere) is skipped but does not move `proxima`.
    pool().executar("INSERT INTO avenca_emissoes (avenca_id, periodo) VALUES (?, '2026-03-01')", id);
    EXPECT_EQ(emitir("2026-03-31"), (json{{"emitidos", json::array()}, {"erros", json::array()}}));
    // If `proxima` moved past a pending period whose invoice then failed, that period would never
    // be billed.
    EXPECT_EQ(proxima(id), "2026-03-01");
}

// Imported data with an unreadable `proxima` is reported and the run goes on with the others.
TEST_F(AvencasTeste, ProximaIlegivelNaoParaACorrida) {
    const int64_t ma = guardar(avenca("Importada", "2026-01-01"));
    guardar(avenca("Boa", "2026-01-15"));
    // Saving refuses such a date, so it is put in place with SQL.
    pool().executar("UPDATE avencas SET proxima = '2026-02-30' WHERE id = ?", ma);
    const json r = emitir("2026-03-31");
    // The period is empty because there is no readable date to name it from; the error carries the
    // stored text.
    EXPECT_EQ(r["erros"], (json{{{"avenca_id", ma},
                                 {"avenca", "Importada"},
                                 {"periodo", ""},
                                 {"erro", "Data inválida: 2026-02-30"}}}));
    ASSERT_EQ(r["emitidos"].size(), 3u);
    EXPECT_EQ(r["emitidos"][0]["avenca"], "Boa");
}

TEST_F(AvencasTeste, DuasCorridasAoMesmoTempoNaoFacturamUmPeriodoDuasVezes) {
    for (int i = 0; i < 4; ++i)
        guardar(avenca("Avença " + std::to_string(i), "2026-01-01"));
    // Each thread writes only its own result, and both are read after the joins.
    json r1, r2;
    std::thread a([&] { r1 = emitir("2026-03-31"); });
    std::thread b([&] { r2 = emitir("2026-03-31"); });
    a.join();
    b.join();
    // How the 12 invoices (4 retainers x 3 months) are shared between the runs depends on timing,
    // so only the sum is checked.
    EXPECT_EQ(r1["emitidos"].size() + r2["emitidos"].size(), 12u) << r1.dump() << r2.dump();
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 12);
    // Twelve different documents linked to periods: with 12 documents in all, none is left without
    // a period or shared by two.
    EXPECT_EQ(contar("SELECT COUNT(DISTINCT documento_id) FROM avenca_emissoes"), 12);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM avencas WHERE proxima = '2026-04-01'"), 4);
}

}  // namespace
