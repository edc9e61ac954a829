// Pure checks of the configuration: palette objects, colours and inventory types.
#include <gtest/gtest.h>

#include "core/erro.hpp"
#include "services/configuracao/aparencia.hpp"
#include "services/configuracao/parametros.hpp"

using namespace vormali;

namespace {
// Exercises the validators directly, with no installation, database or session. Accepted and
// refused palettes go through one helper, which turns either outcome into text, so both kinds
// compare with a plain string. The inventory codes are checked from a table in which an empty
// optional means refusal.
const std::string kDesconhecido = "Jogo de cores desconhecido.";
const std::string kDuasCores = "Escolha as duas cores do jogo personalizado (a principal e a de destaque).";

std::string falha(const json& v) {
    try {
        return validar_aparencia(v).dump();
    } catch (const Erro& e) {
        return e.texto();
    }
}
}  // namespace

TEST(Aparencia, CorHex) {
    EXPECT_TRUE(cor_hex_valida("#1a2B3c"));
    EXPECT_TRUE(cor_hex_valida("#000000"));
    for (const char* m : {"#abc", "1a2b3c", "#1a2b3g", " #1a2b3c", "#1a2b3c ", "#1a2b3c4", "", "#"})
        EXPECT_FALSE(cor_hex_valida(m)) << m;
}

TEST(Aparencia, Validacao) {
    EXPECT_EQ(falha({{"paleta", " vinho "}}), R"({"paleta":"vinho"})");
    // A named palette drops the two colours without checking them, so the invalid destaque does no
    // harm; the unknown key x goes too.
    EXPECT_EQ(falha({{"paleta", "azul"}, {"marca", "#000000"}, {"destaque", "não é cor"}, {"x", 1}}),
              R"({"paleta":"azul"})");
    // Custom colours are trimmed and lower-cased: " #1A2B3C " is stored as "#1a2b3c", although
    // cor_hex_valida alone refuses the spaces. The dump lists its keys alphabetically.
    EXPECT_EQ(falha({{"paleta", "personalizada"}, {"marca", " #1A2B3C "}, {"destaque", "#ffAA00"}}),
              R"({"destaque":"#ffaa00","marca":"#1a2b3c","paleta":"personalizada"})");
    for (const char* p : {"petroleo", "oceano", "floresta", "grafite", "violeta"})
        EXPECT_EQ(falha({{"paleta", p}}), json({{"paleta", p}}).dump());

    EXPECT_EQ(falha({{"paleta", "Vinho"}}), kDesconhecido);
    EXPECT_EQ(falha("azul"), kDesconhecido);
    EXPECT_EQ(falha(json::object()), kDesconhecido);
    EXPECT_EQ(falha(nullptr), kDesconhecido);
    EXPECT_EQ(falha({{"paleta", 3}}), kDesconhecido);
    EXPECT_EQ(falha({{"paleta", "  "}}), kDesconhecido);
    EXPECT_EQ(falha({{"paleta", "petróleo"}}), kDesconhecido);

    // A short colour, a missing one and a number all give the same message.
    EXPECT_EQ(falha({{"paleta", "personalizada"}, {"marca", "#abc"}, {"destaque", "#ffaa00"}}), kDuasCores);
    EXPECT_EQ(falha({{"paleta", "personalizada"}, {"marca", "#aabbcc"}}), kDuasCores);
    EXPECT_EQ(falha({{"paleta", "personalizada"}, {"marca", "#aabbcc"}, {"destaque", 0xaabbcc}}), kDuasCores);
}

TEST(Parametros, CodigoTipoInventario) {
    struct Caso {
        const char* texto;
        // Input is trimmed and upper-cased, then must be one known letter: "MP" fails although M
        // and P are both valid, and the full-width letter is not folded to M.
        std::optional<std::string> codigo;
    } casos[] = {
        {" p ", "P"},        {"M", "M"},         {"a", "A"},           {"s\t", "S"},         {"T", "T"},
        {"X", std::nullopt}, {"", std::nullopt}, {"MP", std::nullopt}, {"ｍ", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(codigo_tipo_inventario(c.texto), c.codigo) << c.texto;
    EXPECT_STREQ(kTiposInventario[1].rotulo, "Matérias-primas, subsidiárias e de consumo");
}
