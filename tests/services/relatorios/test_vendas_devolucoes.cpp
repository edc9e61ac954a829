// The sales report by payment mode over a day of the till with a credit note paid back in cash: the refund
// is a row of its own, so that the modes add up to the day's sales.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ganchos.hpp"
#include "core/texto.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;

namespace {

class VendasDevolucoes : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        ganchos(e()).fazer_copia_seguranca = [](Estado&, const std::string&) {};
    }
    int64_t servico(const std::string& nome, int64_t preco) {
        const int64_t id = teste::criar_artigo(
            pool(),
            {.referencia = nome, .descricao = nome, .tipo = "S", .controla_stock = 0, .preco1 = preco});
        pool().executar("UPDATE artigos SET taxa_iva_id = 2 WHERE id = ?", id);
        return id;
    }
    json relatorio(const std::string& agrupar, json filtro = json::object()) {
        filtro["de"] = hoje_iso();
        filtro["ate"] = hoje_iso();
        filtro["agrupar"] = agrupar;
        return teste::chamar(e(), "relatorios.vendas", filtro);
    }
    static int64_t soma(const json& linhas) {
        int64_t t = 0;
        for (const auto& l : linhas)
            t += l.at("total").get<int64_t>();
        return t;
    }
};

TEST_F(VendasDevolucoes, ADevolucaoDeUmaNotaDeCreditoEUmaLinhaEOsModosSomamODia) {
    teste::chamar(e(), "caixa.abrir", {{"valor_inicial", 0}});
    const int64_t bolo = servico("Bolo", 99900), cafe = servico("Café", 15000);
    const int64_t cli = cliente();
    const json venda = emitir({{"tipo", "FR"},
                               {"entidade_id", cli},
                               {"linhas", {linha(bolo, 2)}},
                               {"pagamentos", {{{"modo", "NU"}, {"valor", 199800}}}}});
    emitir(
        {{"tipo", "FR"}, {"linhas", {linha(cafe, 1)}}, {"pagamentos", {{{"modo", "MB"}, {"valor", 15000}}}}});
    // One cake back: 999,00 Kz paid back from the drawer.
    emitir({{"tipo", "NC"},
            {"entidade_id", cli},
            {"doc_origem_id", venda.at("documento").at("id")},
            {"motivo", "Devolução"},
            {"linhas", {linha(bolo, 1)}}});

    const json modos = relatorio("pagamento");
    EXPECT_THAT(
        teste::resumir(modos, {"chave", "docs", "total"}),
        ::testing::ElementsAre("Numerário|1|199800", "Multicaixa (TPA)|1|15000", "Devoluções|1|-99900"));
    EXPECT_EQ(soma(modos), soma(relatorio("dia")));
    EXPECT_EQ(soma(modos), 199800 + 15000 - 99900);

    // Filtered as the other rows, on the credit note: another customer's report has no refund.
    EXPECT_THAT(teste::resumir(relatorio("pagamento", {{"entidade_id", 1}}), {"chave"}),
                ::testing::ElementsAre("Multicaixa (TPA)"));
}

}  // namespace
