// The unusual-activity alerts: one fixture where every rule fires beside cases that stay just short of it,
// the cards in rule order with their totals and first items, the store restriction, and the thresholds of
// the counting and trend rules as tables. Today is 2026-03-12.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "services/inteligencia/apoio_inteligencia.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::dia;

namespace {

const Data kHoje = dia(2026, 3, 12);

// The card of a type, or null.
json cartao(const json& cartoes, const std::string& tipo) {
    for (const json& c : cartoes)
        if (c.at("tipo") == tipo) return c;
    return nullptr;
}

std::vector<std::string> tipos(const json& cartoes) {
    std::vector<std::string> r;
    for (const json& c : cartoes)
        r.push_back(c.at("tipo"));
    return r;
}

// Sales trends that fire rules 4 and 5: four weeks of 100 000 then 40 000 in the last week; a margin of
// 35.0 % before the last 30 days and 30.0 % in them, over ten documents.
SerieVendas serie_em_queda() {
    SerieVendas s;
    s.primeira_venda = dia(2025, 11, 1);
    s.dias[somar_dias(kHoje, -20)].total = 400000;
    s.dias[somar_dias(kHoje, -3)] = {.total = 40000, .docs = 10, .liquido = 1000, .custo = 700};
    s.dias[somar_dias(kHoje, -60)] = {.liquido = 1000, .custo = 650};
    return s;
}

class Alertas : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        Pool& p = pool();
        teste::inserir_comuns(p);  // Bruno (user 2), store 2

        // 1. Below cost since D-7 (the 5th): two lines of one article and a free line; at cost, before the
        // 5th, in a credit note or an annulled invoice it is no case.
        const int64_t arroz = teste::criar_artigo(p, {.referencia = "ARR", .descricao = "Arroz"});
        const auto linha = [&](const std::string& data, int64_t liquido, std::optional<int64_t> artigo,
                               const std::string& tipo = "FT", const std::string& estado = "N") {
            const int64_t d = teste::inserir_venda(p, {.tipo = tipo, .data = data, .estado = estado});
            teste::inserir_linha_venda(p, d,
                                       {.artigo_id = artigo,
                                        .referencia = artigo ? "ARR" : "SERV",
                                        .descricao = artigo ? "Arroz" : "Serviço",
                                        .quantidade = 2,
                                        .liquido = liquido,
                                        .custo = 600});
        };
        linha("2026-03-05", 1199, arroz);
        linha("2026-03-11", 1100, arroz);
        linha("2026-03-06", 1150, std::nullopt);
        linha("2026-03-06", 1200, arroz);
        linha("2026-03-04", 100, arroz);
        linha("2026-03-06", 100, arroz, "NC");
        linha("2026-03-06", 100, arroz, "FT", "A");

        // 2. Cash closes since D-7: 1 000,00 Kz short fires; 999,99 short, and short in cash but over by as
        // much in cards, do not; an older close does not count.
        const auto fecho = [&](const std::string& fechada, int64_t inicial, int64_t contado,
                               std::optional<std::string> modos, std::optional<int64_t> posto = 1) {
            p.executar(
                "INSERT INTO caixa_sessoes (posto_id, utilizador_id, aberta_em, fechada_em, valor_inicial, "
                "valor_contado, contado_modos, estado) VALUES (?, 1, '2026-03-01T08:00:00', ?, ?, ?, ?, "
                "'FECHADA')",
                posto, fechada, inicial, contado, modos);
        };
        fecho("2026-03-10T20:00:00", 100000, 0, std::nullopt);
        fecho("2026-03-11T20:00:00", 99999, 0, std::nullopt);
        fecho("2026-03-09T20:00:00", 60000, 0, R"({"MB":60000})");
        fecho("2026-03-04T20:00:00", 500000, 0, std::nullopt);
        fecho("2026-03-08T20:00:00", 0, 250000, std::nullopt, std::nullopt);

        // 3. Three invoices annulled this week (two by Ana, one by Bruno), none before.
        for (int64_t u : {1, 1, 2})
            teste::inserir_venda(p, {.data = "2026-03-07", .total = 300, .estado = "A", .utilizador_id = u});

        // 6. Prices below cost: the average cost when there is one, else the last cost.
        const auto preco = [&](const std::string& ref, int64_t preco1, int64_t custo_medio, int64_t custo,
                               int ativo = 1) {
            const int64_t a = teste::criar_artigo(p, {.referencia = ref,
                                                      .descricao = "Preço " + ref,
                                                      .custo_medio = custo_medio,
                                                      .ativo = ativo,
                                                      .preco1 = preco1});
            p.executar("UPDATE artigos SET custo = ? WHERE id = ?", custo, a);
            return a;
        };
        preco_medio = preco("P1", 1000, 1200, 0);
        preco_ultimo = preco("P2", 1000, 0, 1100);
        preco("P3", 1000, 900, 2000);
        preco("P4", 0, 1200, 0);
        preco("P5", 1000, 1200, 0, 0);

        // 7. Open sales documents due more than 30 days ago (before 2026-02-10).
        devedor = cliente("Devedor");
        teste::inserir_venda(p, {.data = "2026-01-01",
                                 .total = 5000,
                                 .entidade_id = devedor,
                                 .entidade_nome = "Devedor",
                                 .valor_pendente = 5000,
                                 .data_vencimento = "2026-02-09"});
        teste::inserir_venda(p, {.data = "2026-01-01",
                                 .total = 700,
                                 .entidade_id = devedor,
                                 .entidade_nome = "Devedor",
                                 .valor_pendente = 700});
        const int64_t pontual = cliente("Pontual");
        teste::inserir_venda(p, {.data = "2026-01-01",
                                 .total = 9000,
                                 .entidade_id = pontual,
                                 .entidade_nome = "Pontual",
                                 .valor_pendente = 9000,
                                 .data_vencimento = "2026-02-10"});

        // 8. Regular customers: every 10 days, last 31 days ago (listed); every 20 days, last 50 days ago
        // (not: 50 is not greater than 2.5 x 20).
        parado = cliente("Parado");
        const int64_t lento = cliente("Lento");
        for (int n : {51, 41, 31})
            teste::inserir_venda(p, {.data = data_iso(somar_dias(kHoje, -n)),
                                     .total = 1000,
                                     .entidade_id = parado,
                                     .entidade_nome = "Parado"});
        for (int n : {90, 70, 50})
            teste::inserir_venda(p, {.data = data_iso(somar_dias(kHoje, -n)),
                                     .total = 1000,
                                     .entidade_id = lento,
                                     .entidade_nome = "Lento"});

        // 9. Stock without movement for 90 days (before 2025-12-12): an article in two stores, one of which
        // sold it 10 days ago; an article whose recent store holds nothing; one that left 90 days ago.
        const auto parado_em = [&](const std::string& ref, int64_t custo_medio) {
            return teste::criar_artigo(
                p, {.referencia = ref, .descricao = "Parado " + ref, .custo_medio = custo_medio});
        };
        const auto stock = [&](int64_t a, int64_t loja, double q, std::optional<std::string> entrada,
                               std::optional<std::string> saida) {
            p.executar(
                "INSERT INTO stock (artigo_id, armazem_id, quantidade, ultima_entrada, ultima_saida) VALUES "
                "(?, ?, "
                "?, ?, ?)",
                a, loja, q, entrada, saida);
        };
        dois = parado_em("S1", 100);
        stock(dois, 1, 4, "2025-06-01", "2026-03-02");
        stock(dois, 2, 3, "2025-06-01", std::nullopt);
        vazio = parado_em("S2", 250);
        stock(vazio, 1, 10, "2025-01-01", "2025-12-11");
        stock(vazio, 2, 0, "2026-03-01", "2026-03-10");
        // An exit exactly 90 days ago is recent enough.
        stock(parado_em("S3", 100), 1, 1, "2025-01-01", "2025-12-12");
    }

    int64_t preco_medio = 0, preco_ultimo = 0, devedor = 0, parado = 0, dois = 0, vazio = 0;
};

TEST_F(Alertas, TodasAsRegrasPorOrdem) {
    const json r = alertas_fora_do_habitual(e(), std::nullopt, serie_em_queda(), kHoje);
    EXPECT_THAT(tipos(r), ::testing::ElementsAre("abaixo_custo", "caixa_diferenca", "anulacoes",
                                                 "vendas_quebra", "margem_queda", "preco_abaixo_custo",
                                                 "devedores", "clientes_parados", "stock_parado"));
    for (const json& c : r)
        EXPECT_EQ(c.size(), 7u) << c.dump();

    // Arroz: 1 and 100 lost on two lines; the free line 50.
    EXPECT_EQ(cartao(r, "abaixo_custo"), (json{{"tipo", "abaixo_custo"},
                                               {"tom", "danger"},
                                               {"n", 3},
                                               {"valor", 151},
                                               {"ligacao", "/relatorios?agrupar=artigo"},
                                               {"itens",
                                                {{{"nome", "Arroz"}, {"valor", 101}, {"n", 2}},
                                                 {{"nome", "Serviço"}, {"valor", 50}, {"n", 1}}}},
                                               {"extra", nullptr}}));
    // Latest close first; a session without a station shows "Posto".
    const json caixa = cartao(r, "caixa_diferenca");
    EXPECT_EQ(caixa.at("n"), 2);
    EXPECT_EQ(caixa.at("valor"), 350000);
    EXPECT_EQ(caixa.at("itens"),
              (json{{{"nome", "Posto#1 · Ana"}, {"valor", -100000}, {"quando", "2026-03-10T20:00:00"}},
                    {{"nome", "Posto · Ana"}, {"valor", 250000}, {"quando", "2026-03-08T20:00:00"}}}));
    const json anul = cartao(r, "anulacoes");
    // The annulled invoice of rule 1's data is one of them.
    EXPECT_EQ(anul.at("n"), 4);
    EXPECT_EQ(anul.at("valor"), 0);
    EXPECT_EQ(anul.at("itens"), (json{{{"nome", "Ana"}, {"n", 3}, {"valor", 600}},
                                      {{"nome", "Bruno"}, {"n", 1}, {"valor", 300}}}));
    EXPECT_EQ(anul.at("extra"), (json{{"habitual", 0.0}}));
    EXPECT_EQ(cartao(r, "preco_abaixo_custo").at("itens"),
              (json{{{"id", preco_medio}, {"nome", "Preço P1"}, {"valor", 1000}, {"custo", 1200}},
                    {{"id", preco_ultimo}, {"nome", "Preço P2"}, {"valor", 1000}, {"custo", 1100}}}));
    const json dev = cartao(r, "devedores");
    EXPECT_EQ(dev.at("n"), 1);
    EXPECT_EQ(dev.at("valor"), 5700);
    EXPECT_EQ(dev.at("itens"), (json{{{"id", devedor}, {"nome", "Devedor"}, {"valor", 5700}, {"dias", 70}}}));
    EXPECT_EQ(
        cartao(r, "clientes_parados"),
        (json{{"tipo", "clientes_parados"},
              {"tom", "neutral"},
              {"n", 1},
              {"valor", 3000},
              {"ligacao", "/relatorios?agrupar=cliente"},
              {"itens",
               {{{"id", parado}, {"nome", "Parado"}, {"valor", 3000}, {"dias", 31}, {"intervalo", 10}}}},
              {"extra", nullptr}}));
    // The article sold 10 days ago in store 1 stays out; the one whose other store holds nothing is in.
    EXPECT_EQ(cartao(r, "stock_parado").at("itens"),
              (json{{{"id", vazio}, {"nome", "Parado S2"}, {"valor", 2500}, {"quantidade", 10.0}}}));
}

TEST_F(Alertas, LojaDoUtilizador) {
    const json r = alertas_fora_do_habitual(e(), 2, SerieVendas{}, kHoje);
    // Prices belong to the article: the same for every store. Store 2's stock of S1 has been still.
    EXPECT_THAT(tipos(r), ::testing::ElementsAre("preco_abaixo_custo", "stock_parado"));
    EXPECT_EQ(cartao(r, "stock_parado").at("itens"),
              (json{{{"id", dois}, {"nome", "Parado S1"}, {"valor", 300}, {"quantidade", 3.0}}}));
}

TEST(AlertasSemDados, ListaVazia) {
    teste::Instalacao inst;
    EXPECT_EQ(alertas_fora_do_habitual(inst.estado(), std::nullopt, SerieVendas{}, kHoje), json::array());
}

// Each store holds one case of annulled invoices: this week (from the 5th) and the eight weeks before.
TEST_F(Alertas, LimiarDasAnulacoes) {
    struct Caso {
        int recentes, anteriores;
        json extra;  // null: no card
    };
    const Caso casos[] = {
        {3, 10, {{"habitual", 1.3}}},  // 3 > 2 x 1.25
        {2, 0, nullptr},               // never fewer than 3
        {5, 20, nullptr},              // 5 is not greater than 2 x 2.5
        {4, 13, {{"habitual", 1.6}}},  // 1.625 shown with one decimal
    };
    int64_t loja = 10;
    for (const Caso& c : casos) {
        SCOPED_TRACE(loja);
        pool().executar("INSERT INTO armazens (id, nome) VALUES (?, 'Loja')", loja);
        for (int i = 0; i < c.recentes; ++i)
            teste::inserir_venda(pool(), {.data = "2026-03-05", .estado = "A", .armazem_id = loja});
        for (int i = 0; i < c.anteriores; ++i)
            teste::inserir_venda(pool(), {.data = "2026-01-08", .estado = "A", .armazem_id = loja});
        // Before the eight weeks: never counted.
        teste::inserir_venda(pool(), {.data = "2026-01-07", .estado = "A", .armazem_id = loja});
        const json a = cartao(alertas_fora_do_habitual(e(), loja, SerieVendas{}, kHoje), "anulacoes");
        if (c.extra.is_null()) {
            EXPECT_EQ(a, nullptr);
        } else {
            ASSERT_TRUE(a.is_object());
            EXPECT_EQ(a.at("n"), c.recentes);
            EXPECT_EQ(a.at("extra"), c.extra);
        }
        ++loja;
    }
}

TEST(AlertasDeTendencia, QuebraDeVendas) {
    teste::Instalacao inst;
    struct Caso {
        int64_t recentes;
        int dias_historia;
        json tom;  // null: no card
        int64_t variacao;
    };
    const Caso casos[] = {
        {60000, 40, "accent", -40}, {50000, 40, "danger", -50}, {75500, 40, "accent", -25},
        {76000, 40, nullptr, 0},    {10000, 34, nullptr, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.recentes);
        SerieVendas s;
        s.primeira_venda = somar_dias(kHoje, -c.dias_historia);
        s.dias[somar_dias(kHoje, -8)].total = 100000;  // four weeks of 100 000 from D-35 to D-8
        s.dias[somar_dias(kHoje, -35)].total = 300000;
        s.dias[somar_dias(kHoje, -36)].total = 999999;  // before the four weeks
        s.dias[somar_dias(kHoje, -7)].total = c.recentes;
        s.dias[kHoje].total = 999999;  // today is not part of the last seven days
        const json a =
            cartao(alertas_fora_do_habitual(inst.estado(), std::nullopt, s, kHoje), "vendas_quebra");
        if (c.tom.is_null()) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        EXPECT_EQ(a, (json{{"tipo", "vendas_quebra"},
                           {"tom", c.tom},
                           {"n", 1},
                           {"valor", c.recentes},
                           {"ligacao", "/relatorios?agrupar=dia"},
                           {"itens", json::array()},
                           {"extra", {{"habitual", 100000}, {"variacao", c.variacao}}}}));
    }
}

TEST(AlertasDeTendencia, QuedaDaMargem) {
    teste::Instalacao inst;
    struct Caso {
        const char* nome;
        int64_t custo_actual;
        int64_t docs;
        bool dispara;
    };
    const Caso casos[] = {
        {"30.0 contra 35.0, 10 documentos", 700, 10, true},
        {"9 documentos", 700, 9, false},
        {"30.1 contra 35.0", 699, 10, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SerieVendas s;
        s.dias[somar_dias(kHoje, -1)] = {.docs = c.docs, .liquido = 1000, .custo = c.custo_actual};
        s.dias[somar_dias(kHoje, -120)] = {.liquido = 500, .custo = 325};
        s.dias[somar_dias(kHoje, -31)] = {.liquido = 500, .custo = 325};
        s.dias[somar_dias(kHoje, -121)] = {.liquido = 500, .custo = 0};  // outside the 90 days
        const json a =
            cartao(alertas_fora_do_habitual(inst.estado(), std::nullopt, s, kHoje), "margem_queda");
        if (!c.dispara) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        EXPECT_EQ(a, (json{{"tipo", "margem_queda"},
                           {"tom", "accent"},
                           {"n", 1},
                           {"valor", 300},
                           {"ligacao", "/relatorios?agrupar=mes"},
                           {"itens", json::array()},
                           {"extra", {{"actual", 30.0}, {"anterior", 35.0}}}}));
    }
}

}  // namespace
