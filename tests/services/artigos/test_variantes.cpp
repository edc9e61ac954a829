// "artigos.variantes" through the method layer: references, descriptions, sector data, copied columns, counts
// of existing combinations and the all-or-nothing transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/linhas.hpp"
#include "services/configuracao/apoio_configuracao.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {

// Inserts by SQL so that atributos can hold text that is not valid JSON. The values are chosen to
// differ from the column defaults or from each other, such as custo 700 against custo_medio 650,
// so a test can tell a copied column from one left alone. Without atributos the column is NULL.
int64_t criar_base(Pool& pool, const std::string& ref, const std::string& desc,
                   std::optional<std::string> atributos = std::nullopt) {
    pool.executar(
        "INSERT INTO artigos (referencia, codigo_barras, descricao, descricao_curta, tipo, familia_id, "
        "unidade_id, "
        "taxa_iva_id, custo, custo_medio, preco1, preco2, preco3, preco4, pvp1, pvp2, qtd_minima, "
        "qtd_maxima, "
        "controla_stock, permite_negativo, controla_lote, aviso_validade_dias, tipo_inventario, atributos) "
        "VALUES (?, '5601234567890', ?, 'Curta', 'P', NULL, (SELECT id FROM unidades WHERE abreviatura = "
        "'UN'), "
        "1, 700, 650, 1000, 1100, 1200, 1300, 1140, 1254, 2, 50, 1, 1, 1, 10, 'P', ?)",
        ref, desc, atributos);
    // Looks the row up by reference, so ref must be unique within the test's database.
    return *pool.valor<int64_t>("SELECT id FROM artigos WHERE referencia = ?", ref);
}

json eixo(const std::string& nome, std::vector<std::string> valores) {
    return json{{"nome", nome}, {"valores", valores}};
}

std::vector<std::string> referencias(const json& criados) {
    return teste::coluna(criados, "referencia");
}

}  // namespace

TEST(Variantes, TamanhosVezesCores) {
    InstalacaoAdmin i;
    int64_t base = criar_base(i.pool(), "CAM01", "Camisa");
    // Kept in a variable because three calls use it: creation, repetition, and extension by one
    // colour. Cleaning trims the names and values and drops the empty colour, leaving 3 sizes
    // times 2 colours.
    json params = {{"artigo_id", base},
                   {"eixos", {eixo(" Tamanho ", {"S", " M ", "L"}), eixo("cor", {"Azul", "", "Verde"})}}};
    auto r = i.chamar("artigos.variantes", params);
    EXPECT_EQ(r["existentes"], 0);
    // The last axis varies fastest, so index 2, used below, is M with Azul.
    EXPECT_THAT(referencias(r["criados"]),
                testing::ElementsAre("CAM01-S-AZUL", "CAM01-S-VERDE", "CAM01-M-AZUL", "CAM01-M-VERDE",
                                     "CAM01-L-AZUL", "CAM01-L-VERDE"));
    EXPECT_EQ(r["criados"][2]["descricao"], "Camisa M / Azul");

    auto v = *i.pool().linha("SELECT * FROM artigos WHERE id = ?", r["criados"][2]["id"].get<int64_t>());
    EXPECT_EQ(v["referencia"], "CAM01-M-AZUL");
    EXPECT_EQ(v["descricao"], "Camisa M / Azul");
    EXPECT_EQ(json::parse(v["atributos"].get<std::string>()),
              json({{"modelo", "CAM01"}, {"tamanho", "M"}, {"cor", "Azul"}}));
    // The parsed comparison above ignores layout; this one fixes the stored text too, with keys in
    // alphabetical order and no spaces.
    EXPECT_EQ(v["atributos"], R"({"cor":"Azul","modelo":"CAM01","tamanho":"M"})");  // compact
    // Copied from the base, with the last cost as average cost.
    for (const char* col : {"descricao_curta", "tipo", "unidade_id", "taxa_iva_id", "custo", "preco1",
                            "preco2", "preco3", "preco4", "pvp1", "pvp2", "pvp3", "pvp4", "qtd_minima",
                            "qtd_maxima", "controla_stock", "permite_negativo"}) {
        auto b = *i.pool().linha("SELECT * FROM artigos WHERE id = ?", base);
        EXPECT_EQ(v[col], b[col]) << col;
    }
    // The base has 650 here, so 700 can only come from its custo.
    EXPECT_EQ(v["custo_medio"], 700);
    // Left at their defaults.
    EXPECT_TRUE(v["codigo_barras"].is_null());
    // The base holds 1, 10 and 'P' in this column and the next two, so 0, 30 and 'M' prove that
    // they are not copied.
    EXPECT_EQ(v["controla_lote"], 0);
    EXPECT_EQ(v["aviso_validade_dias"], 30);
    EXPECT_EQ(v["tipo_inventario"], "M");
    EXPECT_EQ(v["ativo"], 1);

    // Repeating the call is harmless: combinations whose reference already exists are counted, not
    // created again or refused.
    auto r2 = i.chamar("artigos.variantes", params);
    EXPECT_TRUE(r2["criados"].empty());
    EXPECT_EQ(r2["existentes"], 6);

    // More values later: only the new combinations are created.
    params["eixos"][1]["valores"].push_back("Vermelho escuro");
    auto r3 = i.chamar("artigos.variantes", params);
    EXPECT_EQ(r3["existentes"], 6);
    // The code of a value stops at six characters, so "Vermelho escuro" gives VERMEL.
    EXPECT_THAT(referencias(r3["criados"]),
                testing::ElementsAre("CAM01-S-VERMEL", "CAM01-M-VERMEL", "CAM01-L-VERMEL"));
}

TEST(Variantes, ModeloEDadosDoSector) {
    InstalacaoAdmin i;
    // The base already names a modelo, which is kept in place of its reference B1; material is
    // carried over and cor gives way to the new value. The spaces around the JSON do no harm.
    int64_t com_modelo =
        criar_base(i.pool(), "B1", "Bota", R"( {"modelo":"M-77","material":"pele","cor":"x"} )");
    auto r = i.chamar("artigos.variantes", {{"artigo_id", com_modelo}, {"eixos", {eixo("cor", {"Preto"})}}});
    auto a = json::parse(
        *i.pool().valor<std::string>("SELECT atributos FROM artigos WHERE referencia = 'B1-PRETO'"));
    EXPECT_EQ(a, json({{"modelo", "M-77"}, {"material", "pele"}, {"cor", "Preto"}}));

    // Sector data that is not a JSON object counts as empty.
    const std::pair<const char*, const char*> maus[] = {
        {"X1", "não json"}, {"X2", "[1,2]"}, {"X3", "\"texto\""}};
    // Covers text that does not parse as well as valid JSON of the wrong kind. In each case the
    // old data is dropped and modelo falls back to the reference.
    for (const auto& [ref, mau] : maus) {
        int64_t b = criar_base(i.pool(), ref, "Base", mau);
        i.chamar("artigos.variantes", {{"artigo_id", b}, {"eixos", {eixo("medida", {"10"})}}});
        auto at = i.pool().valor<std::string>("SELECT atributos FROM artigos WHERE referencia = ?",
                                              std::string(ref) + "-10");
        EXPECT_EQ(json::parse(*at), json({{"modelo", ref}, {"medida", "10"}})) << mau;
    }

    // An axis named modelo, and a later axis of the same name, overwrite.
    int64_t b = criar_base(i.pool(), "C9", "Caneca");
    r = i.chamar(
        "artigos.variantes",
        {{"artigo_id", b}, {"eixos", {eixo("cor", {"Azul"}), eixo("modelo", {"Z"}), eixo("COR", {"Rosa"})}}});
    // Reference and description take a part from every axis in the order given, but atributos has
    // one place per name: Azul appears in both texts and is then replaced by Rosa in the data.
    EXPECT_EQ(r["criados"][0]["referencia"], "C9-AZUL-Z-ROSA");
    EXPECT_EQ(r["criados"][0]["descricao"], "Caneca Azul / Z / Rosa");
    EXPECT_EQ(json::parse(*i.pool().valor<std::string>("SELECT atributos FROM artigos WHERE referencia = "
                                                       "'C9-AZUL-Z-ROSA'")),
              json({{"modelo", "Z"}, {"cor", "Rosa"}}));
}

TEST(Variantes, ReferenciasRepetidasECodigosVazios) {
    InstalacaoAdmin i;
    int64_t b = criar_base(i.pool(), "CAM01", "Camisa");
    auto r = i.chamar("artigos.variantes",
                      {{"artigo_id", b}, {"eixos", {eixo("cor", {"Azul claro", "Azul-clara"})}}});
    // Both colours reduce to AZULCL. The second meets the row just inserted by the first, within
    // the same call, and is counted in existentes although the table held no variant before.
    EXPECT_THAT(referencias(r["criados"]), testing::ElementsAre("CAM01-AZULCL"));
    EXPECT_EQ(r["criados"][0]["descricao"], "Camisa Azul claro");
    EXPECT_EQ(r["existentes"], 1);

    // A value with no usable letter or digit has an empty code but is still created, with the
    // hyphen left at the end of the reference.
    r = i.chamar("artigos.variantes", {{"artigo_id", b}, {"eixos", {eixo("medida", {"½"})}}});
    EXPECT_THAT(referencias(r["criados"]), testing::ElementsAre("CAM01-"));
    r = i.chamar("artigos.variantes", {{"artigo_id", b}, {"eixos", {eixo("cor", {"Azul-Céu"})}}});
    EXPECT_THAT(referencias(r["criados"]), testing::ElementsAre("CAM01-AZULCE"));
}

TEST(Variantes, Recusas) {
    InstalacaoAdmin i;
    int64_t b = criar_base(i.pool(), "CAM01", "Camisa");
    // Counted after the base is inserted, so it is the number that must remain once all the
    // refusals are done.
    int64_t antes = *i.pool().valor<int64_t>("SELECT count(*) FROM artigos");
    // The fourteen sizes are equal and the fifteen colours distinct, yet the message speaks of 14
    // x 15 = 210: the limit counts values as given, before any repeated reference is noticed.
    std::vector<std::string> catorze(14, "t"), quinze(15, "c");
    for (size_t k = 0; k < 15; ++k)
        quinze[k] += std::to_string(k);
    struct Caso {
        json params;
        std::string erro;
    } casos[] = {
        {{{"artigo_id", b}, {"eixos", {eixo("cor", {" ", ""})}}},
         "Indique pelo menos um tamanho, cor ou outro valor."},
        {{{"artigo_id", b}, {"eixos", json::array()}}, "Indique pelo menos um tamanho, cor ou outro valor."},
        {{{"artigo_id", b}, {"eixos", {eixo("cor1", {"a"})}}}, "Nome de variante inválido."},
        {{{"artigo_id", b}, {"eixos", {eixo("côr", {"a"})}}}, "Nome de variante inválido."},
        {{{"artigo_id", b}, {"eixos", {eixo("tamanho", catorze), eixo("cor", quinze)}}},
         "São 210 combinações: no máximo 200 de cada vez."},
        {{{"artigo_id", 999999}, {"eixos", {eixo("cor", {"a"})}}}, teste_cfg::kNaoEncontrado},
    };
    for (const auto& c : casos)
        EXPECT_EQ(i.erro("artigos.variantes", c.params), c.erro) << c.params.dump();
    // A missing field is refused while the parameters are read. Only the start of the message is
    // compared; the detail after it is left free.
    EXPECT_THAT(i.erro("artigos.variantes", {{"artigo_id", b}}),
                testing::StartsWith("Parâmetros inválidos: "));
    EXPECT_THAT(i.erro("artigos.variantes", {{"artigo_id", b}, {"eixos", {{{"nome", "cor"}}}}}),
                testing::StartsWith("Parâmetros inválidos: "));

    // The whole call is one transaction: a failure on the last insert leaves none of the earlier ones.
    i.pool().executar(
        "CREATE TRIGGER falhar_ultima BEFORE INSERT ON artigos WHEN NEW.referencia = 'CAM01-C' "
        "BEGIN SELECT RAISE(ABORT, 'falha de teste'); END");
    // A and B are inserted before the trigger stops C, so there are rows to undo. The trigger's
    // own text must reach the caller.
    EXPECT_THAT(i.erro("artigos.variantes", {{"artigo_id", b}, {"eixos", {eixo("cor", {"A", "B", "C"})}}}),
                testing::HasSubstr("falha de teste"));
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT count(*) FROM artigos"), antes);

    // The parameters are of an acceptable form, so the refusal can only come from the CAIXA
    // profile. This goes last because it replaces the administrator's session.
    teste_cfg::entrar_como(i.estado(), "CAIXA", 2);
    EXPECT_EQ(i.erro("artigos.variantes", {{"artigo_id", b}, {"eixos", {eixo("cor", {"a"})}}}),
              teste_cfg::kSemPermissao);
}

// 10 x 20 is exactly the limit, so it must pass. The last index, 199, is 9 x 20 + 19, hence width
// 9 with colour C19.
TEST(Variantes, DuzentasDeUmaVez) {
    InstalacaoAdmin i;
    int64_t b = criar_base(i.pool(), "T", "Tecido");
    std::vector<std::string> dez, vinte;
    for (int k = 0; k < 10; ++k)
        dez.push_back(std::to_string(k));
    for (int k = 0; k < 20; ++k)
        vinte.push_back("C" + std::to_string(k));
    auto r = i.chamar("artigos.variantes",
                      {{"artigo_id", b}, {"eixos", {eixo("largura", dez), eixo("cor", vinte)}}});
    EXPECT_EQ(r["criados"].size(), 200u);
    EXPECT_EQ(r["criados"][199]["referencia"], "T-9-C19");
}
