// Current accounts, read side: the group rule, the statement from its four sources with the running
// balance and the totals, the open and overdue documents with their due-date limits, the available credits
// and the settlements list.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/dinheiro.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/contas/consultas.hpp"

using namespace vormali;

namespace {

// Sets up documents, credit uses, refunds and settlements for one customer and checks what the
// `contas.*` queries report about them. The fixture creates the user first, opens an administrator
// session with its id and then adds the customer, because the calls need a session and the
// documents need both ids. Rows go in through the test helpers or plain SQL, while settlements go
// through the real methods so that they also change the open amounts. `coluna` reduces a reply to
// one field per row, which lets a single comparison check content and order together.
class ContasConsultas : public ::testing::Test {
  protected:
    void SetUp() override {
        uid = teste::utilizador_dinheiro(inst.pool());
        teste::entrar(inst.estado(), teste::sessao_administrador(uid));
        cliente = teste::inserir_entidade(inst.pool(), "Cliente A");
    }
    Estado& e() { return inst.estado(); }
    Pool& p() { return inst.pool(); }
    // Fills in the fixture's customer when no entity is given and always sets the fixture's user.
    // A document that must have no entity therefore has to go through `teste::inserir_documento`
    // directly.
    int64_t doc(teste::DocumentoTeste d) {
        if (!d.entidade_id) d.entidade_id = cliente;
        d.utilizador_id = uid;
        return teste::inserir_documento(p(), d);
    }
    // GoogleTest builds a new fixture object for each test, so numbering starts afresh and the
    // tests can name settlements 1 and 2 by id.
    teste::Instalacao inst;
    int64_t uid = 0;
    int64_t cliente = 0;
};

// Strings are taken as they are and other values as their JSON text, so 900 gives "900" and ids
// can be compared with `std::to_string`. The rows are const, so `chave` must exist in each of
// them: nlohmann's const `operator[]` does not add a missing key.
std::vector<std::string> coluna(const json& linhas, const char* chave) {
    std::vector<std::string> r;
    for (const auto& l : linhas)
        r.push_back(l[chave].is_string() ? l[chave].get<std::string>() : l[chave].dump());
    return r;
}

}  // namespace

TEST(ContasGrupo, GrupoDadoOuPeloTipoDaEntidade) {
    struct Caso {
        std::optional<std::string> grupo;
        const char* tipo;
        const char* esperado;
    };
    // An exact group wins over the type. Otherwise the type decides: F gives COMPRAS, while A, C
    // and an empty type give VENDAS. Lower-case "compras" is not recognised, so with type C it
    // ends as VENDAS.
    const Caso casos[] = {
        {"VENDAS", "F", "VENDAS"},      {"COMPRAS", "C", "COMPRAS"},
        {std::nullopt, "F", "COMPRAS"}, {std::nullopt, "A", "VENDAS"},
        {std::nullopt, "C", "VENDAS"},  {"compras", "C", "VENDAS"},
        {" COMPRAS", "F", "COMPRAS"},   {"", "", "VENDAS"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(conta_corrente_grupo(c.grupo, c.tipo), c.esperado)
            << c.grupo.value_or("(nenhum)") << "/" << c.tipo;
}

TEST_F(ContasConsultas, ExtratoJuntaAsQuatroFontesComSaldoCorrido) {
    // The invoice enters the account net of the withheld amount: 1000 - 100 gives a debit of 900,
    // the same as its open amount.
    const int64_t ft = doc(
        {.tipo = "FT", .data = "2026-03-01", .total = 1000, .total_retencao = 100, .valor_pendente = 900});
    const int64_t nc = doc(
        {.tipo = "NC", .data = "2026-03-02", .hora = "09:00:00", .total = 300, .credito_disponivel = 300});
    // A sale paid with the credit; the sale itself (FR) does not move the account.
    const int64_t fr = doc({.tipo = "FR", .data = "2026-03-05", .total = 200});
    // The helper also lowers the note's available credit, from 300 to 100, which the `credito`
    // total below depends on.
    teste::usar_credito(p(), fr, nc, 200);
    // Left out: an annulled invoice, a credit use by an annulled sale, a supplier's document.
    doc({.tipo = "FT", .data = "2026-03-03", .total = 5000, .estado = "A"});
    const int64_t fr_anulada = doc({.tipo = "FR", .data = "2026-03-06", .total = 10, .estado = "A"});
    // Plain SQL adds only the use row and leaves the note's available credit as it is; the total
    // of 70 below counts on that.
    p().executar("INSERT INTO credito_utilizacoes (documento_id, credito_id, valor) VALUES (?, ?, 10)",
                 fr_anulada, nc);
    doc({.tipo = "FC", .data = "2026-03-03", .total = 700, .valor_pendente = 700});
    // A cash refund at the point of sale, then a settlement.
    teste::devolver_em_caixa(p(), nc, 30, "2026-03-05T08:00:00");
    teste::chamar(e(), "contas.regularizar",
                  {{"entidade_id", cliente},
                   {"tipo", "CREDITO"},
                   {"valor", 100},
                   {"justificacao", "Acerto de contas"}});
    // An annulled settlement is left out too.
    teste::chamar(
        e(), "contas.regularizar",
        {{"entidade_id", cliente}, {"tipo", "CREDITO"}, {"valor", 5}, {"justificacao", "Engano meu"}});
    // The second settlement of a fresh database has id 2. Annulling it gives its 5 back to the
    // invoice, so 800 stays open and not 795.
    teste::chamar(e(), "contas.regularizacaoAnular", {{"id", 2}, {"motivo", "Engano"}});

    json x = teste::chamar(e(), "contas.extrato", {{"entidade_id", cliente}, {"de", ""}, {"ate", ""}});
    EXPECT_EQ(x["grupo"], "VENDAS");
    // The outer parentheses are needed: the preprocessor does not see braces as grouping, so the
    // commas inside would split the macro's arguments.
    EXPECT_EQ(x["entidade"],
              (json{{"id", cliente}, {"nome", "Cliente A"}, {"nif", "999999999"}, {"tipo", "C"}}));
    const json& ms = x["movimentos"];
    // ASSERT stops the test here on a wrong size, before the fixed indexes below could read past
    // the end.
    ASSERT_EQ(ms.size(), 5u) << ms.dump(1);
    // A refund comes after every moment of its day, so after the credit use of the same day.
    EXPECT_EQ(coluna(ms, "origem"), (std::vector<std::string>{"DOCUMENTO", "DOCUMENTO", "COMPENSACAO",
                                                              "DEVOLUCAO", "REGULARIZACAO"}));
    EXPECT_EQ(coluna(ms, "debito"), (std::vector<std::string>{"900", "0", "200", "30", "0"}));
    EXPECT_EQ(coluna(ms, "credito"), (std::vector<std::string>{"0", "300", "0", "0", "100"}));
    // Each balance is the previous one plus debit minus credit: 900, 900 - 300 = 600, 600 + 200 =
    // 800, 800 + 30 = 830, 830 - 100 = 730. Using or refunding a credit is a debit because it
    // consumes what the customer had in favour.
    EXPECT_EQ(coluna(ms, "saldo"), (std::vector<std::string>{"900", "600", "800", "830", "730"}));
    EXPECT_EQ(ms[0]["id"], ft);
    EXPECT_EQ(ms[0]["tipo_desc"], "Factura");
    EXPECT_EQ(ms[0]["valor_pendente"], 800);  // after the settlement
    EXPECT_EQ(ms[2]["id"], fr);
    EXPECT_EQ(ms[2]["numero_doc"], teste::numero_documento(p(), fr));
    // The row belongs to the sale that used the credit, by id and number, and names the credit
    // note only in its description.
    EXPECT_EQ(ms[2]["tipo_desc"], "Compensação de crédito (" + teste::numero_documento(p(), nc) + ")");
    EXPECT_EQ(ms[2]["ordem"], "2026-03-05T10:00:00z");
    EXPECT_TRUE(ms[2]["doc_externo"].is_null());
    EXPECT_EQ(ms[3]["tipo_desc"], "Devolução de dinheiro");
    EXPECT_EQ(ms[3]["id"], nc);
    // `ordem` is compared as text. After the shared date, "z" sorts above the "T" of a timed row,
    // so the refund made at 08:00 still follows the credit use at 10:00.
    EXPECT_EQ(ms[3]["ordem"], "2026-03-05z");
    EXPECT_EQ(ms[4]["numero_doc"], "REG 1");
    EXPECT_EQ(ms[4]["estado"], "N");
    EXPECT_EQ(ms[4]["tipo_desc"], "Regularização: Acerto de contas");
    // A settlement carries the day it was made, which places it after the March rows.
    EXPECT_EQ(ms[4]["data_emissao"], hoje_iso());
    // The three totals agree: 800 still open less 70 of unused credit is the balance of 730.
    EXPECT_EQ(x["saldo"], 730);
    EXPECT_EQ(x["pendente"], 800);
    EXPECT_EQ(x["credito"], 70);  // 300 - 200 - 30

    // A period starts its balance at 0; the totals still cover every open document.
    json periodo = teste::chamar(e(), "contas.extrato",
                                 {{"entidade_id", cliente}, {"de", "2026-03-02"}, {"ate", "2026-03-05"}});
    // The invoice of 1 March falls before the period and is not carried in, so the balance runs 0
    // - 300 = -300, then +200 and +30. The end day is included, and the settlement, dated today,
    // is outside.
    EXPECT_EQ(coluna(periodo["movimentos"], "saldo"), (std::vector<std::string>{"-300", "-100", "-70"}));
    EXPECT_EQ(periodo["saldo"], -70);
    EXPECT_EQ(periodo["pendente"], 800);

    // The supplier side of the same entity holds only the supplier's invoice.
    json compras = teste::chamar(e(), "contas.extrato", {{"entidade_id", cliente}, {"grupo", "COMPRAS"}});
    // The FC left out of the first statement appears here: the group chooses the documents, even
    // though the entity is of type C.
    EXPECT_EQ(compras["grupo"], "COMPRAS");
    EXPECT_EQ(compras["saldo"], 700);

    // An unknown entity is an error in the statement, unlike in the settlements list, which
    // returns an empty array for it.
    EXPECT_EQ(teste::erro_de(e(), "contas.extrato", {{"entidade_id", 999}}), "Registo não encontrado.");
    EXPECT_EQ(teste::erro_de(e(), "contas.extrato", json::object()).rfind("Parâmetros inválidos: ", 0), 0u);
}

TEST_F(ContasConsultas, FornecedorSemGrupoVeOLadoDasCompras) {
    const int64_t fornecedor = teste::inserir_entidade(p(), "Fornecedor B", "F");
    doc({.tipo = "FC", .entidade_id = fornecedor, .total = 400, .valor_pendente = 400});
    doc({.tipo = "VNC", .entidade_id = fornecedor, .total = 50, .credito_disponivel = 50});
    json x = teste::chamar(e(), "contas.extrato", {{"entidade_id", fornecedor}});
    EXPECT_EQ(x["grupo"], "COMPRAS");
    // On the purchases side the invoice adds and the supplier's credit note subtracts: 400 - 50 =
    // 350.
    EXPECT_EQ(x["saldo"], 350);
    // The credits list takes "COMPRAS" only when asked, whatever the entity's type.
    EXPECT_EQ(teste::chamar(e(), "contas.creditos", {{"entidade_id", fornecedor}}), json::array());
    EXPECT_EQ(
        teste::chamar(e(), "contas.creditos", {{"entidade_id", fornecedor}, {"grupo", "COMPRAS"}}).size(),
        1u);
}

TEST_F(ContasConsultas, PendentesEVencidosRespeitamODiaDeHoje) {
    const std::string hoje = hoje_iso(), ontem = ontem_iso();
    const int64_t outro = teste::inserir_entidade(p(), "Outro");
    const int64_t vence_hoje =
        doc({.tipo = "FT", .data = "2020-01-10", .vencimento = hoje, .total = 100, .valor_pendente = 100});
    // With no due date given, the issue date serves as one, so this document has been overdue
    // since 2020-01-05.
    const int64_t antigo = doc({.tipo = "FT", .data = "2020-01-05", .total = 300, .valor_pendente = 250});
    const int64_t de_ontem =
        doc({.tipo = "ND", .data = "2020-01-01", .vencimento = ontem, .total = 40, .valor_pendente = 40});
    // Another name recorded on a document of the same entity gives its own totals row.
    const int64_t outro_nome = doc({.tipo = "FT",
                                    .data = "2020-01-02",
                                    .entidade_nome = "Cliente A, Lda",
                                    .total = 10,
                                    .valor_pendente = 10});
    // Inserted without `doc`, which would have given it the fixture's customer.
    const int64_t sem_entidade = teste::inserir_documento(p(), {.tipo = "FT",
                                                                .data = "2020-01-03",
                                                                .entidade_nome = "Balcão",
                                                                .total = 5,
                                                                .valor_pendente = 5,
                                                                .utilizador_id = uid});
    const int64_t do_outro = doc({.tipo = "FT",
                                  .data = "2020-01-04",
                                  .entidade_id = outro,
                                  .entidade_nome = "Outro",
                                  .total = 7,
                                  .valor_pendente = 7});
    // These two must stay out of the customer list: the first is a supplier's invoice, the second
    // has nothing left to pay.
    doc({.tipo = "FC", .data = "2020-01-04", .total = 9, .valor_pendente = 9});
    doc({.tipo = "FT", .data = "2020-01-04", .total = 9, .valor_pendente = 0});

    json todos = teste::chamar(e(), "contas.pendentes", {{"tipo", "C"}});
    // Order is by due date, not by issue date or insertion: `de_ontem` has the earliest issue date
    // but falls due yesterday, so it comes next to last.
    EXPECT_EQ(coluna(todos["documentos"], "id"),
              (std::vector<std::string>{std::to_string(outro_nome), std::to_string(sem_entidade),
                                        std::to_string(do_outro), std::to_string(antigo),
                                        std::to_string(de_ontem), std::to_string(vence_hoje)}));
    // Due today counts as zero days late; lateness starts the day after the due date.
    EXPECT_EQ(todos["documentos"][5]["dias_atraso"], 0);
    EXPECT_EQ(todos["documentos"][4]["dias_atraso"], 1);
    EXPECT_TRUE(todos["documentos"][1]["entidade_id"].is_null());
    json ents = todos["entidades"];
    ASSERT_EQ(ents.size(), 4u);
    // Totals are kept per entity and recorded name, so the document named "Cliente A, Lda" is not
    // in this row. Open: 100 + 250 + 40 = 390. Overdue leaves out the 100 due today: 290.
    EXPECT_EQ(ents[0], (json{{"entidade_id", cliente},
                             {"entidade_nome", "Cliente"},
                             {"entidade_nif", "999999999"},
                             {"documentos", 3},
                             {"total", 390},
                             {"vencido", 290}}));

    // The unknown type "X" is read as the customer side, and the document due today drops out of
    // the overdue list.
    json vencidos =
        teste::chamar(e(), "contas.pendentes", {{"tipo", "X"}, {"vencidos", true}, {"entidade_id", cliente}});
    EXPECT_EQ(coluna(vencidos["documentos"], "id"),
              (std::vector<std::string>{std::to_string(outro_nome), std::to_string(antigo),
                                        std::to_string(de_ontem)}));
    EXPECT_EQ(vencidos["entidades"].size(), 4u);  // the totals ignore both filters
    EXPECT_EQ(teste::chamar(e(), "contas.pendentes", {{"tipo", "F"}})["documentos"].size(), 1u);

    // Overdue: until yesterday (or an earlier `ate`), entities only, grouped by entity name.
    json v = teste::chamar(e(), "contas.vencidos", {{"ate", hoje}});
    // The reply repeats today's date, yet the document due today is not listed: asking for today
    // does not move the limit past yesterday.
    EXPECT_EQ(v["data"], hoje);
    ASSERT_EQ(v["entidades"].size(), 2u) << v.dump(1);
    const json& g = v["entidades"][0];
    EXPECT_EQ(g["nome"], "Cliente A");
    // Here both recorded names fall into one group under the entity's own name: 10 + 250 + 40 =
    // 300.
    EXPECT_EQ(g["total"], 300);
    EXPECT_TRUE(g["email"].is_null());
    EXPECT_EQ(coluna(g["documentos"], "id"),
              (std::vector<std::string>{std::to_string(outro_nome), std::to_string(antigo),
                                        std::to_string(de_ontem)}));
    EXPECT_EQ(g["documentos"][1]["vencimento"], "2020-01-05");
    EXPECT_EQ(v["entidades"][1]["nome"], "Outro");
    // The limit day itself is included, which brings in the document due on 2020-01-04. The one
    // due on 2020-01-03 is in range but has no entity, and the others fall outside the two dates.
    json ate = teste::chamar(e(), "contas.vencidos", {{"ate", "2020-01-04"}, {"de", "2020-01-03"}});
    ASSERT_EQ(ate["entidades"].size(), 1u);
    EXPECT_EQ(ate["entidades"][0]["nome"], "Outro");
}

TEST_F(ContasConsultas, CreditosPorAntiguidadeERegularizacoesDosDoisLados) {
    const int64_t ra = doc({.tipo = "RA", .data = "2026-02-01", .total = 100, .credito_disponivel = 100});
    const int64_t nc1 = doc({.tipo = "NC", .data = "2026-01-15", .total = 50, .credito_disponivel = 20});
    doc({.tipo = "NC", .data = "2026-01-10", .total = 50, .credito_disponivel = 0});
    doc({.tipo = "NC", .data = "2026-01-01", .total = 50, .credito_disponivel = 50, .estado = "A"});
    // The older credit comes first although it was inserted second. A credit with nothing left and
    // an annulled one are both left out.
    EXPECT_EQ(coluna(teste::chamar(e(), "contas.creditos", {{"entidade_id", cliente}}), "id"),
              (std::vector<std::string>{std::to_string(nc1), std::to_string(ra)}));

    // Type A lets the same entity be settled on both sides: the first settlement names no group,
    // the second asks for COMPRAS.
    p().executar("UPDATE entidades SET tipo = 'A' WHERE id = ?", cliente);
    doc({.tipo = "FC", .total = 80, .valor_pendente = 80});
    teste::chamar(
        e(), "contas.regularizar",
        {{"entidade_id", cliente}, {"tipo", "DEBITO"}, {"valor", 30}, {"justificacao", "Compensação"}});
    teste::chamar(e(), "contas.regularizar",
                  {{"entidade_id", cliente},
                   {"grupo", "COMPRAS"},
                   {"tipo", "CREDITO"},
                   {"valor", 80},
                   {"justificacao", "Pago fora"}});
    teste::chamar(e(), "contas.regularizacaoAnular", {{"id", 1}, {"motivo", "Engano"}});
    json regs = teste::chamar(e(), "contas.regularizacoes", {{"entidade_id", cliente}, {"grupo", "VENDAS"}});
    // Both settlements come back although VENDAS was asked for, so `grupo` does not filter this
    // list. The newest is first, and the annulled one stays, marked with `anulado` 1.
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[0]["id"], 2);
    EXPECT_EQ(regs[0]["grupo"], "COMPRAS");
    EXPECT_EQ(regs[1]["anulado"], 1);
    EXPECT_EQ(regs[1]["utilizador"], "gestor");
    EXPECT_EQ(teste::chamar(e(), "contas.regularizacoes", {{"entidade_id", 999}}), json::array());

    // The reads need a session as well: once it is closed, all five queries refuse with the same
    // message.
    teste::sair(e());
    for (const char* m : {"contas.extrato", "contas.creditos", "contas.regularizacoes"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"entidade_id", cliente}}),
                  "Sessão inválida. Inicie sessão novamente.")
            << m;
    EXPECT_EQ(teste::erro_de(e(), "contas.pendentes", {{"tipo", "C"}}),
              "Sessão inválida. Inicie sessão novamente.");
    EXPECT_EQ(teste::erro_de(e(), "contas.vencidos"), "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(ContasConsultas, VencidosAgrupaPorEntidadeNaOrdemDoNome) {
    // Two entities of one name whose documents interleave by due date give a group per run of rows.
    const int64_t x = teste::inserir_entidade(p(), "Igual");
    const int64_t y = teste::inserir_entidade(p(), "Igual");
    doc({.data = "2020-01-01", .entidade_id = x, .total = 10, .valor_pendente = 10});
    doc({.data = "2020-01-02", .entidade_id = y, .total = 20, .valor_pendente = 20});
    doc({.data = "2020-01-03", .entidade_id = x, .total = 30, .valor_pendente = 30});
    json v = teste::chamar(e(), "contas.vencidos", {{"tipo", "C"}});
    ASSERT_EQ(v["entidades"].size(), 3u) << v.dump(1);
    // Rows come ordered by name and then by due date, and a group closes as soon as the entity id
    // changes. The ids run x, y, x, so x gets two groups.
    EXPECT_EQ(coluna(v["entidades"], "entidade_id"),
              (std::vector<std::string>{std::to_string(x), std::to_string(y), std::to_string(x)}));
    // The two groups of x keep separate totals, 10 and 30, and are not merged into 40.
    EXPECT_EQ(coluna(v["entidades"], "total"), (std::vector<std::string>{"10", "20", "30"}));
}
