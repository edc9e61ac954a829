// The data of a notice by event type, read when the attempt is made: a document with its lines, an
// article's stock and reservations per warehouse, an article with its price with VAT, and null for an object
// that is gone.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "core/db.hpp"
#include "services/stock/apoio_stock.hpp"
#include "services/webhooks/webhooks.hpp"

using namespace vormali;

namespace {

class Dados : public ::testing::Test {
  protected:
    json dados(const std::string& tipo, std::optional<int64_t> id) {
        auto c = inst.pool().obter();
        return dados_aviso(*c, tipo, id);
    }
    teste::Instalacao inst;
};

}  // namespace

TEST_F(Dados, StockEReservasPorArmazem) {
    Pool& p = inst.pool();
    const int64_t art =
        teste::criar_artigo(p, {.referencia = "ARZ", .descricao = "Arroz", .codigo_barras = "560"});
    const int64_t loja2 = teste::criar_armazem(p, "Loja 2");
    teste::criar_armazem(p, "Loja 3");  // neither stock nor reservations: left out
    teste::gravar_stock(p, art, 1, 10);
    // Order notes in force reserve in their warehouse (warehouse 1 when they name none); a cancelled note and
    // an invoice reserve nothing.
    teste::criar_linha(p, teste::criar_documento(p, "NE", "NE T/1", loja2), art, 3);
    teste::criar_linha(p, teste::criar_documento(p, "NE", "NE T/2", std::nullopt), art, 2);
    teste::criar_linha(p, teste::criar_documento(p, "NE", "NE T/3", 1, "A"), art, 5);
    teste::criar_linha(p, teste::criar_documento(p, "FT", "FT T/1", 1), art, 7);

    const json d = dados("stock.alterado", art);
    EXPECT_EQ(d.dump(), json({{"id", art},
                              {"referencia", "ARZ"},
                              {"codigo_barras", "560"},
                              {"descricao", "Arroz"},
                              {"quantidade", 10.0},
                              {"reservado", 5.0},
                              {"disponivel", 5.0},
                              {"armazens",
                               {{{"armazem_id", 1},
                                 {"armazem", "Principal"},
                                 {"quantidade", 10.0},
                                 {"reservado", 2.0},
                                 {"disponivel", 8.0}},
                                {{"armazem_id", loja2},
                                 {"armazem", "Loja 2"},
                                 {"quantidade", 0.0},
                                 {"reservado", 3.0},
                                 {"disponivel", -3.0}}}}})
                            .dump());

    const int64_t vazio = teste::criar_artigo(p, {.referencia = "V", .descricao = "Vazio"});
    const json v = dados("stock.alterado", vazio);
    EXPECT_EQ(v["armazens"], json::array());
    EXPECT_EQ(v["quantidade"].dump(), "0.0");
    EXPECT_EQ(v["disponivel"].dump(), "0.0");
}

TEST_F(Dados, DocumentoArtigoEObjectosDesaparecidos) {
    Pool& p = inst.pool();
    const int64_t art =
        teste::criar_artigo(p, {.referencia = "CF", .descricao = "Café", .ativo = 0, .preco1 = 1025});
    const int64_t doc = teste::inserir_documento(p, {.tipo = "FT", .total = 2280});
    teste::inserir_linha(p, doc, {.artigo_id = art, .quantidade = 2, .total = 2280, .descricao = "Café"});
    const int64_t sem_linhas = teste::inserir_documento(p, {.tipo = "FR"});

    const json d = dados("documento.anulado", doc);
    EXPECT_EQ(d["id"], doc);
    EXPECT_EQ(d["tipo_codigo"], "FT");
    EXPECT_EQ(d["grupo"], "VENDAS");
    EXPECT_FALSE(d["tipo_descricao"].get<std::string>().empty());
    EXPECT_EQ(d["total"], 2280);
    EXPECT_EQ(d["url"], "/api/v1/documentos/" + std::to_string(doc));
    ASSERT_EQ(d["linhas"].size(), 1u);
    EXPECT_EQ(d["linhas"][0]["quantidade"].dump(), "2.0");
    EXPECT_EQ(d["linhas"][0]["artigo_id"], art);
    EXPECT_TRUE(d.contains("api_chave_id") && d.contains("motivo_anulacao") &&
                d["linhas"][0].contains("lote"));
    EXPECT_EQ(dados("documento.emitido", sem_linhas)["linhas"], json::array());

    // 1025 at 14 % is 1168.5: halves away from zero.
    const json a = dados("artigo.alterado", art);
    EXPECT_EQ(a["preco1_iva"], 1169);
    EXPECT_EQ(a["ativo"], false);
    EXPECT_EQ(a["taxa_iva"].get<double>(), 14.0);
    EXPECT_EQ(a["url"], "/api/v1/artigos/" + std::to_string(art));
    p.executar("UPDATE artigos SET ativo = 1 WHERE id = ?", art);
    EXPECT_EQ(dados("artigo.alterado", art)["ativo"], true);

    // An article whose VAT rate row is missing, an object that is gone, another type: null. The test notice
    // has its message whatever the type.
    {
        auto c = p.obter();
        c->executar("PRAGMA foreign_keys = OFF");
        c->executar("UPDATE artigos SET taxa_iva_id = 999 WHERE id = ?", art);
        c->executar("PRAGMA foreign_keys = ON");
    }
    EXPECT_EQ(dados("artigo.alterado", art), nullptr);
    EXPECT_EQ(dados("documento.emitido", 9999), nullptr);
    EXPECT_EQ(dados("stock.alterado", 9999), nullptr);
    EXPECT_EQ(dados("outro", art), nullptr);
    EXPECT_EQ(dados("documento.emitido", std::nullopt), (json{{"mensagem", "Teste de ligação do Vormali."}}));
}

TEST(SomarCampo, SoNumerosContamESomaNaoFinitaEhNula) {
    EXPECT_EQ(somar_campo_aviso(json::parse(R"([{"q":1},{"q":2.5},{"q":"3"},{},5])"), "q").dump(), "3.5");
    EXPECT_EQ(somar_campo_aviso(json::array(), "q").dump(), "0.0");
    EXPECT_EQ(somar_campo_aviso(json::array({{{"q", 1e308}}, {{"q", 1e308}}}), "q"), nullptr);
}
