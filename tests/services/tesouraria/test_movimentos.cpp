// Treasury movements: the checks of a manual movement (type, amount and description, day, references
// reserved to the payroll), what is stored, the transfer as a linked exit and entry, and the cancellation
// with what it undoes (payroll flags, credit refunds), including two cancellations of one movement at once.
#include <gtest/gtest.h>

#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/dinheiro.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"

using namespace vormali;

namespace {

// Each test runs on its own fresh installation, entered as an administrator. Tests call treasury
// methods by name, through teste::chamar where success is expected and teste::erro_de where a
// refusal is, then read the tables straight from the pool, so what was stored is checked as well
// as what was answered.
class TesourariaMovimentos : public ::testing::Test {
  protected:
    void SetUp() override {
        // The user must exist before the session is entered, because the session carries this id
        // and the movements are later checked to hold it in utilizador_id.
        uid = teste::utilizador_dinheiro(inst.pool());
        teste::entrar(inst.estado(), teste::sessao_administrador(uid));
    }
    Estado& e() { return inst.estado(); }
    // A missing row comes back as a null json, so a field read from it is null and the comparison
    // fails as an ordinary mismatch.
    json movimento(int64_t id) {
        return inst.pool().linha("SELECT * FROM movimentos_tesouraria WHERE id = ?", id).value_or(json());
    }
    // The default reason is six bytes long, enough for the length check that
    // AnulacaoVerificaMotivoEExistencia pins down.
    int64_t anular(int64_t id, const char* motivo = "Engano") {
        teste::chamar(e(), "tesouraria.anular", {{"id", id}, {"motivo", motivo}});
        return id;
    }
    teste::Instalacao inst;
    int64_t uid = 0;
};

// Builds the smallest accepted request, on the seeded account 1. The day, the document, the cost
// centre and the entity are left out, which also shows that they are optional.
json mov(const char* tipo, int64_t valor, const char* descricao) {
    return {{"tipo", tipo}, {"conta_id", 1}, {"valor", valor}, {"descricao", descricao}};
}

// The request is taken by value, so the change stays in a copy and calls can be nested. A key
// already there is replaced: with "conta_id" and 99, the 1 set by mov is gone.
json com(json j, const char* chave, json valor) {
    j[chave] = std::move(valor);
    return j;
}

}  // namespace

// Rows with two faults fix the order of the checks: "Saida" with amount 0 gets the type message,
// while "SAIDA" with amount 0 gets as far as the amount.
TEST_F(TesourariaMovimentos, MovimentoRecusaEntradasInvalidasPelaOrdemDosTestes) {
    const std::string reservada =
        "As referências RH- e HON- são reservadas aos pagamentos de salários e honorários.";
    struct Caso {
        json params;
        std::string erro;
    };
    // The type must match in upper case, and a description of blanks counts as none. Of the days,
    // 2024-02-30 has the right shape but does not exist, and 20240101 exists but lacks the
    // hyphens. "  HON-3 " shows that the reference is trimmed before its prefix is tested, and
    // "RH-abc" that the prefix alone is enough to refuse it, with no number behind it.
    const Caso casos[] = {
        {mov("entrada", 100, "Renda"), "Tipo de movimento inválido."},
        {mov("Saida", 0, "Renda"), "Tipo de movimento inválido."},
        {mov("SAIDA", 0, "Renda"), "Indique o valor e a descrição."},
        {mov("SAIDA", -5, "Renda"), "Indique o valor e a descrição."},
        {mov("SAIDA", 100, "   "), "Indique o valor e a descrição."},
        {com(mov("SAIDA", 100, "Renda"), "data", "31/12/2024"), "Data do movimento inválida."},
        {com(mov("SAIDA", 100, "Renda"), "data", "2024-02-30"), "Data do movimento inválida."},
        {com(mov("SAIDA", 100, "Renda"), "data", "20240101"), "Data do movimento inválida."},
        {com(mov("SAIDA", 100, "Renda"), "documento", "RH-12"), reservada},
        {com(mov("SAIDA", 100, "Renda"), "documento", "  HON-3 "), reservada},
        {com(mov("SAIDA", 100, "Renda"), "documento", "RH-abc"), reservada},
    };
    // EXPECT lets the loop go on after a mismatch, so the dumped parameters are what tells which
    // row failed.
    for (const auto& c : casos)
        EXPECT_EQ(teste::erro_de(e(), "tesouraria.movimento", c.params), c.erro) << c.params.dump();
    // The installation started with no movements, so zero proves that none of the refusals left a
    // row behind.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria"), 0);

    // The session now holds only another treasury permission. The request itself is valid, so the
    // missing permission is the only possible ground for refusal.
    teste::entrar(e(), teste::sessao_teste({"tesouraria.recibo"}, uid));
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.movimento", mov("SAIDA", 100, "Renda")),
              "Sem permissão para esta operação.");
}

TEST_F(TesourariaMovimentos, MovimentoGuardaOQueFoiEnviadoAparado) {
    inst.pool().executar("UPDATE contas SET ativo = 0 WHERE id = 2");
    const int64_t cliente = teste::inserir_entidade(inst.pool(), "Cliente A");
    // The spaces around the description here, and around the document below, are there to be
    // trimmed; both are compared without them after the call.
    json p = mov("ENTRADA", 2500, "  Reforço  ");
    p["conta_id"] = 2;  // switched off: still accepted
    p["centro_custo_id"] = 10;
    p["entidade_id"] = cliente;
    p["documento"] = "  DEP 7 ";
    p["data"] = "2026-01-31";
    const int64_t id = teste::chamar(e(), "tesouraria.movimento", p)["id"];
    json m = movimento(id);
    EXPECT_EQ(m["data"], "2026-01-31");
    EXPECT_EQ(m["conta_id"], 2);
    EXPECT_EQ(m["tipo"], "ENTRADA");
    EXPECT_EQ(m["valor"], 2500);
    EXPECT_EQ(m["descricao"], "Reforço");
    EXPECT_EQ(m["centro_custo_id"], 10);
    EXPECT_EQ(m["entidade_id"], cliente);
    EXPECT_EQ(m["documento"], "DEP 7");
    // This column ties the two rows of a transfer together, so a manual movement leaves it null.
    EXPECT_TRUE(m["transferencia"].is_null());
    EXPECT_EQ(m["anulado"], 0);
    EXPECT_EQ(m["utilizador_id"], uid);
    // The time of writing cannot be known beforehand, so only its length is checked: 19
    // characters, as in 2026-03-10T10:00:00. It is kept apart from data, the day the caller sent.
    EXPECT_EQ(m["data_hora"].get<std::string>().size(), 19u);

    // Blank day and blank reference: today and NULL. A lower-case "rh-" is no payroll reference.
    json q = mov("SAIDA", 100, "Água");
    q["data"] = "  ";
    q["documento"] = "   ";
    m = movimento(teste::chamar(e(), "tesouraria.movimento", q)["id"]);
    EXPECT_EQ(m["data"], hoje_iso());
    EXPECT_TRUE(m["documento"].is_null());
    m = movimento(
        teste::chamar(e(), "tesouraria.movimento", com(mov("SAIDA", 1, "x"), "documento", "rh-1"))["id"]);
    EXPECT_EQ(m["documento"], "rh-1");
    EXPECT_EQ(m["data"], hoje_iso());

    // Records that do not exist are refused before the row is written, in words.
    for (const char* campo : {"conta_id", "centro_custo_id", "entidade_id"})
        EXPECT_EQ(teste::erro_de(e(), "tesouraria.movimento", com(mov("SAIDA", 1, "x"), campo, 99)),
                  "Registo não encontrado.")
            << campo;
    // The three rows are the deposit, the blank-field exit and the "rh-1" one. The three calls
    // with id 99 added nothing.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria"), 3);
    // None of the three writes an audit row.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria"), 0);
}

TEST_F(TesourariaMovimentos, TransferenciaEhUmaSaidaEUmaEntradaLigadas) {
    // Two different faults share one message: the same account on both sides, and an amount of
    // zero between different accounts.
    for (const json& p : {json{{"de_conta", 1}, {"para_conta", 1}, {"valor", 100}},
                          json{{"de_conta", 1}, {"para_conta", 2}, {"valor", 0}}})
        EXPECT_EQ(teste::erro_de(e(), "tesouraria.transferencia", p),
                  "Escolha contas diferentes e um valor positivo.");

    // The id returned is that of the exit. The entry is written straight after it and nothing else
    // writes here, so it is read as saida + 1.
    const int64_t saida = teste::chamar(e(), "tesouraria.transferencia",
                                        {{"de_conta", 2}, {"para_conta", 1}, {"valor", 700}})["id"];
    json s = movimento(saida), en = movimento(saida + 1);
    EXPECT_EQ(s["tipo"], "SAIDA");
    EXPECT_EQ(s["conta_id"], 2);
    EXPECT_EQ(en["tipo"], "ENTRADA");
    EXPECT_EQ(en["conta_id"], 1);
    for (const json* m : {&s, &en}) {
        // Both rows carry the id of the exit, so the exit points to itself and one value finds the
        // whole pair.
        EXPECT_EQ((*m)["transferencia"], saida);
        // With no description sent, one is built from the account names in the direction of the
        // money: from 2 to 1 reads Banco → Caixa Principal.
        EXPECT_EQ((*m)["descricao"], "Transferência Banco → Caixa Principal");
        EXPECT_EQ((*m)["valor"], 700);
        EXPECT_TRUE((*m)["centro_custo_id"].is_null());
        EXPECT_TRUE((*m)["documento"].is_null());
    }
    // The two halves share one timestamp, so they are not stamped separately as each is inserted.
    EXPECT_EQ(s["data_hora"], en["data_hora"]);

    // A given description is kept as sent, spaces included.
    const int64_t outra =
        teste::chamar(e(), "tesouraria.transferencia",
                      {{"de_conta", 1}, {"para_conta", 2}, {"valor", 5}, {"descricao", " Depósito "}})["id"];
    // This differs from a manual movement, whose description is trimmed before it is stored.
    EXPECT_EQ(movimento(outra)["descricao"], " Depósito ");

    // An account that does not exist: nothing of the transfer is written.
    const auto antes = inst.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria");
    // Account 1 exists and 9 does not, so the exit alone could have been written. The unchanged
    // count shows that the two rows stand or fall together.
    EXPECT_EQ(
        teste::erro_de(e(), "tesouraria.transferencia", {{"de_conta", 1}, {"para_conta", 9}, {"valor", 5}}),
        "Registo não encontrado.");
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM movimentos_tesouraria"), antes);
}

TEST_F(TesourariaMovimentos, AnulacaoVerificaMotivoEExistencia) {
    const int64_t id = teste::chamar(e(), "tesouraria.movimento", mov("SAIDA", 100, "Renda"))["id"];
    // Two bytes are too few for a reason; the accepted "né" below marks the limit at three.
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.anular", {{"id", id}, {"motivo", "ok"}}),
              "Indique o motivo da anulação.");
    // Six characters are sent, but the reason is trimmed before it is measured, which leaves two.
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.anular", {{"id", id}, {"motivo", "  ok  "}}),
              "Indique o motivo da anulação.");
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.anular", {{"id", 999}, {"motivo", "Engano"}}),
              "Registo não encontrado.");
    // A missing reason is stopped while the parameters are read, before the length check.
    // Comparing rfind at position 0 tests only the start of the message, so the detail after it is
    // free to vary.
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.anular", {{"id", id}}).rfind("Parâmetros inválidos: ", 0), 0u);
    // Two letters, one of them of two bytes, are three bytes.
    teste::chamar(e(), "tesouraria.anular", {{"id", id}, {"motivo", "né"}});
    EXPECT_EQ(movimento(id)["anulado"], 1);
    EXPECT_EQ(movimento(id)["motivo_anulacao"], "né");
    // The reason is long enough this time, so the refusal comes from the state of the movement.
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.anular", {{"id", id}, {"motivo", "Outra vez"}}),
              "O movimento já está anulado.");

    // One row is expected from all the calls above: the five refusals and the creation of the
    // movement leave no audit row, only the successful cancellation does.
    auto audit = inst.pool().linhas("SELECT acao, entidade, registo_id, detalhe FROM auditoria");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0]["acao"], "ANULAR");
    EXPECT_EQ(audit[0]["entidade"], "movimentos_tesouraria");
    // registo_id is held as text, hence the conversion of the number.
    EXPECT_EQ(audit[0]["registo_id"], std::to_string(id));
    EXPECT_NE(audit[0]["detalhe"].get<std::string>().find("né"), std::string::npos);
}

TEST_F(TesourariaMovimentos, AnularOPagamentoDaFolhaDevolveOsSalariosEHonorariosAPagar) {
    auto& p = inst.pool();
    // Two runs are paid but only the first payment is annulled; the second is the control that
    // shows the flag is cleared for the referenced run alone.
    const int64_t run = teste::inserir_processamento(p, 2026, 2, 90000);
    const int64_t outro = teste::inserir_processamento(p, 2026, 3, 1000);
    const int64_t hon = teste::inserir_honorario(p, 15000);
    const int64_t mov_rh = teste::pagar_processamento(p, run);
    const int64_t mov_hon = teste::pagar_honorario(p, hon);
    teste::pagar_processamento(p, outro);
    // This reference, the prefix plus the id of the run, is what ties the payment to its run. It
    // is the same form that a manual movement is refused.
    EXPECT_EQ(movimento(mov_rh)["documento"], "RH-" + std::to_string(run));
    EXPECT_EQ(movimento(mov_rh)["centro_custo_id"], 3);

    anular(mov_rh);
    anular(mov_hon);
    // Both flags fall back to 0, so the run and the fee can be told apart from outro, which stays
    // paid.
    EXPECT_EQ(p.valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", run), 0);
    EXPECT_EQ(p.valor<int64_t>("SELECT pago FROM rh_honorarios WHERE id = ?", hon), 0);
    EXPECT_EQ(p.valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", outro), 1);
}

TEST_F(TesourariaMovimentos, MovimentoImportadoNaoMexeNaFolhaDestaInstalacao) {
    auto& p = inst.pool();
    const int64_t run = teste::inserir_processamento(p, 2026, 2, 90000);
    teste::pagar_processamento(p, run);
    // The earlier system's own payment of its run with the same number.
    p.executar(
        "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, documento, "
        "utilizador_id, id_origem) VALUES ('2024-01-31', '2024-01-31T09:00:00', 1, 'SAIDA', 5, 'Salários', "
        "?, ?, "
        "'M-77')",
        "RH-" + std::to_string(run), uid);
    // The insert hands back no id here, so the highest one is taken; this works because nothing
    // else is writing at the time.
    const int64_t importado = *p.valor<int64_t>("SELECT MAX(id) FROM movimentos_tesouraria");
    // A reference such as the prefix followed by letters changes nothing and the cancellation goes on.
    p.executar(
        "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, documento, "
        "utilizador_id) VALUES ('2024-01-31', '2024-01-31T09:00:00', 1, 'SAIDA', 5, 'x', 'HON-abc', ?)",
        uid);
    const int64_t letras = *p.valor<int64_t>("SELECT MAX(id) FROM movimentos_tesouraria");

    anular(importado);
    anular(letras);
    EXPECT_EQ(movimento(importado)["anulado"], 1);
    EXPECT_EQ(movimento(letras)["anulado"], 1);
    // Neither cancellation touched the run: the imported row names its number but belongs to other
    // data, and "HON-abc" names no number at all.
    EXPECT_EQ(p.valor<int64_t>("SELECT pago FROM rh_processamentos WHERE id = ?", run), 1);
}

TEST_F(TesourariaMovimentos, AnularUmReembolsoDevolveOCreditoSoAoDocumentoValido) {
    auto& p = inst.pool();
    const int64_t cliente = teste::inserir_entidade(p, "Cliente A");
    // This credit note has 200 of its 500 still free; the refund below accounts for the other 300.
    const int64_t nc = teste::inserir_documento(p, {.tipo = "NC",
                                                    .entidade_id = cliente,
                                                    .total = 500,
                                                    .credito_disponivel = 200,
                                                    .utilizador_id = uid});
    const int64_t anulada = teste::inserir_documento(
        p,
        {.tipo = "NC", .entidade_id = cliente, .total = 300, .credito_disponivel = 0, .utilizador_id = uid});
    // One exit of 400 pays back two credit notes, 300 and 100, as the two credito_devolucoes rows
    // record.
    p.executar(
        "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, entidade_id, "
        "documento, utilizador_id) VALUES ('2026-03-10', '2026-03-10T10:00:00', 1, 'SAIDA', 400, "
        "'Devolução', ?, "
        "'NC T/1', ?)",
        cliente, uid);
    const int64_t m = *p.valor<int64_t>("SELECT MAX(id) FROM movimentos_tesouraria");
    p.executar(
        "INSERT INTO credito_devolucoes (credito_id, movimento_id, valor, data) VALUES (?, ?, 300, "
        "'2026-03-10')",
        nc, m);
    p.executar(
        "INSERT INTO credito_devolucoes (credito_id, movimento_id, valor, data) VALUES (?, ?, 100, "
        "'2026-03-10')",
        anulada, m);
    // The state changes only after the refund is recorded, so the cancellation meets a refund row
    // whose credit note is no longer valid.
    p.executar("UPDATE documentos SET estado = 'A' WHERE id = ?", anulada);

    anular(m);
    // 200 still free plus the 300 returned gives the full 500. The other note stays at 0, since
    // its 100 is not given back.
    EXPECT_EQ(p.valor<int64_t>("SELECT credito_disponivel FROM documentos WHERE id = ?", nc), 500);
    EXPECT_EQ(p.valor<int64_t>("SELECT credito_disponivel FROM documentos WHERE id = ?", anulada), 0);
    // Both links are removed, also the one whose credit was not restored, so nothing is left that
    // could be returned again.
    EXPECT_EQ(p.valor<int64_t>("SELECT COUNT(*) FROM credito_devolucoes"), 0);
}

// Both calls wait behind another writer, so both see the movement not yet annulled before their
// transactions begin; only the one that goes first may give the credit back.
TEST_F(TesourariaMovimentos, DuasAnulacoesSimultaneasSoDevolvemUmaVez) {
    auto& p = inst.pool();
    const int64_t cliente = teste::inserir_entidade(p, "Cliente A");
    // The credit is fully used up, so the final figure tells the outcomes apart: 500 if it is
    // returned once, 1000 if twice.
    const int64_t nc = teste::inserir_documento(
        p,
        {.tipo = "NC", .entidade_id = cliente, .total = 500, .credito_disponivel = 0, .utilizador_id = uid});
    p.executar(
        "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, "
        "utilizador_id) "
        "VALUES ('2026-03-10', '2026-03-10T10:00:00', 1, 'SAIDA', 500, 'Devolução', ?)",
        uid);
    const int64_t m = *p.valor<int64_t>("SELECT MAX(id) FROM movimentos_tesouraria");
    p.executar(
        "INSERT INTO credito_devolucoes (credito_id, movimento_id, valor, data) VALUES (?, ?, 500, "
        "'2026-03-10')",
        nc, m);

    // One slot for each thread, read only after both are joined, so no lock is needed. An empty
    // text means that the call succeeded.
    std::string erros[2];
    {
        // This open transaction is the writer that holds the two calls back.
        auto bloqueio = iniciar_transacao(p);
        std::thread t[2];
        // The index is captured by value because the loop changes it while the threads run; all
        // else is shared by reference.
        for (int i = 0; i < 2; ++i)
            t[i] = std::thread([&, i] {
                // An exception that left the thread function would end the whole program, so the
                // refusal is caught here and kept as text.
                try {
                    teste::chamar(e(), "tesouraria.anular", {{"id", m}, {"motivo", "Engano"}});
                } catch (const Erro& err) {
                    erros[i] = err.texto();
                }
            });
        // The pause gives both threads time to reach the lock. Without it the lock could be gone
        // before they arrive, and the calls would simply run one after the other.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The lock must be released before the joins, or this thread would wait for threads that
        // are waiting for it.
        bloqueio.confirmar();
        for (auto& th : t)
            th.join();
    }
    // Each empty() counts as 0 or 1, so a sum of 1 means exactly one success, whichever thread it
    // was.
    EXPECT_EQ(erros[0].empty() + erros[1].empty(), 1) << erros[0] << " | " << erros[1];
    // One of the texts is empty, so joining them gives the loser's message without asking which
    // thread lost.
    EXPECT_EQ(erros[0] + erros[1], "O movimento já está anulado.");
    EXPECT_EQ(p.valor<int64_t>("SELECT credito_disponivel FROM documentos WHERE id = ?", nc), 500);
}
