// Cancelling documents through the whole method layer: the reason, the guards that refuse before anything is
// written (already cancelled, imported, communicated, settled, credit already moved, another store), and the
// reversal of stock, lots, credits, settled balances, the coupon and loyalty points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/documentos_inseridos.hpp"
#include "apoio/linhas.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::EmissaoTeste;
using ::testing::ElementsAre;

namespace {

// Cancels documents through the method layer and compares the tables before and after. Documents
// are issued when stock, lots, series or origin marks matter, and inserted directly when a test
// needs a state set by hand, such as an imported document. The fixture calls the method in two
// ways, one for an expected refusal and one for an expected success, and can turn the affected
// tables into one text to show that a refusal changed nothing. Tests that set the clock put the
// real one back before they end.
class AnulacaoTeste : public EmissaoTeste {
  protected:
    // For expected refusals: returns the error text to compare. The default reason is long enough,
    // so the other guards are reached.
    std::string anular(int64_t id, const std::string& motivo = "Erro de caixa") {
        return teste::erro_de(e(), "documentos.anular", {{"id", id}, {"motivo", motivo}});
    }
    // For expected successes: the method answers null when the document was cancelled.
    void anula(int64_t id, const std::string& motivo = "Erro de caixa") {
        EXPECT_TRUE(teste::chamar(e(), "documentos.anular", {{"id", id}, {"motivo", motivo}}).is_null());
    }
    int64_t id_de(const json& resposta) { return resposta["documento"]["id"]; }
    // The id must belong to a stored document, since the result is read without checking that
    // there is one.
    std::string estado(int64_t id) {
        return *pool().valor<std::string>("SELECT estado FROM documentos WHERE id = ?", id);
    }
    // Every row the cancellation may write, as one text: a refused cancellation must leave it as it was.
    std::string fotografia() {
        auto c = pool().obter();
        std::string r;
        // The audit actions are part of the text, so a refused attempt that still left an audit
        // row would show up as a difference.
        for (const char* sql :
             {"SELECT id, estado, valor_pendente, credito_disponivel, motivo_anulacao FROM documentos",
              "SELECT id, quantidade FROM movimentos_stock", "SELECT artigo_id, quantidade FROM stock",
              "SELECT id, quantidade FROM lotes", "SELECT id FROM lote_movimentos",
              "SELECT id FROM credito_utilizacoes", "SELECT codigo, utilizacoes FROM cupoes",
              "SELECT id FROM fidelizacao_movimentos", "SELECT acao FROM auditoria"})
            for (const std::string& l : teste::linhas_texto(*c, sql))
                r += l + "\n";
        return r;
    }
};

// The limit is five bytes of visible text. "abcd" has 4 and fails; "ãõa" has 2 + 2 + 1 = 5 and
// passes; "a b c" counts 3, as inner blanks are left out too. "abcd" followed by a combining
// accent has 4 + 2 = 6 and passes, but the same accents after a blank add nothing.
TEST_F(AnulacaoTeste, MotivoContaOsBytesDosCaracteresVisiveis) {
    // A service without stock control, so the reason alone decides the outcome.
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    struct Caso {
        // A std::string and not a plain literal, so that a reason can hold a NUL: built with
        // length 7, "Engano" keeps its final zero byte, which a C string would drop.
        std::string motivo;
        bool aceite;
    };
    // Only characters that show something count, as the database counts them: not Unicode blanks
    // (no-break, ideographic, line separator...) wherever they stand, nor zero-width spaces, byte order
    // marks, vowel separators and controls, nor the braille blank, nor combining marks with no visible
    // character before them; a NUL refuses the reason. Accents written as marks count with their letter.
    for (const Caso& caso : {Caso{"  abc  ", false},
                             Caso{"abcd", false},
                             Caso{"\t \n", false},
                             Caso{"\u00a0\u00a0\u00a0", false},
                             Caso{"\u3000ab\u2028\u202f", false},
                             Caso{"a b c", false},
                             Caso{"\u200b\u200b", false},
                             Caso{"\ufeff\ufeff", false},
                             Caso{"\u180e\u180e", false},
                             Caso{"\u200b\ufeff\u180e\u200bab", false},
                             Caso{"ab\u0001\u001b\u007fcd", false},
                             Caso{std::string("Engano\0", 7), false},
                             Caso{"\u2800\u2800\u2800", false},
                             Caso{"\u0301\u0301\u0301", false},
                             Caso{"\u0301\u0302\u20dd\u0903abcd", false},
                             Caso{"ab \u0301\u0301", false},
                             Caso{"abc\u2800\u0301\u0301", false},
                             Caso{"abcde", true},
                             Caso{"ãõa", true},
                             Caso{" ãõa ", true},
                             Caso{"\u00a0Engano\u3000", true},
                             Caso{"\u200bEngano\ufeff", true},
                             Caso{"e\u0301e\u0301e", true},
                             Caso{"abcd\u0301", true},
                             Caso{"\u2800Erro!", true}}) {
        // A new document for each case, because an accepted reason cancels it for good. The price
        // of 1000 plus 14 % makes the 1140 paid.
        const int64_t id = id_de(emitir(fr(json::array({linha(servico, 1)}), 1140)));
        if (caso.aceite) {
            anula(id, caso.motivo);
            // The stored reason loses what aparar() strips from its ends and nothing else.
            EXPECT_EQ(pool().valor<std::string>("SELECT motivo_anulacao FROM documentos WHERE id = ?", id),
                      aparar(caso.motivo));
        } else {
            EXPECT_EQ(anular(id, caso.motivo),
                      "Indique o motivo da anulação, com pelo menos 5 caracteres visíveis.")
                << caso.motivo;
            // The refusal must leave the document in force.
            EXPECT_EQ(estado(id), "N");
        }
    }
    // The default reason is valid, so what is refused here is the unknown id.
    EXPECT_EQ(anular(999), "Registo não encontrado.");
}

// A signed document is cancelled at a moment not before its issue: on a computer whose clock is behind the
// issue the user is told so, and what to do, and nothing changes; with the clock right it is cancelled.
TEST_F(AnulacaoTeste, RelogioAtrasadoEmRelacaoAEmissaoDizOQueEstaErrado) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    const json doc = emitir(fr(json::array({linha(servico, 1)}), 1140))["documento"];
    const int64_t id = doc["id"];
    // Taken after the issue and before the clock moves, so it holds the document in its normal
    // state.
    const std::string antes = fotografia();
    const Instante atrasado = agora() - std::chrono::hours(2);
    // The clock is frozen at one moment instead of running late, so the time quoted in the message
    // can be compared to the second. The lambda keeps its own copy of the moment.
    definir_relogio([atrasado] { return atrasado; });
    const std::string emissao = doc["data_hora"];
    EXPECT_EQ(
        anular(id),
        "A data e a hora deste computador (" + data_hora_iso(atrasado) +
            ") são anteriores à emissão do documento " + doc["numero_doc"].get<std::string>() + " (" +
            emissao +
            "). Se o relógio deste computador está atrasado, acerte a data e a hora e anule de novo. Se o "
            "documento foi emitido quando um relógio estava adiantado, deixe a hora certa como está: "
            "corrija-o com uma nota de crédito, ou anule-o a partir de " +
            emissao + ".");
    // Back to the real clock, which is at or after the issue. The same document and reason are now
    // accepted, so the clock was the only obstacle.
    definir_relogio({});
    EXPECT_EQ(fotografia(), antes);
    anula(id);
    EXPECT_EQ(estado(id), "A");
}

// Documents issued while the till's clock ran three days ahead, the clock then put right. Their
// cancellation is refused naming both causes, with what to do when the clock was ahead: a credit note for an
// invoice, the moment after which any document can be cancelled. The series they took refuses the next
// documents until that date, saying how to go on issuing: another series, where to make it (one of the tax
// authority's when the series is one); made so, the next sale goes through at once.
TEST_F(AnulacaoTeste, DocumentosDeUmRelogioAdiantadoDizemComoContinuar) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    const int64_t cli = cliente();
    // Three days apart within one year, and neither after today (the database refuses a cancellation far
    // ahead of its own clock).
    Instante certo = agora() - std::chrono::days(3);
    Instante adiantado = agora();
    // The default series carries the year in its name, so both moments must fall in the same year.
    // On 2 January the first choice would give 30 December and 2 January; the pair becomes 2 and 5
    // January instead.
    if (data_hora_iso(certo).substr(0, 4) != data_hora_iso(adiantado).substr(0, 4)) {
        certo = agora();
        adiantado = agora() + std::chrono::days(3);
    }
    // Slices of the ISO text: the first ten characters are the date and the first four the year.
    const std::string dia_certo = data_hora_iso(certo).substr(0, 10);
    const std::string ano_certo = dia_certo.substr(0, 4);
    const std::string dia_adiantado = data_hora_iso(adiantado).substr(0, 10);
    // Freezes the clock at `t`, so the dates the messages quote are known in advance.
    const auto relogio = [](Instante t) { definir_relogio([t] { return t; }); };

    relogio(adiantado);
    // Marked as default, this series receives the invoice issued below although the call names
    // none. Its `fe_agt` flag is what later changes the advice given for FT.
    pool().executar(
        "INSERT INTO series (tipo_codigo, serie, descricao, padrao, fe_agt) VALUES ('FT', 'AGT1', 'AGT', 1, "
        "1)");
    const json venda = emitir(fr(json::array({linha(servico, 1)}), 1140))["documento"];
    const json factura =
        emitir({{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", {linha(servico, 1)}}})["documento"];
    // Settles the invoice in full. A receipt is needed because the advice for it differs from that
    // for an invoice.
    const json recibo = emitir({{"tipo", "RC"},
                                {"entidade_id", cli},
                                {"liquidar", {{{"documento_id", factura["id"]}, {"valor", 1140}}}},
                                {"pagamentos", {{{"modo", "NU"}, {"valor", 1140}}}}})["documento"];
    relogio(certo);

    const std::string antes = fotografia();
    // Builds the expected refusal. `o_que_fazer` goes in just before the advice to wait, so an
    // empty text leaves waiting as the only way out when the clock was ahead.
    const auto recusa = [&](const json& d, const std::string& o_que_fazer) {
        return "A data e a hora deste computador (" + data_hora_iso(certo) +
               ") são anteriores à emissão do documento " + d["numero_doc"].get<std::string>() + " (" +
               d["data_hora"].get<std::string>() +
               "). Se o relógio deste computador está atrasado, acerte a data e a hora e anule de novo. Se o "
               "documento foi emitido quando um relógio estava adiantado, deixe a hora certa como está: " +
               o_que_fazer + "anule-o a partir de " + d["data_hora"].get<std::string>() + ".";
    };
    // The FR is an invoice, so a credit note is offered too; the receipt on the next line is
    // offered only the later cancellation.
    EXPECT_EQ(anular(venda["id"]), recusa(venda, "corrija-o com uma nota de crédito, ou "));
    EXPECT_EQ(anular(recibo["id"]), recusa(recibo, ""));
    EXPECT_EQ(fotografia(), antes);

    // The refusal for a series whose last document is dated later than the new one. `como` is the
    // part that depends on the kind of series.
    const auto serie_recusada = [&](const std::string& tipo, const std::string& serie,
                                    const std::string& como) {
        return "A data do documento (" + dia_certo + ") é anterior à do último documento da série " + serie +
               " (" + dia_adiantado + "). Para continuar a emitir " + tipo + ", " + como + "; a série " +
               serie + " volta a aceitar documentos a partir de " + dia_adiantado + ".";
    };
    EXPECT_EQ(
        erro_emitir(fr(json::array({linha(servico, 1)}), 1140)),
        serie_recusada("FR", ano_certo,
                       "crie outra série de FR em AGT e fiscal → Séries e marque-a como série por defeito"));
    // The FT went into the flagged series AGT1, so the user is sent to ask for another one instead
    // of creating it.
    EXPECT_EQ(erro_emitir({{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", {linha(servico, 1)}}}),
              serie_recusada("FT", "AGT1",
                             "peça à AGT outra série de FT em AGT e fiscal → Facturação electrónica"));
    // Besides the refused cancellations, the two refused issues must have added no document, stock
    // movement or audit row.
    EXPECT_EQ(fotografia(), antes);

    // Marking the new series as default is what lets the next sale, which names no series, go into
    // it and not into the blocked one.
    teste::chamar(e(), "series.guardar",
                  {{"tipo_codigo", "FR"}, {"serie", "B" + ano_certo}, {"padrao", true}});
    // The new series has no later document to clash with and starts its own numbering, in 2026 for
    // instance at "FR B2026/1".
    EXPECT_EQ(emitir(fr(json::array({linha(servico, 1)}), 1140))["documento"]["numero_doc"],
              "FR B" + ano_certo + "/1");
    // Puts the real clock back, so that no later test runs on the frozen one.
    definir_relogio({});
}

TEST_F(AnulacaoTeste, VendaDevolveStockComContraMovimentoEAuditoria) {
    const int64_t arroz = produto("Arroz");
    // An entry of ten units gives the sale something to take: 10 - 2 = 8.
    emitir({{"tipo", "ES"}, {"linhas", {linha(arroz, 10)}}});
    const json venda = emitir(fr(json::array({linha(arroz, 2)}), 2280))["documento"];
    const int64_t id = venda["id"];
    const std::string numero = venda["numero_doc"];
    ASSERT_EQ(stock(arroz), 8);

    anula(id, "  Erro de caixa ");
    EXPECT_EQ(stock(arroz), 10);
    auto c = pool().obter();
    // The sale's movement is kept and an opposite one is added, each with the balance it led to:
    // -2 down to 8, then +2 up to 10. The history is never rewritten.
    EXPECT_THAT(teste::linhas_texto(*c,
                                    "SELECT quantidade, saldo, descricao FROM movimentos_stock WHERE "
                                    "documento_id = " +
                                        std::to_string(id) + " ORDER BY id"),
                ElementsAre("-2.0|8.0|Arroz", "2.0|10.0|Anulação " + numero));
    const json d = teste::chamar(e(), "documentos.obter", {{"id", id}})["documento"];
    EXPECT_EQ(d["estado"], "A");
    EXPECT_EQ(d["motivo_anulacao"], "Erro de caixa");
    EXPECT_EQ(d["valor_pendente"], 0);
    // The signature and the total must survive the cancellation. The text signed for the next
    // document in the series contains this signature, so changing it would break the chain from
    // here on.
    EXPECT_EQ(d["hash"], venda["hash"]);
    EXPECT_EQ(d["total"], venda["total"]);
    // The body's own row, and the method layer's change record of the document.
    EXPECT_THAT(teste::linhas_texto(*c,
                                    "SELECT detalhe FROM auditoria WHERE acao = 'ANULAR' AND entidade IS "
                                    "NULL"),
                ElementsAre(numero + ": Erro de caixa"));
    // Exactly one change record for this document, beside the row checked above, which names no
    // entity.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE entidade = 'documentos' AND registo_id = '" +
                     std::to_string(id) + "'"),
              1);

    // Taken after the first cancellation: a second one must not return the stock again or add
    // another audit row.
    const std::string antes = fotografia();
    EXPECT_EQ(anular(id), "O documento já está anulado.");
    EXPECT_EQ(fotografia(), antes);
}

// The entry brings 5 and the sale takes 2, leaving 3; cancelling the entry removes its 5 and
// leaves -2. The cancellation is not held back by units already sold.
TEST_F(AnulacaoTeste, EntradaAnuladaPodeDeixarStockNegativoELotesVoltam) {
    const int64_t arroz = produto("Arroz");
    const int64_t es = id_de(emitir({{"tipo", "ES"}, {"linhas", {linha(arroz, 5)}}}));
    emitir(fr(json::array({linha(arroz, 2)}), 2280));
    anula(es);
    EXPECT_EQ(stock(arroz), -2);

    // Three units from L1 and two from L2, earliest validity first; the cancellation gives each its own back.
    const int64_t leite = produto("Leite");
    // Lot control is switched on before the entry, so that the entry creates the lots.
    pool().executar("UPDATE artigos SET controla_lote = 1 WHERE id = ?", leite);
    json l1 = linha(leite, 3);
    l1["lote"] = "L1";
    l1["validade"] = "2027-01-01";
    json l2 = linha(leite, 4);
    l2["lote"] = "L2";
    l2["validade"] = "2027-06-01";
    emitir({{"tipo", "ES"}, {"linhas", {l1, l2}}});
    // Five units at 1140 make 5700. The sale names no lot, so the method chooses: all 3 of L1,
    // which expires first, then 2 of the 4 in L2.
    const int64_t venda = id_de(emitir(fr(json::array({linha(leite, 5)}), 5700)));
    auto c = pool().obter();
    ASSERT_THAT(teste::linhas_texto(*c, "SELECT lote, quantidade FROM lotes ORDER BY lote"),
                ElementsAre("L1|0.0", "L2|2.0"));
    anula(venda);
    // Each lot gets back what the sale took from it: 0 + 3 and 2 + 2. Returning all five to one
    // lot would give the right stock total but wrong lots.
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT lote, quantidade FROM lotes ORDER BY lote"),
                ElementsAre("L1|3.0", "L2|4.0"));
    // The sale's lot rows are deleted, unlike the stock movements, which stay and gain an opposite
    // one.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM lote_movimentos WHERE documento_id = " + std::to_string(venda)),
              0);
}

// The service costs 50000, or 57000 with 14 %; the receipt of 20000 leaves 37000 open. The invoice
// cannot be cancelled while the receipt is in force, since money would stay settled against a
// cancelled debt.
TEST_F(AnulacaoTeste, FacturaComReciboValidoSoDepoisDeAnularORecibo) {
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 50000});
    const int64_t cli = cliente();
    const int64_t ft = id_de(emitir({{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", {linha(servico, 1)}}}));
    const int64_t rc = id_de(emitir({{"tipo", "RC"},
                                     {"entidade_id", cli},
                                     {"liquidar", {{{"documento_id", ft}, {"valor", 20000}}}},
                                     {"pagamentos", {{{"modo", "NU"}, {"valor", 20000}}}}}));
    ASSERT_EQ(contar("SELECT valor_pendente FROM documentos WHERE id = " + std::to_string(ft)), 37000);

    const std::string antes = fotografia();
    EXPECT_EQ(anular(ft), "O documento tem recibos ou notas de crédito associados. Anule-os primeiro.");
    EXPECT_EQ(fotografia(), antes);

    anula(rc);
    // 37000 + 20000: the receipt hands its part back to the invoice.
    EXPECT_EQ(contar("SELECT valor_pendente FROM documentos WHERE id = " + std::to_string(ft)), 57000);
    EXPECT_EQ(contar("SELECT valor_pendente FROM documentos WHERE id = " + std::to_string(rc)), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM recibo_documentos"), 1);  // the settlement row stays
    // Succeeds although the settlement row is still there, so the guard must look at whether the
    // receipt is in force and not at whether the row exists.
    anula(ft);
    EXPECT_EQ(estado(ft), "A");
}

TEST_F(AnulacaoTeste, CreditoUsadoOuDevolvidoRecusaEConsumidoVolta) {
    const int64_t cli = cliente();
    // An advance of 5000 whose credit a valid receipt used for 3000: the advance cannot be cancelled, while
    // the receipt gives the 3000 back and its use disappears.
    const int64_t adiantamento = teste::inserir_documento(
        pool(), {.tipo = "RA", .entidade_id = cli, .total = 5000, .credito_disponivel = 2000});
    const int64_t recibo =
        teste::inserir_documento(pool(), {.tipo = "RC", .entidade_id = cli, .total = 3000});
    // Written by hand to match the balances above: 5000 less the 3000 used leaves the 2000 still
    // available.
    pool().executar("INSERT INTO credito_utilizacoes (documento_id, credito_id, valor) VALUES (?, ?, 3000)",
                    recibo, adiantamento);
    const std::string movido =
        "O crédito ou a dívida deste documento já foi movimentado (compensação, devolução ou regularização). "
        "Anule primeiro esse movimento.";
    EXPECT_EQ(anular(adiantamento), movido);
    // Cancelling the user of the credit restores it, 2000 + 3000 = 5000, and removes the row that
    // recorded the use.
    anula(recibo);
    EXPECT_EQ(contar("SELECT credito_disponivel FROM documentos WHERE id = " + std::to_string(adiantamento)),
              5000);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM credito_utilizacoes"), 0);

    // A credit note refunded through the point-of-sale cash (no treasury movement), then one refunded by a
    // treasury movement: refused while the movement stands, cancelled once it is annulled; a regularisation
    // likewise.
    const int64_t nc_caixa =
        teste::inserir_documento(pool(), {.tipo = "NC", .entidade_id = cli, .total = 100});
    pool().executar("INSERT INTO credito_devolucoes (credito_id, valor, data) VALUES (?, 100, '2026-03-10')",
                    nc_caixa);
    // With no movement linked to the refund there is nothing to annul first, so the refund itself
    // keeps blocking the cancellation.
    EXPECT_EQ(anular(nc_caixa), movido);

    const int64_t nc = teste::inserir_documento(pool(), {.tipo = "NC", .entidade_id = cli, .total = 100});
    pool().executar("INSERT INTO contas (id, descricao) VALUES (9, 'Caixa')");
    pool().executar(
        "INSERT INTO movimentos_tesouraria (id, data, data_hora, conta_id, tipo, valor, descricao, "
        "utilizador_id) VALUES (41, '2026-03-10', '2026-03-10T10:00:00', 9, 'S', 100, 'Devolução', 1)");
    // Same refund as before, but tied to movement 41, so whether it blocks now depends on that
    // movement.
    pool().executar(
        "INSERT INTO credito_devolucoes (credito_id, movimento_id, valor, data) VALUES (?, 41, 100, "
        "'2026-03-10')",
        nc);
    EXPECT_EQ(anular(nc), movido);
    // The flag is set straight in the table and the refund row stays. The guard therefore has to
    // follow the link to the movement and ignore refunds whose movement is annulled.
    pool().executar("UPDATE movimentos_tesouraria SET anulado = 1 WHERE id = 41");
    anula(nc);

    const int64_t ft = teste::inserir_documento(pool(), {.tipo = "FT", .entidade_id = cli, .total = 100});
    pool().executar(
        "INSERT INTO cc_regularizacoes (id, data, data_hora, entidade_id, tipo, valor, justificacao, "
        "utilizador_id) VALUES (7, '2026-03-10', '2026-03-10T10:00:00', ?, 'PERDAO', 100, 'Perdão', 1)",
        cli);
    pool().executar(
        "INSERT INTO cc_regularizacao_docs (regularizacao_id, documento_id, valor) VALUES (7, ?, 100)", ft);
    EXPECT_EQ(anular(ft), movido);
    // As with the movement, only the settlement's flag changes while its document row remains, so
    // the guard must read the flag.
    pool().executar("UPDATE cc_regularizacoes SET anulado = 1 WHERE id = 7");
    anula(ft);
}

TEST_F(AnulacaoTeste, GuardaDaFacturacaoElectronicaEImportados) {
    // Switches electronic invoicing on; the next statement makes it count from 1 January 2026, the
    // date that divides the cases below.
    pool().executar("UPDATE config SET valor = '1' WHERE chave = 'fe.ativo'");
    pool().executar("INSERT OR REPLACE INTO config (chave, valor) VALUES ('fe.desde', '2026-01-01')");
    const std::string documento =
        "Este documento foi comunicado à AGT (facturação electrónica) e não pode ser anulado só no Vormali. "
        "Corrija-o com uma nota de crédito, que também é comunicada.";
    const std::string recibo =
        "Este recibo foi comunicado à AGT (facturação electrónica) e não pode ser anulado só no Vormali. "
        "Regularize com a AGT ou emita os documentos de correcção.";
    struct Caso {
        std::string tipo;
        std::string data;
        // Empty means that the document has no submission row at all, which is not the same as
        // having one in some state.
        std::optional<std::string> envio;
        std::string erro;  // empty: cancelled
    };
    // Without a submission row the issue date decides: 10 March 2026 is refused, 31 December 2025
    // is accepted. With a row its state decides whatever the date: PENDENTE refuses even the 2025
    // invoice, while INVALIDO frees the 2026 one. Receipts follow the same rule with their own
    // message, and the PP is cancelled although its date is inside the period.
    for (const Caso& caso :
         {Caso{"FT", "2026-03-10", std::nullopt, documento}, Caso{"FT", "2025-12-31", std::nullopt, ""},
          Caso{"FT", "2025-12-31", "PENDENTE", documento}, Caso{"FT", "2026-03-10", "INVALIDO", ""},
          Caso{"ND", "2026-03-10", "VALIDO", documento}, Caso{"RC", "2026-03-10", "ENVIADO", recibo},
          Caso{"RC", "2026-03-10", std::nullopt, recibo}, Caso{"PP", "2026-03-10", std::nullopt, ""}}) {
        const int64_t id = teste::inserir_documento(
            pool(), {.tipo = caso.tipo, .entidade_id = std::nullopt, .data_emissao = caso.data});
        if (caso.envio)
            pool().executar("INSERT INTO fe_envios (documento_id, estado) VALUES (?, ?)", id, *caso.envio);
        // Names the failing case in the test output, with "-" for no submission.
        const std::string rotulo = caso.tipo + " " + caso.data + " " + caso.envio.value_or("-");
        if (caso.erro.empty()) {
            anula(id);
            EXPECT_EQ(estado(id), "A") << rotulo;
        } else {
            EXPECT_EQ(anular(id), caso.erro) << rotulo;
            EXPECT_EQ(estado(id), "N") << rotulo;
        }
    }

    // A PP passed the electronic invoicing guard in the table above, so here only the imported
    // mark can cause the refusal.
    const int64_t importado =
        teste::inserir_documento(pool(), {.tipo = "PP", .entidade_id = std::nullopt, .importado = 1});
    EXPECT_EQ(anular(importado),
              "Os documentos importados do SARDUP não podem ser anulados no sistema novo. Emita uma nota de "
              "crédito.");
}

TEST_F(AnulacaoTeste, CupaoEPontosRevertidos) {
    // One point needs a purchase of 100000, far above these sales of about 1140, so loyalty is
    // active but the sales earn nothing.
    pool().executar(
        "INSERT INTO config (chave, valor) VALUES ('fidelizacao', "
        "'{\"ativa\":true,\"compra_por_ponto\":100000}')");
    // Worth 1 cêntimo, which is why the sale costs 1140 - 1 = 1139.
    pool().executar("INSERT INTO cupoes (codigo, tipo, valor) VALUES ('PROMO5', 'VALOR', 1)");
    const int64_t cli = cliente();
    const int64_t artigo = teste::criar_artigo(
        pool(),
        {.referencia = "C1", .descricao = "Caneta", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    json venda = fr(json::array({linha(artigo, 1)}), 1139);
    // Typed in lower case while the stored code is in capitals; the count of two uses below shows
    // that it still matches.
    venda["cupao"] = "promo5";
    venda["entidade_id"] = cli;
    const int64_t com_cupao = id_de(emitir(venda));
    venda["pagamentos"][0]["valor"] = 1139;
    const int64_t outra = id_de(emitir(venda));
    ASSERT_EQ(contar("SELECT utilizacoes FROM cupoes"), 2);
    anula(com_cupao);
    EXPECT_EQ(contar("SELECT utilizacoes FROM cupoes"), 1);
    // Forces the count to zero while one sale with the coupon is still in force, so the next
    // cancellation has nothing left to take away. The count must stop at 0 and not become -1.
    pool().executar("UPDATE cupoes SET utilizacoes = 0");
    anula(outra);
    EXPECT_EQ(contar("SELECT utilizacoes FROM cupoes"), 0);
    // Neither sale earned points: no ANULACAO row.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM fidelizacao_movimentos WHERE tipo = 'ANULACAO'"), 0);

    // 50 earned and 20 spent by one customer net to one row of -30; a second customer's 10 to -10.
    const int64_t outro = cliente("Outro");
    // The third FR of this test, hence the "/3" in the descriptions expected below.
    const int64_t sem_cupao = id_de(emitir(fr(json::array({linha(artigo, 1)}), 1140)));
    // Points of two customers are written by hand on one document. The numbered parameters let the
    // same customer and document ids be used in several rows.
    pool().executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, documento_id, data_hora, tipo, pontos) VALUES (?1, "
        "?3, "
        "'2026-03-10T10:00:00', 'GANHO', 50), (?1, ?3, '2026-03-10T10:00:00', 'GASTO', -20), (?2, ?3, "
        "'2026-03-10T10:00:00', 'GANHO', 10)",
        cli, outro, sem_cupao);
    // The points are summed for each customer before being reversed: 50 - 20 = 30 gives a row of
    // -30, and 10 gives -10.
    anula(sem_cupao);
    auto c = pool().obter();
    EXPECT_THAT(teste::linhas_texto(*c,
                                    "SELECT entidade_id, pontos, valor, descricao, utilizador_id FROM "
                                    "fidelizacao_movimentos WHERE tipo = 'ANULACAO' ORDER BY entidade_id"),
                ElementsAre(std::to_string(cli) + "|-30|0|Anulação de FR " + ano + "/3|1",
                            std::to_string(outro) + "|-10|0|Anulação de FR " + ano + "/3|1"));
}

TEST_F(AnulacaoTeste, UtilizadorDeUmaLojaSoAnulaDocumentosDaSua) {
    const int64_t arroz = produto("Arroz");
    // No stock was entered, so both sales can only go through by taking the article below zero.
    pool().executar("UPDATE artigos SET permite_negativo = 1 WHERE id = ?", arroz);
    const int64_t loja2 = teste::criar_armazem(pool(), "Loja 2");
    const int64_t da_loja1 = id_de(emitir(fr(json::array({linha(arroz, 1)}), 1140)));
    json pedido = fr(json::array({linha(arroz, 1)}), 1140);
    // The warehouse decides which shop a document belongs to; the sale before this one named none
    // and went to warehouse 1.
    pedido["armazem_id"] = loja2;
    const int64_t da_loja2 = id_de(emitir(pedido));
    const int64_t sem_armazem = teste::inserir_documento(pool(), {.tipo = "PP", .entidade_id = std::nullopt});

    Sessao loja = teste::sessao_administrador();
    // Ties even an administrator to one shop, so the refusal comes from the shop and not from a
    // missing permission.
    loja.armazem_id = loja2;
    teste::entrar(e(), loja);
    const std::string antes = fotografia();
    EXPECT_EQ(anular(da_loja1), "Este documento é de outra loja.");
    EXPECT_EQ(fotografia(), antes);
    anula(da_loja2);
    // A document with no warehouse belongs to no other shop, so a user of any one shop may cancel
    // it.
    anula(sem_armazem);
    // Warehouse 1 still lacks the unit of the sale that was refused; the unit returned by the
    // other cancellation went to shop 2.
    EXPECT_EQ(stock(arroz), -1);
}

// Only an invoice (sales or purchase invoice, debit note) marks the pro-forma, quotation, order, guide or
// supplier document it is made from as invoiced; a guide, a quotation or a pro-forma made from one leaves it
// open. The mark lasts while an invoice in force names the origin: cancelling one of two keeps it, cancelling
// the last puts the origin back to "N".
TEST_F(AnulacaoTeste, FacturadoSoPorFacturaEEnquantoUmaEstiverEmVigor) {
    const int64_t cli = cliente();
    const int64_t forn = fornecedor();
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
    int externo = 0;
    // Issues one document of the given type, made from `origem` when there is one, and adds what
    // that type needs: a supplier for purchases, a payment for an FR, an external number for some
    // purchase documents.
    const auto documento = [&](const std::string& tipo, std::optional<int64_t> origem) {
        const bool compra = tipo.front() == 'V' || tipo == "FC";
        json p = {{"tipo", tipo}, {"entidade_id", compra ? forn : cli}, {"linhas", {linha(servico, 1)}}};
        if (origem) p["doc_origem_id"] = *origem;
        if (tipo == "FR") p["pagamentos"] = {{{"modo", "NU"}, {"valor", 1140}}};
        // The counter makes the numbers differ, EXT/1, EXT/2 and so on, so no two supplier
        // documents share one.
        if (tipo == "FC" || tipo == "VGT" || tipo == "VOR")
            p["doc_externo"] = "EXT/" + std::to_string(++externo);
        return id_de(emitir(p));
    };
    struct Caso {
        const char* origem;
        const char* derivado;
        // The state expected of the origin while the derived document is in force.
        const char* estado;
    };
    // The first six derive an invoice and must turn the origin to "F"; the last six derive a
    // guide, quotation, pro-forma or order and must leave it at "N". Sales and purchase types
    // appear in both halves.
    for (const Caso& caso :
         {Caso{"PP", "FT", "F"}, Caso{"PP", "FR", "F"}, Caso{"OR", "FT", "F"}, Caso{"NE", "FR", "F"},
          Caso{"GT", "FT", "F"}, Caso{"VNE", "FC", "F"}, Caso{"PP", "GT", "N"}, Caso{"PP", "OR", "N"},
          Caso{"OR", "PP", "N"}, Caso{"NE", "GT", "N"}, Caso{"VNE", "VGT", "N"}, Caso{"VOR", "VNE", "N"}}) {
        const std::string rotulo = std::string(caso.origem) + " -> " + caso.derivado;
        const int64_t origem = documento(caso.origem, std::nullopt);
        const int64_t derivado = documento(caso.derivado, origem);
        EXPECT_EQ(estado(origem), caso.estado) << rotulo;
        // For the last six cases this checks the opposite risk: cancelling a document that never
        // marked the origin must not change it.
        anula(derivado);
        EXPECT_EQ(estado(origem), "N") << rotulo;
    }

    const int64_t pp = documento("PP", std::nullopt);
    const int64_t ft1 = documento("FT", pp);
    // Issued between the two invoices to show that a guide counts neither for setting the mark nor
    // for keeping it.
    const int64_t guia = documento("GT", pp);
    const int64_t ft2 = documento("FT", pp);
    // ft2 still names the pro-forma, so the cancellation has to look for other invoices in force
    // before it clears the mark.
    anula(ft1);
    EXPECT_EQ(estado(pp), "F");
    anula(guia);
    EXPECT_EQ(estado(pp), "F");
    // The last invoice goes, and with it the mark.
    anula(ft2);
    EXPECT_EQ(estado(pp), "N");
    // A cancelled origin stays cancelled when its invoice goes too.
    const int64_t ft3 = documento("FT", pp);
    // The origin is cancelled first, while ft3 is in force. When ft3 goes afterwards, only an
    // origin in "F" may return to "N"; otherwise the cancelled pro-forma would come back to life.
    anula(pp);
    anula(ft3);
    EXPECT_EQ(estado(pp), "A");
}

}  // namespace
