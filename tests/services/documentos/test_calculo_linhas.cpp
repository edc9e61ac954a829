// Line pricing of the emission as pure functions (article data, header values and the input line in, the
// calculated line out), the spread of a global amount and of purchase costs, and the supervisor decision;
// then the same stretch on a test database (article reading, kits, the PIN of a supervisor).
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "services/documentos/calculo_linhas.hpp"
#include "services/stock/apoio_stock.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"

using namespace vormali;
using teste::texto_erro;

namespace {

ArtigoLinha artigo(int64_t preco1, double taxa = 14) {
    ArtigoLinha a;
    a.id = 7;
    a.referencia = "ARR";
    a.descricao = "Arroz";
    a.preco[0] = preco1;
    a.taxa_iva_id = 1;
    a.taxa_iva_pct = taxa;
    a.controla_stock = true;
    a.custo = 40;
    a.custo_medio = 50;
    return a;
}

ContextoLinhas venda() {
    ContextoLinhas c;
    c.grupo = "VENDAS";
    c.classe = "VENDA";
    c.data_emissao = "2026-03-10";
    return c;
}

LinhaIn linha(double quantidade, std::optional<double> desconto = std::nullopt) {
    LinhaIn l;
    l.artigo_id = 7;
    l.quantidade = quantidade;
    l.desconto_pct = desconto;
    return l;
}

LinhaCalculada calcular(const ArtigoLinha& a, const ContextoLinhas& c, const LinhaIn& l,
                        std::optional<double> motor = std::nullopt) {
    MarcasLinhas m;
    return calcular_linha(a, c, l, motor, m);
}

// (desconto, liquido, iva, total) of a line.
std::string valores(const LinhaCalculada& l) {
    return std::to_string(l.valor_desconto) + " " + std::to_string(l.valor_liquido) + " " +
           std::to_string(l.valor_iva) + " " + std::to_string(l.total);
}

}  // namespace

TEST(CalculoLinhas, ValoresComESemIvaNoPreco) {
    struct Caso {
        const char* nome;
        bool com_iva;
        double quantidade;
        int64_t preco1;
        std::optional<int64_t> pvp1;
        double taxa;
        std::optional<double> desconto;
        double global;
        std::string esperado;  // desconto liquido iva total
        int64_t preco_unitario;
        std::optional<int64_t> pvp_unitario;
    } casos[] = {
        // 300 less 10 %: 37.8 of VAT rounds half away from zero to 38.
        {"sem IVA", false, 3, 100, std::nullopt, 14, 10, 0, "30 270 38 308", 100, std::nullopt},
        {"com IVA", true, 1, 100000, 114000, 14, std::nullopt, 0, "0 100000 14000 114000", 100000, 114000},
        // pvp1 not consistent with preco1: the price with VAT is computed from preco1.
        {"pvp incoerente", true, 1, 100000, 999, 14, std::nullopt, 0, "0 100000 14000 114000", 100000,
         114000},
        // 10 % and a global 5 % make 14.5 %: R(14.5 × 1000 ÷ 100) = 145, not 144.
        {"percentagem global", false, 1, 1000, std::nullopt, 0, 10, 5, "145 855 0 855", 1000, std::nullopt},
        // With VAT in the price: d = R(14.5 × 1140 ÷ 100) = 165 (165.3); VAT R(975 × 14 ÷ 114) = 120; the
        // discount without VAT R(100 × 165 ÷ 114) = 145.
        {"global com IVA", true, 1, 1000, 1140, 14, 10, 5, "145 855 120 975", 1000, 1140},
        {"quantidade decimal", false, 0.333, 1000, std::nullopt, 14, std::nullopt, 0, "0 333 47 380", 1000,
         std::nullopt},
    };
    for (const auto& c : casos) {
        ArtigoLinha a = artigo(c.preco1, c.taxa);
        a.pvp[0] = c.pvp1;
        ContextoLinhas ctx = venda();
        ctx.precos_com_iva = c.com_iva;
        ctx.desconto_global_pct = c.global;
        LinhaCalculada l = calcular(a, ctx, linha(c.quantidade, c.desconto));
        EXPECT_EQ(valores(l), c.esperado) << c.nome;
        EXPECT_EQ(l.preco_unitario, c.preco_unitario) << c.nome;
        EXPECT_EQ(l.pvp_unitario, c.pvp_unitario) << c.nome;
    }

    LinhaCalculada l = calcular(
        artigo(1000, 0),
        [] {
            ContextoLinhas c = venda();
            c.desconto_global_pct = 5;
            return c;
        }(),
        linha(1, 10));
    EXPECT_DOUBLE_EQ(l.desconto_pct, 14.5);
}

TEST(CalculoLinhas, PrecoPorNivelGrupoMoedaEOrigem) {
    ArtigoLinha a = artigo(1000);
    a.preco[1] = 900;  // level 2; level 3 has no price

    struct Caso {
        const char* nome;
        std::string grupo;
        int64_t nivel;
        std::string moeda;
        double cambio;
        bool com_iva;
        std::optional<int64_t> preco_in;
        std::optional<int64_t> pvp_in;
        int64_t preco;
        bool alterado;
    } casos[] = {
        {"nível 2", "VENDAS", 2, "AOA", 1, false, std::nullopt, std::nullopt, 900, false},
        {"nível 3 sem preço", "VENDAS", 3, "AOA", 1, false, std::nullopt, std::nullopt, 1000, false},
        {"compra ao custo", "COMPRAS", 1, "AOA", 1, false, std::nullopt, std::nullopt, 40, false},
        {"stock ao custo médio", "STOCK", 1, "AOA", 1, false, std::nullopt, std::nullopt, 50, false},
        {"USD a 900", "VENDAS", 1, "USD", 900, false, 1000, std::nullopt, 900000, true},
        {"preço igual ao catálogo", "VENDAS", 1, "AOA", 1, false, 1000, std::nullopt, 1000, false},
        {"preço negativo", "VENDAS", 1, "AOA", 1, false, -5, std::nullopt, 0, true},
        // In the VAT-inclusive mode the input price is kwanza whatever the currency.
        {"USD com IVA", "VENDAS", 1, "USD", 900, true, std::nullopt, 1140, 1000, false},
        {"preço sem IVA no modo com IVA", "VENDAS", 1, "AOA", 1, true, 2000, std::nullopt, 2000, true},
    };
    for (const auto& c : casos) {
        ContextoLinhas ctx = venda();
        ctx.grupo = c.grupo;
        ctx.nivel_preco = c.nivel;
        ctx.moeda = c.moeda;
        ctx.cambio = c.cambio;
        ctx.precos_com_iva = c.com_iva;
        LinhaIn in = linha(1);
        in.preco_unitario = c.preco_in;
        in.pvp_unitario = c.pvp_in;
        MarcasLinhas m;
        LinhaCalculada l = calcular_linha(a, ctx, in, std::nullopt, m);
        EXPECT_EQ(l.preco_unitario, c.preco) << c.nome;
        EXPECT_EQ(m.preco_alterado, c.alterado) << c.nome;
    }
}

// A credit line without a price or a discount of its own takes the origin's price of the article and the
// discount the customer had on the units still to credit (its lines' discounts and shares of a global one);
// lines of the article at different prices give their average. An article the origin does not hold is
// refused naming it.
TEST(CalculoLinhas, NotaDeCreditoUsaOPrecoEODescontoDaOrigem) {
    Creditavel cr;
    EntradaCreditavel en;
    en.artigo_id = 7;
    en.descricao = "Arroz 1kg";
    en.preco_unitario = 877;
    en.pvp_unitario = 1000;
    en.desconto_pct = 5;
    // 2 units at 10,00 with VAT less 5 %: 20,00 less 1,00 is 19,00, of which 2,33 of VAT; the discount is
    // 0,88 without VAT.
    en.facturado = 2;
    en.valor_facturado = 1900;
    en.iva_facturado = 233;
    en.desconto_facturado = 88;
    cr.artigos[7] = en;
    ContextoLinhas ctx = venda();
    ctx.creditaveis = &cr;

    MarcasLinhas m;
    LinhaCalculada l = calcular_linha(artigo(1000), ctx, linha(2), std::nullopt, m);
    EXPECT_EQ(l.preco_unitario, 877);
    EXPECT_NEAR(l.desconto_pct, 5.0142, 1e-9);  // 0,88 of 17,55
    EXPECT_EQ(valores(l), "88 1667 233 1900");
    ctx.precos_com_iva = true;
    l = calcular_linha(artigo(1000), ctx, linha(1), std::nullopt, m);
    EXPECT_EQ(l.pvp_unitario, 1000);
    EXPECT_EQ(l.total, 950);
    // A discount given is the line's; a price given is the line's.
    l = calcular_linha(artigo(1000), ctx, linha(1, 0), std::nullopt, m);
    EXPECT_EQ(l.total, 1000);

    // One more unit on another line, its price changed to 12,00 with VAT (10,53 without): the average of
    // 28,08 over 3 units before discounts.
    cr.artigos[7].um_preco = false;
    cr.artigos[7].facturado = 3;
    cr.artigos[7].valor_facturado = 1900 + 1200;
    cr.artigos[7].iva_facturado = 233 + 147;
    ctx.precos_com_iva = false;
    l = calcular_linha(artigo(1000), ctx, linha(1), std::nullopt, m);
    EXPECT_EQ(l.preco_unitario, 936);
    EXPECT_EQ(l.pvp_unitario, 1067);

    ArtigoLinha outro = artigo(1000);
    outro.id = 8;
    outro.descricao = "Feijão";
    EXPECT_EQ(texto_erro([&] { calcular_linha(outro, ctx, linha(1), std::nullopt, m); }),
              "\"Feijão\" não consta do documento de origem: só se credita o que foi facturado.");
}

// The credit lines without a price or a discount of their own share what is left of their article by the
// running quantity: the shares add up, and the one that takes the last units takes the last cêntimo of the
// total, the VAT and the discount. A line with a discount of its own takes its amount first; the note's own
// global percentage takes its part of each share.
TEST(CalculoLinhas, CreditoAoValorPagoAteAoUltimoCentimo) {
    Creditavel cr;
    EntradaCreditavel& en = cr.artigos[7];
    en.artigo_id = 7;
    en.facturado = 3;
    en.valor_facturado = 1000;
    en.iva_facturado = 123;
    en.desconto_facturado = 77;
    const auto linhas_de = [](std::vector<double> quantidades) {
        std::vector<LinhaCalculada> r;
        for (double q : quantidades) {
            LinhaCalculada l;
            l.artigo_id = 7;
            l.quantidade = q;
            r.push_back(l);
        }
        return r;
    };
    const auto entrada = [](size_t n) { return std::vector<LinhaIn>(n, linha(1)); };
    const auto textos = [](const std::vector<LinhaCalculada>& ls) {
        std::string r;
        for (const auto& l : ls)
            r += valores(l) + "; ";
        return r;
    };

    std::vector<LinhaCalculada> ls = linhas_de({1, 1, 1});
    creditar_ao_valor_pago(ls, entrada(3), cr, 0);
    EXPECT_EQ(textos(ls), "26 292 41 333; 25 293 41 334; 26 292 41 333; ");

    // Half a unit, then the rest on one line.
    ls = linhas_de({0.5, 2.5});
    creditar_ao_valor_pago(ls, entrada(2), cr, 0);
    EXPECT_EQ(textos(ls), "13 146 21 167; 64 731 102 833; ");

    // A line given its own discount takes what it came to; the others share the rest.
    ls = linhas_de({1, 2});
    ls[0].total = 400;
    ls[0].valor_iva = 49;
    ls[0].valor_liquido = 351;
    ls[0].valor_desconto = 0;
    std::vector<LinhaIn> in = entrada(2);
    in[0].desconto_pct = 0;
    creditar_ao_valor_pago(ls, in, cr, 0);
    EXPECT_EQ(textos(ls), "0 351 49 400; 77 526 74 600; ");

    // The note's 10 % on the whole: 1 000,00 less 100,00.
    ls = linhas_de({3});
    creditar_ao_valor_pago(ls, entrada(1), cr, 10);
    EXPECT_EQ(textos(ls), "165 789 111 900; ");
    EXPECT_DOUBLE_EQ(ls[0].desconto_pct, 17.2956);
}

// A shop whose prices do not include VAT: a sale line whose price was given with VAT starts from it, so that
// 12 × 350,00 comes to 4 200,00 and not to the 4 200,03 of 12 × 307,02 plus VAT; every other line starts
// from the price without VAT.
TEST(CalculoLinhas, PrecoEscritoComIvaNumaLojaSemIvaNosPrecos) {
    struct Caso {
        const char* nome;
        int64_t niveis_com_iva;
        int64_t preco1;
        std::string grupo;
        int64_t nivel;
        std::optional<int64_t> preco_in, pvp_in;
        std::string esperado;  // desconto liquido iva total
        std::optional<int64_t> pvp_unitario;
        bool alterado;
    } casos[] = {
        {"escrito com IVA", 1, 30702, "VENDAS", 1, {}, {}, "0 368421 51579 420000", 35000, false},
        {"escrito sem IVA", 0, 30702, "VENDAS", 1, {}, {}, "0 368424 51579 420003", {}, false},
        // The price without VAT changed elsewhere since: the pair no longer holds, that price is in force.
        {"par desfeito", 1, 31000, "VENDAS", 1, {}, {}, "0 372000 52080 424080", {}, false},
        {"preço sem IVA na venda", 1, 30702, "VENDAS", 1, 30702, {}, "0 368424 51579 420003", {}, false},
        {"preço com IVA na venda", 0, 30702, "VENDAS", 1, {}, 35000, "0 368421 51579 420000", 35000, false},
        {"outro preço com IVA", 0, 30702, "VENDAS", 1, {}, 36000, "0 378947 53053 432000", 36000, true},
        // Level 2 was written without VAT: the customer at that level pays its price without VAT plus VAT.
        {"nível 2 sem IVA", 1, 30702, "VENDAS", 2, {}, {}, "0 336000 47040 383040", {}, false},
        {"compra", 1, 30702, "COMPRAS", 1, {}, {}, "0 480 67 547", {}, false},
    };
    for (const auto& c : casos) {
        ArtigoLinha a = artigo(c.preco1);
        a.pvp[0] = 35000;
        a.preco[1] = 28000;
        a.pvp[1] = 31920;
        a.niveis_com_iva = c.niveis_com_iva;
        ContextoLinhas ctx = venda();
        ctx.grupo = c.grupo;
        ctx.nivel_preco = c.nivel;
        LinhaIn in = linha(12);
        in.preco_unitario = c.preco_in;
        in.pvp_unitario = c.pvp_in;
        MarcasLinhas m;
        const LinhaCalculada l = calcular_linha(a, ctx, in, std::nullopt, m);
        EXPECT_EQ(valores(l), c.esperado) << c.nome;
        EXPECT_EQ(l.pvp_unitario, c.pvp_unitario) << c.nome;
        EXPECT_EQ(m.preco_alterado, c.alterado) << c.nome;
    }

    // A credit note takes the credited line the way it was priced, so that crediting it all comes to what it
    // cost: with its price with VAT when it had one.
    for (const auto& [pvp, total] : {std::pair{std::optional<int64_t>(35000), int64_t{420000}},
                                     std::pair{std::optional<int64_t>(), int64_t{420003}}}) {
        Creditavel cr;
        cr.artigos[7].preco_unitario = 30702;
        cr.artigos[7].pvp_unitario = pvp;
        ContextoLinhas ctx = venda();
        ctx.creditaveis = &cr;
        EXPECT_EQ(calcular(artigo(30702), ctx, linha(12)).total, total) << pvp.value_or(0);
    }
}

TEST(CalculoLinhas, PromocoesEDescontoAcima) {
    struct Caso {
        const char* nome;
        double promo;
        std::optional<std::string> inicio, fim;
        std::optional<double> motor;
        std::optional<double> desconto_in;
        double desconto_entidade;
        std::string grupo;
        double pct;
        bool acima;
    } casos[] = {
        {"promoção do artigo em data", 20, "2026-03-01", "2026-03-10", std::nullopt, std::nullopt, 0,
         "VENDAS", 20, false},
        {"promoção ainda não começou", 20, "2026-03-11", std::nullopt, std::nullopt, std::nullopt, 0,
         "VENDAS", 0, false},
        {"promoção acabou", 20, std::string(), "2026-03-09", std::nullopt, std::nullopt, 0, "VENDAS", 0,
         false},
        {"promoção acima de 100", 150, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, "VENDAS",
         100, false},
        {"o motor dá mais", 10, std::nullopt, std::nullopt, 25, std::nullopt, 0, "VENDAS", 25, false},
        {"compras sem promoção", 20, std::nullopt, std::nullopt, 25, std::nullopt, 0, "COMPRAS", 0, false},
        {"desconto do cliente cobre", 0, std::nullopt, std::nullopt, std::nullopt, 8, 8, "VENDAS", 8, false},
        {"acima do cliente", 0, std::nullopt, std::nullopt, std::nullopt, 8.01, 8, "VENDAS", 8.01, true},
        {"acima da promoção", 10, std::nullopt, std::nullopt, std::nullopt, 12, 0, "VENDAS", 12, true},
        {"limitado a 100", 0, std::nullopt, std::nullopt, std::nullopt, 130, 0, "VENDAS", 100, true},
        {"negativo é 0", 0, std::nullopt, std::nullopt, std::nullopt, -4, 0, "VENDAS", 0, false},
    };
    for (const auto& c : casos) {
        ArtigoLinha a = artigo(1000);
        a.promo_desconto = c.promo;
        a.promo_inicio = c.inicio;
        a.promo_fim = c.fim;
        ContextoLinhas ctx = venda();
        ctx.grupo = c.grupo;
        ctx.desconto_entidade = c.desconto_entidade;
        MarcasLinhas m;
        LinhaCalculada l = calcular_linha(a, ctx, linha(1, c.desconto_in), c.motor, m);
        EXPECT_DOUBLE_EQ(l.desconto_pct, c.pct) << c.nome;
        EXPECT_EQ(m.desconto_acima, c.acima) << c.nome;
    }
}

TEST(CalculoLinhas, IvaIsencaoStockLoteEValidade) {
    ArtigoLinha a = artigo(1000, 0);
    LinhaCalculada l = calcular(a, venda(), linha(1));
    EXPECT_EQ(l.motivo_isencao, "M00");
    EXPECT_EQ(l.taxa_iva_id, 1);
    a.motivo_isencao = "M02";
    EXPECT_EQ(calcular(a, venda(), linha(1)).motivo_isencao, "M02");
    EXPECT_EQ(calcular(artigo(1000, 14), venda(), linha(1)).motivo_isencao, std::nullopt);

    // A stock document: no VAT, no rate row, no reason, priced at the average cost.
    ContextoLinhas ss = venda();
    ss.grupo = "STOCK";
    ss.classe = "STOCK";
    l = calcular(artigo(1000, 14), ss, linha(2));
    EXPECT_EQ(valores(l), "0 100 0 100");
    EXPECT_EQ(l.taxa_iva_id, std::nullopt);
    EXPECT_EQ(l.motivo_isencao, std::nullopt);
    EXPECT_EQ(l.taxa_iva_pct, 0);

    LinhaIn in = linha(1);
    in.lote = "  L-7 ";
    in.validade = " 2027-01-31 ";
    in.descricao = "   ";
    l = calcular(artigo(1000), venda(), in);
    EXPECT_EQ(l.lote, "L-7");
    EXPECT_EQ(l.validade, "2027-01-31");
    EXPECT_EQ(l.descricao, "Arroz");
    EXPECT_EQ(l.custo, 50);
    EXPECT_TRUE(l.movimenta_stock);
    in.lote = " ";
    in.validade = "2027-1-31";
    in.descricao = "Arroz agulha";
    l = calcular(artigo(1000), venda(), in);
    EXPECT_EQ(l.lote, std::nullopt);
    EXPECT_EQ(l.validade, std::nullopt);
    EXPECT_EQ(l.descricao, "Arroz agulha");

    ArtigoLinha kit = artigo(1000);
    kit.componentes = {{9, 2, false, true}};
    EXPECT_FALSE(calcular(kit, venda(), linha(1)).movimenta_stock);
    ArtigoLinha servico = artigo(1000);
    servico.tipo = "S";
    EXPECT_FALSE(calcular(servico, venda(), linha(1)).movimenta_stock);
}

TEST(CalculoLinhas, QuantidadeEArtigo) {
    struct Caso {
        double quantidade;
        bool com_artigo;
        int64_t stock;
        std::string erro;
    } casos[] = {
        {1, true, -1, ""},
        {0, true, -1, "As quantidades têm de ser positivas."},
        {-1, true, 1, "As quantidades têm de ser positivas."},
        {0, true, 3, ""},  // an inventory may count nothing
        {-0.5, true, 3, "As quantidades têm de ser positivas."},
        {1, false, -1, "Linha sem artigo."},
    };
    for (const auto& c : casos) {
        LinhaIn l = linha(c.quantidade);
        if (!c.com_artigo) l.artigo_id.reset();
        EXPECT_EQ(texto_erro([&] { verificar_linha(l, c.stock); }), c.erro) << c.quantidade;
    }
}

TEST(CalculoLinhas, DescontoGlobalEmValor) {
    auto tres = [](bool com_iva) {
        ContextoLinhas ctx = venda();
        ctx.precos_com_iva = com_iva;
        ArtigoLinha a = artigo(1000);
        if (com_iva) a.pvp[0] = 1140;
        std::vector<LinhaCalculada> v;
        for (int i = 0; i < 3; ++i)
            v.push_back(calcular(a, ctx, linha(1)));
        return v;
    };

    std::vector<LinhaCalculada> v = tres(false);
    repartir_desconto_global(v, 100, false);
    int64_t liquido = 0, iva = 0;
    std::vector<int64_t> partes;
    for (const auto& l : v) {
        partes.push_back(l.valor_desconto);
        liquido += l.valor_liquido;
        iva += l.valor_iva;
    }
    EXPECT_EQ(partes, (std::vector<int64_t>{33, 33, 34}));
    EXPECT_EQ(liquido, 2900);
    EXPECT_EQ(iva, 405);
    EXPECT_DOUBLE_EQ(v[0].desconto_pct, 3.3);
    EXPECT_DOUBLE_EQ(v[2].desconto_pct, 3.4);

    // With VAT in the price the bases are the totals: 3420 less 100.
    v = tres(true);
    repartir_desconto_global(v, 100, true);
    EXPECT_EQ(v[0].total, 1107);
    EXPECT_EQ(v[2].total, 1106);
    EXPECT_EQ(v[0].valor_iva, 136);
    EXPECT_EQ(v[0].valor_liquido, 971);
    EXPECT_EQ(v[0].valor_desconto, 29);

    v = tres(false);
    EXPECT_EQ(texto_erro([&] { repartir_desconto_global(v, 3001, false); }),
              "O desconto global não pode ser superior ao total.");
    repartir_desconto_global(v, 3000, false);
    for (const auto& l : v) {
        EXPECT_EQ(l.total, 0);
        EXPECT_DOUBLE_EQ(l.desconto_pct, 100);
    }
    std::vector<LinhaCalculada> nenhuma;
    EXPECT_NO_THROW(repartir_desconto_global(nenhuma, 100, false));
}

TEST(CalculoLinhas, CustosAdicionais) {
    ContextoLinhas fc = venda();
    fc.grupo = "COMPRAS";
    fc.classe = "COMPRA";
    std::vector<LinhaCalculada> v;
    for (int64_t custo : {100, 200, 0}) {
        ArtigoLinha a = artigo(0);
        a.custo = custo;
        v.push_back(calcular(a, fc, linha(1)));
    }
    auto custos =
        repartir_custos(v, {{"FRETE", std::string(" Frete "), 100}, {"SEGURO", std::nullopt, 0}}, "COMPRAS");
    ASSERT_EQ(custos.size(), 1u);
    EXPECT_EQ(custos[0].descricao, "Frete");
    // 100 over the net amounts 100, 200 and 0: 33, 67 and what is left.
    EXPECT_EQ(v[0].custo_adicional, 33);
    EXPECT_EQ(v[1].custo_adicional, 67);
    EXPECT_EQ(v[2].custo_adicional, 0);
    EXPECT_EQ(v[0].valor_liquido, 100) << "the line's amounts do not change";

    // Costs of 0 and below are dropped, on any document.
    std::vector<LinhaCalculada> s = {calcular(artigo(1000), venda(), linha(1))};
    EXPECT_TRUE(
        repartir_custos(s, {{"FRETE", std::nullopt, 0}, {"FRETE", std::nullopt, -5}}, "VENDAS").empty());
    EXPECT_EQ(texto_erro([&] {
                  repartir_custos(s, {{"FRETE", std::nullopt, 1}}, "VENDAS");
              }),
              "Os custos adicionais só se aplicam a documentos de compra.");
}

TEST(CalculoLinhas, DecisaoDoSupervisor) {
    LinhaCalculada l;
    auto decidir = [&](std::vector<std::string> permissoes, double limite, double maior, MarcasLinhas m) {
        Sessao s = teste::sessao_teste(std::move(permissoes));
        s.limite_desconto = limite;
        l.desconto_pct = maior;
        return decidir_autorizacao(s, m, {l});
    };
    const MarcasLinhas desconto{false, true};
    const MarcasLinhas preco{true, false};
    const std::string kLimite =
        "O desconto (10.01%) excede o seu limite. É necessária a autorização de um supervisor (PIN).";
    const std::string kSupervisor =
        "Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN).";

    struct Caso {
        const char* nome;
        std::vector<std::string> permissoes;
        double limite, maior;
        MarcasLinhas marcas;
        bool basta;
        std::string mensagem;
    } casos[] = {
        {"no limite", {"pos.desconto"}, 10, 10, desconto, true, ""},
        {"dentro da tolerância", {"pos.desconto"}, 10, 10.0000000005, desconto, true, ""},
        {"acima do limite", {"pos.desconto"}, 10, 10.01, desconto, false, kLimite},
        {"sem limite", {"pos.desconto"}, 0, 80, desconto, true, ""},
        {"sem a permissão", {}, 0, 5, desconto, false, kSupervisor},
        {"preço alterado sem permissão", {"pos.desconto"}, 0, 0, preco, false, kSupervisor},
        // A price change alone does not look at the discount limit.
        {"preço alterado", {"pos.alterar_preco"}, 10, 50, preco, true, ""},
    };
    for (const auto& c : casos) {
        PedidoAutorizacao p = decidir(c.permissoes, c.limite, c.maior, c.marcas);
        EXPECT_EQ(p.sessao_basta, c.basta) << c.nome;
        EXPECT_EQ(p.sessao_basta ? std::string() : p.mensagem_sem_pin, c.mensagem) << c.nome;
    }
    EXPECT_TRUE(decidir({}, 0, 0, {}).codigos.empty());
    EXPECT_EQ(decidir({}, 0, 0, {true, true}).codigos,
              (std::vector<std::string>{"pos.alterar_preco", "pos.desconto"}));
}

// The stretch on a test database: the article read with its rate, unit and kit components, and the
// supervisor's PIN through the counter's check.
class LinhasNaBase : public ::testing::Test {
  protected:
    void SetUp() override {
        caixa = teste::criar_utilizador(e(), {.login = "caixa", .perfil = "CAIXA", .limite_desconto = 5});
        gestor = teste::criar_utilizador(
            e(), {.login = "gestor", .perfil = "GESTOR", .pin = "4321", .limite_desconto = 50});
        Sessao s = teste::sessao_de(e(), caixa);
        s.permissoes = {"pos.desconto"};
        teste::entrar(e(), s);
        cab.tipo = {.codigo = "FR", .descricao = "Factura/Recibo", .classe = "VENDA", .grupo = "VENDAS"};
        cab.data_emissao = "2026-03-10";
        cab.data_hora = "2026-03-10T10:00:00";
        cab.venda_nova = true;
        arroz = teste::criar_artigo(inst.pool(), {.referencia = "ARR", .descricao = "Arroz", .preco1 = 1000});
        componente = teste::criar_artigo(inst.pool(),
                                         {.referencia = "CMP", .descricao = "Saco", .permite_negativo = 1});
        cesta = teste::criar_artigo(inst.pool(), {.referencia = "CST", .descricao = "Cesta", .preco1 = 5000});
        inst.pool().executar("UPDATE artigos SET composto = 1 WHERE id = ?", cesta);
        inst.pool().executar(
            "INSERT INTO artigo_componentes (artigo_id, componente_id, quantidade) VALUES (?, ?, 2)", cesta,
            componente);
    }
    Estado& e() { return inst.estado(); }
    LinhasDocumento calcular(const EmitirIn& in) {
        auto c = inst.pool().obter();
        return calcular_linhas(*c, e(), cab, in);
    }
    EmitirIn com_desconto(double pct, std::optional<std::string> pin = std::nullopt) {
        EmitirIn in;
        in.tipo = "FR";
        in.linhas = {linha(1, pct)};
        in.linhas[0].artigo_id = arroz;
        in.autorizacao_pin = std::move(pin);
        return in;
    }

    teste::Instalacao inst;
    CabecalhoEmissao cab;
    int64_t caixa = 0, gestor = 0, arroz = 0, componente = 0, cesta = 0;
};

TEST_F(LinhasNaBase, ArtigoKitEAutorizacao) {
    EmitirIn in;
    in.tipo = "FR";
    in.linhas = {linha(2), linha(1)};
    in.linhas[0].artigo_id = cesta;
    in.linhas[1].artigo_id = arroz;
    LinhasDocumento r = calcular(in);
    ASSERT_EQ(r.linhas.size(), 2u);
    EXPECT_EQ(r.linhas[0].referencia, "CST");
    EXPECT_EQ(r.linhas[0].total, 11400);
    ASSERT_EQ(r.linhas[0].componentes.size(), 1u);
    EXPECT_EQ(r.linhas[0].componentes[0].componente_id, componente);
    EXPECT_DOUBLE_EQ(r.linhas[0].componentes[0].quantidade, 2);
    EXPECT_TRUE(r.linhas[0].componentes[0].permite_negativo);
    EXPECT_FALSE(r.linhas[0].movimenta_stock);
    EXPECT_EQ(r.autorizado_por, std::nullopt);

    in.linhas[1].artigo_id = 999;
    EXPECT_EQ(texto_erro([&] { calcular(in); }), "Artigo 999 não encontrado.");

    // The cashier's limit is 5 %: 5 passes alone, 6 needs the manager's PIN.
    EXPECT_EQ(calcular(com_desconto(5)).autorizado_por, std::nullopt);
    EXPECT_EQ(texto_erro([&] { calcular(com_desconto(6, "  ")); }),
              "O desconto (6.00%) excede o seu limite. É necessária a autorização de um supervisor (PIN).");
    EXPECT_EQ(calcular(com_desconto(6, " 4321 ")).autorizado_por, gestor);
    EXPECT_EQ(texto_erro([&] { calcular(com_desconto(6, "0000")); }), "PIN de autorização inválido.");
    EXPECT_EQ(texto_erro([&] { calcular(com_desconto(60, "4321")); }),
              "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação.");

    // A conversion (origin present) never asks.
    cab.documento_origem = DocumentoOrigem{.id = 1};
    EXPECT_EQ(calcular(com_desconto(60)).autorizado_por, std::nullopt);
}

TEST_F(LinhasNaBase, PinErradoContaComoFalhaDoBalcao) {
    // Every wrong PIN of an emission is counted and logged by the counter's check: after five, even the
    // right PIN is held back.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(texto_erro([&] { calcular(com_desconto(6, "0000")); }), "PIN de autorização inválido.");
    EXPECT_EQ(texto_erro([&] { calcular(com_desconto(6, "4321")); }),
              "Demasiadas tentativas com PIN de autorização. Aguarde 5 minutos.");
    EXPECT_EQ(*inst.pool().valor<int64_t>(
                  "SELECT COUNT(*) FROM acessos WHERE detalhe = 'PIN de autorização errado'"),
              5);
}

TEST_F(LinhasNaBase, PromocaoDoMotorSoEmVendasNovas) {
    inst.pool().executar(
        "INSERT INTO promocao_regras (descricao, tipo, artigo_id, quantidade_min, desconto_pct, ativo) "
        "VALUES ('Dez por cento', 'QUANTIDADE', ?, 1, 10, 1)",
        arroz);
    EmitirIn in;
    in.tipo = "FR";
    in.linhas = {linha(1)};
    in.linhas[0].artigo_id = arroz;
    EXPECT_DOUBLE_EQ(calcular(in).linhas[0].desconto_pct, 10);
    cab.venda_nova = false;
    EXPECT_DOUBLE_EQ(calcular(in).linhas[0].desconto_pct, 0);
}
