// Current accounts, write side: settlements spread over the open documents or credits, their checks and
// permissions, their annulment, and credit refunds through the treasury (with the cancellation of the
// refund's movement giving the credit back), including two annulments and two refunds at once.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/dinheiro.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"

using namespace vormali;

namespace {

// Drives account settlements, their annulment and credit refunds through the method layer, then
// reads the tables back to see what was written. SetUp gives each test its own installation with a
// signed-in administrator, one customer and one supplier; the tests insert documents with chosen
// balances, call a method by name and compare balances, share rows, treasury movements and audit
// texts. Amounts are whole cêntimos, so 150 appears as 1.50 in messages. Settlement ids are
// written as 1 and 2 because the tables start empty. Two tests send the same call from two threads
// and expect only one to take effect.
class ContasRegularizar : public ::testing::Test {
  protected:
    // The user comes first, because the session opened next and the documents inserted by doc()
    // carry its id.
    void SetUp() override {
        uid = teste::utilizador_dinheiro(inst.pool());
        teste::entrar(inst.estado(), teste::sessao_administrador(uid));
        cliente = teste::inserir_entidade(inst.pool(), "Cliente A");
        fornecedor = teste::inserir_entidade(inst.pool(), "Fornecedor B", "F");
    }
    Estado& e() { return inst.estado(); }
    Pool& p() { return inst.pool(); }
    // Inserts the row directly instead of issuing a document, so a test can state any total,
    // balance, date or state. A missing entity becomes the customer; the user is overwritten
    // whatever the caller gave.
    int64_t doc(teste::DocumentoTeste d) {
        if (!d.entidade_id) d.entidade_id = cliente;
        d.utilizador_id = uid;
        return teste::inserir_documento(p(), d);
    }
    // An empty result makes value() throw, so a wrong id ends the test instead of passing for a
    // balance of zero.
    int64_t pendente(int64_t id) {
        return p().valor<int64_t>("SELECT valor_pendente FROM documentos WHERE id = ?", id).value();
    }
    int64_t credito(int64_t id) {
        return p().valor<int64_t>("SELECT credito_disponivel FROM documentos WHERE id = ?", id).value();
    }
    // Builds the call's parameters. CREDITO pays off open debts and DEBITO uses up available
    // credit. The default justification is long enough to pass its own check, so tests about
    // amounts or permissions do not stop there.
    json regularizar(int64_t entidade, const char* tipo, int64_t valor,
                     const char* justificacao = "Acerto anual") {
        return {{"entidade_id", entidade}, {"tipo", tipo}, {"valor", valor}, {"justificacao", justificacao}};
    }
    // Reading in rowid order gives the shares in the order they were written, so comparing the
    // result also checks which document was settled first.
    json partes(int64_t reg) {
        return p().linhas(
            "SELECT documento_id, valor FROM cc_regularizacao_docs WHERE regularizacao_id = ? ORDER BY rowid",
            reg);
    }
    teste::Instalacao inst;
    int64_t uid = 0, cliente = 0, fornecedor = 0;
};

// Runs `chamada` twice at once behind another writer, so that both calls start before either writes;
// returns the two error texts ("" for a success).
std::array<std::string, 2> em_simultaneo(Pool& pool, const std::function<void()>& chamada) {
    std::array<std::string, 2> erros;
    // This open transaction is the other writer: while it lasts, neither call can write. It
    // changes no data itself.
    auto bloqueio = iniciar_transacao(pool);
    std::thread t[2];
    // `i` is captured by value because the loop goes on changing it while the threads run. Each
    // thread writes only its own slot of `erros`, so the array needs no lock.
    for (int i = 0; i < 2; ++i)
        t[i] = std::thread([&, i] {
            // An exception that leaves a thread's function ends the whole process, so the expected
            // refusal has to be caught here and carried out as text.
            try {
                chamada();
            } catch (const Erro& err) {
                erros[i] = err.texto();
            }
        });
    // Gives both threads time to start and reach the wait. The pause only makes the overlap
    // likely; on a very slow machine the calls could still run one after the other.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Frees the write lock, and the two calls then compete for it.
    bloqueio.confirmar();
    // Both threads must end before the return, since they write to the local `erros` and use
    // `chamada` by reference.
    for (auto& th : t)
        th.join();
    return erros;
}

}  // namespace

// The 150 goes first to `a`, due on 10 January, which takes 100. `c` has no due date and was
// issued that same day, so it ties with `a` and its higher id puts it second: it takes the other
// 50 and keeps 10. `b`, dated 20 January, is not reached although it was inserted first.
TEST_F(ContasRegularizar, CreditoLiquidaPrimeiroODocumentoQueVenceuPrimeiro) {
    // Equal due dates go by id; no due date means the issue date.
    const int64_t b = doc({.tipo = "FT", .data = "2026-01-20", .total = 80, .valor_pendente = 80});
    const int64_t a = doc({.tipo = "ND",
                           .data = "2026-01-05",
                           .vencimento = "2026-01-10",
                           .total = 100,
                           .valor_pendente = 100});
    const int64_t c = doc({.tipo = "FT", .data = "2026-01-10", .total = 60, .valor_pendente = 60});
    // Annulled and dated before all the others: if the state were not looked at, this document
    // would take the whole 150.
    doc({.tipo = "FT", .data = "2026-01-01", .total = 999, .valor_pendente = 999, .estado = "A"});
    // A purchase invoice on the same entity. It belongs to the other side of the account, so a
    // settlement in the VENDAS group must neither touch it nor count it in the open debt.
    doc({.tipo = "FC", .entidade_id = cliente, .total = 500, .valor_pendente = 500});

    json r =
        teste::chamar(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 150, "  Perdão de juros "));
    EXPECT_EQ(r, (json{{"id", 1}}));
    EXPECT_EQ(pendente(a), 0);
    EXPECT_EQ(pendente(c), 10);
    EXPECT_EQ(pendente(b), 80);
    EXPECT_EQ(partes(1), (json{{{"documento_id", a}, {"valor", 100}}, {{"documento_id", c}, {"valor", 50}}}));
    // The stored row shows what the method adds by itself: the group, today's date, the session's
    // user and the justification without its outer blanks.
    auto reg = p().linha("SELECT * FROM cc_regularizacoes WHERE id = 1").value();
    EXPECT_EQ(reg["grupo"], "VENDAS");
    EXPECT_EQ(reg["justificacao"], "Perdão de juros");
    EXPECT_EQ(reg["data"], hoje_iso());
    EXPECT_EQ(reg["utilizador_id"], uid);
    EXPECT_EQ(p().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'REGULARIZACAO'"),
              "CREDITO 1.50 entidade " + std::to_string(cliente) + ": Perdão de juros");

    // The whole rest is accepted; one cêntimo more is not, and writes nothing.
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 91)),
              "O valor excede a dívida em aberto (0.90).");
    // At this point `c` owes 10 and `b` owes 80, so 90 is exactly the open debt.
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 90));
    EXPECT_EQ(pendente(b), 0);
    EXPECT_EQ(pendente(c), 0);
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 1)),
              "O valor excede a dívida em aberto (0.00).");
    // Two calls succeeded and two were refused; a refusal must not leave a settlement row behind.
    EXPECT_EQ(p().valor<int64_t>("SELECT COUNT(*) FROM cc_regularizacoes"), 2);
}

// The older credit is inserted second, so following id order would fail. Of the 40, `velho` gives
// its 30 and `novo` the other 10, leaving 90.
TEST_F(ContasRegularizar, DebitoUsaPrimeiroOCreditoMaisAntigo) {
    const int64_t novo = doc({.tipo = "RA", .data = "2026-02-01", .total = 100, .credito_disponivel = 100});
    // Total 50 with only 30 still available: the limit is 100 + 30 = 130, not 150, which is why
    // 131 is refused with 1.30 in the message.
    const int64_t velho = doc({.tipo = "NC", .data = "2026-01-15", .total = 50, .credito_disponivel = 30});
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizar", regularizar(cliente, "DEBITO", 131)),
              "O valor excede o crédito por utilizar (1.30).");
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "DEBITO", 40));
    EXPECT_EQ(credito(velho), 0);
    EXPECT_EQ(credito(novo), 90);
    EXPECT_EQ(partes(1),
              (json{{{"documento_id", velho}, {"valor", 30}}, {{"documento_id", novo}, {"valor", 10}}}));
}

TEST_F(ContasRegularizar, VerificacoesEPermissoesPelaOrdem) {
    // Enough debt for the three customer settlements accepted below, 1 + 1 + 10, so none of them
    // can fail on the amount.
    doc({.tipo = "FT", .total = 100, .valor_pendente = 100});
    struct Caso {
        json params;
        const char* erro;
    };
    // The blanks around "abcd" do not count, which leaves four characters, one too few. The type
    // must match exactly, so lower case is refused like an unknown word, and zero is refused like
    // a negative amount.
    const Caso casos[] = {
        {regularizar(999, "CREDITO", 10), "Registo não encontrado."},
        {regularizar(cliente, "CREDITO", 10, "  abcd  "), "Indique a justificação da regularização."},
        {regularizar(cliente, "credito", 10), "Indique o tipo e o valor da regularização."},
        {regularizar(cliente, "CREDITO", 0), "Indique o tipo e o valor da regularização."},
        {regularizar(cliente, "AJUSTE", -1), "Indique o tipo e o valor da regularização."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(teste::erro_de(e(), "contas.regularizar", c.params), c.erro) << c.params.dump();
    // Five letters; three letters of which two take two bytes each.
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 1, "abcde"));
    // The minimum of five is counted in bytes: 2 + 2 + 1 here.
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 1, "çãa"));

    // Customers' side needs "tesouraria.recibo", suppliers' side "tesouraria.pagamento".
    doc({.tipo = "FC", .entidade_id = fornecedor, .total = 100, .valor_pendente = 100});
    // The general settlement permission is not enough alone: the supplier is refused and the
    // customer accepted with the same session. The next session swaps the side permission and the
    // two outcomes swap too.
    teste::entrar(e(), teste::sessao_teste({"tesouraria.regularizar", "tesouraria.recibo"}, uid));
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizar", regularizar(fornecedor, "CREDITO", 10)),
              "Sem permissão para esta operação.");
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 10));
    teste::entrar(e(), teste::sessao_teste({"tesouraria.regularizar", "tesouraria.pagamento"}, uid));
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 10)),
              "Sem permissão para esta operação.");
    teste::chamar(e(), "contas.regularizar", regularizar(fornecedor, "CREDITO", 10));
    // Both side permissions but not the settlement one. Entity 999 does not exist, yet the answer
    // is about permission, so that check comes before the entity is looked up.
    teste::entrar(e(), teste::sessao_teste({"tesouraria.recibo", "tesouraria.pagamento"}, uid));
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizar", regularizar(999, "CREDITO", 10)),
              "Sem permissão para esta operação.");
}

// Settling 150 takes 100 from `a` and 50 from `b`; the debit of 70 leaves `nc` with 30. Annulling
// adds the recorded shares back: `b` returns to 50 + 50 = 100 and `nc` to 30 + 70 = 100, while `a`
// is skipped.
TEST_F(ContasRegularizar, AnulacaoDevolveOsValoresRegistados) {
    const int64_t a = doc({.tipo = "FT", .data = "2026-01-01", .total = 100, .valor_pendente = 100});
    const int64_t b = doc({.tipo = "FT", .data = "2026-01-02", .total = 100, .valor_pendente = 100});
    const int64_t nc = doc({.tipo = "NC", .data = "2026-01-02", .total = 100, .credito_disponivel = 100});
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 150));
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "DEBITO", 70));
    // A document annulled since keeps its balance.
    p().executar("UPDATE documentos SET estado = 'A', valor_pendente = 0 WHERE id = ?", a);

    // Without its blanks the reason has two letters, too few to be accepted.
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizacaoAnular", {{"id", 1}, {"motivo", " ok "}}),
              "Indique o motivo.");
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizacaoAnular", {{"id", 9}, {"motivo", "Engano"}}),
              "Registo não encontrado.");
    EXPECT_EQ(teste::chamar(e(), "contas.regularizacaoAnular", {{"id", 1}, {"motivo", "Engano"}}), nullptr);
    teste::chamar(e(), "contas.regularizacaoAnular", {{"id", 2}, {"motivo", "Engano"}});
    EXPECT_EQ(pendente(a), 0);
    EXPECT_EQ(pendente(b), 100);
    EXPECT_EQ(credito(nc), 100);
    // The share rows stay after the annulment as a record of what was settled, so their presence
    // does not mean that a settlement is still in force.
    EXPECT_EQ(partes(1).size(), 2u);
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizacaoAnular", {{"id", 1}, {"motivo", "Outra vez"}}),
              "A regularização já está anulada.");

    EXPECT_EQ(p().valor<std::string>(
                  "SELECT detalhe FROM auditoria WHERE acao = 'REGULARIZACAO_ANULAR' ORDER BY id LIMIT 1"),
              "REG 1: Engano");
    // Besides its own REGULARIZACAO_ANULAR row, each successful annulment leaves one ANULAR row
    // for the settlement table. The three refused attempts add none.
    EXPECT_EQ(p().valor<int64_t>(
                  "SELECT COUNT(*) FROM auditoria WHERE acao = 'ANULAR' AND entidade = 'cc_regularizacoes'"),
              2);

    // Settlement 1 is already annulled, yet this session is told about the permission: that check
    // comes before the state is read.
    teste::entrar(e(), teste::sessao_teste({"tesouraria.recibo"}, uid));
    EXPECT_EQ(teste::erro_de(e(), "contas.regularizacaoAnular", {{"id", 1}, {"motivo", "Engano"}}),
              "Sem permissão para esta operação.");
}

TEST_F(ContasRegularizar, DuasAnulacoesSimultaneasSoDevolvemUmaVez) {
    const int64_t a = doc({.tipo = "FT", .total = 100, .valor_pendente = 100});
    teste::chamar(e(), "contas.regularizar", regularizar(cliente, "CREDITO", 100));
    auto erros = em_simultaneo(p(), [&] {
        teste::chamar(e(), "contas.regularizacaoAnular", {{"id", 1}, {"motivo", "Engano"}});
    });
    // A success gives an empty text, so the joined texts equal a single message exactly when one
    // call worked and the other was refused, whichever came first.
    EXPECT_EQ(erros[0] + erros[1], "A regularização já está anulada.");
    // Had both calls given the value back, the balance would be 200, above the document's total.
    EXPECT_EQ(pendente(a), 100);
}

TEST_F(ContasRegularizar, DevolucaoPagaOCreditoPelaTesouraria) {
    const int64_t nc =
        doc({.tipo = "NC", .entidade_nome = "Cliente A", .total = 500, .credito_disponivel = 500});
    const std::string numero = teste::numero_documento(p(), nc);
    // The amounts just outside the accepted range of 1 to 500: zero, a negative one and one
    // cêntimo above the credit.
    for (int64_t valor : {0, -1, 501})
        EXPECT_EQ(
            teste::erro_de(e(), "contas.devolver", {{"credito_id", nc}, {"valor", valor}, {"conta_id", 1}}),
            "Valor inválido: o crédito disponível é 5.00.");
    // An account that does not exist is refused, and nothing is written.
    EXPECT_EQ(teste::erro_de(e(), "contas.devolver", {{"credito_id", nc}, {"valor", 100}, {"conta_id", 9}}),
              "Registo não encontrado.");
    EXPECT_EQ(credito(nc), 500);
    // Adds up the rows of the movement, refund and audit tables; none is negative, so a sum of
    // zero proves that all three are empty.
    EXPECT_EQ(
        p().valor<int64_t>("SELECT (SELECT COUNT(*) FROM movimentos_tesouraria) + (SELECT COUNT(*) FROM "
                           "credito_devolucoes) + (SELECT COUNT(*) FROM auditoria WHERE acao = "
                           "'DEVOLUCAO')"),
        0);

    // A blank description counts as none, so the method writes its own from the document number
    // and the entity's name. The account and the cost centre must reach the movement unchanged.
    json r = teste::chamar(
        e(), "contas.devolver",
        {{"credito_id", nc}, {"valor", 200}, {"conta_id", 2}, {"descricao", "  "}, {"centro_custo_id", 9}});
    const int64_t mov = r["movimento_id"];
    auto m = p().linha("SELECT * FROM movimentos_tesouraria WHERE id = ?", mov).value();
    // Refunding a customer takes money out of the account.
    EXPECT_EQ(m["tipo"], "SAIDA");
    EXPECT_EQ(m["conta_id"], 2);
    EXPECT_EQ(m["valor"], 200);
    EXPECT_EQ(m["descricao"], "Devolução " + numero + " — Cliente A");
    EXPECT_EQ(m["documento"], numero);
    EXPECT_EQ(m["entidade_id"], cliente);
    EXPECT_EQ(m["centro_custo_id"], 9);
    EXPECT_EQ(m["data"], hoje_iso());
    EXPECT_EQ(credito(nc), 300);
    // This row ties the credit to its treasury movement, so that annulling the movement can find
    // which credit to restore and by how much.
    EXPECT_EQ(p().linhas("SELECT credito_id, movimento_id, valor, data FROM credito_devolucoes"),
              (json{{{"credito_id", nc}, {"movimento_id", mov}, {"valor", 200}, {"data", hoje_iso()}}}));
    EXPECT_EQ(p().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'DEVOLUCAO'"),
              numero + ": 2.00");

    // The refund shows in the statement until its movement is annulled; then the credit is back.
    auto origens = [&] {
        std::vector<std::string> r;
        const json extrato = teste::chamar(e(), "contas.extrato", {{"entidade_id", cliente}});
        for (const auto& l : extrato["movimentos"])
            r.push_back(l["origem"]);
        return r;
    };
    EXPECT_EQ(origens(), (std::vector<std::string>{"DOCUMENTO", "DEVOLUCAO"}));
    // The annulment goes through the treasury method, not the current accounts, and must still
    // restore the credit: 300 + 200 = 500.
    teste::chamar(e(), "tesouraria.anular", {{"id", mov}, {"motivo", "Engano"}});
    EXPECT_EQ(origens(), (std::vector<std::string>{"DOCUMENTO"}));
    EXPECT_EQ(credito(nc), 500);

    // The whole credit at once leaves nothing; an annulled credit note refunds nothing.
    teste::chamar(e(), "contas.devolver",
                  {{"credito_id", nc}, {"valor", 500}, {"conta_id", 1}, {"descricao", " Acordo "}});
    EXPECT_EQ(credito(nc), 0);
    EXPECT_EQ(p().valor<std::string>("SELECT descricao FROM movimentos_tesouraria ORDER BY id DESC LIMIT 1"),
              "Acordo");
    // The 10 asked for would fit the stored credit of 50, so only the state "A" can cause this
    // refusal, which uses the same message as a wrong amount.
    const int64_t anulada = doc({.tipo = "NC", .total = 50, .credito_disponivel = 50, .estado = "A"});
    EXPECT_EQ(
        teste::erro_de(e(), "contas.devolver", {{"credito_id", anulada}, {"valor", 10}, {"conta_id", 1}}),
        "Valor inválido: o crédito disponível é 0.50.");
}

// The document's side decides both the permission and the direction of the money. A supplier's
// credit note needs "tesouraria.pagamento" and its refund comes in as ENTRADA; a customer's needs
// "tesouraria.recibo".
TEST_F(ContasRegularizar, DevolucaoDoFornecedorEntraEPermissaoVemDoGrupo) {
    const int64_t vnc =
        doc({.tipo = "VNC", .entidade_id = fornecedor, .total = 90, .credito_disponivel = 90});
    // Same amounts as the supplier's credit, so the two calls below differ only in the kind of
    // document.
    const int64_t nc = doc({.tipo = "NC", .total = 90, .credito_disponivel = 90});
    teste::entrar(e(), teste::sessao_teste({"tesouraria.recibo"}, uid));
    EXPECT_EQ(teste::erro_de(e(), "contas.devolver", {{"credito_id", vnc}, {"valor", 10}, {"conta_id", 1}}),
              "Sem permissão para esta operação.");
    teste::chamar(e(), "contas.devolver", {{"credito_id", nc}, {"valor", 10}, {"conta_id", 1}});
    teste::entrar(e(), teste::sessao_teste({"tesouraria.pagamento"}, uid));
    const int64_t mov = teste::chamar(e(), "contas.devolver",
                                      {{"credito_id", vnc}, {"valor", 10}, {"conta_id", 1}})["movimento_id"];
    EXPECT_EQ(p().valor<std::string>("SELECT tipo FROM movimentos_tesouraria WHERE id = ?", mov), "ENTRADA");
    EXPECT_EQ(teste::erro_de(e(), "contas.devolver", {{"credito_id", 999}, {"valor", 10}, {"conta_id", 1}}),
              "Registo não encontrado.");

    // Without a session nothing tells whether the document exists.
    teste::sair(e());
    // 999 is written as int64_t because the elements of a braced list in a range loop must share
    // one type.
    for (int64_t id : {vnc, int64_t{999}})
        EXPECT_EQ(
            teste::erro_de(e(), "contas.devolver", {{"credito_id", id}, {"valor", 10}, {"conta_id", 1}}),
            "Sessão inválida. Inicie sessão novamente.");
}

// Each call alone is valid for the full 500. The loser's message speaks of 0.00, so it was checked
// against the credit left by the winner and not against the 500 that stood when both started.
TEST_F(ContasRegularizar, DuasDevolucoesSimultaneasDoCreditoTodoPagamUmaVez) {
    const int64_t nc = doc({.tipo = "NC", .total = 500, .credito_disponivel = 500});
    auto erros = em_simultaneo(p(), [&] {
        teste::chamar(e(), "contas.devolver", {{"credito_id", nc}, {"valor", 500}, {"conta_id", 1}});
    });
    EXPECT_EQ(erros[0] + erros[1], "Valor inválido: o crédito disponível é 0.00.");
    EXPECT_EQ(credito(nc), 0);
    EXPECT_EQ(p().valor<int64_t>("SELECT COUNT(*) FROM credito_devolucoes"), 1);
    // One movement as well as one refund row: the losing call must not leave a payment without its
    // refund.
    EXPECT_EQ(p().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria"), 1);
}
