// The stock and lot movement primitives on a real database, each run inside a write transaction as a
// document's issue runs them: stock rows and journal balances, the shortage refusal that writes nothing, the
// weighted average cost, lot entries and the order in which exits consume lots; and the quantity texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/stock/apoio_stock.hpp"
#include "services/stock/movimentos.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// Gives each test its own database and small helpers: `mover` and `falha` run one movement in a
// transaction, while `custos`, `stock` and `diario` read back the three places a movement can
// change. Reads go through the pool after the transaction has ended, so they see what was really
// kept.
class StockMovimentos : public ::testing::Test {
  protected:
    Instalacao inst;
    Pool& pool() { return inst.pool(); }

    // The counter is static, so references stay distinct across all tests of the process and
    // within one test that needs several articles.
    int64_t artigo(int64_t custo_medio = 0, int permite_negativo = 0) {
        static int n = 0;
        ++n;
        return criar_artigo(pool(), {.referencia = "R" + std::to_string(n),
                                     .descricao = "Artigo " + std::to_string(n),
                                     .custo_medio = custo_medio,
                                     .permite_negativo = permite_negativo});
    }

    // One movement in its own committed transaction.
    double mover(const MovimentoStock& m) {
        auto tx = iniciar_transacao(pool());
        double r = movimentar_stock(tx.conexao(), m);
        // Reached only when the movement did not throw. Without it the transaction would end
        // unconfirmed and the movement would be lost.
        tx.confirmar();
        return r;
    }

    // Expects the movement to be refused and returns the error text. The transaction is destroyed
    // unconfirmed before the handler runs, so later reads see the state from before the attempt.
    // If nothing is thrown, the test is marked as failed but carries on with an empty text.
    std::string falha(const MovimentoStock& m) {
        try {
            auto tx = iniciar_transacao(pool());
            movimentar_stock(tx.conexao(), m);
            tx.confirmar();
        } catch (const Erro& e) {
            return erro_texto(e);
        }
        ADD_FAILURE() << "o movimento passou";
        return {};
    }

    json custos(int64_t id) {
        // Requires an existing article, since the row is dereferenced without a check.
        return *pool().linha("SELECT custo, custo_medio FROM artigos WHERE id = ?", id);
    }
    // A pair without a row gives JSON null, which differs from a row whose quantity is 0.
    json stock(int64_t id, int64_t armazem = 1) {
        return pool()
            .linha(
                "SELECT quantidade, ultima_entrada, ultima_saida FROM stock WHERE artigo_id = ? AND "
                "armazem_id = ?",
                id, armazem)
            .value_or(nullptr);
    }
    // Sorted by id, the order of insertion, because several tests use placeholder texts such as
    // "t" as the date.
    json diario(int64_t id) {
        return pool().linhas(
            "SELECT data_hora, armazem_id, quantidade, saldo, custo, documento_id, descricao FROM "
            "movimentos_stock WHERE artigo_id = ? ORDER BY id",
            id);
    }
};

TEST_F(StockMovimentos, PrimeiroMovimentoCriaALinhaEODiarioLevaOSaldo) {
    const int64_t a = artigo(250);
    const int64_t doc = criar_documento(pool(), "FT", "FT T/1");
    // The pair has no stock row yet, and that reads as 0 instead of an error.
    EXPECT_EQ(stock_artigo_armazem(*pool().obter(), a, 1), 0.0);

    // An entry of 0 still counts as an entry and creates the row.
    EXPECT_EQ(mover({.artigo_id = a,
                     .armazem_id = 1,
                     .quantidade = 0,
                     .data_hora = "2025-03-01T09:00:00",
                     .descricao = "Abertura"}),
              0.0);
    // The last exit stays null: the sign of the quantity decides which of the two dates is set,
    // and 0 falls on the entry side.
    EXPECT_EQ(
        stock(a),
        (json{{"quantidade", 0.0}, {"ultima_entrada", "2025-03-01T09:00:00"}, {"ultima_saida", nullptr}}));

    mover({.artigo_id = a,
           .armazem_id = 1,
           .quantidade = 4,
           .data_hora = "2025-03-02T09:00:00",
           .descricao = "E"});
    // Returns the balance after the movement, 4 - 1.5 = 2.5. Only the exit date moves; the entry
    // date stays at 2 March.
    EXPECT_EQ(mover({.artigo_id = a,
                     .armazem_id = 1,
                     .quantidade = -1.5,
                     .data_hora = "2025-03-03T09:00:00",
                     .documento_id = doc,
                     .descricao = "FT T/1"}),
              2.5);
    EXPECT_EQ(stock(a), (json{{"quantidade", 2.5},
                              {"ultima_entrada", "2025-03-02T09:00:00"},
                              {"ultima_saida", "2025-03-03T09:00:00"}}));
    EXPECT_EQ(stock_artigo_armazem(*pool().obter(), a, 1), 2.5);
    // An exit records the unchanged average cost.
    EXPECT_EQ(diario(a), (json{{{"data_hora", "2025-03-01T09:00:00"},
                                {"armazem_id", 1},
                                {"quantidade", 0.0},
                                {"saldo", 0.0},
                                {"custo", 250},
                                {"documento_id", nullptr},
                                {"descricao", "Abertura"}},
                               {{"data_hora", "2025-03-02T09:00:00"},
                                {"armazem_id", 1},
                                {"quantidade", 4.0},
                                {"saldo", 4.0},
                                {"custo", 250},
                                {"documento_id", nullptr},
                                {"descricao", "E"}},
                               {{"data_hora", "2025-03-03T09:00:00"},
                                {"armazem_id", 1},
                                {"quantidade", -1.5},
                                {"saldo", 2.5},
                                {"custo", 250},
                                {"documento_id", doc},
                                {"descricao", "FT T/1"}}}));
}

TEST_F(StockMovimentos, SaidaAlemDaExistenciaRecusadaSemEscreverNada) {
    const int64_t a = artigo(100);
    mover({.artigo_id = a,
           .armazem_id = 1,
           .quantidade = 2,
           .data_hora = "2025-01-01T08:00:00",
           .descricao = "E"});
    // Snapshot of everything a movement can write. The order matters, as the costs are read again
    // below as element 2.
    const json antes = json{stock(a), diario(a), custos(a)};

    // The cost of 999 is set on purpose: an exit must ignore it, both when refused and when
    // accepted.
    MovimentoStock saida{.artigo_id = a,
                         .armazem_id = 1,
                         .quantidade = -5,
                         .data_hora = "2025-01-02T08:00:00",
                         .descricao = "Caneta azul",
                         .custo = 999};
    // The text names the movement's description, not the article's, and shows the requested
    // quantity without its sign.
    EXPECT_EQ(falha(saida), "Stock insuficiente para \"Caneta azul\": existência 2, pedido 5.");
    EXPECT_EQ((json{stock(a), diario(a), custos(a)}), antes);

    // The same movement now passes and leaves 2 - 5 = -3. The article itself was created without
    // leave to go negative, so it is the flag on the movement that decides.
    saida.permitir_negativo = true;
    EXPECT_EQ(mover(saida), -3.0);
    EXPECT_EQ(diario(a).back()["saldo"], -3.0);
    EXPECT_EQ(custos(a), antes[2]) << "an exit never changes the costs";

    // The message writes each quantity as the shortest decimal that reads back the same.
    const int64_t b = artigo();
    mover({.artigo_id = b,
           .armazem_id = 1,
           .quantidade = 1.5,
           .data_hora = "2025-01-01T08:00:00",
           .descricao = "E"});
    EXPECT_EQ(
        falha({.artigo_id = b, .armazem_id = 1, .quantidade = -2.25, .data_hora = "x", .descricao = "B"}),
        "Stock insuficiente para \"B\": existência 1.5, pedido 2.25.");
}

// Quantities are doubles, so the shortage check allows a tiny deficit. This test places one value
// on each side of that tolerance.
TEST_F(StockMovimentos, SaidaQueDeixaZeroOuQuaseZeroPassa) {
    const int64_t a = artigo();
    mover({.artigo_id = a,
           .armazem_id = 1,
           .quantidade = 3,
           .data_hora = "2025-01-01T08:00:00",
           .descricao = "E"});
    EXPECT_EQ(mover({.artigo_id = a, .armazem_id = 1, .quantidade = -3, .data_hora = "t", .descricao = "S"}),
              0.0);
    // The balance goes from 0 to -0.0000000005, which is within the tolerance. The tiny negative
    // is returned as it is, not set to 0.
    EXPECT_NEAR(mover({.artigo_id = a,
                       .armazem_id = 1,
                       .quantidade = -0.0000000005,
                       .data_hora = "t",
                       .descricao = "S"}),
                -0.0000000005, 1e-15);
    // From there the exit would leave about -0.0000000025, beyond the tolerance, so it is refused.
    EXPECT_THAT(falha({.artigo_id = a,
                       .armazem_id = 1,
                       .quantidade = -0.000000002,
                       .data_hora = "t",
                       .descricao = "S"}),
                ::testing::StartsWith("Stock insuficiente para \"S\""));
}

// The new average is (stock x old average + entry x its cost) / (stock + entry), rounded to the
// cent. In the first case that is (10 x 1000 + 5 x 1600) / 15 = 1200. With -4 in stock the old
// part counts as 0, so the average is simply the entry's cost, 1600.
TEST_F(StockMovimentos, CustoMedioPonderadoDasEntradasComCusto) {
    struct Caso {
        const char* nome;
        double total;  // stock over all warehouses before the entry
        int64_t custo_medio;
        double entrada;
        int64_t custo;
        int64_t esperado;
    };
    const Caso casos[] = {
        {"média simples", 10, 1000, 5, 1600, 1200},
        {"stock negativo conta como zero", -4, 1000, 5, 1600, 1600},
        {"arredondado ao cêntimo", 1, 100, 2, 101, 101},           // 100.666…
        {"meio cêntimo para longe do zero", 1, 100, 1, 101, 101},  // 100.5
        {"sem stock fica o custo da entrada", 0, 700, 3, 900, 900},
    };
    const int64_t outro = criar_armazem(pool(), "Loja 2");
    // Each case gets a new article, so no average carries over into the next one. Negative stock
    // is allowed on the article for the case that starts at -4.
    for (const auto& c : casos) {
        const int64_t a = artigo(c.custo_medio, 1);
        // The total is spread over two warehouses: the average weighs the stock of all of them.
        gravar_stock(pool(), a, 1, c.total / 2);
        // Half of the total sits in a warehouse the entry does not touch. Weighing only the
        // receiving one would give (5 x 1000 + 5 x 1600) / 10 = 1300 in the first case, not 1200.
        gravar_stock(pool(), a, outro, c.total / 2);
        mover({.artigo_id = a,
               .armazem_id = 1,
               .quantidade = c.entrada,
               .data_hora = "t",
               .descricao = "E",
               .custo = c.custo});
        // `custo` takes the cost of this entry unchanged, while `custo_medio` takes the weighted
        // result.
        EXPECT_EQ(custos(a), (json{{"custo", c.custo}, {"custo_medio", c.esperado}})) << c.nome;
        EXPECT_EQ(diario(a).back()["custo"], c.esperado) << c.nome << ": the journal keeps the new average";
    }

    // An entry without cost leaves both costs as they were.
    const int64_t a = artigo(500);
    mover({.artigo_id = a, .armazem_id = 1, .quantidade = 5, .data_hora = "t", .descricao = "E"});
    // `custo` is 0 because the article was inserted without one; the entry did not set it.
    EXPECT_EQ(custos(a), (json{{"custo", 0}, {"custo_medio", 500}}));

    // A priced entry of an article that does not exist is a database error, and nothing is kept.
    EXPECT_THAT(falha({.artigo_id = 9999,
                       .armazem_id = 1,
                       .quantidade = 1,
                       .data_hora = "t",
                       .descricao = "E",
                       .custo = 10}),
                ::testing::Eq("Erro de base de dados: no rows returned by a query that expected to return at "
                              "least one row"));
    // No stock row may remain for the unknown article, whatever had been written before the error.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM stock WHERE artigo_id = 9999"), 0);
}

// Adds one article and one document per test, with helpers for lot entries and exits. They call
// the lot functions directly, without `movimentar_stock`, so these tests check the lots and their
// journal apart from the stock rows.
class StockLotes : public StockMovimentos {
  protected:
    int64_t a = 0;
    int64_t doc = 0;
    void SetUp() override {
        a = artigo();
        // The lot journal rows point to this document, and the tests compare its id.
        doc = criar_documento(pool(), "FT", "FT T/1");
    }
    // Without a lot the function chooses by validity and may use several; with one, only that lot
    // is considered. The result lists the lots in the order they were consumed.
    std::vector<LoteUsado> sair(double q, std::optional<std::string> lote = std::nullopt) {
        auto tx = iniciar_transacao(pool());
        auto r = saida_lotes(tx.conexao(), {.artigo_id = a,
                                            .armazem_id = 1,
                                            .quantidade = q,
                                            .lote = std::move(lote),
                                            .data_hora = "2025-06-01T10:00:00",
                                            .documento_id = doc});
        tx.confirmar();
        return r;
    }
    // Takes a named lot only, because an exit without one gives what there is instead of failing.
    // The exception leaves `sair` before its confirmation, so nothing is kept.
    std::string falha_saida(double q, std::string lote) {
        try {
            sair(q, std::move(lote));
        } catch (const Erro& e) {
            return erro_texto(e);
        }
        ADD_FAILURE() << "a saída passou";
        return {};
    }
    // A negative `q` is allowed and lowers the lot. A null validity or a cost of 0 means that none
    // was given.
    void entrar(const std::string& lote, std::optional<std::string> validade, double q, int64_t custo) {
        auto tx = iniciar_transacao(pool());
        entrada_lote(tx.conexao(), {.artigo_id = a,
                                    .armazem_id = 1,
                                    .lote = lote,
                                    .validade = std::move(validade),
                                    .quantidade = q,
                                    .custo = custo,
                                    .data_hora = "2025-05-01T10:00:00",
                                    .documento_id = doc});
        tx.confirmar();
    }
    // Searches by code alone, so within a test a code must not be reused for another warehouse or
    // article. The lot must exist, since the row is dereferenced directly.
    json lote(const std::string& codigo) {
        return *pool().linha(
            "SELECT validade, quantidade, custo, ultima_entrada, ultima_saida, ativo FROM lotes WHERE lote = "
            "?",
            codigo);
    }
    // Joins the lot code to each journal row and keeps the order of insertion, so the tests can
    // check which lot moved first.
    json diario_lotes() {
        return pool().linhas(
            "SELECT l.lote, m.documento_id, m.quantidade FROM lote_movimentos m JOIN lotes l ON l.id = "
            "m.lote_id "
            "ORDER BY m.id");
    }
};

TEST_F(StockLotes, EntradaCriaOuSomaMantendoValidadeECusto) {
    entrar("L1", "2026-01-31", 5, 300);
    EXPECT_EQ(lote("L1"), (json{{"validade", "2026-01-31"},
                                {"quantidade", 5.0},
                                {"custo", 300},
                                {"ultima_entrada", "2025-05-01T10:00:00"},
                                {"ultima_saida", nullptr},
                                {"ativo", 1}}));
    // Switches the lot off so that the next entry has something to reactivate.
    pool().executar("UPDATE lotes SET ativo = 0 WHERE lote = 'L1'");
    entrar("L1", std::nullopt, 2, 0);  // no validity, no cost: both kept; the entry reactivates the lot
    EXPECT_EQ(lote("L1"), (json{{"validade", "2026-01-31"},
                                {"quantidade", 7.0},
                                {"custo", 300},
                                {"ultima_entrada", "2025-05-01T10:00:00"},
                                {"ultima_saida", nullptr},
                                {"ativo", 1}}));
    entrar("L1", "2026-02-28", -1, 350);  // a regularisation lowers it; a given validity and cost replace
    EXPECT_EQ(lote("L1")["validade"], "2026-02-28");
    EXPECT_EQ(lote("L1")["quantidade"], 6.0);
    EXPECT_EQ(lote("L1")["custo"], 350);
    // Each entry leaves its own signed row, and together they explain the quantity: 5 + 2 - 1 = 6.
    EXPECT_EQ(diario_lotes(), (json{{{"lote", "L1"}, {"documento_id", doc}, {"quantidade", 5.0}},
                                    {{"lote", "L1"}, {"documento_id", doc}, {"quantidade", 2.0}},
                                    {{"lote", "L1"}, {"documento_id", doc}, {"quantidade", -1.0}}}));
}

// The lots are inserted out of validity order, so taking them by id would give a different result.
// Rows with a null validity must be placed last explicitly, as SQLite sorts NULL first in
// ascending order.
TEST_F(StockLotes, SemLoteIndicadoSaiPrimeiroAValidadeMaisProximaESemValidadeNoFim) {
    criar_lote(pool(), a, 1, "MAR", "2026-03-01", 2);
    criar_lote(pool(), a, 1, "SEM", std::nullopt, 10);
    criar_lote(pool(), a, 1, "JAN", "2026-01-15", 1);
    criar_lote(pool(), a, 1, "JAN-B", "2026-01-15", 1);  // same validity, higher id: after JAN
    // Three lots with earlier validities must be passed over: this one is empty, the next is
    // inactive, and the last, with the earliest date of all, is in another warehouse.
    criar_lote(pool(), a, 1, "VAZIO", "2025-01-01", 0);
    criar_lote(pool(), a, 1, "INATIVO", "2025-02-01", 9, 0, 0);
    criar_lote(pool(), a, criar_armazem(pool(), "Loja 2"), "OUTRO", "2020-01-01", 5);

    auto usados = sair(5.5);
    // 5.5 is filled as 1 + 1 + 2, and the remaining 1.5 comes from the lot without validity. The
    // empty lot is absent from the result, not listed with 0.
    EXPECT_EQ(usados, (std::vector<LoteUsado>{{"JAN", "2026-01-15", 1, 0},
                                              {"JAN-B", "2026-01-15", 1, 0},
                                              {"MAR", "2026-03-01", 2, 0},
                                              {"SEM", std::nullopt, 1.5, 0}}));
    EXPECT_EQ(lote("SEM")["quantidade"], 8.5);
    EXPECT_EQ(lote("SEM")["ultima_saida"], "2025-06-01T10:00:00");
    EXPECT_EQ(lote("INATIVO")["quantidade"], 9.0);
    // One journal row for each lot used, and none for those passed over.
    EXPECT_EQ(diario_lotes().size(), 4u);
}

TEST_F(StockLotes, LotesInsuficientesDaoOQueTemSemErro) {
    criar_lote(pool(), a, 1, "A", "2026-01-01", 3);
    criar_lote(pool(), a, 1, "B", "2026-02-01", 2);
    // 7 are asked for and only 3 + 2 = 5 exist. The missing 2 show up only as the difference
    // between the request and the sum of the result, so a caller who cares must compare them.
    auto usados = sair(7);
    ASSERT_EQ(usados.size(), 2u);
    EXPECT_EQ(usados[0].quantidade, 3.0);
    EXPECT_EQ(usados[1].quantidade, 2.0);
    EXPECT_EQ(diario_lotes(), (json{{{"lote", "A"}, {"documento_id", doc}, {"quantidade", -3.0}},
                                    {{"lote", "B"}, {"documento_id", doc}, {"quantidade", -2.0}}}));
    // Both lots are now at 0, so the result is an empty list and not an error.
    EXPECT_TRUE(sair(1).empty());
}

TEST_F(StockLotes, LoteIndicado) {
    criar_lote(pool(), a, 1, "L4", "2026-01-01", 4);
    EXPECT_EQ(falha_saida(1, "NADA"), "O lote NADA não existe neste armazém.");
    // 4.1 exceeds the 4 held by far more than the tolerance. A named lot is not topped up from
    // others, so the whole exit is refused.
    EXPECT_EQ(falha_saida(4.1, "L4"), "O lote L4 só tem 4 em stock.");
    EXPECT_TRUE(diario_lotes().empty());
    EXPECT_EQ(lote("L4")["quantidade"], 4.0);

    // The excess of 0.0000000005 is within the tolerance. The amount taken is capped at the 4
    // held, so the lot ends at exactly 0 and not slightly below.
    auto usados = sair(4.0000000005, "L4");
    EXPECT_EQ(usados, (std::vector<LoteUsado>{{"L4", "2026-01-01", 4, 0}}));
    EXPECT_EQ(lote("L4")["quantidade"], 0.0);

    // A named lot is taken whatever its state; an empty one has nothing to give.
    criar_lote(pool(), a, 1, "OFF", std::nullopt, 2.5, 0, 0);
    // The lot is inactive, yet naming it is enough; the automatic choice would have skipped it. It
    // goes from 2.5 to 1.5, the figure in the refusal below.
    EXPECT_EQ(sair(1, "OFF").size(), 1u);
    EXPECT_EQ(falha_saida(2, "OFF"), "O lote OFF só tem 1.5 em stock.");
}

TEST(FormatarQuantidade, TresDecimaisSemZerosAMais) {
    // Halves follow the stored binary value. 0.0625 is exact, so the tie goes to the even digit
    // and gives 0.062. 0.0005 is stored slightly above and gives 0.001, while 1.0005 is stored
    // slightly below and gives 1. A negative that rounds to zero loses its sign.
    const std::pair<double, const char*> casos[] = {
        {2, "2"},      {2.5, "2.5"},      {10, "10"},      {0.125, "0.125"},  {1.23456, "1.235"},
        {0.0004, "0"}, {-2.5, "-2.5"},    {-0.0004, "0"},  {0.0625, "0.062"}, {1234567.8, "1234567.8"},
        {100, "100"},  {0.0005, "0.001"}, {-1.0005, "-1"},
    };
    for (const auto& [q, texto] : casos)
        EXPECT_EQ(formatar_quantidade(q), texto) << q;
}

TEST(QuantidadeExata, DecimalMaisCurtoSemExpoente) {
    // Unlike the three-decimal text, nothing is rounded away: 1e-7 keeps all its places. Very
    // large and very small values are written out in full without an exponent, and negative zero
    // is written as plain 0.
    const std::pair<double, const char*> casos[] = {
        {2, "2"},     {1.5, "1.5"},        {-3, "-3"},
        {0.1, "0.1"}, {1e-7, "0.0000001"}, {1e20, "100000000000000000000"},
        {-0.0, "0"},
    };
    for (const auto& [q, texto] : casos)
        EXPECT_EQ(quantidade_exata(q), texto) << q;
}

// Converting a double outside the range of int64_t is undefined in C++, so the limits and NaN must
// be handled before the cast. Values too large stop at the nearest limit, and NaN becomes 0.
TEST(Arredondar, MeioParaLongeDoZeroESaturado) {
    EXPECT_EQ(arredondar(499.5), 500);
    EXPECT_EQ(arredondar(-499.5), -500);
    EXPECT_EQ(arredondar(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(arredondar(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(arredondar(std::nan("")), 0);
}

}  // namespace
