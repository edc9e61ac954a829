// Document payments on a real database: which input payments become lines and how foreign cash is converted
// and refused, which cash line gives the change, the CS and DE totals, and the stored rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <variant>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "services/documentos/pagamentos.hpp"

using namespace vormali;

namespace {

// The tests share the rates set in SetUp and reach the code through `converter`, `kz` and
// `estrangeira`. GoogleTest builds a new fixture object for each test, so `inst` and the rates are
// set up again before each one.
class DocumentosPagamentos : public ::testing::Test {
  protected:
    teste::Instalacao inst;
    Pool& pool() { return inst.pool(); }

    // EUR is not touched here: the "sem câmbio" case relies on the installation having no rate for
    // it. ZAR gets a rate on purpose, so that its refusal can only come from `ativo = 0`.
    void SetUp() override {
        // USD at 25 Kz, CNY at half a kwanza, EUR without a rate, ZAR with a rate but inactive, and a
        // lower-case code that only a currency of its own would serve.
        pool().executar("UPDATE moedas SET cambio = 25 WHERE codigo = 'USD'");
        // A rate of one half makes an odd amount fall exactly between two cêntimos, which the
        // rounding case needs.
        pool().executar("UPDATE moedas SET cambio = 0.5 WHERE codigo = 'CNY'");
        pool().executar("UPDATE moedas SET cambio = 10, ativo = 0 WHERE codigo = 'ZAR'");
    }

    // The lines of the payments, or the error's text.
    std::variant<std::vector<LinhaPagamento>, std::string> converter(const std::vector<PagamentoIn>& p,
                                                                     bool pago_no_acto) {
        // The result is built while `tx` is alive, and the transaction is never confirmed. Folding
        // lines and refusal into one variant lets a table compare both with a single equality, so
        // an unexpected refusal shows up as a mismatch with its text.
        try {
            auto tx = iniciar_transacao(pool());
            return pagamentos_moeda(tx.conexao(), p, pago_no_acto);
        } catch (const Erro& e) {
            return erro_texto(e);
        }
    }
};

using Linhas = std::vector<LinhaPagamento>;

// A kwanza line carries no currency data at all, which is what later reaches the table as three
// nulls.
LinhaPagamento kz(std::string modo, int64_t valor) {
    return {std::move(modo), valor, std::nullopt};
}
// The mode is fixed to "NU" because foreign currency is accepted only in cash. Both amounts are
// `int64_t`, so swapping them compiles: the kwanzas come first, then the amount in the currency.
LinhaPagamento estrangeira(std::string moeda, int64_t valor, int64_t valor_moeda, double cambio) {
    return {"NU", valor, MoedaPagamento{std::move(moeda), valor_moeda, cambio}};
}

TEST_F(DocumentosPagamentos, LinhasDosPagamentosEMoedaEstrangeira) {
    const std::string so_numerario = "Moeda estrangeira só em numerário (o troco sai em kwanzas).";
    const std::string no_acto =
        "A moeda estrangeira recebe-se em documentos pagos no acto (factura/recibo, recibo).";
    struct Caso {
        const char* nome;
        std::vector<PagamentoIn> pagamentos;
        bool pago_no_acto;
        std::variant<Linhas, std::string> esperado;
    };
    // For kwanzas the value decides whether a line stays; for foreign cash the amount in the
    // currency does, so a value of 0 with 20 USD stays and becomes 20 × 25 = 500. CNY 101 × 0.5 =
    // 50.5 gives 51. The missing amount is checked before mode, kind of document and rate, which
    // is why "MB" in USD without an amount is dropped even with `pago_no_acto` false.
    const Caso casos[] = {
        {"zero e negativos desaparecem", {{"NU", 0}, {"MB", 500}, {"TB", -100}}, true, Linhas{kz("MB", 500)}},
        {"AOA com espaços e vazio são kwanzas",
         {{"NU", 300, " AOA ", 7}, {"TB", 200, "  ", {}}, {"CC", 100, "", {}}},
         true,
         Linhas{kz("NU", 300), kz("TB", 200), kz("CC", 100)}},
        {"USD em numerário ao câmbio do dia; o valor em kwanzas enviado é ignorado",
         {{"NU", 99999, "USD", 20}},
         true,
         Linhas{estrangeira("USD", 500, 20, 25)}},
        {"código aparado", {{"NU", 0, " USD ", 4}}, true, Linhas{estrangeira("USD", 100, 4, 25)}},
        {"arredondado ao cêntimo, meio para longe do zero",
         {{"NU", 0, "CNY", 101}},
         true,
         Linhas{estrangeira("CNY", 51, 101, 0.5)}},
        {"USD noutro modo", {{"MB", 500, "USD", 20}}, true, so_numerario},
        {"USD numa factura", {{"NU", 500, "USD", 20}}, false, no_acto},
        {"sem câmbio", {{"NU", 0, "EUR", 20}}, true, "Defina o câmbio do dia de EUR em Tabelas → Moedas."},
        {"moeda inactiva",
         {{"NU", 0, "ZAR", 20}},
         true,
         "Defina o câmbio do dia de ZAR em Tabelas → Moedas."},
        {"código em minúsculas é outra moeda",
         {{"NU", 0, "usd", 20}},
         true,
         "Defina o câmbio do dia de usd em Tabelas → Moedas."},
        {"moeda inexistente",
         {{"NU", 0, "XYZ", 1}},
         true,
         "Defina o câmbio do dia de XYZ em Tabelas → Moedas."},
        {"estrangeira sem valor na moeda cai em silêncio, mesmo noutro modo",
         {{"MB", 500, "USD", {}}, {"NU", 500, "EUR", 0}, {"NU", 500, "USD", -5}, {"TB", 70}},
         false,
         Linhas{kz("TB", 70)}},
        {"a primeira falha decide", {{"MB", 0, "USD", 20}, {"NU", 0, "EUR", 20}}, true, so_numerario},
        {"ordem de entrada mantida",
         {{"MB", 100}, {"NU", 0, "USD", 2}, {"NU", 40}},
         true,
         Linhas{kz("MB", 100), estrangeira("USD", 50, 2, 25), kz("NU", 40)}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(converter(c.pagamentos, c.pago_no_acto), c.esperado) << c.nome;
}

// The change comes whole from one line, never split: 100 + 120 in cash would cover 150, yet it is
// refused. A kwanza line that is large enough goes before a foreign one, wherever it stands.
TEST_F(DocumentosPagamentos, TrocoSaiDeUmaLinhaDeNumerario) {
    struct Caso {
        const char* nome;
        Linhas linhas;
        int64_t troco;
        std::variant<Linhas, std::string> esperado;
    };
    const std::string recusa = "O troco só pode ser dado em numerário.";
    const Caso casos[] = {
        {"a linha em kwanzas paga o troco",
         {estrangeira("USD", 500, 20, 25), kz("NU", 200)},
         150,
         Linhas{estrangeira("USD", 500, 20, 25), kz("NU", 50)}},
        {"só a linha em dólares: guarda o valor recebido na moeda",
         {estrangeira("USD", 500, 20, 25)},
         150,
         Linhas{estrangeira("USD", 350, 20, 25)}},
        {"kwanzas insuficientes: a estrangeira paga",
         {kz("NU", 100), estrangeira("USD", 500, 20, 25)},
         150,
         Linhas{kz("NU", 100), estrangeira("USD", 350, 20, 25)}},
        {"a primeira que chega",
         {kz("MB", 1000), kz("NU", 100), kz("NU", 200), kz("NU", 300)},
         150,
         Linhas{kz("MB", 1000), kz("NU", 100), kz("NU", 50), kz("NU", 300)}},
        {"exacto", {kz("NU", 150)}, 150, Linhas{kz("NU", 0)}},
        {"só multicaixa", {kz("MB", 500)}, 150, recusa},
        {"numerário todo abaixo do troco", {kz("NU", 100), kz("NU", 120), kz("MB", 900)}, 150, recusa},
    };
    for (const auto& c : casos) {
        // `troco_so_numerario` changes the lines in place, so each case works on a copy and
        // `c.linhas` stays as the reference for the refusal check.
        Linhas l = c.linhas;
        std::variant<Linhas, std::string> r;
        try {
            troco_so_numerario(l, c.troco);
            r = l;
        } catch (const Erro& e) {
            r = erro_texto(e);
            EXPECT_EQ(l, c.linhas) << c.nome << ": a refusal changes nothing";
        }
        EXPECT_EQ(r, c.esperado) << c.nome;
    }
}

TEST_F(DocumentosPagamentos, SomasDeCompensacaoEPontos) {
    // Codes are compared exactly: "cs" and "DE " (with a space) count in neither sum, leaving 100
    // + 25 = 125 and 40.
    const Linhas l = {kz("CS", 100), kz("NU", 50), kz("CS", 25), kz("DE", 40), kz("cs", 7), kz("DE ", 9)};
    EXPECT_EQ(soma_pagamentos_cs(l), 125);
    EXPECT_EQ(soma_pagamentos_pontos(l), 40);
    EXPECT_EQ(soma_pagamentos_cs({}), 0);
    EXPECT_EQ(soma_pagamentos_pontos({kz("NU", 5)}), 0);
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    // Adding the two would overflow a signed integer, which is undefined in C++; the sum has to
    // stay at the maximum.
    EXPECT_EQ(soma_pagamentos_cs({kz("CS", max), kz("CS", max)}), max) << "stops at the limit";
}

TEST_F(DocumentosPagamentos, GravadosPelaOrdemComOsDadosDaMoeda) {
    const int64_t doc = teste::inserir_documento(pool(), {.tipo = "FR", .total = 1350});
    Linhas l;
    {
        auto tx = iniciar_transacao(pool());
        // The empty cash payment drops out and the dollars become 500. The change then takes 150
        // from the 300 in kwanzas, so 700 + 500 + 150 make the document's 1350. The change must be
        // taken before the lines are stored, as the stored values are net of it.
        l = pagamentos_moeda(tx.conexao(), {{"MB", 700}, {"NU", 0}, {"NU", 0, "USD", 20}, {"NU", 300}}, true);
        troco_so_numerario(l, 150);
        gravar_pagamentos(tx.conexao(), doc, l);
        tx.confirmar();
    }
    EXPECT_EQ(pool().linhas("SELECT modo_codigo, valor, moeda, valor_moeda, cambio FROM documento_pagamentos "
                            "WHERE documento_id = ? ORDER BY id",
                            doc),
              json::parse(R"([
                  {"modo_codigo":"MB","valor":700,"moeda":null,"valor_moeda":null,"cambio":null},
                  {"modo_codigo":"NU","valor":500,"moeda":"USD","valor_moeda":20,"cambio":25.0},
                  {"modo_codigo":"NU","valor":150,"moeda":null,"valor_moeda":null,"cambio":null}])"));

    // A mode that is not in the table fails on its foreign key, inside the caller's transaction.
    try {
        // Writing and confirming are both inside the `try`, so a refusal from either one is
        // caught; the failure is recorded only when both succeed.
        auto tx = iniciar_transacao(pool());
        gravar_pagamentos(tx.conexao(), doc, {kz("XX", 10)});
        tx.confirmar();
        ADD_FAILURE() << "modo desconhecido gravado";
    } catch (const Erro& e) {
        EXPECT_THAT(erro_texto(e), ::testing::StartsWith("Erro de base de dados: "));
    }
    // This counts the whole table, not one document: the three rows confirmed above remain and the
    // refused one left nothing.
    EXPECT_EQ(pool().valor<int64_t>("SELECT COUNT(*) FROM documento_pagamentos"), 3);
}

}  // namespace
