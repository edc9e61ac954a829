// Scanned codes: the reading of a scanned text (cleaning, GS1 element strings, candidate forms), the
// resolution to an article (own codes, extra codes, scale labels by the rules of "balanca.regras") and the
// method "artigos.codigo" built on both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config.hpp"
#include "services/artigos/etiqueta.hpp"
#include "services/artigos/resolver.hpp"
#include "services/configuracao/apoio_configuracao.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;
using testing::ElementsAre;

namespace {

// The helpers enter at two depths: resolver and artigo_de read the text and query the pool
// directly, while codigo passes through "artigos.codigo" with its session check and JSON answer.
// GoogleTest builds a new fixture for each test, so articles and settings belong to the i of that
// test alone.
class Codigos : public ::testing::Test {
  protected:
    // json::update replaces keys already present, so extra can override a default as well as add
    // fields: {"preco1", 0} leaves the article with 0, not 1000. The id comes from the method's
    // answer.
    int64_t criar(const std::string& descricao, json extra = json::object()) {
        json p = {{"descricao", descricao}, {"taxa_iva_id", 1}, {"preco1", 1000}};
        p.update(extra);
        return i.chamar("artigos.guardar", p)["id"];
    }
    std::optional<ResolucaoCodigo> resolver(const std::string& texto) {
        return resolver_codigo_artigo(i.pool(), ler_etiqueta_gs1(texto));
    }
    // Reduces the resolution to an id, so a miss compares as std::nullopt and r is never
    // dereferenced when empty.
    std::optional<int64_t> artigo_de(const std::string& texto) {
        auto r = resolver(texto);
        return r ? std::optional<int64_t>(r->artigo_id) : std::nullopt;
    }
    json codigo(const std::string& texto) { return i.chamar("artigos.codigo", {{"codigo", texto}}); }

    InstalacaoAdmin i;
};

}  // namespace

TEST(LeituraCodigo, FormasCandidatas) {
    struct Caso {
        std::string texto;
        std::string codigo;
        std::vector<std::string> candidatos;
    };
    // The lists are compared in order, the text as read first and the derived forms after it.
    // Zeros are added or removed only between code lengths: 12 digits grow to 13 and 14, while
    // 00000096385074 shrinks to 13, 12 and then 8. Hyphens and spaces inside stay in codigo and go
    // only in later candidates. The literal with \x01 is split because a hex escape would
    // otherwise take the following A as a digit.
    const std::vector<Caso> casos = {
        {"5601234567892", "5601234567892", {"5601234567892", "05601234567892"}},
        {"012345678905", "012345678905", {"012345678905", "0012345678905", "00012345678905"}},
        {"00000096385074", "00000096385074", {"00000096385074", "0000096385074", "000096385074", "96385074"}},
        {"]E05601234567892", "5601234567892", {"5601234567892", "05601234567892"}},
        {" \x01"
         "A-1\x7f ",
         "A-1",
         {"A-1"}},
        {"560 1234-567892", "560 1234-567892", {"560 1234-567892", "5601234567892", "05601234567892"}},
        {"978-0-306-40615-7", "978-0-306-40615-7", {"978-0-306-40615-7", "9780306406157", "09780306406157"}},
        {"0-8044-2957-X", "0-8044-2957-X", {"0-8044-2957-X", "9780804429573"}},
        {"   ", "", {}},
        {"", "", {}},
    };
    for (const auto& c : casos) {
        auto l = ler_etiqueta_gs1(c.texto);
        EXPECT_EQ(l.codigo, c.codigo) << c.texto;
        EXPECT_EQ(l.candidatos, c.candidatos) << c.texto;
        // Empty gs1 is what separates a plain code from an element string, even for the text whose
        // ]E0 prefix was removed.
        EXPECT_FALSE(l.gs1) << c.texto;
    }
}

TEST(LeituraCodigo, ElementosGs1) {
    // The separator ends a field of variable length. In the third case it closes lot AB12, so the
    // 21 after it opens the serial number S1; without it the lot would run on.
    const std::string fnc1(1, kFnc1);
    struct Caso {
        std::string texto;
        std::optional<json> gs1;
    };
    // Shared by the form with parentheses and the bare form, which must read alike: 17 followed by
    // 251231 becomes 2025-12-31. Day 00, as in 251200, leaves only the month, 2025-12.
    const json completo = {{"gtin", "05601234567892"}, {"validade", "2025-12-31"}, {"lote", "AB12"}};
    const std::vector<Caso> casos = {
        {"(01)05601234567892(17)251231(10)AB12", completo},
        {"0105601234567892172512311"
         "0AB12",
         completo},
        {fnc1 + "01056012345678921725123110AB12" + fnc1 + "21S1",
         json{{"gtin", "05601234567892"}, {"validade", "2025-12-31"}, {"lote", "AB12"}, {"serie", "S1"}}},
        {"]C1(01)05601234567892(17)251200", json{{"gtin", "05601234567892"}, {"validade", "2025-12"}}},
        // An identifier outside the table ends the reading; the fields before it stay.
        {"(01)05601234567892(99)XYZ(10)L1", json{{"gtin", "05601234567892"}}},
        // A broken date ends the reading.
        {"(01)05601234567892(11)25AB01", json{{"gtin", "05601234567892"}}},
        // A wrong check digit: a plain text.
        {"(01)05601234567893(10)L1", std::nullopt},
        {"0105601234567892", json{{"gtin", "05601234567892"}}},
        {"010560123456789", std::nullopt},  // 15 bytes: too short
    };
    for (const auto& c : casos) {
        auto l = ler_etiqueta_gs1(c.texto);
        EXPECT_EQ(l.gs1, c.gs1) << c.texto;
    }
    auto l = ler_etiqueta_gs1("(01)05601234567892(17)251231(10)AB12");
    // codigo keeps the whole element string without its parentheses, whereas the candidates come
    // from the GTIN alone: its 14 digits, then 13 without the leading zero. Date and lot therefore
    // play no part in the article search.
    EXPECT_EQ(l.codigo,
              "0105601234567892172512311"
              "0AB12");
    EXPECT_EQ(l.candidatos, (std::vector<std::string>{"05601234567892", "5601234567892"}));
    // Once the check digit fails, no GTIN is taken out: the whole text, minus its parentheses, is
    // the single candidate.
    l = ler_etiqueta_gs1("(01)05601234567893(10)L1");
    EXPECT_EQ(l.candidatos, (std::vector<std::string>{"01056012345678931"
                                                      "0L1"}));
    EXPECT_TRUE(gtin_valido("96385074"));
    EXPECT_TRUE(gtin_valido("012345678905"));
    // For 01234567890 the weights 3 and 1 give a sum of 85, so the check digit is 5 and a final 6
    // is refused.
    EXPECT_FALSE(gtin_valido("012345678906"));
    EXPECT_FALSE(gtin_valido("1234567"));
}

TEST_F(Codigos, CodigosProprios) {
    int64_t longo = criar("Longo", {{"codigo_barras", "05601234567892"}});
    // The stored code has 14 digits and the scan 13; they meet through the candidate padded with a
    // zero. The UPC below does the same from 12 digits to 13.
    EXPECT_EQ(artigo_de("5601234567892"), longo);
    int64_t upc = criar("UPC", {{"codigo_barras", "0012345678905"}});
    EXPECT_EQ(artigo_de("012345678905"), upc);

    // Barcode before reference; among equals the lowest id; inactive articles never.
    int64_t por_ref = criar("Por referência", {{"referencia", "777"}});
    // Created after the article with reference 777, so its id is higher: winning here shows that
    // the kind of match outranks the id.
    int64_t por_barras = criar("Por barras", {{"codigo_barras", "777"}});
    EXPECT_EQ(artigo_de("777"), por_barras);
    i.pool().executar("UPDATE artigos SET ativo = 0 WHERE id = ?", por_barras);
    EXPECT_EQ(artigo_de("777"), por_ref);
    i.pool().executar("UPDATE artigos SET ativo = 0 WHERE id = ?", por_ref);
    EXPECT_EQ(artigo_de("777"), std::nullopt);
    // One statement gives both rows barcode 888, and the expected id is read back from the table
    // instead of being assumed.
    i.pool().executar(
        "INSERT INTO artigos (referencia, codigo_barras, descricao, taxa_iva_id) VALUES ('D1', '888', "
        "'D1', 1), ('D2', '888', 'D2', 1)");
    EXPECT_EQ(artigo_de("888"),
              *i.pool().valor<int64_t>("SELECT MIN(id) FROM artigos WHERE codigo_barras = '888'"));

    // A 13-digit own barcode that looks like a scale label is the article itself.
    int64_t rotulo = criar("Parece etiqueta", {{"codigo_barras", "2100042012349"}});
    // Gives the scale reading a real target: 21 00042 01234 9 would be article 42 with 1.234.
    // Without it, the next check could pass merely because no label matched.
    criar("Balança", {{"codigo_balanca", "42"}});
    EXPECT_EQ(artigo_de("2100042012349"), rotulo);
    // An empty detalhe confirms that no weight was taken from the digits.
    EXPECT_EQ(resolver("2100042012349")->detalhe, std::nullopt);
    EXPECT_EQ(artigo_de(""), std::nullopt);
    EXPECT_TRUE(codigo("   ").is_null());
}

TEST_F(Codigos, CodigosExtra) {
    int64_t a =
        criar("Cerveja",
              {{"codigos",
                {{{"codigo", "CX12"}, {"quantidade", 12}, {"descricao", "Caixa"}}, {{"codigo", "UN"}}}}});
    auto r = resolver("CX12");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->artigo_id, a);
    EXPECT_EQ(r->detalhe, (json{{"origem", "embalagem"}, {"quantidade", 12.0}, {"descricao", "Caixa"}}));
    // An extra code saved without a quantity finds the article but carries no detail, which is why
    // quantidade_lida is missing from the method's answer below.
    EXPECT_EQ(resolver("UN")->detalhe, std::nullopt);

    json c = codigo("CX12");
    EXPECT_EQ(c["id"], a);
    EXPECT_EQ(c["quantidade_lida"], 12.0);
    EXPECT_FALSE(c.contains("etiqueta"));
    EXPECT_FALSE(codigo("UN").contains("quantidade_lida"));
    // 1000 plus the 14% of rate 1 gives 1140.
    EXPECT_EQ(codigo("UN")["preco1_iva"], 1140);

    i.pool().executar("UPDATE artigos SET ativo = 0 WHERE id = ?", a);
    EXPECT_TRUE(codigo("CX12").is_null());
}

TEST_F(Codigos, EtiquetasDeBalanca) {
    // Scale numbers match whatever their leading zeros: this one is stored as 00042 and the next
    // as 43, while the label carries five digits for both.
    int64_t peso = criar("Queijo", {{"codigo_balanca", "00042"}});
    int64_t preco = criar("Fiambre", {{"codigo_balanca", "43"}, {"preco1", 0}, {"pvp1", 250000}});
    criar("Sem preço", {{"codigo_balanca", "44"}, {"preco1", 0}});

    json c = codigo("2100042012349");
    EXPECT_EQ(c["id"], peso);
    EXPECT_EQ(c["quantidade_lida"], 1.234);
    EXPECT_EQ(c["etiqueta"], (json{{"tipo", "PESO"}, {"valor", 1.234}}));

    // 22 00043 01234 5 is a price label: 01234 becomes 123400, and dividing by the pvp1 of 250000
    // gives the quantity 0.4936. With preco1 at 0, the price with tax has to be the divisor.
    c = codigo("2200043012345");
    EXPECT_EQ(c["id"], preco);
    EXPECT_EQ(c["etiqueta"]["valor"], 123400);
    EXPECT_EQ(c["quantidade_lida"], 0.4936);

    // The article is found but has no price to divide by, so the call fails with a message naming
    // it. An unknown label gives null instead.
    EXPECT_EQ(i.erro("artigos.codigo", {{"codigo", "2200044012344"}}),
              "O artigo da etiqueta (Sem preço) não tem preço de venda.");
    EXPECT_TRUE(codigo("2100042012348").is_null());  // wrong check digit
    EXPECT_TRUE(codigo("2100099012347").is_null());  // no article with that scale number

    // Rules from the setting: the first fitting rule alone decides.
    auto regras = [&](const std::string& v) { config_guardar(i.pool(), "balanca.regras", v); };
    regras(R"([{"prefixo":"21","tipo":"VOLUME"},{"prefixo":"2","tipo":"PESO"}])");
    EXPECT_TRUE(codigo("2100042012349").is_null());
    regras(R"([["21","PESO",4,2]])");  // 21 0004 201234 9: scale number 0004, value 2012.34
    // No article has scale number 4 yet. The same scan succeeds once "Quatro" exists, which shows
    // that the rule itself was read.
    EXPECT_TRUE(codigo("2100042012349").is_null());
    criar("Quatro", {{"codigo_balanca", "4"}});
    EXPECT_EQ(codigo("2100042012349")["quantidade_lida"], 2012.34);
    // An empty list is a readable setting that means no rules, so it turns scale labels off; the
    // defaults return only when the text cannot be read as rules.
    regras("[]");
    EXPECT_TRUE(codigo("2100042012349").is_null());
    regras(R"([{"tipo":"PESO"}])");  // unreadable: the defaults apply
    EXPECT_EQ(codigo("2100042012349")["id"], peso);
    regras("não é json");
    EXPECT_EQ(codigo("2100042012349")["id"], peso);
}

TEST_F(Codigos, Gs1NoMetodo) {
    int64_t a = criar("Leite", {{"codigo_barras", "5601234567892"}});
    json c = codigo("(01)05601234567892(17)251231(10)AB12");
    EXPECT_EQ(c["id"], a);
    EXPECT_EQ(c["gs1"], (json{{"gtin", "05601234567892"}, {"validade", "2025-12-31"}, {"lote", "AB12"}}));
    EXPECT_FALSE(c.contains("quantidade_lida"));
    // Without a session even a barcode that exists gives an error, not null.
    definir_sessao(i.estado(), std::nullopt);
    EXPECT_EQ(i.erro("artigos.codigo", {{"codigo", "5601234567892"}}), teste_cfg::kSemSessao);
}
