// The year-end stock inventory on a fixed day of 2025: the years it accepts, the present stock for the
// current year and the journal as it stood on 31 December for an ended one, the rounding of quantities and
// values, the negative quantities, the totals per inventory type and the company block; the file written from
// it into the exports folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/empresa/empresa.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// One text covers both limits: a year that is too early and a year that has not begun by the fixed
// clock.
constexpr const char* kAnoInvalido = "Indique um exercício já começado (o ano do inventário).";

// Each test gets its own installation, a clock stopped on 15 June 2025 and a session holding the
// SAF-T permission. The inventory is requested by method name through `chamar`, so permission and
// parameter checks run as well as the calculation.
class Inventario : public ::testing::Test {
  protected:
    Instalacao inst;
    // Optional so that a test can move the date with another `emplace`, which destroys the earlier
    // clock before building the next one.
    std::optional<RelogioFixo> relogio;
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    void SetUp() override {
        relogio.emplace(instante_local(2025, 6, 15, 10, 0, 0));
        // This is the permission the inventory methods ask for. Tests of the refusal open another
        // session over this one.
        entrar(e(), sessao_teste({"sistema.saft"}));
    }
    json inventario(int ano) { return chamar(e(), "saft.inventario", {{"ano", ano}}); }
    static std::vector<std::string> referencias(const json& lista) { return coluna(lista, "referencia"); }
};

TEST_F(Inventario, AnosAceitesEProvisorio) {
    // 1999 lies just below the first accepted year, since 2000 is accepted further down, and 2026
    // is the year after the fixed date.
    for (int ano : {1999, 2026})
        EXPECT_EQ(erro_de(e(), "saft.inventario", {{"ano", ano}}), kAnoInvalido) << ano;
    // A fractional or missing year fails while the parameters are read, before the rule on years
    // applies. Only the start of the text is compared, leaving the detail after it free.
    EXPECT_THAT(erro_de(e(), "saft.inventario", {{"ano", 2024.5}}),
                ::testing::StartsWith("Parâmetros inválidos: "));
    EXPECT_THAT(erro_de(e(), "saft.inventario", json::object()),
                ::testing::StartsWith("Parâmetros inválidos: "));

    // The reference date is the last day of the year even when that day is still ahead. The
    // generation date comes from the clock, and the gap between the two is what makes the result
    // provisional.
    auto r = inventario(2025);
    EXPECT_EQ(r["provisorio"], true);
    EXPECT_EQ(r["data_referencia"], "2025-12-31");
    EXPECT_EQ(r["data_geracao"], "2025-06-15T10:00:00");
    EXPECT_EQ(inventario(2024)["provisorio"], false);
    EXPECT_EQ(inventario(2000)["data_referencia"], "2000-12-31");

    // On 31 December itself the year is still open.
    relogio.emplace(instante_local(2025, 12, 31, 23, 0, 0));
    EXPECT_EQ(inventario(2025)["provisorio"], true);

    // The permission for the stock inventory does not open the SAF-T one, even with a valid year.
    entrar(e(), sessao_teste({"stock.inventario"}));
    EXPECT_EQ(erro_de(e(), "saft.inventario", {{"ano", 2025}}), "Sem permissão para esta operação.");
}

// No journal row is inserted here, so the quantities can only come from the `stock` table. Each
// article stands for one rule about which rows become lines, which are reported as negative and
// which are dropped.
TEST_F(Inventario, AnoCorrenteDoStockPresente) {
    const int64_t loja = criar_armazem(pool(), "Loja");
    const int64_t a = criar_artigo(pool(), {.referencia = "A1",
                                            .descricao = "Arroz 1kg",
                                            .custo_medio = 333,
                                            .unidade_id = 2,
                                            .familia_id = 1,
                                            .codigo_barras = "5601234567890"});
    const int64_t b = criar_artigo(
        pool(),
        {.referencia = "B1", .descricao = "Farinha", .custo_medio = 100, .ativo = 0, .tipo_inventario = "P"});
    // C1 holds 2 in the main warehouse and -2 in the shop. The sum over warehouses is 0, so it
    // appears neither as a line nor as a negative, although one warehouse is below zero.
    const int64_t c = criar_artigo(pool(), {.referencia = "C1", .descricao = "Zerado"});
    // D1 and F1 sit on either side of the rounding to three decimals: -0.0004 becomes 0 and is
    // dropped, while -0.0006 becomes -0.001 and is reported as negative.
    const int64_t d = criar_artigo(pool(), {.referencia = "D1", .descricao = "Quase zero"});
    const int64_t f = criar_artigo(pool(), {.referencia = "F1", .descricao = "Em falta"});
    // S1 and K1 both have 5 in `stock` and still stay out: one because of its type, the other
    // because its stock is not controlled.
    const int64_t s = criar_artigo(pool(), {.referencia = "S1", .descricao = "Serviço", .tipo = "S"});
    const int64_t k = criar_artigo(pool(), {.referencia = "K1", .descricao = "Kit", .controla_stock = 0});
    const int64_t x = criar_artigo(
        pool(),
        {.referencia = "X1", .descricao = "Tipo estranho", .custo_medio = 10, .tipo_inventario = "Z"});
    gravar_stock(pool(), a, 1, 1);
    // Brings A1 to 1 + 0.5 = 1.5 over two warehouses. At a cost of 333 the value is 499.5, which
    // rounds away from zero to 500.
    gravar_stock(pool(), a, loja, 0.5);
    gravar_stock(pool(), b, 1, 2);
    gravar_stock(pool(), c, 1, 2);
    gravar_stock(pool(), c, loja, -2);
    gravar_stock(pool(), d, 1, -0.0004);
    gravar_stock(pool(), f, 1, -0.0006);
    gravar_stock(pool(), s, 1, 5);
    gravar_stock(pool(), k, 1, 5);
    gravar_stock(pool(), x, 1, 1);

    auto r = inventario(2025);
    // B1 is inactive yet listed, because goods still held count whatever the article's state.
    EXPECT_THAT(referencias(r["linhas"]), ::testing::ElementsAre("A1", "B1", "X1"));
    EXPECT_EQ(r["linhas"][0], (json{{"referencia", "A1"},
                                    {"descricao", "Arroz 1kg"},
                                    {"codigo_barras", "5601234567890"},
                                    {"tipo", "Mercadorias"},
                                    {"tipo_codigo", "M"},
                                    {"unidade", "KG"},
                                    {"unidade_desc", "Quilograma"},
                                    {"familia", "Geral"},
                                    {"quantidade", 1.5},
                                    {"custo_medio", 333},
                                    {"valor", 500},
                                    {"ativo", true}}));
    const json& farinha = r["linhas"][1];
    EXPECT_EQ(farinha["ativo"], false);
    EXPECT_EQ(farinha["tipo"], "Matérias-primas, subsidiárias e de consumo");
    // An article without a unit falls back to the code UN, but the description stays null, as do a
    // missing family and barcode.
    EXPECT_EQ(farinha["unidade"], "UN");
    EXPECT_TRUE(farinha["unidade_desc"].is_null());
    EXPECT_TRUE(farinha["familia"].is_null());
    EXPECT_TRUE(farinha["codigo_barras"].is_null());
    // An unknown inventory type takes the label of goods, while its code is passed through
    // unchanged.
    EXPECT_EQ(r["linhas"][2]["tipo"], "Mercadorias");
    EXPECT_EQ(r["linhas"][2]["tipo_codigo"], "Z");
    EXPECT_EQ(r["negativos"],
              (json{{{"referencia", "F1"}, {"descricao", "Em falta"}, {"quantidade", -0.001}}}));
    // Only the lines count here; the negative F1 adds neither to the number nor to the value.
    EXPECT_EQ(r["total_artigos"], 3);
    // A1 gives 500, B1 gives 2 x 100 and X1 gives 1 x 10, so the total is 710 while the type
    // totals below add up to 700.
    EXPECT_EQ(r["total_valor"], 500 + 200 + 10);
    EXPECT_EQ(r["sem_operacoes"], false);
    // The odd type is in the total but in no type's total.
    EXPECT_EQ(r["por_tipo"], (json{{{"codigo", "M"}, {"tipo", "Mercadorias"}, {"artigos", 1}, {"valor", 500}},
                                   {{"codigo", "P"},
                                    {"tipo", "Matérias-primas, subsidiárias e de consumo"},
                                    {"artigos", 1},
                                    {"valor", 200}}}));
    EXPECT_EQ(r["metodo_custeio"], "Custo médio ponderado");
    EXPECT_EQ(r["software"]["nome"], "Vormali");
    EXPECT_EQ(r["software"]["versao"], VORMALI_VERSAO);
    // With no company saved, the block is still present and its fields are null.
    EXPECT_EQ(r["empresa"], (json{{"nif", nullptr}, {"nome", nullptr}}));
}

// For an ended year the quantity is the balance of the last journal row up to 31 December in each
// warehouse, summed over the warehouses. Today's stock and the article's present cost of 999 must
// not show through.
TEST_F(Inventario, AnoFechadoDoDiarioA31DeDezembro) {
    const int64_t loja = criar_armazem(pool(), "Loja");
    const int64_t a = criar_artigo(pool(), {.referencia = "A1", .descricao = "Arroz", .custo_medio = 999});
    const int64_t b =
        criar_artigo(pool(), {.referencia = "B1", .descricao = "Sem movimento", .custo_medio = 50});
    const int64_t c = criar_artigo(pool(), {.referencia = "C1", .descricao = "Anulado"});
    // a: in the main warehouse 3 at the end of the year (the 1 January movement is 2025's); 2 in the shop.
    inserir_movimento(pool(), a, 1, 5, 5, "2024-03-01T10:00:00", 400);
    inserir_movimento(pool(), a, loja, 2, 2, "2024-12-30T10:00:00", 420);
    // The last second of the year still counts. It leaves 3 in the main warehouse, and with 2 in
    // the shop the article totals 5.
    inserir_movimento(pool(), a, 1, -2, 3, "2024-12-31T23:59:59", 410);
    inserir_movimento(pool(), a, 1, 50, 53, "2025-01-01T00:00:00", 800);
    // If present stock were used by mistake, the article would show 53 + 2 = 55 instead of 5.
    gravar_stock(pool(), a, 1, 53);
    gravar_stock(pool(), a, loja, 2);
    gravar_stock(pool(), b, 1, 7);  // stock today, no movement then
    // The two balances of C1 cancel out, so it is left out of the lines and of the negatives.
    inserir_movimento(pool(), c, 1, 2, 2, "2024-05-01T10:00:00");
    inserir_movimento(pool(), c, loja, -2, -2, "2024-05-01T10:00:00");

    auto r = inventario(2024);
    EXPECT_EQ(r["provisorio"], false);
    ASSERT_EQ(r["linhas"].size(), 1u) << r.dump();
    EXPECT_EQ(r["linhas"][0]["quantidade"], 5.0);
    EXPECT_EQ(r["linhas"][0]["custo_medio"], 410)
        << "the cost of the last movement of the year, any warehouse";
    // 5 x 410. The other costs in the data, 400, 420, 800 and 999, would each give a different
    // value.
    EXPECT_EQ(r["linhas"][0]["valor"], 2050);
    EXPECT_TRUE(r["negativos"].empty());

    // No movement is dated by the end of 2023. The lists come back as empty arrays, not null, and
    // the flag tells a year without operations from one whose stock ended at zero.
    auto vazio = inventario(2023);
    EXPECT_EQ(vazio["sem_operacoes"], true);
    EXPECT_EQ(vazio["total_artigos"], 0);
    EXPECT_EQ(vazio["total_valor"], 0);
    EXPECT_EQ(vazio["por_tipo"], json::array());
    EXPECT_EQ(vazio["linhas"], json::array());
}

TEST_F(Inventario, EmpresaECertificadoDoRegistoDaEmpresa) {
    guardar_empresa(pool(), EmpresaIn{.nome = "Loja Kianda, Lda", .nif = "5417000000"});
    // The certificate is compared with what the company method returns, not with a fixed text, so
    // the two answers have to agree.
    const json empresa = empresa_obter(e());
    auto r = inventario(2025);
    EXPECT_EQ(r["empresa"], (json{{"nif", "5417000000"}, {"nome", "Loja Kianda, Lda"}}));
    EXPECT_EQ(r["software"]["certificado"], empresa["certificado"]);
}

// The file: its name from the tax number and the year, one line per inventory line (the barcode, or the
// reference without one; texts with the separator or quotes quoted), the negative article left out of it and
// reported; a tax number that cannot name a file is refused before anything is written.
TEST_F(Inventario, FicheiroDoInventarioNaPastaDasExportacoes) {
    const int64_t a = criar_artigo(pool(), {.referencia = "A1",
                                            .descricao = "Arroz; 1kg \"extra\"",
                                            .custo_medio = 333,
                                            .unidade_id = 2,
                                            .codigo_barras = "5601234567890"});
    // The line break in the description has to become a space in the file, otherwise one article
    // would spread over two lines. B1 also has no barcode, so its reference fills that column.
    const int64_t b = criar_artigo(
        pool(),
        {.referencia = "B1", .descricao = "Farinha\nde milho", .custo_medio = 12345, .tipo_inventario = "P"});
    const int64_t f = criar_artigo(pool(), {.referencia = "F1", .descricao = "Em falta"});
    gravar_stock(pool(), a, 1, 1.5);
    gravar_stock(pool(), b, 1, 12);
    gravar_stock(pool(), f, 1, -3);
    // Lives until the end of the test, so the folder is still there when the written file is read
    // back.
    PastaTemporaria exportacoes;
    e().pasta_exportacoes = exportacoes.caminho();

    // A NIF saved before the company's NIF rule, which the file's name cannot carry.
    guardar_empresa(pool(), EmpresaIn{.nome = "Loja Kianda, Lda", .nif = "5417000000"});
    pool().executar("UPDATE empresa SET nif = '5417/000'");
    EXPECT_EQ(erro_de(e(), "saft.exportarInventario", {{"ano", 2025}}),
              "O NIF da empresa só pode ter letras e algarismos para dar nome ao ficheiro SAF-T.");
    // An empty folder shows that the refusal leaves no partial file behind.
    EXPECT_TRUE(nomes_na_pasta(e().pasta_exportacoes).empty());

    guardar_empresa(pool(), EmpresaIn{.nome = "Loja Kianda, Lda", .nif = "5417000000"});
    auto r = chamar(e(), "saft.exportarInventario", {{"ano", 2025}});
    const auto caminho = e().pasta_exportacoes / "SAFT_AO_Inventario_5417000000_2025.csv";
    EXPECT_EQ(r["ficheiro"], caminho.string());
    // Rows end in CRLF, inner quotes are doubled and quantities drop trailing zeros. Values are
    // stored in cents and written with two decimals: 1.5 x 333 rounds to 500, written 5.00, and 12
    // x 12345 = 148140 is written 1481.40.
    const std::string esperado =
        "ProductCategory;ProductCode;ProductDescription;ProductNumberCode;ClosingStockQuantity;UnitOfMeasure;"
        "ClosingStockValue\r\n"
        "M;A1;\"Arroz; 1kg \"\"extra\"\"\";5601234567890;1.5;KG;5.00\r\n"
        "P;B1;Farinha de milho;B1;12;UN;1481.40\r\n";
    EXPECT_EQ(ler_ficheiro(caminho), esperado);
    EXPECT_EQ(r["bytes"], esperado.size());
    EXPECT_EQ(r["artigos"], 2);
    // The answer gives the value in cents, unlike the file, and F1 at -3 does not reduce it.
    EXPECT_EQ(r["valor"], 500 + 148140);
    EXPECT_EQ(r["provisorio"], true);
    EXPECT_EQ(r["negativos"],
              (json{{{"referencia", "F1"}, {"descricao", "Em falta"}, {"quantidade", -3.0}}}));

    entrar(e(), sessao_teste({"stock.inventario"}));
    EXPECT_EQ(erro_de(e(), "saft.exportarInventario", {{"ano", 2025}}), "Sem permissão para esta operação.");
}

}  // namespace
