// Receipt text formatting: the readings of JSON values with their fallbacks, and the amount, quantity,
// percentage, date, certification and verification-address texts, as tables of values.
#include "services/impressao/formatacao.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vormali {
namespace {

// Runs each formatter over literal inputs and compares the exact text, mostly from tables that
// print the failing input. The JSON readers are checked for falling back to an empty or zero value
// instead of failing, and the certification line shows the same strictness about number types.
// Nothing is shared between the cases, and they can run in any order.
TEST(Formatacao, DinheiroTexto) {
    // Amounts are integer hundredths, with a dot between thousands. The sign has to be handled
    // apart from the whole part, which is 0 for -99 and would lose it. The minimum int64_t has no
    // positive counterpart in its own type, so simply negating it would overflow.
    const std::vector<std::pair<int64_t, std::string>> casos = {
        {1234567, "12.345,67"},
        {5, "0,05"},
        {0, "0,00"},
        {-150, "-1,50"},
        {100000, "1.000,00"},
        {99, "0,99"},
        {-99, "-0,99"},
        {12345, "123,45"},
        {100, "1,00"},
        {std::numeric_limits<int64_t>::min(), "-92.233.720.368.547.758,08"},
        {std::numeric_limits<int64_t>::max(), "92.233.720.368.547.758,07"},
    };
    for (const auto& [c, texto] : casos)
        EXPECT_EQ(dinheiro_texto(c), texto) << c;
}

TEST(Formatacao, QuantidadeEPercentagem) {
    // At most three decimals, with trailing zeros dropped only after the comma: 2.5 gives "2,5",
    // while 10 and 100 keep theirs. There is no thousands separator, unlike amounts, and negative
    // zero keeps its sign.
    const std::vector<std::pair<double, std::string>> casos = {
        {2.5, "2,5"},
        {1, "1"},
        {10, "10"},
        {100, "100"},
        {0.1234, "0,123"},
        {12.3456, "12,346"},
        {0, "0"},
        {-1.5, "-1,5"},
        {0.5, "0,5"},
        {0.0004, "0"},
        {-0.0, "-0"},
        {1.0005, "1"},      // the nearest double lies just below the half: rounded from the exact value
        {0.0005, "0,001"},  // ... and here just above it
        {1e21, "1000000000000000000000"},  // plain notation, never an exponent
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [q, texto] : casos)
        EXPECT_EQ(quantidade_texto(q), texto) << q;
    EXPECT_EQ(quantidade_texto(0.0625), "0,062");  // an exact tie goes to the even digit
    // Percentages drop needless decimals in the same way, with the sign directly after the number.
    EXPECT_EQ(percentagem_texto(14), "14%");
    EXPECT_EQ(percentagem_texto(6.5), "6,5%");
    EXPECT_EQ(percentagem_texto(0), "0%");
}

TEST(Formatacao, DataPt) {
    // The first 10 bytes are split at "-", and exactly three pieces are joined in reverse order
    // with "/"; in the other cases the input comes back whole. The pieces need not be digits, as
    // "ab-cd-efgh" shows, and a date already in the printed form passes unchanged.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"", ""},
        {"2025-03-07", "07/03/2025"},
        {"2025-03-07T14:05:00", "07/03/2025"},
        {"2025-03-07 10:00", "07/03/2025"},
        {"2025-03-07-01", "07/03/2025"},  // only the first 10 bytes are split
        {"07/03/2025", "07/03/2025"},
        {"2025/03/07", "2025/03/07"},
        {"2025-3-7", "2025-3-7"},  // shorter than 10 bytes
        {"ab-cd-efgh", "efgh/cd/ab"},
        {"2025-03-0é", "2025-03-0é"},    // the cut after byte 10 would split "é"
        {"a-b-c-d-e-f", "a-b-c-d-e-f"},  // more than three pieces: the whole text
    };
    for (const auto& [s, texto] : casos)
        EXPECT_EQ(data_pt(s), texto) << s;
}

TEST(Formatacao, LeiturasDeJson) {
    const json o = {{"texto", "  Luanda \u00a0"},
                    {"numero", 5},
                    {"real", 1.0},
                    {"grande", 18446744073709551615ull},
                    {"negativo", -7},
                    {"digitos", "12"},
                    {"verdade", true},
                    {"nulo", nullptr},
                    {"lista", {1, 2, 3}},
                    {"objecto", {{"a", 1}}}};
    // Trimming also removes the no-break space, not just ASCII blanks.
    EXPECT_EQ(texto_json(o, "texto"), "Luanda");
    // Values that are not strings read as empty instead of being rendered: 5 does not become "5".
    for (const char* k : {"numero", "verdade", "nulo", "lista", "objecto", "falta"})
        EXPECT_EQ(texto_json(o, k), "") << k;
    EXPECT_EQ(texto_json(json::array({"x"}), "texto"), "");

    EXPECT_EQ(inteiro_json(o, "numero"), 5);
    EXPECT_EQ(inteiro_json(o, "negativo"), -7);
    // The parser stores non-negative integers as unsigned, so the reader has to accept that kind
    // too, up to the int64_t maximum.
    EXPECT_EQ(inteiro_json(json::parse(R"({"n": 9223372036854775807})"), "n"),
              std::numeric_limits<int64_t>::max());
    // "grande" is 2^64 - 1, which would wrap to -1 in an int64_t; it gives 0, as do the real 1.0
    // and the digits held in a string.
    for (const char* k : {"real", "grande", "digitos", "verdade", "nulo", "falta"})
        EXPECT_EQ(inteiro_json(o, k), 0) << k;

    // The real reader takes integers as well as reals, while the integer reader refuses reals;
    // neither converts a string of digits.
    EXPECT_EQ(real_json(o, "real"), 1.0);
    EXPECT_EQ(real_json(o, "numero"), 5.0);
    EXPECT_EQ(real_json(o, "digitos"), 0.0);

    ASSERT_EQ(lista_json(o, "lista").size(), 3u);
    EXPECT_EQ(lista_json(o, "lista")[2], 3);
    // An object is not taken as a list of its values, and a null in place of the outer object also
    // gives an empty list.
    EXPECT_TRUE(lista_json(o, "objecto").empty());
    EXPECT_TRUE(lista_json(nullptr, "lista").empty());
}

TEST(Formatacao, RodapeCertificacao) {
    const auto doc = [](json documento, json empresa) {
        return json{{"documento", std::move(documento)}, {"empresa", std::move(empresa)}};
    };
    // The normal line is the control hash, the fixed wording, the company's certificate and
    // "/AGT".
    EXPECT_EQ(rodape_certificacao(doc({{"hash_controlo", "Ab3F"}}, {{"certificado", "123"}})),
              "Ab3F-Processado por programa válido n.º 123/AGT");
    // An imported document names the earlier certificate and drops the "/AGT" ending.
    EXPECT_EQ(rodape_certificacao(doc({{"hash_controlo", "Ab3F"}, {"importado", 1}},
                                      {{"certificado", "123"}, {"certificado_anterior", "45"}})),
              "Ab3F-Processado por programa válido n.º 45");
    // A null company is tolerated, and the imported form then prints "(SARDUP)" in place of the
    // number.
    EXPECT_EQ(rodape_certificacao(doc({{"hash_controlo", "Ab3F"}, {"importado", 1}}, nullptr)),
              "Ab3F-Processado por programa válido n.º (SARDUP)");
    // A blank certificate counts as missing; the placeholder takes its place and "/AGT" stays.
    EXPECT_EQ(rodape_certificacao(doc({{"hash_controlo", "Ab3F"}}, {{"certificado", " "}})),
              "Ab3F-Processado por programa válido n.º (por certificar)/AGT");
    // 1.0 is no integer: the document does not count as imported.
    EXPECT_EQ(rodape_certificacao(doc({{"hash_controlo", "Ab3F"}, {"importado", 1.0}},
                                      {{"certificado", "123"}, {"certificado_anterior", "45"}})),
              "Ab3F-Processado por programa válido n.º 123/AGT");
    // Without a control hash there is no line at all, not one with an empty prefix; a hash of
    // blanks counts as none.
    EXPECT_EQ(rodape_certificacao(doc({{"hash_controlo", "   "}}, {{"certificado", "123"}})), std::nullopt);
    EXPECT_EQ(rodape_certificacao(json::object()), std::nullopt);
}

TEST(Formatacao, UrlConsultaFe) {
    // Built from the constant, so a change of host needs no change in these expectations; only the
    // path, the parameters and the https scheme are fixed here.
    const std::string base = std::string(kBaseConsultaFe) + "/facturacao-eletronica/consultar-fe?emissor=";
    EXPECT_EQ(url_consulta_fe("5417000000", "FR A/12"), base + "5417000000&document=FR%20A/12");
    // Each blank in the document number becomes its own %20, so two in a row stay two.
    EXPECT_EQ(url_consulta_fe("54 17", "FT  B/1"), base + "54 17&document=FT%20%20B/1");
    EXPECT_EQ(url_consulta_fe("", "Ç&x"), base + "&document=Ç&x");
    EXPECT_EQ(kBaseConsultaFe.substr(0, 8), "https://");
}

}  // namespace
}  // namespace vormali
