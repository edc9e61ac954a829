// The loyalty ledger services as document issue and cancellation call them, inside a write transaction of
// the test with document rows the test inserts: the points-payment check, a sale's RESGATE and GANHO rows,
// the credit-note reversal over several notes, and the cancellation rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "core/db.hpp"
#include "services/fidelizacao/pontos.hpp"

using namespace vormali;
using teste::Instalacao;

namespace {

constexpr const char* kMomento = "2026-03-10T10:00:00";

// Every test starts with one customer and one sale of 10000 in origem, which the credit notes
// point back to. The helpers commit their own transactions, so what they write can then be read
// through another connection of the pool.
class Pontos : public ::testing::Test {
  protected:
    void SetUp() override {
        origem = teste::inserir_documento(
            pool(), {.tipo = "FR", .entidade_id = cliente(), .total = 10000, .numero_doc = "FR A/1"});
    }
    Pool& pool() { return inst.pool(); }
    // Creates the customer on the first call and returns the same id afterwards, with 0 meaning
    // not created yet. SetUp makes that first call, so a later entity with a higher id, such as
    // 40, cannot be taken for this customer by MAX(id).
    int64_t cliente() {
        if (!cliente_) {
            pool().executar("INSERT INTO entidades (nome, nif) VALUES ('Ana', '5000123456')");
            cliente_ = *pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
        }
        return cliente_;
    }
    // "tipo pontos valor" of the ledger rows of a document, in order.
    std::vector<std::string> linhas(int64_t documento) {
        // Each entry also ends with the description, as in "GANHO 2 230000 Compra FR A/1".
        // Ordering by id makes the order of writing part of what the tests check.
        std::vector<std::string> r;
        for (const auto& l :
             pool().linhas("SELECT tipo, pontos, valor, descricao FROM fidelizacao_movimentos WHERE "
                           "documento_id = ? ORDER BY id",
                           documento))
            r.push_back(l["tipo"].get<std::string>() + " " + std::to_string(l["pontos"].get<int64_t>()) +
                        " " + std::to_string(l["valor"].get<int64_t>()) + " " +
                        l["descricao"].get<std::string>());
        return r;
    }
    // The note must exist as a document before its points are reversed, because the ledger rows
    // carry its id and its state later decides whether its reversals still count.
    int64_t nota(const std::string& numero, int64_t total) {
        return teste::inserir_documento(pool(), {.tipo = "NC",
                                                 .entidade_id = cliente(),
                                                 .total = total,
                                                 .doc_origem_id = origem,
                                                 .numero_doc = numero});
    }
    // Reverses points for a note of the given total against the sale of 10000, and returns the
    // money value of the points given back. That source total must match the one SetUp inserts.
    int64_t estornar(const std::string& numero, int64_t nc, int64_t total) {
        auto tx = iniciar_transacao(pool());
        int64_t r = estornar_pontos_nota_credito(tx.conexao(), numero, kMomento, nc, cliente(), origem, 10000,
                                                 total, 1);
        tx.confirmar();
        return r;
    }
    // Returns the number of points needed as text, or the error text when payment is refused, so
    // one kind of comparison covers both outcomes.
    std::string erro_pagamento(const CfgFidelizacao& cfg, int64_t valor) {
        try {
            auto c = pool().obter();
            return std::to_string(validar_pagamento_pontos(*c, cfg, cliente(), valor));
        } catch (const Erro& e) {
            return e.texto();
        }
    }

    Instalacao inst;
    int64_t cliente_ = 0;
    int64_t origem = 0;
};

using ::testing::ElementsAre;

}  // namespace

TEST_F(Pontos, PagamentoComPontos) {
    CfgFidelizacao cfg{.ativa = true};
    // Default settings are inactive, and that is reported before the balance is looked at.
    EXPECT_EQ(erro_pagamento({}, 1000),
              "A fidelização de clientes não está activa: não se pode pagar com pontos.");
    auto tx = iniciar_transacao(pool());
    // 49 points is one below the minimum of 50.
    registar_movimento_pontos(tx.conexao(),
                              {std::nullopt, "AJUSTE", "Oferta", kMomento, cliente(), 49, 0, 1});
    // A movement of zero points writes no row, which the count of 1 below confirms.
    registar_movimento_pontos(tx.conexao(), {std::nullopt, "AJUSTE", "Nada", kMomento, cliente(), 0, 0, 1});
    // The check runs on another connection, so the points must be committed before it can see
    // them.
    tx.confirmar();
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM fidelizacao_movimentos"), 1);
    EXPECT_EQ(erro_pagamento(cfg, 1000), "O cliente tem 49 pontos: só pode pagar com pontos a partir de 50.");
    cfg.minimo_resgate = 0;  // counts as 1
    // Points are rounded up so that they cover the whole payment: 2500 at 1000 per point needs 3.
    EXPECT_EQ(erro_pagamento(cfg, 2500), "3");
    EXPECT_EQ(erro_pagamento(cfg, 0), "0");
    EXPECT_EQ(erro_pagamento(cfg, 49000), "49");
    // One unit above what 49 points can pay already needs a 50th point.
    EXPECT_EQ(erro_pagamento(cfg, 49001),
              "Pontos insuficientes: este pagamento precisa de 50 pontos e o cliente tem 49.");
}

TEST_F(Pontos, VendaGastaEGanha) {
    CfgFidelizacao cfg{.ativa = true};
    // The points to spend are given by the caller, and the last flag but one tells whether the
    // document may earn points.
    auto registar = [&](int64_t doc, int64_t devido, int64_t pago_pontos, int64_t gastar, bool ganha,
                        const CfgFidelizacao& c) {
        auto tx = iniciar_transacao(pool());
        registar_pontos_venda(tx.conexao(), c, "FR A/" + std::to_string(doc), kMomento, doc, cliente(),
                              devido, pago_pontos, gastar, 1, ganha);
        tx.confirmar();
    };
    // The part paid with points earns nothing: 250000 - 20000 = 230000, which at 100000 per point
    // gives 2, rounded down. The spending row is written before the earning row.
    registar(origem, 250000, 20000, 20, true, cfg);
    EXPECT_THAT(linhas(origem),
                ElementsAre("RESGATE -20 20000 Pagamento de FR A/1", "GANHO 2 230000 Compra FR A/1"));

    int64_t pequena = teste::inserir_documento(pool(), {.tipo = "FR", .entidade_id = cliente()});
    // One unit short of the price of a point earns 0, so no row is written.
    registar(pequena, 99999, 0, 0, true, cfg);
    int64_t recibo = teste::inserir_documento(pool(), {.tipo = "RC", .entidade_id = cliente()});
    // The receipt spends points but earns none, although 497000 was paid by other means.
    registar(recibo, 500000, 3000, 3, false, cfg);
    int64_t desligada = teste::inserir_documento(pool(), {.tipo = "FR", .entidade_id = cliente()});
    // With the default, inactive settings even a large sale earns nothing.
    registar(desligada, 500000, 0, 0, true, {});
    EXPECT_TRUE(linhas(pequena).empty());
    EXPECT_THAT(linhas(recibo), ElementsAre("RESGATE -3 3000 Pagamento de FR A/" + std::to_string(recibo)));
    EXPECT_TRUE(linhas(desligada).empty());
    auto c = pool().obter();
    // The balance ends at -21, since recording a sale does not check what the customer has. That
    // check belongs to validar_pagamento_pontos, which has to run before.
    EXPECT_EQ(saldo_pontos(*c, cliente()), -20 + 2 - 3);
}

TEST_F(Pontos, NotasDeCreditoRevertemEmProporcao) {
    {
        auto tx = iniciar_transacao(pool());
        // The sale earned 5 points and spent 3, worth 3000. These are the amounts the notes below
        // share out.
        registar_movimento_pontos(tx.conexao(),
                                  {origem, "GANHO", "Compra FR A/1", kMomento, cliente(), 5, 10000, 1});
        registar_movimento_pontos(
            tx.conexao(), {origem, "RESGATE", "Pagamento de FR A/1", kMomento, cliente(), -3, 3000, 1});
        tx.confirmar();
    }
    int64_t nc1 = nota("NC A/1", 5000);
    // The note credits half of the sale, and halves are rounded up: 2.5 earned points become 3
    // taken back, and 1.5 spent points become 2 returned. The value is exact, half of 3000.
    EXPECT_EQ(estornar("NC A/1", nc1, 5000), 1500);
    EXPECT_THAT(linhas(nc1), ElementsAre("ESTORNO -3 5000 Nota de crédito NC A/1",
                                         "DEVOLUCAO 2 1500 Devolvidos por NC A/1"));
    int64_t nc2 = nota("NC A/2", 5000);
    // Rounding by itself would give 3 and 2 again and pass the original 5 and 3. What the first
    // note reversed is taken into account, leaving 2 points to take back, 1 to return and 1500 of
    // value.
    EXPECT_EQ(estornar("NC A/2", nc2, 5000), 1500);
    EXPECT_THAT(linhas(nc2), ElementsAre("ESTORNO -2 5000 Nota de crédito NC A/2",
                                         "DEVOLUCAO 1 1500 Devolvidos por NC A/2"));
    // Nothing is left to reverse.
    int64_t nc3 = nota("NC A/3", 5000);
    EXPECT_EQ(estornar("NC A/3", nc3, 5000), 0);
    EXPECT_TRUE(linhas(nc3).empty());

    // Once the first note is annulled, a new one reverses again what it had reversed.
    pool().executar("UPDATE documentos SET estado = 'A' WHERE id = ?", nc1);
    // Only the state of the first note changed and its ledger rows are still there, so the
    // reversal must leave out rows of annulled notes. The second note still counts, which leaves 5
    // - 2 = 3 and 3 - 1 = 2.
    int64_t nc4 = nota("NC A/4", 5000);
    EXPECT_EQ(estornar("NC A/4", nc4, 5000), 1500);
    EXPECT_THAT(linhas(nc4), ElementsAre("ESTORNO -3 5000 Nota de crédito NC A/4",
                                         "DEVOLUCAO 2 1500 Devolvidos por NC A/4"));
}

TEST_F(Pontos, NotaMaiorQueAOrigemEOrigensSemPontos) {
    {
        auto tx = iniciar_transacao(pool());
        registar_movimento_pontos(tx.conexao(),
                                  {origem, "GANHO", "Compra", kMomento, cliente(), 7, 10000, 1});
        tx.confirmar();
    }
    // The note is two and a half times the sale, but the reversal stops at the 7 points earned and
    // does not reach 17.5. The row still records the note's full 25000.
    int64_t nc = nota("NC A/1", 25000);
    EXPECT_EQ(estornar("NC A/1", nc, 25000), 0);  // nothing was spent: no value back
    EXPECT_THAT(linhas(nc), ElementsAre("ESTORNO -7 25000 Nota de crédito NC A/1"));

    auto tx = iniciar_transacao(pool());
    // Three cases with nothing to return: the final consumer, a source total of zero, which gives
    // no proportion to divide by, and a source document without movements.
    EXPECT_EQ(estornar_pontos_nota_credito(tx.conexao(), "NC X", kMomento, nc, 1, origem, 10000, 5000, 1), 0);
    EXPECT_EQ(estornar_pontos_nota_credito(tx.conexao(), "NC X", kMomento, nc, cliente(), origem, 0, 5000, 1),
              0);
    EXPECT_EQ(
        estornar_pontos_nota_credito(tx.conexao(), "NC X", kMomento, nc, cliente(), 999, 10000, 5000, 1), 0);
}

TEST_F(Pontos, AnulacaoCompensaPorCliente) {
    pool().executar("INSERT INTO entidades (id, nome) VALUES (40, 'Beto')");
    // A document with no points at all, whose annulment must write nothing.
    int64_t sem = teste::inserir_documento(pool(), {});
    {
        auto tx = iniciar_transacao(pool());
        // Two customers have movements on the same document: the first ends at 10 - 4 = 6 and the
        // other at 3 - 3 = 0.
        registar_movimento_pontos(tx.conexao(), {origem, "GANHO", "Compra", kMomento, cliente(), 10, 0, 1});
        registar_movimento_pontos(tx.conexao(),
                                  {origem, "RESGATE", "Pagamento", kMomento, cliente(), -4, 0, 1});
        registar_movimento_pontos(tx.conexao(), {origem, "GANHO", "Compra", kMomento, 40, 3, 0, 1});
        registar_movimento_pontos(tx.conexao(), {origem, "RESGATE", "Pagamento", kMomento, 40, -3, 0, 1});
        // Annulment adds one row per customer with the opposite of the net points, and leaves the
        // old rows in place. The first customer gets -6, and the other needs no row because the
        // net is already zero.
        anular_pontos_documento(tx.conexao(), origem, "FR A/1", "2026-03-11T09:00:00", 1);
        anular_pontos_documento(tx.conexao(), sem, "FR A/2", "2026-03-11T09:00:00", 1);
        tx.confirmar();
    }
    // The query does not filter by document, so it would also show a row wrongly written for the
    // document without points. The date expected is that of the annulment, not of the sale.
    auto anulacoes = pool().linhas(
        "SELECT entidade_id, pontos, valor, descricao, data_hora FROM fidelizacao_movimentos WHERE tipo = "
        "'ANULACAO'");
    EXPECT_EQ(anulacoes, (json{{{"entidade_id", cliente()},
                                {"pontos", -6},
                                {"valor", 0},
                                {"descricao", "Anulação de FR A/1"},
                                {"data_hora", "2026-03-11T09:00:00"}}}));
}
