// Credit notes priced at what the customer paid: one article on several lines at different discounts, the
// share of a global discount, partial returns that add up to the line, and the whole return equal to the
// invoice, with prices written with VAT and without. Every SAF-T file written passes the official schema.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/linhas.hpp"
#include "services/saft/apoio_saft.hpp"

using namespace vormali;

namespace {

class NotasDeCredito : public teste::SaftTeste {
  protected:
    void precos_com_iva(bool sim) {
        pool().executar("INSERT OR REPLACE INTO config (chave, valor) VALUES ('vendas.precos_com_iva', ?)",
                        std::string(sim ? "1" : "0"));
    }
    // A credit note of `origem` with this one line, as the document editor sends it.
    json nc(const json& origem, json linha_nota) {
        return {{"tipo", "NC"},
                {"entidade_id", origem["entidade_id"]},
                {"doc_origem_id", origem["id"]},
                {"motivo", "Devolução"},
                {"linhas", json::array({std::move(linha_nota)})}};
    }
    static json com_desconto(json l, double pct) {
        l["desconto_pct"] = pct;
        return l;
    }
    // (total, VAT, net amount) of a document as issued.
    static std::string valores(const json& d) {
        return std::to_string(d["total"].get<int64_t>()) + " " +
               std::to_string(d["total_iva"].get<int64_t>()) + " " +
               std::to_string(d["total_liquido"].get<int64_t>());
    }
};

// A shirt at 1 140,00 with VAT: one at full price and ten at 50 % on one invoice-receipt, 6 840,00. Crediting
// every unit at once takes exactly the invoice back; five units named by their discount take 2 850,00, and
// the six left then take the 3 990,00 left; five not named take their share of what was paid (the value
// still to credit over the units still to credit), and the six after them what is left. With prices written
// with VAT and without.
TEST_F(NotasDeCredito, DevolucaoCreditadaAoQueOClientePagou) {
    for (const bool com_iva : {false, true}) {
        SCOPED_TRACE(com_iva ? "preços com IVA" : "preços sem IVA");
        precos_com_iva(com_iva);
        const int64_t cli = cliente();
        const int64_t camisa = teste::criar_artigo(pool(), {.referencia = "CAM" + std::to_string(com_iva),
                                                            .descricao = "Camisa",
                                                            .controla_stock = 0,
                                                            .preco1 = 100000});
        const auto venda = [&] {
            json v = fr(json::array({linha(camisa, 1), com_desconto(linha(camisa, 10), 50)}), 684000);
            v["entidade_id"] = cli;
            const json d = emitir(v)["documento"];
            EXPECT_EQ(valores(d), "684000 84000 600000");
            return d;
        };

        // "Creditar tudo": the article and its 11 units.
        const json a = venda();
        EXPECT_EQ(valores(emitir(nc(a, linha(camisa, 11)))["documento"]), "684000 84000 600000");

        // Five of the ten sold at 50 %, then the rest.
        const json b = venda();
        const json cinco = emitir(nc(b, com_desconto(linha(camisa, 5), 50)))["documento"];
        EXPECT_EQ(valores(cinco), "285000 35000 250000");
        EXPECT_EQ(valores(emitir(nc(b, linha(camisa, 6)))["documento"]), "399000 49000 350000");
        const json resto = teste::chamar(e(), "documentos.creditavel", {{"id", b["id"]}});
        EXPECT_EQ(resto["disponivel"], 0);
        EXPECT_EQ(resto["artigos"][0]["valor_disponivel"], 0);
        EXPECT_EQ(erro_emitir(nc(b, linha(camisa, 1))),
                  "\"Camisa\": só pode creditar 0 (facturado 11, já creditado 11).");

        // Five not named: their share of 6 840,00 over 11 units; the six after them take what is left. The
        // line shows the invoice's price and the discount the customer had on average.
        const json c = venda();
        const json media = emitir(nc(c, linha(camisa, 5)));
        EXPECT_EQ(valores(media["documento"]), "310909 38182 272727");
        const json& l = media["linhas"][0];
        EXPECT_EQ(l["preco_unitario"], 100000);
        EXPECT_EQ(l["pvp_unitario"], com_iva ? json(114000) : json(nullptr));
        EXPECT_EQ(l["valor_desconto"], 227273);
        EXPECT_DOUBLE_EQ(l["desconto_pct"].get<double>(), 45.4546);
        EXPECT_EQ(valores(emitir(nc(c, linha(camisa, 6)))["documento"]), "373091 45818 327273");
    }
    exportar("saft.exportar");
}

// An invoice of an article and 3 services with a global discount of 123,45: every line carries its share.
// Three credit notes of a third of the article each all pass, and add up to the line, to the cêntimo; so do
// three of 2,5 m of a thread sold by the metre. With prices written with VAT and without.
TEST_F(NotasDeCredito, UltimasUnidadesDeUmaLinhaComParteDoDescontoGlobal) {
    struct Caso {
        const char* nome;
        bool com_iva;
        int64_t preco;
        double quantidade;
        std::vector<double> notas;
    } casos[] = {
        {"1000 unidades", false, 35087, 1000, {333, 333, 334}},
        {"1000 unidades, preços com IVA", true, 35087, 1000, {333, 333, 334}},
        {"linha ao metro", false, 12999, 7.5, {2.5, 2.5, 2.5}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        precos_com_iva(caso.com_iva);
        const int64_t cli = cliente();
        const int64_t artigo = teste::criar_artigo(pool(), {.referencia = std::string("A-") + caso.nome,
                                                            .descricao = "Artigo",
                                                            .controla_stock = 0,
                                                            .preco1 = caso.preco});
        const int64_t servico = teste::criar_artigo(pool(), {.referencia = std::string("S-") + caso.nome,
                                                             .descricao = "Serviço",
                                                             .tipo = "S",
                                                             .controla_stock = 0,
                                                             .preco1 = 123456});
        const json ft = emitir({{"tipo", "FT"},
                                {"entidade_id", cli},
                                {"desconto_global_valor", 12345},
                                {"linhas", {linha(artigo, caso.quantidade), linha(servico, 3)}}});
        const json& linha_artigo = ft["linhas"][0];
        int64_t total = 0, iva = 0;
        for (double q : caso.notas) {
            const json d = emitir(nc(ft["documento"], linha(artigo, q)))["documento"];
            total += d["total"].get<int64_t>();
            iva += d["total_iva"].get<int64_t>();
        }
        EXPECT_EQ(total, linha_artigo["total"].get<int64_t>());
        EXPECT_EQ(iva, linha_artigo["valor_iva"].get<int64_t>());
    }
    exportar("saft.exportar");
}

}  // namespace
