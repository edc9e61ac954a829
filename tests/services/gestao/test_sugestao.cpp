// The purchase suggestion over a small catalogue whose sales, open orders, stock and purchases are inserted
// with exactly the columns it reads, dated relative to today.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/texto.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The defaults describe an article that can be suggested: an active product with stock control
// that is not a kit. A test changes only the field it is about. A `maximo` of 0 means that no
// maximum is set.
struct ArtigoSugestao {
    std::string descricao;
    double minimo = 0;
    double maximo = 0;
    int64_t custo = 100;
    std::string tipo = "P";
    int ativo = 1;
    int controla_stock = 1;
    int composto = 0;
};

class Sugestao : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        // The base fixture must come first, since the insert below needs the database it prepares.
        // Store 1 is the default of the helpers; this adds a second one, with the fixed id 2.
        EmissaoTeste::SetUp();
        pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");
    }
    int64_t artigo(const ArtigoSugestao& a) {
        // One connection is held for both steps, because SQLite keeps the last inserted id per
        // connection; another connection from the pool would not know about this insert.
        auto c = pool().obter();
        c->executar(
            "INSERT INTO artigos (referencia, descricao, qtd_minima, qtd_maxima, custo, tipo, ativo, "
            "controla_stock, composto, taxa_iva_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
            "R-" + a.descricao, a.descricao, a.minimo, a.maximo, a.custo, a.tipo, a.ativo, a.controla_stock,
            a.composto);
        return c->ultimo_id();
    }
    void stock(int64_t artigo, double quantidade, int64_t armazem = 1) {
        pool().executar("INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, ?, ?)", artigo,
                        armazem, quantidade);
    }
    // The date `dias` days before today.
    std::string antes(int dias) {
        // SQLite does the calendar arithmetic, but starts from `hoje_iso()` rather than its own
        // clock, so the test and the code agree on which day today is.
        return *pool().valor<std::string>("SELECT date(?, ?)", hoje_iso(),
                                          "-" + std::to_string(dias) + " day");
    }
    // A document of one line of the article.
    int64_t documento(const std::string& tipo, int64_t artigo, double quantidade, int dias_antes,
                      const std::string& fornecedor = "", int64_t preco = 0, const std::string& estado = "N",
                      int64_t armazem = 1) {
        // Without a supplier name the document belongs to entity 1. With one, a new supplier is
        // inserted on every call, even if the name repeats, and the highest id is the one just
        // created.
        std::optional<int64_t> entidade = 1;
        std::string nome = "Consumidor Final";
        if (!fornecedor.empty()) {
            pool().executar("INSERT INTO entidades (tipo, nome) VALUES ('F', ?)", fornecedor);
            entidade = pool().valor<int64_t>("SELECT MAX(id) FROM entidades");
            nome = fornecedor;
        }
        const int64_t id = teste::inserir_venda(pool(), {.tipo = tipo,
                                                         .data = antes(dias_antes),
                                                         .estado = estado,
                                                         .entidade_id = entidade,
                                                         .entidade_nome = nome,
                                                         .armazem_id = armazem});
        teste::inserir_linha_venda(pool(), id,
                                   {.artigo_id = artigo, .quantidade = quantidade, .preco = preco});
        return id;
    }
    json sugestao(const json& params = nullptr) { return teste::chamar(e(), "compras.sugestao", params); }
    std::vector<std::string> resumo(const json& params = nullptr) {
        return resumir(sugestao(params).at("linhas"), {"descricao", "sugerido", "motivo"});
    }
};

// 60 sold over 30 days is 2 a day, and 15 days of cover need 30. With 10 in stock, 20 are missing,
// at 250 each worth 5000, and the stock lasts 10 / 2 = 5 days.
TEST_F(Sugestao, NecessidadeDosDiasPedidosMaximoEEncomendasAbertas) {
    const int64_t arroz = artigo({.descricao = "Arroz", .custo = 250});
    stock(arroz, 10);
    documento("FT", arroz, 40, 3);
    documento("FR", arroz, 20, 30);  // the window runs from today - 30 on

    json r = sugestao();
    EXPECT_EQ(r.at("dias"), 30);
    EXPECT_EQ(r.at("cobertura"), 15);
    ASSERT_EQ(r.at("linhas").size(), 1u);
    // The whole object is compared, so a field added, removed or renamed in the reply fails here
    // as well as a wrong value.
    EXPECT_EQ(r.at("linhas").at(0), (json{{"artigo_id", arroz},
                                          {"referencia", "R-Arroz"},
                                          {"descricao", "Arroz"},
                                          {"stock", 10.0},
                                          {"encomendado", 0.0},
                                          {"minimo", 0.0},
                                          {"maximo", 0.0},
                                          {"media_diaria", 2.0},
                                          {"dias_cobertura", 5},
                                          {"sugerido", 20.0},
                                          {"custo", 250},
                                          {"valor", 5000},
                                          {"fornecedor_id", nullptr},
                                          {"fornecedor", nullptr},
                                          {"motivo", "não cobre os dias pedidos"}}));

    // Once there is a need, a maximum raises the order to fill up to it: 50 - 10 = 40 instead of
    // 20.
    pool().executar("UPDATE artigos SET qtd_maxima = 50 WHERE id = ?", arroz);
    EXPECT_THAT(resumo(), ElementsAre("Arroz|40.0|não cobre os dias pedidos"));
    pool().executar("UPDATE artigos SET qtd_maxima = 0 WHERE id = ?", arroz);

    // An open order of 25 makes 35 available, above the need of 30; a converted or annulled one does not
    // count.
    documento("VNE", arroz, 25, 1, "Fornecedor", 0, "F");
    documento("VNE", arroz, 25, 1, "Fornecedor", 0, "A");
    EXPECT_THAT(resumo(), ElementsAre("Arroz|20.0|não cobre os dias pedidos"));
    documento("VNE", arroz, 25, 1, "Fornecedor");
    EXPECT_THAT(resumo(), IsEmpty());
}

TEST_F(Sugestao, ArredondaParaCimaEAbaixoDoMinimo) {
    const int64_t feijao = artigo({.descricao = "Feijão"});
    // The need of 7.2 less 3 in stock leaves 4.2, rounded up to 5. The cover is rounded down
    // instead: 3 / 2.4 = 1.25 gives 1 day.
    stock(feijao, 3);
    documento("FT", feijao, 72, 2);  // 2.4 a day, 3 days: a need of 7.2
    // Stock equal to the minimum and no maximum to fill up to: nothing is missing, so the article
    // does not appear.
    const int64_t sal = artigo({.descricao = "Sal", .minimo = 5});
    stock(sal, 5);
    // Also exactly at its minimum, but with a maximum, so 12 - 5 = 7 are suggested although
    // nothing was sold. Without sales there is no daily average to divide by, and the days of
    // cover are null.
    const int64_t acucar = artigo({.descricao = "Açúcar", .minimo = 5, .maximo = 12});
    stock(acucar, 5);

    const json r = sugestao({{"cobertura", 3}});
    EXPECT_THAT(
        resumir(r.at("linhas"), {"descricao", "sugerido", "dias_cobertura", "media_diaria", "motivo"}),
        ElementsAre("Açúcar|7.0|null|0.0|abaixo do mínimo", "Feijão|5.0|1|2.4|não cobre os dias pedidos"));
}

TEST_F(Sugestao, QuantidadeVendidaNaJanela) {
    const int64_t oleo = artigo({.descricao = "Óleo"});
    // With no stock at all, the suggested quantity equals the need, which makes the sales counted
    // directly visible.
    stock(oleo, 0);
    // The large quantities of 100 below would change the result plainly if any of those documents
    // were counted; only this sale less the credit note remains in store 1.
    documento("FT", oleo, 30, 1);
    documento("NC", oleo, 6, 1);                 // credit notes count negative
    documento("FR", oleo, 100, 2, "", 0, "A");   // annulled
    documento("ND", oleo, 100, 2);               // moves no stock
    documento("FR", oleo, 100, 31);              // before the window
    documento("SS", oleo, 100, 2);               // not a sales document
    documento("FR", oleo, 3, 2, "", 0, "N", 2);  // another store
    // 24 sold in store 1 over 30 days, 15 days: a need of 12; with the other store 27: 13.5 -> 14.
    EXPECT_THAT(resumo({{"armazem_id", 1}}), ElementsAre("Óleo|12.0|não cobre os dias pedidos"));
    EXPECT_THAT(resumo(), ElementsAre("Óleo|14.0|não cobre os dias pedidos"));
    // Stock of the other store counts only without a store.
    stock(oleo, 20, 2);
    EXPECT_THAT(resumo({{"armazem_id", 1}}), ElementsAre("Óleo|12.0|não cobre os dias pedidos"));
    // Over both stores the 20 in stock exceed the need of 13.5, so the article drops out.
    EXPECT_THAT(resumo(), IsEmpty());
    // A window of one day still takes yesterday's sales, over a divisor of 1.
    EXPECT_THAT(
        resumir(sugestao({{"dias", 1}, {"armazem_id", 1}}).at("linhas"), {"media_diaria", "sugerido"}),
        ElementsAre("24.0|360.0"));
}

TEST_F(Sugestao, SoProdutosActivosComStockQueNaoSaoKits) {
    // All five sell the same 30 and have no stock row, which counts as zero. Each would be
    // suggested 15 if its type, state or flag did not exclude it, so only the last one may appear.
    for (const ArtigoSugestao& a :
         {ArtigoSugestao{.descricao = "Serviço", .tipo = "S"},
          ArtigoSugestao{.descricao = "Inactivo", .ativo = 0},
          ArtigoSugestao{.descricao = "Sem stock", .controla_stock = 0},
          ArtigoSugestao{.descricao = "Kit", .composto = 1}, ArtigoSugestao{.descricao = "Produto"}})
        documento("FR", artigo(a), 30, 1);
    EXPECT_THAT(resumo(), ElementsAre("Produto|15.0|não cobre os dias pedidos"));
}

TEST_F(Sugestao, UltimaCompraEOrdemPorFornecedor) {
    // An empty supplier name marks an article that was never bought.
    const std::vector<std::pair<std::string, std::string>> artigos = {
        {"Vinho", "Beta Lda"}, {"Cerveja", "Beta Lda"}, {"Água", "Alfa SA"},
        {"Sumo", ""},          {"Leite", "Ásia Lda"},   {"Chá", ""}};
    for (const auto& [descricao, fornecedor] : artigos) {
        const int64_t a = artigo({.descricao = descricao, .custo = 100});
        documento("FR", a, 30, 1);
        if (!fornecedor.empty()) {
            // Four documents compete to be the last purchase. The one of 20 days ago must win:
            // this one is older, the annulled one is more recent but does not count, and neither
            // does the supplier's credit note, the newest of all.
            documento("FC", a, 10, 40, "Antigo", 90);
            documento("FC", a, 10, 20, fornecedor, 120, "N", 2);  // any store
            documento("FC", a, 10, 10, "Anulado", 80, "A");
            documento("VNC", a, 1, 5, "Devolução", 70);
        }
    }
    const json r = sugestao();
    // Every article needs 15, so the value is 1800 at the last purchase price of 120 and 1500 at
    // the article's own cost of 100 where there was no purchase. Lines go by supplier and then by
    // description; those without a supplier come after Beta Lda and before the accented Ásia Lda.
    EXPECT_THAT(resumir(r.at("linhas"), {"fornecedor", "descricao", "custo", "valor"}),
                ElementsAre("Alfa SA|Água|120|1800", "Beta Lda|Cerveja|120|1800", "Beta Lda|Vinho|120|1800",
                            "null|Chá|100|1500", "null|Sumo|100|1500", "Ásia Lda|Leite|120|1800"));
    EXPECT_TRUE(r.at("linhas").at(0).at("fornecedor_id").is_number_integer());
    EXPECT_TRUE(r.at("linhas").at(3).at("fornecedor_id").is_null());
}

TEST_F(Sugestao, LimitesDosDiasEPermissao) {
    struct Caso {
        json params;
        int dias, cobertura;
    };
    // Both numbers are brought into 1 to 365 instead of being refused: 0 and -5 become 1, 1000 and
    // 366 become 365. Missing parameters give 30 and 15. The last row passes them by position as a
    // list.
    for (const Caso& c : {Caso{nullptr, 30, 15}, Caso{{{"dias", 0}, {"cobertura", -5}}, 1, 1},
                          Caso{{{"dias", 1000}, {"cobertura", 366}}, 365, 365},
                          Caso{json::array({7, 365, nullptr}), 7, 365}}) {
        SCOPED_TRACE(c.params.dump());
        const json r = sugestao(c.params);
        EXPECT_EQ(r.at("dias"), c.dias);
        EXPECT_EQ(r.at("cobertura"), c.cobertura);
        EXPECT_THAT(r.at("linhas"), IsEmpty());
    }
    // The right to see reports does not extend to purchase suggestions.
    teste::entrar(e(), teste::sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(teste::erro_de(e(), "compras.sugestao"), "Sem permissão para esta operação.");
}

}  // namespace
