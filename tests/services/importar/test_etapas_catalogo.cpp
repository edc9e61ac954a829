// The article and stock stages of the import: references, VAT rates and exemption reasons, services,
// promotions and inventory types of articles; the stock replaced with one opening movement per change; the
// first two verification lines.
#include <gtest/gtest.h>

#include "services/importar/fixture_importacao.hpp"

using namespace vormali;
using teste::Exportacao;

namespace {

class ImportarCatalogo : public teste::ImportacaoTeste {};

const std::vector<std::string> kColunasArtigo = {
    "IdArtigo", "Referencia",  "Descricao",  "IdTaxa", "CodigoIsencao",    "IdFamilia",     "ControloStock",
    "Promocao", "ValDesconto", "Preco1Taxa", "Preco1", "IdTipoInventario", "TipoInventario"};

Exportacao catalogo() {
    return Exportacao()
        .tabela("tbzconfigTaxasIva", {"Id", "Taxa"}, {json{1, 14.00005}, json{2, 0}, json{3, 6.5}})
        .tabela("tbArtigosFamilia", {"IdFamilia", "Descricao"}, {json{7, "Serviços Gerais"}})
        .tabela("tbArtigosTipoInventario", {"Id", "Codigo", "Descricao"},
                {json{1, nullptr, "Matérias-primas"}, json{2, "x", "nada"}})
        .tabela(
            "tbArtigos", kColunasArtigo,
            {
                // IdArtigo 15 without reference: "Q15"; rate 14.00005 % meets rate 1.
                json{15, nullptr, "Arroz", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 100.5, 1,
                     nullptr},
                // Neither id nor reference: skipped, not counted.
                json{nullptr, nullptr, "Fantasma", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr},
                // Rate 0 % found, no reason: M00; a service family; promotion 150 on 1000: 15 %.
                json{16, "SRV1", "Montagem", 2, nullptr, 7, nullptr, "Sim", 150, 1000, 877.19, nullptr, "S"},
                // Unknown rate: rate 1, no reason kept for "ISE"; no stock control in the source.
                json{17, "B-17", "Parafuso", 99, "ISE", nullptr, "N", 1, 1200, 1000, nullptr, 2,
                     "Produtos acabados"},
                // Rate 6.5 %, a reason "m11" upper-cased.
                json{18, "C-18", "Feijão", 3, "m11", nullptr, nullptr, nullptr, nullptr, nullptr, 10, nullptr,
                     nullptr},
            })
        .tabela("tbArtigosStock", {"IdArtigo", "Referencia", "IdArmazem", "QtdExistente", "CustoMedio"},
                {json{15, nullptr, nullptr, 10, 80}, json{nullptr, "b-17", 5, 2.5, nullptr},
                 json{404, nullptr, nullptr, 3, nullptr}});
}

}  // namespace

TEST_F(ImportarCatalogo, ArtigosDaOrigem) {
    json r = importar(catalogo(), {{"empresa", false}});
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Artigos"), 4);
    EXPECT_EQ(linhas("SELECT referencia, descricao, tipo, taxa_iva_id, IFNULL(motivo_isencao, '-'), "
                     "controla_stock, permite_negativo, preco1, promo_desconto, tipo_inventario, id_origem "
                     "FROM artigos ORDER BY id"),
              (std::vector<std::string>{
                  "Q15|Arroz|P|1|-|1|0|10050|0.0|P|15", "SRV1|Montagem|S|2|M00|0|0|87719|15.0|S|16",
                  "B-17|Parafuso|P|1|-|1|1|0|0.0|A|17", "C-18|Feijão|P|6|M11|1|0|1000|0.0|M|18"}));
    // A computed promotion above 100 % (1200 on 1000) is not written; the reason that an article names
    // exists.
    EXPECT_EQ(contar("motivos_isencao WHERE codigo = 'M11'"), 1);
    EXPECT_EQ(teste::ImportacaoTeste::conferencia(r, "Artigos"),
              json({{"item", "Artigos"}, {"unidade", "n"}, {"sardup", 5}, {"sardup_novo", 4}}));
}

TEST_F(ImportarCatalogo, StockSubstituidoComUmMovimentoPorDiferenca) {
    json r = importar(catalogo(), {{"empresa", false}});
    // The row of an unknown article is skipped; a row without warehouse goes to warehouse 1, an unknown
    // warehouse too.
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Existências de stock"), 2);
    EXPECT_EQ(linhas("SELECT a.referencia, s.armazem_id, s.quantidade, s.ultima_entrada IS NOT NULL "
                     "FROM stock s JOIN artigos a ON a.id = s.artigo_id ORDER BY a.id"),
              (std::vector<std::string>{"Q15|1|10.0|1", "B-17|1|2.5|1"}));
    EXPECT_EQ(coluna1("SELECT custo_medio FROM artigos WHERE referencia = 'Q15'"),
              std::vector<std::string>{"8000"});
    EXPECT_EQ(teste::ImportacaoTeste::conferencia(r, "Quantidade total em stock"),
              json({{"item", "Quantidade total em stock"},
                    {"unidade", "qtd"},
                    {"sardup", 15.5},
                    {"sardup_novo", 12.5}}));

    // Imported twice: one movement of +10; then 7 in the source gives -3 with the balance 7.
    importar(catalogo(), {{"empresa", false}});
    const std::string movimentos =
        "SELECT quantidade, saldo, custo, descricao FROM movimentos_stock WHERE "
        "artigo_id = (SELECT id FROM artigos WHERE referencia = 'Q15') ORDER BY id";
    EXPECT_EQ(linhas(movimentos),
              std::vector<std::string>{"10.0|10.0|8000|Saldo inicial importado do SARDUP"});
    importar(Exportacao()
                 .tabela("tbArtigos", {"IdArtigo", "Descricao"}, {json{15, "Arroz"}})
                 .tabela("tbArtigosStock", {"IdArtigo", "QtdExistente", "UltimaSaida"},
                         {json{15, 7, "2024-01-05"}}),
             {{"empresa", false}});
    EXPECT_EQ(linhas(movimentos),
              (std::vector<std::string>{"10.0|10.0|8000|Saldo inicial importado do SARDUP",
                                        "-3.0|7.0|8000|Saldo inicial importado do SARDUP"}));
    EXPECT_EQ(coluna1("SELECT ultima_saida FROM stock WHERE artigo_id = (SELECT id FROM artigos WHERE "
                      "referencia = 'Q15')"),
              std::vector<std::string>{"2024-01-05T00:00:00"});
}

TEST_F(ImportarCatalogo, SemConjuntoDeStockUsaOsArtigos) {
    json r = importar(Exportacao().tabela("tbArtigos", {"Id", "Codigo", "QtdStock"},
                                          {json{1, "A", 4}, json{2, "B", nullptr}}));
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Existências de stock"), 1);
    EXPECT_EQ(teste::ImportacaoTeste::conferencia(r, "Quantidade total em stock")["sardup_novo"], 4.0);
    // Without any quantity there is no stock line; an empty database stock reads 0, not null.
    r = importar(Exportacao().tabela("tbArtigos", {"Id", "Codigo"}, {json{3, "C"}}));
    EXPECT_TRUE(teste::ImportacaoTeste::conferencia(r, "Quantidade total em stock").is_null());
}
