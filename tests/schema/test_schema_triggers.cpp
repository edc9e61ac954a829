// Behaviour of the schema's triggers and of the cash-flow view: the append-only audit log, the change times
// of articles and entities, the protection of signed documents and series, and the webhook event queue.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "apoio/linhas.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "schema/schema_apoio.hpp"

namespace vormali {
namespace {

using teste::BaseMigrada;
using teste::erro_de;
using teste::linhas_texto;
using ::testing::ElementsAreArray;

// These texts have to equal the triggers' messages character for character, accents and full stops
// included, since verificar_casos compares them whole. A reworded message in the schema needs the
// same change here.
constexpr const char* kFiscal =
    "Documento assinado: os dados fiscais não podem ser alterados. Corrija com uma nota de crédito ou de "
    "débito.";
constexpr const char* kAnulado = "Um documento anulado não pode voltar a ficar válido.";
constexpr const char* kApagarDoc = "Documento assinado: não pode ser apagado. Anule-o com motivo.";
constexpr const char* kLinhaUpd = "Linha de um documento assinado: não pode ser alterada.";
constexpr const char* kLinhaDel = "Linha de um documento assinado: não pode ser apagada.";
constexpr const char* kPagUpd = "Pagamento de um documento assinado: não pode ser alterado.";
constexpr const char* kPagDel = "Pagamento de um documento assinado: não pode ser apagado.";
constexpr const char* kSerieRecuar = "A numeração e a cadeia de assinaturas de uma série não podem recuar.";
constexpr const char* kSerieDel = "Uma série com documentos não pode ser apagada.";
constexpr const char* kVersao = "Documento assinado: a versão da chave não pode ser alterada.";
constexpr const char* kAnulacao =
    "Documento assinado: a anulação (momento, utilizador e motivo) só se escreve ao anular e não pode ser "
    "alterada.";
// Kept apart from kAnulacao because the two refusals differ. This one answers a statement that
// does cancel, but with a moment, user or reason missing or unacceptable; kAnulacao answers a
// write to those columns when nothing is being cancelled, or a change to them after the
// cancellation.
constexpr const char* kAnulacaoCompleta =
    "Documento assinado: a anulação exige o momento (não anterior à emissão nem no futuro), um utilizador "
    "activo e o motivo.";
constexpr const char* kImportado =
    "A marca de documento importado só se escreve ao inserir o documento e não pode ser alterada.";
// The three substitution messages answer a write that would put another row in the place of a
// signed one, by insert or by update. A plain update of the signed row itself gets one of the
// messages above or kIds.
constexpr const char* kSubstituirDoc =
    "Documento assinado: não pode ser substituído por outro com o mesmo identificador ou número.";
constexpr const char* kSubstituirLinha = "Linha de um documento assinado: não pode ser substituída.";
constexpr const char* kSubstituirPag = "Pagamento de um documento assinado: não pode ser substituído.";
constexpr const char* kIds =
    "Documento assinado: o identificador e o utilizador que o emitiu não podem ser alterados.";
constexpr const char* kTipo = "Tipo de documento: o código e a marca de assinatura não podem ser alterados.";
constexpr const char* kAudApagar = "O registo de auditoria não se apaga.";
constexpr const char* kAudAlterar = "O registo de auditoria não se altera.";

// One user, and a document of the given id, type, signature and import mark with one line and one payment of
// the same id.
const char* kUtilizador =
    "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', 'ADMIN');";

// An empty hash makes the document unsigned and a non-empty one signed. The id also serves as
// number, as day of the month and as id of the line and of the payment, so a test that says "id =
// 2" means document 2 in all three tables. The text arguments are pasted between quotes as they
// come, so they must hold no apostrophe.
std::string documento(int id, const std::string& tipo, const std::string& hash, int importado,
                      const std::string& estado = "N", const std::string& modo = "NU") {
    // The id is put after "2026-03-0" to make the date, so it has to be a single digit from 1 to
    // 9. With id 4 and type FR the number is "FR 2026/4" and the moment 2026-03-04T10:00:00; an id
    // of 10 would give the day "010".
    auto n = std::to_string(id);
    // The amounts agree with each other: 2 units at 5000 make 10000, plus 1400 of tax make 11400,
    // which is also the document's total and its one payment. The document goes first because its
    // line and payment name it.
    return "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
           "entidade_id, entidade_nome, entidade_nif, utilizador_id, estado, total, hash, importado) VALUES "
           "(" +
           n + ", '" + tipo + "', '2026', " + n + ", '" + tipo + " 2026/" + n + "', '2026-03-0" + n +
           "', '2026-03-0" + n + "T10:00:00', 1, 'Consumidor Final', '999999999', 1, '" + estado +
           "', 11400, '" + hash + "', " + std::to_string(importado) +
           ");"
           "INSERT INTO documento_linhas (id, documento_id, linha, referencia, descricao, quantidade, "
           "preco_unitario, valor_liquido, valor_iva, total) VALUES (" +
           n + ", " + n + ", 1, 'A1', 'Artigo', 2, 5000, 10000, 1400, 11400);" +
           "INSERT INTO documento_pagamentos (id, documento_id, modo_codigo, valor) VALUES (" + n + ", " + n +
           ", '" + modo + "', 11400);";
}

// Holds two borrowed pointers and owns neither text. Whatever they point into must live until
// verificar_casos returns: literals do, a temporary string's c_str() does when it is built inside
// the call itself, and other texts need a container that outlives the call.
struct Caso {
    const char* sql;
    const char* erro;  // "" when the statement must succeed
};

// Runs every case inside a savepoint that is then undone, so that each case starts from the same rows.
void verificar_casos(Conexao& c, const std::vector<Caso>& casos) {
    // A case may hold several statements, with one expected result for the whole text. The refused
    // statement must leave the savepoint standing, because the rollback after it names that
    // savepoint; a trigger that rolled back the whole transaction would make the next line fail.
    for (const auto& caso : casos) {
        c.executar_lote("SAVEPOINT caso");
        EXPECT_EQ(erro_de(c, caso.sql), caso.erro) << caso.sql;
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow
        // or the savepoints would nest one deeper with every case. The rollback also removes
        // tables the case created, which lets several cases create a temporary table of the same
        // name.
        c.executar_lote("ROLLBACK TO caso; RELEASE caso");
    }
}

// The one change an audit row accepts is filling an empty selo, once and with no other column in
// the same statement.
TEST(SchemaAuditoria, RegistoSoCresceEOSeloEscreveSeUmaVez) {
    BaseMigrada base;
    auto c = base.conexao();
    // Row 1 is left without a selo and row 2 is inserted with one, the two states the trigger has
    // to tell apart.
    c->executar_lote(
        "INSERT INTO auditoria (id, utilizador_id, acao, detalhe) VALUES (1, NULL, 'LOGIN', NULL);"
        "INSERT INTO auditoria (id, utilizador_id, acao, detalhe, selo) VALUES (2, 1, 'X', 'y', 'selado');");

    // Writing selo on row 1 passes the first time and is refused the second. On row 2 even writing
    // the same value 'selado' again is refused, so what counts is that a selo is already there,
    // not whether the value changes. A first selo written together with a new acao is refused as
    // well.
    verificar_casos(*c,
                    {
                        {"DELETE FROM auditoria WHERE id = 1", kAudApagar},
                        {"DELETE FROM auditoria", kAudApagar},
                        {"UPDATE auditoria SET selo = 'abc' WHERE id = 1", ""},
                        {"UPDATE auditoria SET selo = 'abc' WHERE id = 1; UPDATE auditoria SET selo = 'def' "
                         "WHERE id = 1",
                         kAudAlterar},
                        {"UPDATE auditoria SET selo = 'selado' WHERE id = 2", kAudAlterar},
                        {"UPDATE auditoria SET selo = NULL WHERE id = 2", kAudAlterar},
                        {"UPDATE auditoria SET detalhe = 'novo' WHERE id = 1", kAudAlterar},
                        {"UPDATE auditoria SET utilizador_id = 1 WHERE id = 1", kAudAlterar},
                        {"UPDATE auditoria SET origem = 'local' WHERE id = 1", kAudAlterar},
                        {"UPDATE auditoria SET acao = 'LOGOUT', selo = 'abc' WHERE id = 1", kAudAlterar},
                        {"UPDATE auditoria SET id = 3 WHERE id = 1", kAudAlterar},
                    });
}

// Both tables go through the same three steps: insert without a time, write a time by hand, then
// update another column. The order matters, since the last step relies on the old time left by the
// second.
TEST(SchemaAlteradoEm, InsercaoEAlteracaoMarcamAHoraLocalEUmValorEscritoFica) {
    BaseMigrada base;
    auto c = base.conexao();
    // A local time to the second, with no fraction and no zone. In this fixed-width form the order
    // of the texts is the order of the moments, which is what lets the comparisons below work on
    // plain strings.
    const std::regex forma_t(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
    struct Tabela {
        const char* nome;
        const char* inserir;
        const char* alterar;
    };
    // Each entry carries its own insert and update, both on row 50; neither statement names
    // alterado_em, so the value read back is the schema's doing.
    for (const Tabela& t :
         {Tabela{"artigos",
                 "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id) VALUES (50, 'R50', 'A', 1)",
                 "UPDATE artigos SET descricao = 'B' WHERE id = 50"},
          Tabela{"entidades", "INSERT INTO entidades (id, nome) VALUES (50, 'Cliente')",
                 "UPDATE entidades SET nome = 'Outro' WHERE id = 50"}}) {
        SCOPED_TRACE(t.nome);
        const std::string ler = std::string("SELECT alterado_em FROM ") + t.nome + " WHERE id = 50";
        // Read from SQLite's clock in the same format before the insert, as a lower bound for the
        // times that follow. The comparisons use "greater or equal" because all the steps may fall
        // within one second.
        auto antes = c->valor<std::string>("SELECT strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime')");
        c->executar_lote(t.inserir);
        auto criado = c->valor<std::string>(ler);
        ASSERT_TRUE(criado.has_value());
        EXPECT_TRUE(std::regex_match(*criado, forma_t)) << *criado;
        EXPECT_GE(*criado, *antes);

        // A time written explicitly must be kept and not overwritten by the trigger. The old date
        // also prepares the next step: if the row still held the time of its insert, an update in
        // the same second would look the same whether the trigger ran or not.
        c->executar_lote(std::string("UPDATE ") + t.nome +
                         " SET alterado_em = '2001-02-03T04:05:06' WHERE id = 50");
        EXPECT_EQ(c->valor<std::string>(ler), "2001-02-03T04:05:06");

        // This update leaves the change time out, so the trigger has to replace it. Had the value
        // stayed at 2001, it would still match the pattern, and only the comparison with antes
        // would fail.
        c->executar_lote(t.alterar);
        auto alterado = c->valor<std::string>(ler);
        ASSERT_TRUE(alterado.has_value());
        EXPECT_TRUE(std::regex_match(*alterado, forma_t)) << *alterado;
        EXPECT_GE(*alterado, *antes);
    }
}

// Gives every test four documents that cover the distinctions the triggers make: 1 is a signed FT,
// 2 an unsigned FT, 3 an unsigned FR already cancelled, and 4 an FR with a signature but marked as
// imported.
class SchemaProteccao : public ::testing::Test {
  protected:
    // User 1 goes in first because the documents name it. User 2 exists but is inactive, for the
    // cancellation rules. Series 1 has reached number 5 with a hash, while series 2 stands at
    // number 0 with none, which the series tests rely on.
    void SetUp() override {
        c_.emplace(base_.conexao());
        (*c_)->executar_lote(std::string(kUtilizador) + documento(1, "FT", "H1", 0) +
                             documento(2, "FT", "", 0) + documento(3, "FR", "", 0, "A") +
                             documento(4, "FR", "H4", 1) +
                             "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil, ativo) VALUES "
                             "(2, 'Rui', 'rui', 'x', 'CAIXA', 0);"
                             "INSERT INTO series (id, tipo_codigo, serie, ultimo_numero, ultimo_hash) VALUES "
                             "(1, 'FT', '2026', 5, 'h5'), (2, 'FR', '2026', 0, '');");
    }
    // Unwraps twice, first the optional and then the handle inside it, so it may be called only
    // after SetUp has filled c_.
    Conexao& c() { return **c_; }

    // The order of these two members matters: they are destroyed in reverse, so the connection
    // handle goes before the database it came from.
    BaseMigrada base_;
    // Optional because the handle is obtained in SetUp and not when the fixture is built.
    std::optional<Emprestimo> c_;
};

// The guard on a document compares values: writing the total 11400 over 11400 passes, while total
// + 1 is refused.
TEST_F(SchemaProteccao, DocumentoAssinadoFicaComOsDadosFiscaisFixos) {
    // Clearing the hash is refused like any other change to it; otherwise a signed document could
    // be turned into an unsigned one and then edited freely. Document 2 may change its total and
    // then receive its hash because it is still unsigned when each of the two updates runs.
    verificar_casos(
        c(),
        {
            {"UPDATE documentos SET total = total + 1 WHERE id = 1", kFiscal},
            {"UPDATE documentos SET total = 11400 WHERE id = 1", ""},
            {"UPDATE documentos SET entidade_endereco = 'Rua 1' WHERE id = 1", kFiscal},
            {"UPDATE documentos SET entidade_localidade = 'Luanda' WHERE id = 1", kFiscal},
            {"UPDATE documentos SET cambio = 2 WHERE id = 1", kFiscal},
            {"UPDATE documentos SET hash = 'outro' WHERE id = 1", kFiscal},
            {"UPDATE documentos SET hash = '' WHERE id = 1", kFiscal},
            {"UPDATE documentos SET observacoes = 'nota', valor_pendente = 500, credito_disponivel = 100, "
             "caixa_sessao_id = 9, vendedor_id = 3 WHERE id = 1",
             ""},
            {"UPDATE documentos SET estado = 'A', motivo_anulacao = 'Engano', anulado_em = "
             "'2026-03-01T11:00:00', anulado_por = 1 WHERE id = 1",
             ""},
            {"UPDATE documentos SET estado = 'F' WHERE id = 1", ""},
            // Signing an unsigned document, and changing it before that.
            {"UPDATE documentos SET total = 1 WHERE id = 2; "
             "UPDATE documentos SET hash = 'H2', hash_controlo = 'ab' WHERE id = 2",
             ""},
            {"DELETE FROM documentos WHERE id = 1", kApagarDoc},
            {"DELETE FROM documentos WHERE id = 2", ""},
        });
}

// Here the guard works by the column named and not by its value, unlike the one on documents:
// "quantidade = quantidade" and "valor = valor" change nothing and are still refused.
TEST_F(SchemaProteccao, LinhasEPagamentosDeDocumentoAssinado) {
    verificar_casos(c(), {
                             {"UPDATE documento_linhas SET quantidade = quantidade WHERE id = 1", kLinhaUpd},
                             {"UPDATE documento_linhas SET descricao = 'Outro' WHERE id = 1", kLinhaUpd},
                             {"UPDATE documento_linhas SET custo = 7, lote = 'L1', validade = '2027-01-01', "
                              "pvp_unitario = 5700 WHERE id = 1",
                              ""},
                             {"DELETE FROM documento_linhas WHERE id = 1", kLinhaDel},
                             {"UPDATE documento_linhas SET quantidade = 3 WHERE id = 2", ""},
                             {"DELETE FROM documento_linhas WHERE id = 2", ""},
                             {"UPDATE documento_pagamentos SET cambio = 1 WHERE id = 1", kPagUpd},
                             {"UPDATE documento_pagamentos SET valor = valor WHERE id = 1", kPagUpd},
                             {"DELETE FROM documento_pagamentos WHERE id = 1", kPagDel},
                             {"UPDATE documento_pagamentos SET modo_codigo = 'MB' WHERE id = 2", ""},
                             {"DELETE FROM documento_pagamentos WHERE id = 2", ""},
                         });
}

// Two one-way rules. A cancelled document may be written as 'A' again but may not leave that
// state, and a key version may be repeated but not replaced or cleared.
TEST_F(SchemaProteccao, AnuladoNaoVoltaEVersaoDaChaveEscreveSeUmaVez) {
    // Document 3 has no signature, so the rule on the state reaches unsigned documents too.
    // Document 1 takes version '0', accepts '0' again, and refuses '1' and NULL, which shows that
    // the old and new values are compared and that going back to NULL counts as a change.
    verificar_casos(c(), {
                             {"UPDATE documentos SET estado = 'N' WHERE id = 3", kAnulado},
                             {"UPDATE documentos SET estado = 'F' WHERE id = 3", kAnulado},
                             {"UPDATE documentos SET estado = 'A' WHERE id = 3", ""},
                             {"UPDATE documentos SET estado = 'A', motivo_anulacao = 'Engano', anulado_em = "
                              "'2026-03-01T11:00:00', anulado_por = 1 WHERE id = 1; UPDATE documentos SET "
                              "estado = 'N' WHERE id = 1",
                              kAnulado},
                             {"UPDATE documentos SET hash_versao = '0' WHERE id = 1", ""},
                             {"UPDATE documentos SET hash_versao = '0' WHERE id = 1; "
                              "UPDATE documentos SET hash_versao = '0' WHERE id = 1",
                              ""},
                             {"UPDATE documentos SET hash_versao = '0' WHERE id = 1; "
                              "UPDATE documentos SET hash_versao = '1' WHERE id = 1",
                              kVersao},
                             {"UPDATE documentos SET hash_versao = '0' WHERE id = 1; "
                              "UPDATE documentos SET hash_versao = NULL WHERE id = 1",
                              kVersao},
                         });
}

// The cancellation of a signed document (moment, user, reason: the status of the SAF-T files) is written by
// the statement that cancels it and by nothing else: not on a document that stays valid, not after.
TEST_F(SchemaProteccao, AnulacaoEscreveSeAoAnularENaoMudaDepois) {
    // A cancellation that meets every condition, one day after document 1 was issued. The text
    // ends in "; " so that the cases can put a second statement straight after it.
    const std::string anular =
        "UPDATE documentos SET estado = 'A', motivo_anulacao = 'Engano', anulado_em = "
        "'2026-03-02T10:00:00', anulado_por = 1 WHERE id = 1; ";
    // The c_str() of the joined texts points into temporaries that live until the end of this
    // whole call, so the list has to stay inside it. Naming estado = 'A' again on a cancelled
    // document does not count as cancelling: a new moment sent with it gets kAnulacao. Writing the
    // stored values back is accepted.
    verificar_casos(
        c(),
        {
            {anular.c_str(), ""},
            {"UPDATE documentos SET motivo_anulacao = 'Engano' WHERE id = 1", kAnulacao},
            {"UPDATE documentos SET anulado_em = '2026-03-02T10:00:00' WHERE id = 1", kAnulacao},
            {"UPDATE documentos SET anulado_por = 1 WHERE id = 1", kAnulacao},
            {"UPDATE documentos SET estado = 'F', anulado_por = 1 WHERE id = 1", kAnulacao},
            // Cancelled without its moment, user and reason, to have them written afterwards.
            {"UPDATE documentos SET estado = 'A', observacoes = 'x' WHERE id = 1", kAnulacaoCompleta},
            {"UPDATE documentos SET estado = 'A' WHERE id = 1; "
             "UPDATE documentos SET motivo_anulacao = 'Engano' WHERE id = 1",
             kAnulacaoCompleta},
            {(anular + "UPDATE documentos SET motivo_anulacao = 'Outro' WHERE id = 1").c_str(), kAnulacao},
            {(anular + "UPDATE documentos SET anulado_em = NULL WHERE id = 1").c_str(), kAnulacao},
            {(anular + "UPDATE documentos SET anulado_por = 2 WHERE id = 1").c_str(), kAnulacao},
            {(anular + "UPDATE documentos SET estado = 'A', anulado_em = '2027-01-01T00:00:00' WHERE id = 1")
                 .c_str(),
             kAnulacao},
            {(anular + "UPDATE documentos SET motivo_anulacao = motivo_anulacao, anulado_por = 1, "
                       "observacoes = 'nota' WHERE id = 1")
                 .c_str(),
             ""},
            // An unsigned document, and imported history, are outside this protection.
            {"UPDATE documentos SET motivo_anulacao = 'x', anulado_por = 1 WHERE id IN (2, 3, 4)", ""},
        });
}

// The statement that cancels a signed document writes a moment of the form "YYYY-MM-DDTHH:MM:SS" not before
// the issue (2026-03-01T10:00:00 for document 1) nor more than a day ahead of the clock, an active user and a
// reason of at least 5 bytes of characters that show something; unsigned documents and imported history are
// outside this protection.
TEST_F(SchemaProteccao, AnulacaoExigeMomentoNaoAnteriorNemFuturoUtilizadorActivoEMotivo) {
    // Twelve hours and two days lie well to either side of the one-day limit, so neither the time
    // the test takes nor a clock change of an hour can move a case across it. They are SQL
    // expressions, worked out when the update runs.
    constexpr const char* kDaquiA12Horas = "strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '+12 hours')";
    constexpr const char* kDaquiA2Dias = "strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '+2 days')";
    // The first three fields are SQL expressions pasted into the statement, not values. That is
    // why texts bring their own quotes, and why NULL, a bare number or a char() call can stand in
    // any of them.
    struct Anulacao {
        const char* anulado_em;
        const char* anulado_por;
        const char* motivo;
        const char* erro;
    };
    // Owns the statements that the entries of casos point into, so it has to live as long as casos
    // is in use.
    std::vector<std::string> textos;
    std::vector<Caso> casos;
    // The room is reserved up front because growing the vector would move its strings, and a short
    // string keeps its characters inside itself, so pointers already handed to casos would dangle.
    // The number of cases must stay within this capacity.
    textos.reserve(64);
    // The pointer is taken from the string stored in textos and not from the parameter, which is
    // gone when the lambda returns.
    auto caso = [&](std::string sql, const char* erro) {
        textos.push_back(std::move(sql));
        casos.push_back({textos.back().c_str(), erro});
    };
    // Most refused rows spoil a single part of a cancellation that would pass, so the refusal can
    // be traced to that part. '2026-02-30T10:00:00' has the right shape and is still refused. On
    // the reason, 'Erro' has 4 bytes and fails, while 'ãõa' has 2 + 2 + 1 = 5 and passes. 'a b c'
    // counts 3 without its spaces. 'abcd' with one mark counts 4 + 2 = 6, but after 'abc ' the
    // marks follow a space and add nothing, leaving 3.
    for (const Anulacao& a : {
             Anulacao{"'2026-03-01T10:00:00'", "1", "'Engano'", ""},  // the very moment of the issue
             Anulacao{"'2026-04-15T08:30:00'", "1", "'Cliente errado'", ""},
             Anulacao{"'2026-03-01T09:59:59'", "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'2000-01-01T00:00:00'", "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"NULL", "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'2026-03-02'", "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'2026-03-02 10:00:00'", "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'2026-02-30T10:00:00'", "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'amanhã'", "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"2461200.5", "1", "'Engano'", kAnulacaoCompleta},  // a Julian day number
             Anulacao{"'2026-03-02T10:00:00'", "99", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "NULL", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "NULL", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "' ' || char(9) || ' '", kAnulacaoCompleta},
             // Not ahead of the clock by more than a day.
             Anulacao{kDaquiA12Horas, "1", "'Engano'", ""},
             Anulacao{kDaquiA2Dias, "1", "'Engano'", kAnulacaoCompleta},
             Anulacao{"'2999-01-01T00:00:00'", "1", "'Engano'", kAnulacaoCompleta},
             // An active user: user 2 exists but is inactive.
             Anulacao{"'2026-03-02T10:00:00'", "2", "'Engano'", kAnulacaoCompleta},
             // At least 5 bytes once Unicode white space is taken from both ends.
             Anulacao{"'2026-03-02T10:00:00'", "1", "'x'", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'Erro'", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'ãõa'", ""},  // 5 bytes in UTF-8
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(160, 160, 160)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(12288) || 'ab' || char(8239, 8200, 133)",
                      kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(160) || 'x' || char(8195, 5760, 10, 8287)",
                      kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(160) || 'Engano' || char(12288)", ""},
             // Only characters that show something count, wherever they stand: not the zero-width space,
             // the byte order mark, the Mongolian vowel separator, a tag, a control, nor white space inside.
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(8203, 8203)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(65279, 65279)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(6158, 6158)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'ab' || char(8203) || 'cd' || char(65279)",
                      kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'abcd' || char(917601, 917602)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'ab' || char(1, 27, 127, 133, 159) || 'cd'",
                      kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'a b c'", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(8203) || 'Engano' || char(8203)", ""},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'abcd' || char(917601) || 'é'", ""},
             // Nor the braille blank, nor combining marks with no visible character before them; after one,
             // they count with it.
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(10240, 10240, 10240)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "char(769, 770, 769, 8413, 2307)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'abc ' || char(769, 769)", kAnulacaoCompleta},
             Anulacao{"'2026-03-02T10:00:00'", "1", "'abcd' || char(769)", ""},
             // A NUL refuses the reason whole.
             Anulacao{"'2026-03-02T10:00:00'", "1", "'Engano' || char(0)", kAnulacaoCompleta},
         })
        caso(std::string("UPDATE documentos SET estado = 'A', anulado_em = ") + a.anulado_em +
                 ", anulado_por = " + a.anulado_por + ", motivo_anulacao = " + a.motivo + " WHERE id = 1",
             a.erro);
    // The unsigned document 2 and the imported document 4 are cancelled with no moment, user or
    // reason at all.
    caso("UPDATE documentos SET estado = 'A' WHERE id IN (2, 4)", "");
    verificar_casos(c(), casos);
}

// The trigger counts a reason's visible bytes exactly as the program's check does, over every character that
// shows nothing, every combining mark and the characters just outside each run of them: twice after four
// letters (a mark there sits on the "d" and counts), twice before them (a mark there sits on nothing), and
// after a braille blank. The same for malformed text, which the program reads a byte at a time.
TEST_F(SchemaProteccao, MotivoContaOsCaracteresQueOProgramaConta) {
    // Tries to cancel document 1 with the given reason, undoes it, and returns the error text, or
    // an empty string when the update was accepted.
    const auto anular = [&](const std::string& motivo) {
        c().executar_lote("SAVEPOINT caso");
        std::string erro;
        // The reason is bound as a parameter and not pasted into the SQL, so quotes, control
        // characters and bytes that are not valid UTF-8 reach the trigger unchanged.
        try {
            c().executar(
                "UPDATE documentos SET estado = 'A', anulado_em = '2026-03-02T10:00:00', anulado_por = 1, "
                "motivo_anulacao = ? WHERE id = 1",
                motivo);
        } catch (const Erro& x) {
            erro = x.detalhe();
        }
        // Placed after the catch so that it runs for accepted and refused reasons alike; without
        // it the first accepted reason would leave document 1 cancelled for all the later ones.
        c().executar_lote("ROLLBACK TO caso; RELEASE caso");
        return erro;
    };
    // The expected result comes from bytes_visiveis, the program's own count: under 5 the trigger
    // must refuse, from 5 on it must accept. A mismatch prints the reason in hexadecimal, as many
    // of these characters cannot be seen in a log.
    const auto como_o_programa = [&](const std::string& motivo) {
        EXPECT_EQ(anular(motivo), bytes_visiveis(motivo) < 5 ? kAnulacaoCompleta : "")
            << hex_minusculo(motivo) << " (" << bytes_visiveis(motivo) << " bytes visíveis)";
    };
    // toUTF8String appends to r, which starts empty. The argument must be a real character and not
    // a surrogate, which the loop below makes sure of.
    const auto utf8 = [](char32_t c) {
        std::string r;
        icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(r);
        return r;
    };
    // True for characters that either show nothing or combine with the one before: the two groups
    // on whose borders the trigger and the program could disagree.
    const auto marcado = [](char32_t c) { return caracter_invisivel(c) || marca_combinatoria(c); };
    // One transaction around the thousands of cases, so that releasing each case's savepoint writes nothing.
    c().executar_lote("BEGIN");
    // Counted so that the test can tell afterwards that the loop really met both groups.
    int invisiveis = 0, marcas = 0;
    // Starts at 1 because NUL follows a rule of its own, refusing the whole reason, and has its
    // case in the test above.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no UTF-8 form, so they could not be turned into a
        // reason.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // Keeps a character when it or one of its two neighbours is in either group, which skips
        // the long stretches where nothing changes. For the run of combining marks that begins at
        // U+0300, this also tries U+02FF. The bound on c keeps c + 1 from passing the last code
        // point.
        if (!marcado(c) && !marcado(c - 1) && !(c < 0x10FFFF && marcado(c + 1))) continue;
        invisiveis += caracter_invisivel(c);
        marcas += marca_combinatoria(c);
        // The character is used twice in each reason, so one that is counted adds twice its length
        // in bytes.
        const std::string u = utf8(c);
        // With U+0301, 2 bytes long, the first reason counts 4 + 2 + 2 = 8 and passes. The second
        // counts just the 4 letters, and the third just 3, because the marks follow a blank that
        // shows nothing; both are refused. An ordinary visible character would push all three to 5
        // or more.
        for (const std::string& motivo : {"abcd" + u + u, u + u + "abcd", "abc\u2800" + u + u})
            como_o_programa(motivo);
    }
    // Guards against an empty success: if the two classifying functions answered false for
    // everything, the loop would skip every character and check nothing. The limits are lower
    // bounds, so later Unicode data with more such characters still passes.
    EXPECT_GT(invisiveis, 4000);
    EXPECT_GT(marcas, 2000);
    // U+2800, lone marks and the text around them, as the cancellation sees them.
    EXPECT_EQ(anular("\u2800\u2800\u2800"), kAnulacaoCompleta);
    // Ten bytes in all, yet none counts, since no visible character stands before the marks. These
    // three expectations are written out by hand and so do not depend on bytes_visiveis being
    // right.
    EXPECT_EQ(anular("\u0301\u0301\u0301\u0301\u0301"), kAnulacaoCompleta);
    // The mark follows the "d", so its 2 bytes join the 4 letters and make 6.
    EXPECT_EQ(anular("abcd\u0301"), "");
    // Malformed text: the bytes of a sequence that is no character, with letters before or after.
    const struct {
        // The middle field is written as pairs of hexadecimal digits and turned into raw bytes
        // below; the outer two are used as they stand. Writing the bytes this way keeps invalid
        // text out of the source.
        const char *antes, *bytes, *depois;
    } malformados[] = {
        {"", "C3", "abcd"},   {"", "C3", "abc"},        {"", "CC8180", "abc"},   {"", "CC8180", "abcd"},
        {"", "E280", "abcd"}, {"", "E2808B80", "abcd"}, {"abc", "F4908080", ""}, {"", "EDA080", "ab"},
        {"", "EFBFBE", "ab"}, {"", "EFBFBF", "a"},      {"", "C080", "abc"},     {"", "F09F98", ""},
        {"ab", "FFFE", ""},   {"", "E08080", ""},
    };
    // No expected result is listed for these: the trigger only has to agree with the program,
    // whatever the program counts.
    for (const auto& m : malformados) {
        std::string bytes;
        // Takes two digits at a time, so "C3" becomes one byte of value 0xC3. The number of digits
        // must be even; with an odd number the step of two would jump over the terminator.
        for (const char* h = m.bytes; *h; h += 2)
            bytes += static_cast<char>(std::stoi(std::string(h, 2), nullptr, 16));
        // The sum starts with a char pointer plus a std::string, so it joins texts and does not
        // add pointers.
        como_o_programa(m.antes + bytes + m.depois);
    }
    // Ends the transaction opened before the loop. Nothing in it is worth keeping, as every case
    // has already been undone.
    c().executar_lote("ROLLBACK");
}

// The import mark is written by the insert alone (the history import only inserts): neither set nor cleared
// on any document afterwards, so no signed document can be taken out of its protections and put back.
TEST_F(SchemaProteccao, MarcaDeImportadoSoSeEscreveAoInserir) {
    // Comes before the second of the long cases, to show that a document already cancelled refuses
    // the mark as well.
    const std::string anular =
        "UPDATE documentos SET estado = 'A', motivo_anulacao = 'Engano', anulado_em = "
        "'2026-03-02T10:00:00', anulado_por = 1 WHERE id = 1; ";
    // The unsigned document 2 refuses the mark too, and document 4 refuses both 0 and NULL, so the
    // rule looks at the mark alone and not at the signature. The long cases are stopped where they
    // try to set the mark, before the statement that would use it. Writing importado over itself
    // passes, and inserting documents 5 and 6 with either value passes.
    verificar_casos(
        c(),
        {
            {"UPDATE documentos SET importado = 1 WHERE id = 1", kImportado},
            {"UPDATE documentos SET importado = 1 WHERE id = 2", kImportado},
            {"UPDATE documentos SET importado = 0 WHERE id = 4", kImportado},
            {"UPDATE documentos SET importado = NULL WHERE id = 4", kImportado},
            {"UPDATE documentos SET importado = importado, observacoes = 'x' WHERE id IN (1, 2, 4)", ""},
            // Marked, changed and cleared again: a signed total, and a cancellation written once.
            {"UPDATE documentos SET importado = 1 WHERE id = 1; UPDATE documentos SET total = 1 WHERE id = "
             "1; UPDATE documentos SET importado = 0 WHERE id = 1",
             kImportado},
            {(anular + "UPDATE documentos SET importado = 1 WHERE id = 1; UPDATE documentos SET "
                       "anulado_em = '2000-01-01T00:00:00' WHERE id = 1; UPDATE documentos SET "
                       "importado = 0 WHERE id = 1")
                 .c_str(),
             kImportado},
            {(documento(5, "FT", "H5", 1) + documento(6, "FT", "H6", 0)).c_str(), ""},
        });
}

// A REPLACE removes the row it meets without its delete triggers and runs no update trigger: each form that
// would take a signed document, line or payment out and put another in its place is refused before anything
// is removed (the whole FT series marked as imported, a cancelled invoice valid again, its cancellation
// rewritten, a signed line changed), and so is an update that gives a row the key of a signed one. Rows of
// unsigned documents and imported history may still be replaced.
TEST_F(SchemaProteccao, SubstituicaoNaoPassaAsProteccoes) {
    // The rows of `tabela` chosen by `onde`, changed by `mudar` in a copy, written back with `forma`.
    const auto substituir = [](const std::string& forma, const std::string& tabela, const std::string& onde,
                               const std::string& mudar, const std::string& depois = "") {
        // Copying with SELECT * carries all the columns without listing them, and changing the
        // copy fires no trigger of the real table, so the refusal can only come from the write
        // back. "WHERE true" is needed for the upserts: after a bare FROM, SQLite would read ON
        // CONFLICT as the ON of a join. The temporary table disappears with the case's savepoint.
        return "CREATE TEMP TABLE copia AS SELECT * FROM " + tabela + " WHERE " + onde +
               "; UPDATE copia SET " + mudar + "; " + forma + " INTO " + tabela +
               " SELECT * FROM copia WHERE true" + depois;
    };
    // Run before some replacements so that the row being replaced is already cancelled.
    const std::string anular =
        "UPDATE documentos SET estado = 'A', motivo_anulacao = 'Engano', anulado_em = "
        "'2026-03-02T10:00:00', anulado_por = 1 WHERE id = 1; ";
    std::vector<std::string> textos;
    std::vector<Caso> casos;
    // As in the test of the reasons, the strings must not move once casos points into them; the
    // cases built here stay below this number.
    textos.reserve(64);
    auto caso = [&](std::string sql, const char* erro) {
        textos.push_back(std::move(sql));
        casos.push_back({textos.back().c_str(), erro});
    };
    // Both spellings mean the same to SQLite and are tried with the same cases.
    for (const char* forma : {"INSERT OR REPLACE", "REPLACE"}) {
        // The new rows carry importado = 1, which would put them outside the protection. The
        // refusal shows that the trigger judges the stored row that would be removed and not the
        // incoming one.
        caso(substituir(forma, "documentos", "tipo_codigo = 'FT'", "importado = 1"), kSubstituirDoc);
        // Without this refusal a replacement could do what a plain update may not: bring a
        // cancelled document back to 'N'.
        caso(anular + substituir(forma, "documentos", "id = 1", "estado = 'N'"), kSubstituirDoc);
        caso(anular +
                 substituir(forma, "documentos", "id = 1",
                            "anulado_em = '2000-01-01T00:00:00', anulado_por = 999, motivo_anulacao = ''"),
             kSubstituirDoc);
        // Met by its number, or by its type, series and number, under another id.
        caso(substituir(forma, "documentos", "id = 1", "id = 50, total = 1"), kSubstituirDoc);
        // With both the id and numero_doc changed, the type, series and number are the only key
        // left that still meets document 1.
        caso(substituir(forma, "documentos", "id = 1", "id = 50, numero_doc = 'X'"), kSubstituirDoc);
        caso(substituir(forma, "documento_linhas", "id = 1", "quantidade = 9"), kSubstituirLinha);
        caso(substituir(forma, "documento_pagamentos", "id = 1", "valor = 1"), kSubstituirPag);
        // An unsigned document, its line and payment, and imported history.
        caso(substituir(forma, "documentos", "id IN (2, 4)", "total = 1"), "");
        caso(substituir(forma, "documento_linhas", "id = 2", "quantidade = 9"), "");
        caso(substituir(forma, "documento_pagamentos", "id = 2", "valor = 1"), "");
    }
    // An upsert and an INSERT OR IGNORE that meet a signed row are refused too, whatever they would do.
    caso(substituir("INSERT", "documentos", "id = 1", "total = 1",
                    " ON CONFLICT (id) DO UPDATE SET utilizador_id = 2"),
         kSubstituirDoc);
    // IGNORE would have left the stored row as it was, but the statement still fails. Code that
    // inserts documents cannot count on it to skip signed ones quietly.
    caso(substituir("INSERT OR IGNORE", "documentos", "id = 1", "total = 1"), kSubstituirDoc);
    // A plain update may change custo on a signed line, but an upsert that reaches the same column
    // is refused, because its insert half already meets the signed row.
    caso(substituir("INSERT", "documento_linhas", "id = 1", "total = 1",
                    " ON CONFLICT (id) DO UPDATE SET custo = 1"),
         kSubstituirLinha);
    // An update that gives an unsigned row the key of a signed one, however the key is named.
    for (const char* mudar : {"numero_doc = 'FT 2026/1'", "numero = 1", "id = 1", "rowid = 1", "oid = 1"})
        caso(std::string("UPDATE OR REPLACE documentos SET ") + mudar + " WHERE id = 2", kSubstituirDoc);
    caso("UPDATE OR REPLACE documento_linhas SET id = 1 WHERE id = 2", kSubstituirLinha);
    // SQLite accepts rowid, oid and _rowid_ as other names for an integer primary key, so the
    // guard has to hold for those names as well as for id.
    caso("UPDATE OR REPLACE documento_linhas SET _rowid_ = 1 WHERE id = 2", kSubstituirLinha);
    caso("UPDATE OR REPLACE documento_pagamentos SET id = 1 WHERE id = 2", kSubstituirPag);
    // Document 4 has a signature but is imported, so document 3 may take its number and push it
    // out. The new numero 40 leaves numero_doc as the only key on which the two meet.
    caso("UPDATE OR REPLACE documentos SET numero_doc = 'FR 2026/4', numero = 40 WHERE id = 3", "");
    verificar_casos(c(), casos);
}

// The id of a signed document (which its lines, payments and settlements name) and its user (the SourceID of
// the SAF-T files) are fixed; which types are signed, and their codes, are fixed with the schema.
TEST_F(SchemaProteccao, IdEUtilizadorDoAssinadoETiposAssinadosFixos) {
    // Values are compared here: writing user 1 and id 1 over themselves passes. Document 2 loses
    // its lines and payments before its id changes, so that nothing still names the old id. For
    // the types, the signing mark can be neither cleared on FT nor set on VFR, and a replacement
    // that clears it is refused too. Unlike with signed documents, INSERT OR IGNORE of an
    // unchanged type passes.
    verificar_casos(
        c(),
        {
            {"UPDATE documentos SET utilizador_id = 2 WHERE id = 1", kIds},
            {"UPDATE documentos SET utilizador_id = 0 WHERE id = 1", kIds},
            {"UPDATE documentos SET id = 99 WHERE id = 1", kIds},
            {"UPDATE documentos SET rowid = 99 WHERE id = 1", kIds},
            {"UPDATE documentos SET utilizador_id = 1, id = 1 WHERE id = 1", ""},
            {"UPDATE documentos SET utilizador_id = 2 WHERE id IN (2, 3, 4)", ""},
            {"DELETE FROM documento_linhas WHERE documento_id = 2; DELETE FROM documento_pagamentos WHERE "
             "documento_id = 2; UPDATE documentos SET id = 98 WHERE id = 2",
             ""},
            {"UPDATE tipos_documento SET assinado = 0 WHERE codigo = 'FT'", kTipo},
            {"UPDATE tipos_documento SET assinado = 1 WHERE codigo = 'VFR'", kTipo},
            {"UPDATE tipos_documento SET codigo = 'FX' WHERE codigo = 'VFR'", kTipo},
            {"UPDATE OR REPLACE tipos_documento SET codigo = 'FT' WHERE codigo = 'VFR'", kTipo},
            {"CREATE TEMP TABLE copia AS SELECT * FROM tipos_documento WHERE codigo = 'FT'; UPDATE copia "
             "SET assinado = 0; INSERT OR REPLACE INTO tipos_documento SELECT * FROM copia",
             kTipo},
            {"UPDATE tipos_documento SET descricao = 'Factura comercial', vias = 3, assinado = assinado "
             "WHERE codigo = 'FT'",
             ""},
            {"INSERT OR IGNORE INTO tipos_documento SELECT * FROM tipos_documento WHERE codigo = 'FT'", ""},
        });
}

// Document 4 carries the hash 'H4', so it is the import mark that frees it, not a missing
// signature.
TEST_F(SchemaProteccao, DocumentoImportadoNaoEProtegido) {
    // These are the kinds of statement the tests above see refused on document 1 or 3: new total
    // and hash, leaving the cancelled state, a second key version, and changing or deleting the
    // line, the payment and the document itself.
    verificar_casos(c(), {
                             {"UPDATE documentos SET total = 1, hash = 'x' WHERE id = 4", ""},
                             {"UPDATE documentos SET estado = 'A' WHERE id = 4; "
                              "UPDATE documentos SET estado = 'N' WHERE id = 4",
                              ""},
                             {"UPDATE documentos SET hash_versao = '0' WHERE id = 4; "
                              "UPDATE documentos SET hash_versao = '1' WHERE id = 4",
                              ""},
                             {"UPDATE documento_linhas SET quantidade = 9 WHERE id = 4", ""},
                             {"DELETE FROM documento_linhas WHERE id = 4", ""},
                             {"UPDATE documento_pagamentos SET valor = 1 WHERE id = 4", ""},
                             {"DELETE FROM documento_pagamentos WHERE id = 4", ""},
                             {"DELETE FROM documentos WHERE id = 4", ""},
                         });
}

// Each of the 22 fiscal columns of a signed document and each of the 16 of its lines is guarded on its own;
// the columns outside them stay free, and rows may still be added to a signed document.
TEST_F(SchemaProteccao, CadaColunaFiscalEstaGuardada) {
    // Filled through the lambda below, each entry pointing into textos.
    std::vector<Caso> casos;
    std::vector<std::string> textos;
    // The cases below take 63 of these 64 places: two for each of 22 document columns, one for
    // each of 16 line columns, and three more. Another guarded document column adds two cases and
    // needs a larger number here, or the pointers in casos would dangle.
    textos.reserve(64);
    auto caso = [&](std::string sql, const char* erro) {
        textos.push_back(std::move(sql));
        casos.push_back({textos.back().c_str(), erro});
    };
    // A list written by hand and not read from the schema, so a column dropped from the trigger
    // makes its case fail. A newly guarded column has to be added here to be tested.
    for (const char* col : {"tipo_codigo",
                            "serie",
                            "numero",
                            "numero_doc",
                            "data_emissao",
                            "data_hora",
                            "entidade_id",
                            "entidade_nome",
                            "entidade_nif",
                            "entidade_endereco",
                            "entidade_localidade",
                            "doc_origem_id",
                            "total_bruto",
                            "total_desconto",
                            "total_liquido",
                            "total_iva",
                            "total_retencao",
                            "total",
                            "moeda",
                            "cambio",
                            "hash",
                            "hash_controlo"}) {
        // Every column of the fixture is changed to a value of its own type, NULL-safe (NULL to a value too).
        const std::string c = col;
        // Three columns get a value picked for them: 'FR' is a type the fixture uses, NULL clears
        // the entity, and 2 is an existing document. The rest get an 'x' appended, so 11400
        // becomes '11400x'. NULL || 'x' is NULL in SQL, which is why COALESCE turns an empty
        // column into plain 'x'; without it, that update would change nothing and be accepted.
        const std::string novo = c == "tipo_codigo"     ? "'FR'"
                                 : c == "entidade_id"   ? "NULL"
                                 : c == "doc_origem_id" ? "2"
                                                        : "COALESCE(" + c + " || 'x', 'x')";
        // One column per statement, so a column missing from the trigger cannot hide behind
        // another that is guarded.
        caso("UPDATE documentos SET " + c + " = " + novo + " WHERE id = 1", kFiscal);
        // The counterpart of the case above: the same column written with its own value must pass,
        // NULL over NULL included.
        caso("UPDATE documentos SET " + c + " = " + c + " WHERE id = 1", "");
    }
    // Writing the column over itself is enough here, since the guard on lines refuses by column
    // name, and no new values have to be chosen for the 16 columns.
    for (const char* col : {"documento_id", "linha", "artigo_id", "referencia", "descricao", "quantidade",
                            "unidade", "preco_unitario", "desconto_pct", "valor_desconto", "taxa_iva_id",
                            "taxa_iva_pct", "motivo_isencao", "valor_liquido", "valor_iva", "total"})
        caso(std::string("UPDATE documento_linhas SET ") + col + " = " + col + " WHERE id = 1", kLinhaUpd);
    // All eight columns go in one statement because it must succeed; a guard on any of them would
    // refuse the whole update.
    caso(
        "UPDATE documentos SET data_vencimento = '2026-12-31', doc_externo = 'X', origem = 'M', "
        "endereco_entrega = 'Rua', cupao = 'C', total_moeda = 9, troco = 1, valor_entregue = 2 WHERE id = 1",
        "");
    // The payment guards act on rows that already exist, so a signed document still accepts a
    // further payment, and in the next case a further line.
    caso("INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (1, 'MB', 10)", "");
    caso(
        "INSERT INTO documento_linhas (documento_id, linha, referencia, descricao, quantidade, "
        "preco_unitario, valor_liquido, valor_iva, total) VALUES (1, 2, 'A2', 'Outro', 1, 1, 1, 0, 1)",
        "");
    verificar_casos(c(), casos);
}

// A missing or renamed trigger fails here by name, even where no other case would notice. A new
// trigger with one of these five prefixes must be added to the list in its alphabetical place,
// since the comparison follows the query's order.
TEST_F(SchemaProteccao, OsVinteETresTriggersExistemComOsSeusNomes) {
    EXPECT_THAT(
        linhas_texto(c(),
                     "SELECT name FROM sqlite_master WHERE type = 'trigger' AND (name LIKE 'trg_doc_%' "
                     "OR name LIKE 'trg_linha_%' OR name LIKE 'trg_pagamento_%' OR name LIKE "
                     "'trg_serie_%' OR name LIKE 'trg_tipo_%') ORDER BY name"),
        ElementsAreArray<std::string>({"trg_doc_anulacao_completa",
                                       "trg_doc_anulacao_fixa",
                                       "trg_doc_anulado",
                                       "trg_doc_assinado_del",
                                       "trg_doc_assinado_ids",
                                       "trg_doc_assinado_upd",
                                       "trg_doc_entidade_estado_fixo",
                                       "trg_doc_hash_versao",
                                       "trg_doc_importado_fixo",
                                       "trg_doc_substituir_ins",
                                       "trg_doc_substituir_upd",
                                       "trg_linha_assinada_del",
                                       "trg_linha_assinada_upd",
                                       "trg_linha_substituir_ins",
                                       "trg_linha_substituir_upd",
                                       "trg_pagamento_assinado_del",
                                       "trg_pagamento_assinado_upd",
                                       "trg_pagamento_substituir_ins",
                                       "trg_pagamento_substituir_upd",
                                       "trg_serie_del",
                                       "trg_serie_recuar",
                                       "trg_tipo_assinado_fixo",
                                       "trg_tipo_assinado_substituir"}));
}

// Only the document is deleted. The fixture gave it one line and one payment, so two counts of
// zero mean that they went with it.
TEST_F(SchemaProteccao, ApagarDocumentoNaoAssinadoLevaLinhasEPagamentos) {
    // Run directly and not through verificar_casos, because the rows have to be looked at after
    // the delete, before anything is undone.
    c().executar_lote("DELETE FROM documentos WHERE id = 2");
    EXPECT_EQ(c().valor<int64_t>("SELECT COUNT(*) FROM documento_linhas WHERE documento_id = 2"), 0);
    EXPECT_EQ(c().valor<int64_t>("SELECT COUNT(*) FROM documento_pagamentos WHERE documento_id = 2"), 0);
}

// The number may stay or grow, and the last hash may change only together with a growing number,
// as long as the series has been used.
TEST_F(SchemaProteccao, SerieNaoRecua) {
    // Series 1 stands at 5 with 'h5'. Number 6 passes with or without a new hash, but a new hash
    // at number 5 is refused, as it would rewrite the link the next document builds on. Series 2,
    // at number 0, accepts any hash and can be deleted, although documents 3 and 4 carry its type
    // and series: the deletion is not decided by looking for them.
    verificar_casos(
        c(), {
                 {"UPDATE series SET ultimo_numero = 4 WHERE id = 1", kSerieRecuar},
                 {"UPDATE series SET ultimo_hash = 'outro' WHERE id = 1", kSerieRecuar},
                 {"UPDATE series SET ultimo_numero = 4, ultimo_hash = 'h4' WHERE id = 1", kSerieRecuar},
                 {"UPDATE series SET ultimo_numero = 6, ultimo_hash = 'h6' WHERE id = 1", ""},
                 {"UPDATE series SET ultimo_numero = 6 WHERE id = 1", ""},
                 {"UPDATE series SET ultimo_hash = 'h5' WHERE id = 1", ""},
                 {"UPDATE series SET ativa = 0, descricao = 'Fechada' WHERE id = 1", ""},
                 {"DELETE FROM series WHERE id = 1", kSerieDel},
                 {"UPDATE series SET ultimo_hash = 'qualquer' WHERE id = 2", ""},
                 {"DELETE FROM series WHERE id = 2", ""},
             });
}

// Starts with no webhook, so that a test chooses when events begin to be queued. Changes made
// within a test stay for its later steps, as nothing here is undone between them.
class SchemaEventos : public ::testing::Test {
  protected:
    void SetUp() override {
        c_.emplace(base_.conexao());
        // Articles 7 and 9, an invoice, and an order note with two lines of 7, one of 9 and one free-text
        // line, all before any webhook exists.
        c().executar_lote(
            std::string(kUtilizador) +
            "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id) VALUES "
            "(7, 'R7', 'Sete', 1), (9, 'R9', 'Nove', 1);" +
            documento(1, "FT", "", 0) + documento(5, "NE", "", 0) +
            "INSERT INTO documento_linhas (id, documento_id, linha, artigo_id, referencia, descricao, "
            "quantidade, preco_unitario, valor_liquido, valor_iva, total) VALUES "
            "(50, 5, 2, 7, 'R7', 'Sete', 1, 1, 1, 0, 1), (51, 5, 3, 9, 'R9', 'Nove', 1, 1, 1, 0, 1), "
            "(52, 5, 4, 7, 'R7', 'Sete', 1, 1, 1, 0, 1);");
    }
    Conexao& c() { return **c_; }
    // Gives the queue as "type|object" texts in order of id, which is the order in which the
    // events were queued.
    std::vector<std::string> eventos() {
        return linhas_texto(c(), "SELECT tipo, IFNULL(objecto_id, '-') FROM api_eventos ORDER BY id");
    }
    // Empties the queue before running the statements, so that the result holds their events
    // alone. Emptying also removes undistributed events, so an earlier one cannot absorb a new
    // one; a test about joining events has to queue them within one call or use the connection
    // directly.
    std::vector<std::string> eventos_depois(const std::string& sql) {
        c().executar_lote("DELETE FROM api_eventos;" + sql);
        return eventos();
    }
    // Adds one more webhook at each call, active with 1 and inactive with 0.
    void webhook(int ativo) {
        c().executar_lote(
            "INSERT INTO api_webhooks (nome, url, segredo, ativo) VALUES ('Loja', 'https://x', 's', " +
            std::to_string(ativo) + ")");
    }

    BaseMigrada base_;
    std::optional<Emprestimo> c_;
};

// Two passes over the same changes: first with no webhook at all, then with one that is inactive.
// Neither may queue anything.
TEST_F(SchemaEventos, SemWebhookActivoNadaEntraNaFila) {
    // The articles, documents and lines of SetUp were inserted before any webhook existed and must
    // have left no event behind.
    EXPECT_TRUE(eventos().empty());
    for (int ativo : {-1, 0}) {
        // The inactive webhook is added in the second pass only; -1 stands for none.
        if (ativo == 0) webhook(0);
        SCOPED_TRACE(ativo);
        // The number of the pass goes into the new keys, so that the second pass does not repeat
        // them: documents 6 and 7, articles 'N-1' and 'N0'. The batch touches every source of
        // events tested below: a document issued, a stock movement, an article added and changed,
        // a change of state and a new line on an order note.
        c().executar_lote(
            documento(6 + (ativo + 1), "FT", "", 0) +
            "INSERT INTO movimentos_stock (data_hora, artigo_id, armazem_id, quantidade, saldo) "
            "VALUES ('2026-03-01T10:00:00', 7, 1, 1, 1);"
            "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('N" +
            std::to_string(ativo) +
            "', 'Novo', 1);"
            "UPDATE artigos SET descricao = 'Mudado' WHERE id = 9;"
            "UPDATE documentos SET estado = 'A' WHERE id = 5;"
            "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, "
            "quantidade, preco_unitario, valor_liquido, valor_iva, total) VALUES "
            "(5, 9, 9, 'R9', 'Nove', 1, 1, 1, 0, 1);");
        EXPECT_TRUE(eventos().empty());
    }
}

// The steps build on each other: documents 6 and 7 are inserted first and cancelled later, because
// eventos_depois clears the queue but not the documents.
TEST_F(SchemaEventos, DocumentosEmitidosEAnulados) {
    webhook(1);
    EXPECT_THAT(eventos_depois(documento(6, "FT", "", 0)),
                ElementsAreArray<std::string>({"documento.emitido|6"}));
    // The insert of an imported document announces nothing, signed or not matter little here: the
    // mark is 1 and the queue stays empty.
    EXPECT_TRUE(eventos_depois(documento(7, "FT", "H", 1)).empty());
    EXPECT_THAT(eventos_depois("UPDATE documentos SET estado = 'A' WHERE id = 6"),
                ElementsAreArray<std::string>({"documento.anulado|6"}));
    // Document 6 is already cancelled, so this update names the state without changing it, and no
    // second event is queued.
    EXPECT_TRUE(eventos_depois("UPDATE documentos SET estado = 'A', observacoes = 'x' WHERE id = 6").empty());
    // An imported document queues its cancellation too.
    EXPECT_THAT(eventos_depois("UPDATE documentos SET estado = 'A' WHERE id = 7"),
                ElementsAreArray<std::string>({"documento.anulado|7"}));
}

// Several changes to one object wait as a single event until that event is marked as distributed;
// the next change then queues a new one.
TEST_F(SchemaEventos, StockEArtigosJuntamSeNumEventoAteASuaDistribuicao) {
    webhook(1);
    // Written without an id, so the same text can be run several times, each run adding another
    // movement of article 7.
    const std::string movimento =
        "INSERT INTO movimentos_stock (data_hora, artigo_id, armazem_id, quantidade, saldo) "
        "VALUES ('2026-03-01T10:00:00', 7, 1, -1, 4);";
    // The first movement queues the event, and the other two find it still undistributed and add
    // nothing.
    EXPECT_THAT(eventos_depois(movimento + movimento + movimento),
                ElementsAreArray<std::string>({"stock.alterado|7"}));
    // Uses the connection directly because eventos_depois would delete the distributed event. Two
    // rows are expected: the old one, already distributed, and the new one.
    c().executar_lote("UPDATE api_eventos SET distribuido = 1;" + movimento);
    EXPECT_THAT(eventos(), ElementsAreArray<std::string>({"stock.alterado|7", "stock.alterado|7"}));

    // A new article is one event, although its change time is written by a second update.
    EXPECT_THAT(eventos_depois("INSERT INTO artigos (id, referencia, descricao, taxa_iva_id) VALUES "
                               "(20, 'R20', 'Vinte', 1); UPDATE artigos SET preco1 = 100 WHERE id = 20"),
                ElementsAreArray<std::string>({"artigo.alterado|20"}));
    // The same rule for articles: with the first event distributed, a change of price queues
    // another for article 20.
    c().executar_lote(
        "UPDATE api_eventos SET distribuido = 1; UPDATE artigos SET preco1 = 200 WHERE id = 20");
    EXPECT_THAT(eventos(), ElementsAreArray<std::string>({"artigo.alterado|20", "artigo.alterado|20"}));
}

// A change of state or a new line on an order note queues stock events for the articles it names,
// with no stock movement involved. The steps depend on the state the one before left in document
// 5.
TEST_F(SchemaEventos, NotaDeEncomendaAvisaAsExistenciasDosSeusArtigos) {
    webhook(1);
    // Article 7 stands on two lines and gets one event; the free-text line names no article and
    // gets none.
    EXPECT_THAT(eventos_depois("UPDATE documentos SET estado = 'F' WHERE id = 5"),
                ElementsAreArray<std::string>({"stock.alterado|7", "stock.alterado|9"}));
    // An article that already has an undistributed event gets no second one.
    EXPECT_THAT(eventos_depois("INSERT INTO api_eventos (tipo, objecto_id) VALUES ('stock.alterado', 9);"
                               "UPDATE documentos SET estado = 'N' WHERE id = 5"),
                ElementsAreArray<std::string>({"stock.alterado|9", "stock.alterado|7"}));
    // The step before left the state at 'N', so writing 'N' again is no change and no article is
    // announced.
    EXPECT_TRUE(eventos_depois("UPDATE documentos SET estado = 'N', observacoes = 'x' WHERE id = 5").empty());

    // Cut off just before the article, so that each use supplies the article, or NULL, and the
    // rest of the row.
    const std::string linha_ne =
        "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, "
        "preco_unitario, valor_liquido, valor_iva, total) VALUES (5, 10, ";
    EXPECT_TRUE(eventos_depois(linha_ne + "NULL, 'L', 'Livre', 1, 1, 1, 0, 1)").empty());
    // Just the article of the new line is announced, not the others already on the note.
    EXPECT_THAT(eventos_depois(linha_ne + "9, 'R9', 'Nove', 1, 1, 1, 0, 1)"),
                ElementsAreArray<std::string>({"stock.alterado|9"}));
    // Lines of other documents reserve nothing.
    EXPECT_TRUE(
        eventos_depois("INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, "
                       "descricao, quantidade, preco_unitario, valor_liquido, valor_iva, total) VALUES "
                       "(1, 10, 9, 'R9', 'Nove', 1, 1, 1, 0, 1)")
            .empty());
}

// Checks with one set of rows which entries the view takes from its three sources, and how it
// fills in the account, direction and heading where the source gives none.
TEST(SchemaFluxo, VistaJuntaPagamentosCaixaETesouraria) {
    BaseMigrada base;
    auto c = base.conexao();
    // Document 1 has the payment in 'NU' that documento adds, plus three in 'CS', 'DE' and 'MB'.
    // Document 2 is cancelled, document 3 is imported, and document 4 is of type FC. The cash
    // movements cover no payment mode, a known one and the unknown 'XX'; the treasury movements
    // cover a cancelled one and one without a cost centre.
    c->executar_lote(
        std::string(kUtilizador) + documento(1, "FR", "H", 0) +
        "INSERT INTO documento_pagamentos (id, documento_id, modo_codigo, valor) VALUES "
        "(11, 1, 'CS', 100), (12, 1, 'DE', 200), (13, 1, 'MB', 300);" +
        documento(2, "FR", "", 0, "A") + documento(3, "FR", "H", 1) + documento(4, "FC", "", 0, "N", "TB") +
        "INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em) VALUES "
        "(1, 1, 1, '2026-03-01 08:00:00');"
        "INSERT INTO caixa_movimentos (id, sessao_id, data_hora, tipo, valor, descricao, rubrica, "
        "modo_codigo) VALUES "
        "(1, 1, '2026-03-01T09:00:00', 'SAIDA', 500, 'Gasóleo', NULL, NULL), "
        "(2, 1, '2026-03-01T09:30:00', 'ENTRADA', 600, 'TPA', 'Reforço', 'MB'), "
        "(3, 1, '2026-03-01T10:00:00', 'ENTRADA', 700, 'Outro', NULL, 'XX');"
        "INSERT INTO movimentos_tesouraria (id, data, data_hora, conta_id, tipo, valor, descricao, "
        "centro_custo_id, anulado, utilizador_id) VALUES "
        "(1, '2026-03-02', '2026-03-02T11:00:00', 2, 'SAIDA', 800, 'Renda', 4, 1, 1), "
        "(2, '2026-03-02', '2026-03-02T12:00:00', 1, 'ENTRADA', 900, 'Depósito', NULL, 0, 1);");
    // Payments 11 and 12 and documents 2 and 3 must not appear, while the cancelled treasury
    // movement stays with its mark at 1. For payments the key uses the payment's id and origem_id
    // the document's, so payment 13 gives D13 and 1. FC turns the payment into an outflow. Cash
    // movements with no mode or an unknown one fall to account 1, and a missing heading becomes
    // "Caixa POS". Keys sort as text, so D13 comes before D4.
    EXPECT_THAT(
        linhas_texto(*c,
                     "SELECT chave, data, conta_id, tipo, valor, IFNULL(documento, '-'), descricao, "
                     "IFNULL(rubrica, '-'), origem, origem_id, anulado FROM vw_fluxo ORDER BY origem, chave"),
        ElementsAreArray<std::string>({
            "C1|2026-03-01|1|SAIDA|500|-|Gasóleo|Caixa POS|CAIXA|1|0",
            "C2|2026-03-01|2|ENTRADA|600|-|TPA|Reforço|CAIXA|2|0",
            "C3|2026-03-01|1|ENTRADA|700|-|Outro|Caixa POS|CAIXA|3|0",
            "D1|2026-03-01|1|ENTRADA|11400|FR 2026/1|Consumidor Final|Numerário|DOCUMENTO|1|0",
            "D13|2026-03-01|2|ENTRADA|300|FR 2026/1|Consumidor Final|Multicaixa (TPA)|DOCUMENTO|1|0",
            "D4|2026-03-04|2|SAIDA|11400|FC 2026/4|Consumidor Final|Transferência Bancária|DOCUMENTO|4|0",
            "T1|2026-03-02|2|SAIDA|800|-|Renda|Renda|TESOURARIA|1|1",
            "T2|2026-03-02|1|ENTRADA|900|-|Depósito|-|TESOURARIA|2|0",
        }));
}

}  // namespace
}  // namespace vormali
