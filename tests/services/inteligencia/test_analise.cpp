// The daily series and the day summary: signed figures, the 121-day window and the first sale, margins over
// costed lines only, the top article and best customer, the usual level of a weekday and the store
// restriction.
#include <gtest/gtest.h>

#include "services/inteligencia/apoio_inteligencia.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::dia;

namespace {

class Analise : public teste::EmissaoTeste {
  protected:
    const Data hoje = dia(2026, 3, 12);
};

TEST_F(Analise, SerieEResumoDeUmDia) {
    Pool& p = pool();
    const int64_t alfa = cliente("Alfa");
    const int64_t beta = cliente("Beta");
    const int64_t d1 = teste::inserir_venda(
        p, {.data = "2026-03-11", .total = 1000000, .entidade_id = alfa, .entidade_nome = "Alfa"});
    teste::inserir_linha_venda(p, d1,
                               {.referencia = "ARR",
                                .descricao = "Arroz",
                                .quantidade = 1,
                                .liquido = 5000000,
                                .total = 1000000,
                                .custo = 3333333});
    // A credit note of another customer, its line without cost.
    const int64_t d2 = teste::inserir_venda(
        p,
        {.tipo = "NC", .data = "2026-03-11", .total = 200000, .entidade_id = beta, .entidade_nome = "Beta"});
    teste::inserir_linha_venda(
        p, d2,
        {.referencia = "ARR", .descricao = "Arroz", .quantidade = 0.5, .liquido = 100000, .total = 200000});
    // Neither an annulled invoice nor a receipt is a sale.
    teste::inserir_venda(p, {.data = "2026-03-11", .total = 999, .estado = "A"});
    teste::inserir_venda(p, {.tipo = "RC", .data = "2026-03-11", .total = 5000});
    // The window: today minus 120 days is in, one day earlier is out but is the first sale.
    teste::inserir_venda(p, {.data = "2025-11-12", .total = 70});
    teste::inserir_venda(p, {.data = "2025-11-11", .total = 30});
    // The final consumer and a customer with only a credit note never are the best customer; lines without
    // cost give no margin.
    const int64_t d3 = teste::inserir_venda(p, {.data = "2026-03-09", .total = 5000});
    teste::inserir_linha_venda(p, d3,
                               {.referencia = "S", .descricao = "Serviço", .liquido = 5000, .total = 5000});
    teste::inserir_venda(
        p, {.tipo = "NC", .data = "2026-03-09", .total = 1000, .entidade_id = beta, .entidade_nome = "Beta"});

    const SerieVendas serie = vendas_por_dia(std::nullopt, p, hoje);
    EXPECT_EQ(serie.dias.size(), 3u);
    EXPECT_EQ(serie.dia(dia(2025, 11, 12)).total, 70);
    EXPECT_EQ(serie.dia(dia(2025, 11, 11)).total, 0);
    ASSERT_TRUE(serie.primeira_venda);
    EXPECT_EQ(data_iso(*serie.primeira_venda), "2025-11-11");

    json r = resumo_vendas(std::nullopt, p, serie, dia(2026, 3, 11));
    EXPECT_EQ(r,
              (json{{"dia", "2026-03-11"},
                    {"dia_semana", "quarta-feira"},
                    {"vendas", 800000},
                    {"docs", 2},
                    {"ticket", 400000},
                    {"habitual", 0},
                    {"variacao", nullptr},
                    {"margem", 33.3},
                    {"lucro", 1666667},
                    {"top_artigo", {{"descricao", "Arroz"}, {"quantidade", 0.5}, {"total", 800000}}},
                    {"melhor_cliente", {{"id", alfa}, {"nome", "Alfa"}, {"total", 1000000}, {"docs", 1}}}}));

    r = resumo_vendas(std::nullopt, p, serie, dia(2026, 3, 9));
    EXPECT_EQ(r.at("vendas"), 4000);
    EXPECT_EQ(r.at("margem"), nullptr);
    EXPECT_EQ(r.at("lucro"), nullptr);
    EXPECT_EQ(r.at("melhor_cliente"), nullptr);

    r = resumo_vendas(std::nullopt, p, serie, dia(2026, 3, 10));
    for (const char* zero : {"vendas", "docs", "ticket"})
        EXPECT_EQ(r.at(zero), 0) << zero;
    for (const char* nulo : {"margem", "lucro", "top_artigo", "melhor_cliente"})
        EXPECT_EQ(r.at(nulo), nullptr) << nulo;
}

TEST_F(Analise, LojaDoUtilizador) {
    Pool& p = pool();
    p.executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");
    teste::inserir_venda(p, {.data = "2026-01-05", .total = 100, .armazem_id = 1});
    teste::inserir_venda(p, {.data = "2026-02-10", .total = 200, .armazem_id = 2});
    teste::inserir_venda(p, {.data = "2026-03-11", .total = 300, .armazem_id = 2});
    teste::inserir_venda(p, {.data = "2026-03-11", .total = 400, .armazem_id = 1});

    const SerieVendas loja2 = vendas_por_dia(2, p, hoje);
    EXPECT_EQ(data_iso(*loja2.primeira_venda), "2026-02-10");
    EXPECT_EQ(loja2.dia(dia(2026, 3, 11)).total, 300);
    EXPECT_EQ(loja2.dia(dia(2026, 1, 5)).total, 0);
    EXPECT_EQ(vendas_por_dia(std::nullopt, p, hoje).dia(dia(2026, 3, 11)).total, 700);
}

// The usual level of the summarised day's weekday over the four weeks before it, from the first sale on.
TEST_F(Analise, HabitualEVariacao) {
    const Data quarta = dia(2026, 3, 11);
    struct Caso {
        const char* nome;
        Data primeira;
        std::vector<std::pair<Data, int64_t>> vendas;
        json habitual;
        json variacao;
    };
    const Caso casos[] = {
        // Only one earlier Wednesday (the 4th) lies on or after the first sale.
        {"dez dias de historia", dia(2026, 3, 1), {{dia(2026, 3, 4), 100}, {quarta, 150}}, 100, 50},
        {"dois dias de historia", dia(2026, 3, 9), {{quarta, 150}}, nullptr, nullptr},
        {"habitual zero", dia(2026, 1, 1), {{dia(2026, 3, 10), 500}, {quarta, 150}}, 0, nullptr},
        // 99.5 % of the usual level: -0.5 rounds away from zero.
        {"meio ponto",
         dia(2026, 1, 1),
         {{dia(2026, 3, 4), 200},
          {dia(2026, 2, 25), 200},
          {dia(2026, 2, 18), 200},
          {dia(2026, 2, 11), 200},
          {quarta, 199}},
         200,
         -1},
        // The fifth Wednesday back does not count; the average is not rounded before the change.
        {"quatro semanas",
         dia(2026, 1, 1),
         {{dia(2026, 3, 4), 100},
          {dia(2026, 2, 25), 100},
          {dia(2026, 2, 18), 100},
          {dia(2026, 2, 11), 101},
          {dia(2026, 2, 4), 9999},
          {quarta, 150}},
         100,
         50},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SerieVendas s;
        s.primeira_venda = c.primeira;
        for (const auto& [d, v] : c.vendas)
            s.dias[d].total = v;
        const json r = resumo_vendas(std::nullopt, pool(), s, quarta);
        EXPECT_EQ(r.at("habitual"), c.habitual);
        EXPECT_EQ(r.at("variacao"), c.variacao);
    }
    EXPECT_FALSE(habitual_do_dia(SerieVendas{}, quarta, quarta, 4));
}

TEST(NomeDiaSemana, DomingoESabado) {
    EXPECT_EQ(nome_dia_semana(dia(2026, 12, 13)), "domingo");
    EXPECT_EQ(nome_dia_semana(dia(2026, 12, 12)), "sábado");
    EXPECT_EQ(nome_dia_semana(dia(2026, 12, 8)), "terça-feira");
}

TEST(SomarPeriodo, LimitesIncluidos) {
    SerieVendas s = teste::serie_constante(dia(2026, 1, 1), dia(2026, 3, 1), dia(2026, 3, 10), 10);
    s.dias[dia(2026, 3, 5)].docs = 2;
    EXPECT_EQ(somar_periodo(s, dia(2026, 3, 2), dia(2026, 3, 5)).total, 40);
    EXPECT_EQ(somar_periodo(s, dia(2026, 3, 5), dia(2026, 3, 5)).docs, 2);
    EXPECT_EQ(somar_periodo(s, dia(2026, 3, 6), dia(2026, 3, 5)).total, 0);
}

}  // namespace
