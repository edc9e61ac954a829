// The accounting journal over documents inserted with exactly the columns it reads, one kind of document per
// day, and the account plan: what is stored, what is in force and who may read or save it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class Contabilidade : public teste::EmissaoTeste {
  protected:
    // Both ends belong to the period, so passing the same day twice reads that one day.
    json diario(const std::string& de, const std::string& ate) {
        return teste::chamar(e(), "contabilidade.lancamentos", {{"de", de}, {"ate", ate}});
    }
    // One text per journal line, in the order returned, such as "45.1|1000|0|Cliente Lda"; the
    // tests compare account, side, amount and description in one go.
    std::vector<std::string> linhas(const std::string& dia) {
        return resumir(diario(dia, dia).at("linhas"), {"conta", "debito", "credito", "descricao"});
    }
    // Takes its argument by value so that it can change it. The helper's default name is replaced
    // so that the description column shows a recognisable customer; a test that really wanted
    // "Consumidor Final" could not get it through here.
    int64_t venda(teste::DocVenda d) {
        if (d.entidade_nome == "Consumidor Final") d.entidade_nome = "Cliente Lda";
        return teste::inserir_venda(pool(), d);
    }
};

// The cases share one database and are kept apart only by their day. A new case needs a day of its
// own, or its lines mix with another's.
TEST_F(Contabilidade, LinhasPorGrupoEClasseDoDocumento) {
    Pool& p = pool();
    // The article's type decides the sales account: 62.1 for a service ("S") and 61.1 for a
    // product.
    const int64_t servico =
        teste::criar_artigo(p, {.referencia = "MO", .descricao = "Mão de obra", .tipo = "S"});
    const int64_t produto = teste::criar_artigo(p, {.referencia = "PEC", .descricao = "Peça"});
    // `preparar` receives the case's day and inserts the documents on it. `equilibrado` is true
    // unless a case says otherwise, since a complete document has equal debits and credits.
    struct Caso {
        const char* nome;
        std::string dia;
        std::function<void(const std::string&)> preparar;
        std::vector<std::string> esperadas;
        bool equilibrado = true;
    };
    const std::vector<Caso> casos = {
        {"FR pago em numerário e multibanco",
         "2026-03-01",
         [&](const std::string& d) {
             // A document paid on the spot never touches the customer account: each payment is
             // debited by its means, NU on 45.1 and MB on 43.1. Together they make 114000, equal
             // to the net 100000 plus the tax 14000 on the credit side.
             const int64_t id =
                 venda({.tipo = "FR", .data = d, .liquido = 100000, .iva = 14000, .total = 114000});
             teste::inserir_pagamento(p, id, "NU", 100000);
             teste::inserir_pagamento(p, id, "MB", 14000);
         },
         {"45.1|100000|0|Cliente Lda", "43.1|14000|0|Cliente Lda", "61.1|0|100000|Vendas",
          "34.5.3|0|14000|IVA liquidado"}},
        {"FR com metade em serviços e pontos",
         "2026-03-02",
         [&](const std::string& d) {
             // The net amount is split by the lines: 50000 of product and 50000 of service. The
             // free-text line has no article and no amount and adds no entry. The DE payment goes
             // to 37.9, and 104000 + 10000 again makes the total.
             const int64_t id =
                 venda({.tipo = "FR", .data = d, .liquido = 100000, .iva = 14000, .total = 114000});
             teste::inserir_linha_venda(p, id, {.artigo_id = servico, .liquido = 50000});
             teste::inserir_linha_venda(p, id, {.artigo_id = produto, .liquido = 50000});
             teste::inserir_linha_venda(p, id, {.descricao = "texto livre", .liquido = 0});
             teste::inserir_pagamento(p, id, "NU", 104000);
             teste::inserir_pagamento(p, id, "DE", 10000);
         },
         {"45.1|104000|0|Cliente Lda", "37.9|10000|0|Cliente Lda", "61.1|0|50000|Vendas",
          "62.1|0|50000|Prestações de serviços", "34.5.3|0|14000|IVA liquidado"}},
        {"FT com retenção na fonte",
         "2026-03-03",
         [&](const std::string& d) {
             // The customer owes the total less what is withheld, 114000 - 6500 = 107500, and the
             // 6500 is debited to 34.1. This document has no lines at all, so its whole net amount
             // falls on 61.1.
             venda({.tipo = "FT",
                    .data = d,
                    .liquido = 100000,
                    .iva = 14000,
                    .total = 114000,
                    .retencao = 6500});
         },
         {"31.1.1|107500|0|Cliente Lda", "34.1|6500|0|Retenção na fonte", "61.1|0|100000|Vendas",
          "34.5.3|0|14000|IVA liquidado"}},
        {"RC com parte compensada (CS)",
         "2026-03-04",
         [&](const std::string& d) {
             // The CS part moves no money, so it is left out of both sides: of the 50000, only the
             // 30000 paid by TB is debited to the bank and credited to the customer.
             const int64_t id = venda({.tipo = "RC", .data = d, .total = 50000});
             teste::inserir_pagamento(p, id, "TB", 30000);
             teste::inserir_pagamento(p, id, "CS", 20000);
         },
         {"43.1|30000|0|Cliente Lda", "31.1.1|0|30000|Cliente Lda"}},
        {"FC com retenção",
         "2026-03-05",
         [&](const std::string& d) {
             // The mirror image of a sale with withholding: net and tax are debited, and the
             // credit side is shared between the tax withheld, 6500, and the supplier, 107500.
             venda({.tipo = "FC",
                    .data = d,
                    .liquido = 100000,
                    .iva = 14000,
                    .total = 114000,
                    .entidade_nome = "Fornecedor SA",
                    .retencao = 6500});
         },
         {"21.1|100000|0|Compras", "34.5.2|14000|0|IVA dedutível", "34.3|0|6500|Retenção na fonte",
          "32.1.1|0|107500|Fornecedor SA"}},
        {"VRC em numerário",
         "2026-03-06",
         [&](const std::string& d) {
             // Paying a supplier debits the supplier and credits the account of the payment means,
             // the reverse of a customer's receipt.
             const int64_t id =
                 venda({.tipo = "VRC", .data = d, .total = 80000, .entidade_nome = "Fornecedor SA"});
             teste::inserir_pagamento(p, id, "NU", 80000);
         },
         {"32.1.1|80000|0|Fornecedor SA", "45.1|0|80000|Fornecedor SA"}},
        {"VNC troca débito e crédito",
         "2026-03-07",
         [&](const std::string& d) {
             // The same accounts as a purchase with the sides exchanged; amounts stay positive and
             // no side is written as a negative number.
             venda({.tipo = "VNC",
                    .data = d,
                    .liquido = 10000,
                    .iva = 1400,
                    .total = 11400,
                    .entidade_nome = "Fornecedor SA"});
         },
         {"21.1|0|10000|Compras", "34.5.2|0|1400|IVA dedutível", "32.1.1|11400|0|Fornecedor SA"}},
        {"anulados, importados, adiantamentos, proformas, guias e stock ficam de fora",
         "2026-03-08",
         [&](const std::string& d) {
             // The annulled and the imported document are of a type that is otherwise posted, so
             // only their state or flag keeps them out.
             venda({.tipo = "FT", .data = d, .liquido = 100, .total = 100, .estado = "A"});
             venda({.tipo = "FT", .data = d, .liquido = 100, .total = 100, .importado = 1});
             // Each of these also gets a cash payment, so a type let in by mistake would show up
             // at least on the cash account.
             for (const char* tipo : {"RA", "PP", "OR", "GT", "ES", "VNE"})
                 teste::inserir_pagamento(p, venda({.tipo = tipo, .data = d, .liquido = 100, .total = 100}),
                                          "NU", 100);
         },
         {}},
        {"FR cujos pagamentos não somam o total",
         "2026-03-09",
         [&](const std::string& d) {
             // 14000 of the payment is missing. The journal posts what is stored, 100000 against
             // 114000, adds no balancing line and reports the difference through `equilibrado`.
             const int64_t id =
                 venda({.tipo = "FR", .data = d, .liquido = 100000, .iva = 14000, .total = 114000});
             teste::inserir_pagamento(p, id, "NU", 100000);
         },
         {"45.1|100000|0|Cliente Lda", "61.1|0|100000|Vendas", "34.5.3|0|14000|IVA liquidado"},
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The documents must exist before the journal is asked for, and are inserted case by case,
        // so a failure points at the case named in the trace.
        c.preparar(c.dia);
        const json r = diario(c.dia, c.dia);
        EXPECT_THAT(resumir(r.at("linhas"), {"conta", "debito", "credito", "descricao"}),
                    ElementsAreArray(c.esperadas));
        EXPECT_EQ(r.at("equilibrado"), c.equilibrado);
        // The lines do not repeat their document's date in the expected texts, so it is checked
        // here for every one.
        for (const json& l : r.at("linhas"))
            EXPECT_EQ(l.at("data"), c.dia);
    }
}

TEST_F(Contabilidade, BalanceteOrdenadoComoTextoETotais) {
    venda({.tipo = "FT",
           .data = "2026-04-01",
           .liquido = 100000,
           .iva = 14000,
           .total = 114000,
           .retencao = 6500});
    venda({.tipo = "FC",
           .data = "2026-04-02",
           .liquido = 50000,
           .iva = 7000,
           .total = 57000,
           .entidade_nome = "Fornecedor SA",
           .entidade_nif = "5000111222"});
    venda({.tipo = "FT", .data = "2026-04-03", .liquido = 1, .iva = 0, .total = 1});  // after the period

    const json r = diario("2026-04-01", "2026-04-02");
    EXPECT_EQ(r.at("de"), "2026-04-01");
    EXPECT_EQ(r.at("ate"), "2026-04-02");
    // Accounts sort as text, not as numbers, and `saldo` is debit minus credit, so accounts with
    // more credit are negative. 31.1.1 holds 114000 - 6500 = 107500, and the document of 3 April
    // adds nothing to it.
    EXPECT_THAT(resumir(r.at("balancete"), {"conta", "debito", "credito", "saldo"}),
                ElementsAre("21.1|50000|0|50000", "31.1.1|107500|0|107500", "32.1.1|0|57000|-57000",
                            "34.1|6500|0|6500", "34.5.2|7000|0|7000", "34.5.3|0|14000|-14000",
                            "61.1|0|100000|-100000"));
    // 50000 + 107500 + 6500 + 7000 on the debit side and 57000 + 14000 + 100000 on the credit
    // side.
    EXPECT_EQ(r.at("debito"), 171000);
    EXPECT_EQ(r.at("credito"), 171000);
    EXPECT_EQ(r.at("equilibrado"), true);
    // Lines in document order, each with its document's number and tax number.
    EXPECT_THAT(resumir(r.at("linhas"), {"documento", "nif", "diario"}),
                ElementsAre("FT R/1|999999999|Vendas", "FT R/1|999999999|Vendas", "FT R/1|999999999|Vendas",
                            "FT R/1|999999999|Vendas", "FC R/2|5000111222|Compras",
                            "FC R/2|5000111222|Compras", "FC R/2|5000111222|Compras"));
    // Only the date part is checked, since the time of generation differs on every run.
    EXPECT_TRUE(data_iso_valida(r.at("gerado").get<std::string>().substr(0, 10)));
    // A valid period without documents gives an empty journal, not an error.
    EXPECT_THAT(diario("2026-05-01", "2026-05-31").at("linhas"), IsEmpty());
}

// In order: a day that does not exist, an end before the start, a month without its leading zero,
// an empty end and the day written first. The shape must be strict because dates are compared as
// text.
TEST_F(Contabilidade, PeriodoInvalido) {
    for (const auto& [de, ate] :
         std::vector<std::pair<std::string, std::string>>{{"2026-02-30", "2026-03-01"},
                                                          {"2026-03-02", "2026-03-01"},
                                                          {"2026-3-01", "2026-03-31"},
                                                          {"2026-03-01", ""},
                                                          {"01-03-2026", "31-03-2026"}}) {
        SCOPED_TRACE(de + " " + ate);
        EXPECT_EQ(teste::erro_de(e(), "contabilidade.lancamentos", {{"de", de}, {"ate", ate}}),
                  "Período inválido.");
    }
    // A field left out is a different error from a bad date: the message names the missing field.
    EXPECT_THAT(teste::erro_de(e(), "contabilidade.lancamentos", {{"de", "2026-03-01"}}),
                ::testing::HasSubstr("ate"));
}

TEST_F(Contabilidade, PlanoGuardadoEEmVigor) {
    // Read before anything is saved; the later replies are compared with this copy to show that
    // saving does not alter the defaults.
    const json padrao = teste::chamar(e(), "contabilidade.contas").at("padrao");
    EXPECT_EQ(padrao.size(), 12u);
    EXPECT_EQ(padrao.at("caixa"), "45.1");
    EXPECT_EQ(padrao.at("fidelizacao"), "37.9");

    // Only roles are kept, values as given; the reply is the plan in force (trimmed) beside the defaults.
    const json r =
        teste::chamar(e(), "contabilidade.contasGuardar",
                      {{"caixa", " 45.2 "}, {"xpto", "9"}, {"bancos", "   "}, {"compras", "22.1"}});
    // The exact stored text matters here: the unknown key is gone, the keys are sorted, and blanks
    // are kept as typed. Trimming therefore happens on reading, not on saving.
    EXPECT_EQ(config_ler(pool(), "contabilidade.contas"),
              R"({"bancos":"   ","caixa":" 45.2 ","compras":"22.1"})");
    EXPECT_EQ(r.at("contas").at("caixa"), "45.2");
    // A code of blanks alone counts as not filled in, so the default stays in force.
    EXPECT_EQ(r.at("contas").at("bancos"), "43.1");
    EXPECT_FALSE(r.at("contas").contains("xpto"));
    EXPECT_EQ(r.at("padrao"), padrao);

    // The journal posts cash on the new code and everything else on the defaults.
    const int64_t id =
        venda({.tipo = "FR", .data = "2026-03-10", .liquido = 1000, .iva = 140, .total = 1140});
    // NU follows the changed cash code to 45.2. TB uses the bank role, whose stored value is only
    // blanks, and so still posts on 43.1.
    teste::inserir_pagamento(pool(), id, "NU", 1000);
    teste::inserir_pagamento(pool(), id, "TB", 140);
    EXPECT_THAT(linhas("2026-03-10"), ElementsAre("45.2|1000|0|Cliente Lda", "43.1|140|0|Cliente Lda",
                                                  "61.1|0|1000|Vendas", "34.5.3|0|140|IVA liquidado"));

    // The whole stored plan is replaced: a role left out falls back to its default.
    teste::chamar(e(), "contabilidade.contasGuardar", {{"bancos", "43.9"}});
    // Read again through the other method, to show that the plan comes from storage and not just
    // from the reply to the save.
    const json contas = teste::chamar(e(), "contabilidade.contas").at("contas");
    EXPECT_EQ(contas.at("caixa"), "45.1");
    EXPECT_EQ(contas.at("bancos"), "43.9");
    // Saving with no parameters is the way back to the defaults: it stores an empty object and
    // every role falls back.
    EXPECT_EQ(teste::chamar(e(), "contabilidade.contasGuardar").at("contas"), padrao);
    EXPECT_EQ(config_ler(pool(), "contabilidade.contas"), "{}");

    // A value that is not text is refused by the input reader and stores nothing.
    EXPECT_THAT(teste::erro_de(e(), "contabilidade.contasGuardar", {{"caixa", 45}}),
                ::testing::Not(IsEmpty()));
    // Still the empty plan of the previous save, so the refusal came before any write.
    EXPECT_EQ(config_ler(pool(), "contabilidade.contas"), "{}");
}

// Reading must survive whatever is in the settings: a list, text that is not JSON, an object with
// one number in it and a bare string. The third row shows that it is all or nothing: its cash code
// is valid, but the number beside it discards the whole plan.
TEST_F(Contabilidade, TextoGuardadoQueNaoEObjectoDeTextosEIgnorado) {
    for (const char* guardado : {"[\"45.2\"]", "não é JSON", R"({"caixa":"45.2","bancos":7})", "\"45.2\""}) {
        SCOPED_TRACE(guardado);
        // Written straight to the settings, because the saving method would refuse or filter such
        // values.
        config_guardar(pool(), "contabilidade.contas", guardado);
        EXPECT_EQ(teste::chamar(e(), "contabilidade.contas").at("contas").at("caixa"), "45.1");
    }
}

TEST_F(Contabilidade, Permissoes) {
    // The right to change settings does not include reading the journal or the plan.
    teste::entrar(e(), teste::sessao_teste({"sistema.configuracoes"}));
    for (const char* m : {"contabilidade.contas", "contabilidade.lancamentos"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"de", "2026-03-01"}, {"ate", "2026-03-31"}}),
                  "Sem permissão para esta operação.");
    // Whoever may save the plan gets it back.
    EXPECT_EQ(teste::chamar(e(), "contabilidade.contasGuardar", {{"caixa", "45.3"}}).at("contas").at("caixa"),
              "45.3");

    // The opposite user, who may read but not save.
    teste::entrar(e(), teste::sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(teste::erro_de(e(), "contabilidade.contasGuardar", {{"caixa", "45.4"}}),
              "Sem permissão para esta operação.");
    // 45.3 is the value saved by the first user, so the refused save changed nothing.
    EXPECT_EQ(teste::chamar(e(), "contabilidade.contas").at("contas").at("caixa"), "45.3");
    EXPECT_EQ(teste::chamar(e(), "contabilidade.lancamentos", {{"de", "2026-03-01"}, {"ate", "2026-03-31"}})
                  .at("linhas"),
              json::array());
}

}  // namespace
