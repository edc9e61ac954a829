// The import sets and the readers of source values: binding sets to the tables a source has, the first
// usable value of alternative columns and its conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/importar/conjuntos.hpp"

using namespace vormali;

namespace {

// Pins down how source tables and loosely typed values are read, without a database: each test
// passes literal rows or values to the readers and compares the results. Column readers go through
// the names in the order given and stop at the first usable value, which is then converted to
// text, number, integer, date or boolean. A failed conversion mostly gives nullopt, though some
// readers fall back to a fixed value, and the tables of cases mark where.
ValorOrigem texto(const char* t) {
    return std::string(t);
}

}  // namespace

TEST(ImportarConjuntos, TabelaDosConjuntos) {
    // Fatal on purpose: the fixed positions read below, up to 48, exist only if the size is right.
    ASSERT_EQ(CONJUNTOS.size(), 49u);
    EXPECT_EQ(CONJUNTOS[0].chave, "empresa");
    EXPECT_EQ(CONJUNTOS[18].chave, "rh_funcionarios");
    EXPECT_EQ(CONJUNTOS[48].chave, "rh_honorarios");
    auto clientes = CONJUNTOS[10].candidatos();
    ASSERT_EQ(clientes.size(), 3u);
    EXPECT_EQ(clientes[2], "vsClientes");
    EXPECT_EQ(CONJUNTOS[40].candidatos()[0], "tbFlulxoaixaCabessalho");
}

TEST(ImportarConjuntos, MapaEscolheOPrimeiroCandidatoPresente) {
    const std::vector<TabelaPresente> presentes = {
        {"tbCliente", 4}, {"tbClientes", 7},        {"vsFornecedores", -1},  {"TBARTIGOS", 9},
        {"tbArtigos", 2}, {"tbArtigosUnidade ", 3}, {"tbÁrtigosFamilia", 1},
    };
    const MapaConjuntos m = mapa_conjuntos(presentes);
    EXPECT_EQ(m.at("clientes").nome, "tbClientes");
    // The count comes along with the name: 7 belongs to tbClientes, not to the tbCliente listed
    // before it.
    EXPECT_EQ(m.at("clientes").registos, 7);
    EXPECT_EQ(m.at("fornecedores").nome, "vsFornecedores");
    // A count of -1 is passed on as it came and does not keep the table from being bound.
    EXPECT_EQ(m.at("fornecedores").registos, -1);
    // Among tables matching one candidate, the first listed wins, spelt as the source spells it.
    EXPECT_EQ(m.at("artigos").nome, "TBARTIGOS");
    // No trimming, and only A-Z fold.
    EXPECT_FALSE(m.contains("unidades"));
    EXPECT_FALSE(m.contains("familias"));
    EXPECT_FALSE(m.contains("custos"));
    // A set without a table has no key at all, so at() would throw for it; ask contains() first.
    EXPECT_EQ(m.size(), 3u);
}

TEST(ImportarConjuntos, ValorDaColunaPassaPorNulosEBrancos) {
    LinhaOrigem l = {{"nome", texto("Ana")},
                     {"nome_abrev", texto("A")},
                     {"descricao", texto("   ")},
                     {"designacao", texto(" Caixa ")},
                     {"nulo", Nulo{}},
                     {"codigo", ValorOrigem(BytesOrigem{1})}};
    // A column the row lacks is passed over like a null one. The whole name must match, so "nome"
    // does not pick up "nome_abrev".
    EXPECT_EQ(coluna_origem(l, {"NomeCompleto", "nome"}), "Ana");
    EXPECT_EQ(coluna_origem(l, {"NOME"}), "Ana");
    // Text of blanks only counts as unusable and the search moves on to the next name.
    EXPECT_EQ(coluna_origem(l, {"Descricao", "Designacao"}), "Caixa");
    EXPECT_EQ(coluna_origem(l, {"Nulo", "Designacao"}), "Caixa");
    // The untrimmed value comes back from valor_coluna.
    EXPECT_EQ(valor_coluna(l, {"designacao"}), texto(" Caixa "));
    EXPECT_EQ(coluna_origem(l, {"codigo", "nome"}), std::nullopt);  // Bytes is usable, but not a text
    EXPECT_EQ(valor_coluna(l, {}), std::nullopt);
    EXPECT_EQ(valor_coluna(l, {"falta"}), std::nullopt);
}

TEST(ImportarConjuntos, ValorComoTexto) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Whole doubles lose their decimal point (3.0 gives "3"), small ones avoid the exponent form,
    // and 1e300 stops at the largest int64.
    const struct {
        ValorOrigem v;
        std::optional<std::string> esperado;
    } casos[] = {
        {int64_t{-15}, "-15"},
        {int64_t{-3}, "-3"},
        {3.0, "3"},
        {1500.0, "1500"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1234.5678, "1234.5678"},
        {0.0000001, "0.0000001"},
        {1e300, "9223372036854775807"},
        {nan, "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
        {texto("  x y "), "x y"},
        {texto(" \t"), std::nullopt},
        {Nulo{}, std::nullopt},
        {ValorOrigem(BytesOrigem{}), std::nullopt},
    };
    // The index printed on failure tells which alternative of the variant the case held.
    for (const auto& c : casos)
        EXPECT_EQ(valor_texto(c.v), c.esperado) << c.v.index();
}

TEST(ImportarConjuntos, ValorComoNumero) {
    // A lone comma is read as the decimal sign, so "12,50" is 12.5. Text with both separators, or
    // with a space inside, is refused rather than guessed at, and so are the words "inf" and
    // "nan".
    const struct {
        const char* t;
        std::optional<double> esperado;
    } casos[] = {
        {"12,50", 12.5}, {" 7 ", 7.0},   {"12,5", 12.5},   {"-3.25", -3.25}, {"+4", 4.0},
        {"1e3", 1000.0}, {"2E-2", 0.02}, {"1.234,56", {}}, {"1,234.56", {}}, {"1 234", {}},
        {"abc", {}},     {"inf", {}},    {"nan", {}},      {".", {}},        {"1e", {}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(valor_numero(texto(c.t)), c.esperado) << c.t;
    EXPECT_EQ(valor_numero(int64_t{7}), 7.0);
    EXPECT_EQ(valor_numero(ValorOrigem(BytesOrigem{1})), std::nullopt);
    // The first usable value decides, even when a later column holds a number.
    LinhaOrigem l = {{"a", texto("x")}, {"b", int64_t{2}}};
    EXPECT_EQ(numero_origem(l, {"a", "b"}), std::nullopt);
}

TEST(ImportarConjuntos, InteiroDatasEBooleanos) {
    auto linha = [](ValorOrigem v) { return LinhaOrigem{{"c", std::move(v)}}; };
    // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1.
    EXPECT_EQ(inteiro_origem(linha(2.5), {"c"}), 3);
    EXPECT_EQ(inteiro_origem(linha(-2.5), {"c"}), -3);
    EXPECT_EQ(inteiro_origem(linha(-0.5), {"c"}), -1);
    EXPECT_EQ(inteiro_origem(linha(2.4999), {"c"}), 2);
    // Values beyond int64 stop at its limit, and NaN becomes 0 instead of nullopt.
    EXPECT_EQ(inteiro_origem(linha(1e30), {"c"}), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(inteiro_origem(linha(std::numeric_limits<double>::quiet_NaN()), {"c"}), 0);

    // The date alone is judged by its shape, so "2024-02-30" passes, while the date with time also
    // needs a day that exists. Fractions of a second are cut, not rounded: 12.997 stays 12.
    const struct {
        const char* t;
        std::optional<std::string> data, data_hora;
    } datas[] = {
        {"2023-07-14 00:00:00", "2023-07-14", "2023-07-14T00:00:00"},
        {"2023-07-14T10:00:00.000", "2023-07-14", "2023-07-14T10:00:00"},
        {"2024-01-05 10:11:12.997", "2024-01-05", "2024-01-05T10:11:12"},
        {"2024-02-30", "2024-02-30", std::nullopt},
        {"2/3/2024", std::nullopt, std::nullopt},
        {"14/07/2023", std::nullopt, std::nullopt},
        {"20230714", std::nullopt, std::nullopt},
        {"2023-07-1é", std::nullopt, std::nullopt},  // the cut would split the "é"
    };
    for (const auto& d : datas) {
        EXPECT_EQ(data_origem(linha(texto(d.t)), {"c"}), d.data) << d.t;
        EXPECT_EQ(data_hora_origem(linha(texto(d.t)), {"c"}), d.data_hora) << d.t;
    }

    // Text is compared without regard to case or outer blanks, and an unknown word such as "x" is
    // false, not nullopt. A number is true unless it equals zero, which makes NaN true.
    const struct {
        ValorOrigem v;
        std::optional<bool> esperado;
    } bools[] = {
        {texto("Sim"), true},
        {texto("SIM "), true},
        {texto("verdadeiro"), true},
        {texto("Y"), true},
        {texto("N"), false},
        {texto("não"), false},
        {texto("x"), false},
        {int64_t{0}, false},
        {int64_t{2}, true},
        {0.0, false},
        {std::numeric_limits<double>::quiet_NaN(), true},
        {ValorOrigem(BytesOrigem{1}), std::nullopt},
    };
    for (const auto& b : bools)
        EXPECT_EQ(booleano_origem(linha(b.v), {"c"}), b.esperado);
    // A missing column stays distinct from false, so callers can tell "not given" from "no".
    EXPECT_EQ(booleano_origem(LinhaOrigem{}, {"c"}), std::nullopt);
}

TEST(ImportarConjuntos, TipoDeInventarioPelaDescricao) {
    // Descriptions can fit several types, and these cases fix which wins: with "mercadorias"
    // present the result is M although raw materials are named too, and "Produtos e trabalhos em
    // curso" is T, not A. "Material" alone decides nothing.
    const struct {
        const char* d;
        std::optional<std::string> esperado;
    } casos[] = {
        {"Matérias-primas e mercadorias", "M"},
        {"Matéria-prima", "P"},
        {"Mat. subsidiárias", "P"},
        {"Material de escritório", std::nullopt},
        {"Produtos acabados e intermédios", "A"},
        {"Subprodutos, desperdícios e refugos", "S"},
        {"Produtos e trabalhos em curso", "T"},
        {"", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(tipo_inventario_por_descricao(c.d), c.esperado) << c.d;
}

TEST(ImportarConjuntos, ContagensGuardamARepeticao) {
    ContagensImportacao c;
    contar_importados(c, "Artigos", 3);
    contar_importados(c, "Artigos", 1);
    // Equal labels are appended, not summed: the calls with 3 and 1 leave two entries in call
    // order, never one of 4.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1], (std::pair<std::string, int64_t>{"Artigos", 1}));
}
