// ISBN shape test and normalisation, value codes of variants and the cleaning of variant axes.
#include <gtest/gtest.h>

#include "apoio/erros.hpp"
#include "core/erro.hpp"
#include "services/artigos/variantes.hpp"

using namespace vormali;

namespace {
std::string mensagem(const std::vector<EixoVariante>& eixos) {
    return teste::texto_erro([&] { preparar_eixos(eixos); }, "(aceite)");
}
}  // namespace

TEST(Isbn, FormaAceite) {
    struct Caso {
        const char* texto;
        bool valido;
    } casos[] = {
        {"978-0-306-40615-7", true}, {"978 0 306 40615 7", true},
        {"9790000000001", true},     {"123456789x", true},
        {"123456789X", true},        {"0-306-40615-9", true},  // no check digit
        {"9770306406157", false},    {"12345", false},
        {"97803064061570", false},   {"", false},
        {"12345678Y0", false},       {"978030640615X", false},
        {"X123456789", false},       {"978\t0306406157", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(isbn_valido(c.texto), c.valido) << c.texto;
}

TEST(Isbn, Normalizacao) {
    struct Caso {
        const char* texto;
        std::optional<std::string> normal;
    } casos[] = {
        {"978-0-306-40615-7", "9780306406157"},
        {"0-306-40615-2", "9780306406157"},  // ISBN-10 and its ISBN-13 give the same
        {"080442957x", "9780804429573"},     // lower-case x counts as ten
        {"0 8044 2957 X", "9780804429573"},
        {"0306406153", std::nullopt},     // weighted sum not a multiple of 11
        {"9780306406158", std::nullopt},  // wrong EAN-13 check digit
        {"9770306406157", std::nullopt},
        {"12345", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(normalizar_isbn(c.texto), c.normal) << c.texto;
}

TEST(Variantes, CodigoDoValor) {
    struct Caso {
        const char* valor;
        const char* codigo;
    } casos[] = {
        {"M", "M"},
        {"Azul claro", "AZULCL"},
        {"Azul-Céu", "AZULCE"},
        {"Azul-clara", "AZULCL"},
        {"½", ""},
        {"Ação ÀÂÃçÉÊÍÓÔÕÚ", "ACAOAA"},
        {"ÂÃçÉÊÍ", "AACEEI"},
        {"ÓÔÕÚóôõú", "OOOUOO"},
        {"ÈìÜñ9", "9"},        // accented letters outside the Portuguese set are dropped
        {"e\xcc\x81x", "EX"},  // a lone combining mark is dropped, its base letter kept
        {"42 cm", "42CM"},
        {"ｍ", ""},  // full-width letters are not a-z
    };
    for (const auto& c : casos)
        EXPECT_EQ(codigo_valor_variante(c.valor), c.codigo) << c.valor;
}

TEST(Variantes, LimpezaDosEixos) {
    auto eixos =
        preparar_eixos({{" Cor ", {" Azul ", "", "  ", "Azul"}}, {"tamanho", {" "}}, {"MEDIDA_X", {"1"}}});
    ASSERT_EQ(eixos.size(), 2u);
    EXPECT_EQ(eixos[0].nome, "cor");
    EXPECT_EQ(eixos[0].valores, (std::vector<std::string>{"Azul", "Azul"}));  // repeated values stay
    EXPECT_EQ(eixos[1].nome, "medida_x");

    const std::string sem_valor = "Indique pelo menos um tamanho, cor ou outro valor.";
    const std::string nome_mau = "Nome de variante inválido.";
    EXPECT_EQ(mensagem({}), sem_valor);
    EXPECT_EQ(mensagem({{"cor", {" ", ""}}}), sem_valor);
    EXPECT_EQ(mensagem({{"cor1", {"a"}}}), nome_mau);
    EXPECT_EQ(mensagem({{"côr", {"a"}}}), nome_mau);
    EXPECT_EQ(mensagem({{"tam anho", {"a"}}}), nome_mau);
    EXPECT_EQ(mensagem({{"  ", {"a"}}}), nome_mau);
    EXPECT_EQ(mensagem({{"cor1", {" "}}, {"cor", {"a"}}}), "(aceite)");  // a dropped axis is not judged
    EXPECT_EQ(mensagem({{"\xe2\x84\xaa", {"a"}}}), "(aceite)");          // KELVIN SIGN lower-cases to k
}

TEST(Variantes, LimiteDeCombinacoes) {
    auto valores = [](size_t n) { return std::vector<std::string>(n, "v"); };
    EXPECT_EQ(mensagem({{"tamanho", valores(14)}, {"cor", valores(15)}}),
              "São 210 combinações: no máximo 200 de cada vez.");
    EXPECT_EQ(mensagem({{"tamanho", valores(10)}, {"cor", valores(20)}}), "(aceite)");
    EXPECT_EQ(mensagem({{"a", valores(201)}}), "São 201 combinações: no máximo 200 de cada vez.");
    // A product far beyond 64 bits is still shown exactly.
    std::vector<EixoVariante> muitos(8, EixoVariante{"a", valores(1000)});
    EXPECT_EQ(mensagem(muitos), "São 1" + std::string(24, '0') + " combinações: no máximo 200 de cada vez.");
}
