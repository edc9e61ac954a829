// The cash summary over sales issued at the till: each sale paid on the spot is linked to the station's open
// session, and the close counts what those sales and the vouchers put in the drawer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/ganchos.hpp"
#include "services/caixa/resumo.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;

namespace {

class CaixaVendas : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        ganchos(e()).fazer_copia_seguranca = [](Estado&, const std::string&) {};
        pool().executar("UPDATE moedas SET cambio = 900, ativo = 1 WHERE codigo = 'USD'");
    }
    // A VAT-exempt service at `preco`: the total of one unit is the price itself.
    int64_t servico(const std::string& nome, int64_t preco) {
        const int64_t id = teste::criar_artigo(
            pool(),
            {.referencia = nome, .descricao = nome, .tipo = "S", .controla_stock = 0, .preco1 = preco});
        pool().executar("UPDATE artigos SET taxa_iva_id = 2 WHERE id = ?", id);
        return id;
    }
    json vender(int64_t artigo, json pagamentos) {
        return emitir(
            {{"tipo", "FR"}, {"linhas", {linha(artigo, 1)}}, {"pagamentos", std::move(pagamentos)}});
    }
    static int64_t total_modo(const json& resumo, const std::string& codigo) {
        for (const auto& m : resumo.at("por_modo"))
            if (m.at("codigo") == codigo) return m.at("total").get<int64_t>();
        return -1;
    }
};

TEST_F(CaixaVendas, OExemploDoBalcaoDoFundoAoFecho) {
    const int64_t sessao =
        teste::chamar(e(), "caixa.abrir", {{"valor_inicial", 100000}}).at("sessao").at("id").get<int64_t>();
    const json venda = vender(servico("Serviço", 1500000),
                              {{{"modo", "NU"}, {"valor", 1000000}}, {{"modo", "MB"}, {"valor", 500000}}});
    EXPECT_EQ(venda.at("documento").at("caixa_sessao_id"), sessao);
    teste::chamar(e(), "caixa.movimento", {{"tipo", "ENTRADA"}, {"valor", 200000}, {"descricao", "Reforço"}});
    teste::chamar(e(), "caixa.movimento",
                  {{"tipo", "SAIDA"}, {"valor", 50000}, {"descricao", "Transporte"}, {"modo", "TB"}});

    json r = teste::chamar(e(), "caixa.estado");
    EXPECT_EQ(total_modo(r, "NU"), 1000000);
    EXPECT_EQ(total_modo(r, "MB"), 500000);
    EXPECT_EQ(r.at("entradas"), 200000);
    EXPECT_EQ(r.at("saidas"), 0);
    EXPECT_EQ(r.at("movimentos").size(), 2u);
    EXPECT_EQ(r.at("numerario_esperado"), 1300000);
    EXPECT_EQ(r.at("documentos"), 1);
    EXPECT_EQ(r.at("total_vendido"), 1500000);

    // 100.00 USD at 900 Kz: in the NU total as kwanzas, in the drawer as dollars.
    vender(servico("Consultoria", 9000000),
           {{{"modo", "NU"}, {"valor", 0}, {"moeda", "USD"}, {"valor_moeda", 10000}}});
    r = teste::chamar(e(), "caixa.estado");
    EXPECT_EQ(r.at("moedas_estrangeiras"),
              json::array({{{"moeda", "USD"}, {"valor", 10000}, {"kz", 9000000}}}));
    EXPECT_EQ(r.at("numerario_esperado"), 1300000);

    const json z =
        teste::chamar(e(), "caixa.fechar", {{"valor_contado", 1300000}, {"contado_modos", {{"MB", 500000}}}});
    EXPECT_EQ(z.at("sessao").at("numero_z"), 1);
    for (const auto& linha : z.at("conferencia"))
        EXPECT_EQ(linha.at("diferenca"), 0) << linha.dump();
    EXPECT_EQ(*pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'FECHO_CAIXA'"),
              "Z n.º 1 (sessão " + std::to_string(sessao) + "): contado 13000.00, diferença 0.00");
    // With the session closed, the next sale belongs to no session.
    EXPECT_TRUE(vender(servico("Extra", 100), {{{"modo", "NU"}, {"valor", 100}}})
                    .at("documento")
                    .at("caixa_sessao_id")
                    .is_null());
}

// What the till reads during the session comes from running totals kept as documents are issued and
// annulled; the Z close counts the session again in full. On a session with several modes, foreign cash, an
// article sold in fractions of a unit, an annulled sale, a credit note paid back and a receipt, the summary
// read just before the close and the close's own figures agree, and so does the database's own comparison.
TEST_F(CaixaVendas, TotaisDaSessaoIguaisAosDaContagemDoFecho) {
    const int64_t sessao =
        teste::chamar(e(), "caixa.abrir", {{"valor_inicial", 50000}}).at("sessao").at("id").get<int64_t>();
    const int64_t cafe = servico("Café", 15000), bolo = servico("Bolo", 23000),
                  queijo = servico("Queijo", 1000);
    vender(cafe, {{{"modo", "NU"}, {"valor", 15000}}});
    vender(bolo, {{{"modo", "MB"}, {"valor", 23000}}});
    vender(cafe, {{{"modo", "NU"}, {"valor", 0}, {"moeda", "USD"}, {"valor_moeda", 17}}});
    for (double kg : {0.35, 0.1, 0.2, 1.05})
        emitir({{"tipo", "FR"},
                {"linhas", {linha(queijo, kg)}},
                {"pagamentos", {{{"modo", "NU"}, {"valor", 2000}}}}});
    const json anulada =
        vender(bolo, {{{"modo", "NU"}, {"valor", 13000}}, {{"modo", "MB"}, {"valor", 10000}}});
    teste::chamar(e(), "documentos.anular",
                  {{"id", anulada.at("documento").at("id")}, {"motivo", "Engano do operador"}});
    const int64_t cli = cliente();
    json venda = emitir({{"tipo", "FR"},
                         {"entidade_id", cli},
                         {"linhas", {linha(bolo, 2)}},
                         {"pagamentos", {{{"modo", "NU"}, {"valor", 46000}}}}});
    emitir({{"tipo", "NC"},
            {"entidade_id", cli},
            {"doc_origem_id", venda.at("documento").at("id")},
            {"motivo", "Devolução"},
            {"linhas", {linha(bolo, 1)}}});
    const json ft = emitir({{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", {linha(cafe, 1)}}})["documento"];
    emitir({{"tipo", "RC"},
            {"entidade_id", cli},
            {"liquidar", {{{"documento_id", ft["id"]}, {"valor", 15000}}}},
            {"pagamentos", {{{"modo", "MB"}, {"valor", 15000}}}}});

    const json durante = teste::chamar(e(), "caixa.estado");
    EXPECT_EQ(durante.at("documentos"), 9);  // eight invoice-receipts still valid and the receipt
    EXPECT_EQ(durante.at("total_vendido"), 15000 + 23000 + 15000 + (350 + 100 + 200 + 1050) + 46000 + 15000);
    EXPECT_EQ(total_modo(durante, "MB"), 23000 + 15000);

    const json z = teste::chamar(e(), "caixa.fechar", {{"valor_contado", 0}});
    {
        auto c = pool().obter();
        EXPECT_EQ(diferenca_totais_caixa(*c, sessao, z), std::nullopt);
        // A difference is named: a total kept wrong on purpose.
        c->executar("UPDATE caixa_totais SET total_vendido = total_vendido + 1 WHERE sessao_id = ?", sessao);
        EXPECT_EQ(diferenca_totais_caixa(*c, sessao, z), "documentos e total vendido");
    }
    for (const char* chave :
         {"por_modo", "documentos", "total_vendido", "numerario_esperado", "moedas_estrangeiras"})
        EXPECT_EQ(durante.at(chave), z.at(chave)) << chave;
    // Quantities are sums of real numbers added in another order.
    const json &a = durante.at("artigos"), &b = z.at("artigos");
    ASSERT_EQ(a.size(), b.size()) << a.dump() << "\n" << b.dump();
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].at("referencia"), b[i].at("referencia"));
        EXPECT_EQ(a[i].at("total"), b[i].at("total"));
        EXPECT_NEAR(a[i].at("quantidade").get<double>(), b[i].at("quantidade").get<double>(), 1e-9);
    }
    EXPECT_EQ(a.size(),
              3u);  // the annulled sale's article still sold in other sales; nothing of the credit note
}

}  // namespace
