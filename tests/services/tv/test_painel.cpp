// The wall-screen sales board: the day, month and hour figures under the shared sales predicate, the stores
// ranked against their goals, the latest sales and the day's best articles, and what a user tied to a store
// sees. The clock stands on Friday 2026-04-10 at 14:20 (April has 30 days; last week's day is 2026-04-03).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::DocVenda;
using teste::LinhaVenda;
using teste::resumir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class Painel : public teste::EmissaoTeste {
  protected:
    json painel() { return teste::chamar(e(), "tv.painel", json{{"ignorado", true}}); }
    int64_t venda(DocVenda d) { return teste::inserir_venda(pool(), d); }
    void linha(int64_t doc, std::optional<int64_t> artigo, std::string descricao, double q, int64_t total) {
        teste::inserir_linha_venda(
            pool(), doc,
            {.artigo_id = artigo, .descricao = std::move(descricao), .quantidade = q, .total = total});
    }

    // Three stores (the third without sales), a month of 1 000 000 cêntimos with a credit note of today,
    // documents that are not sales, one dated tomorrow, one without store, and three sales of last week's
    // day around the current hour. Goals: store 1 1 200 000, store 2 7 800 000.
    void preencher() {
        teste::inserir_comuns(pool());  // store 2 "Loja Sul"
        pool().executar("INSERT INTO armazens (id, nome) VALUES (3, 'Loja Norte')");
        const int64_t agua = teste::criar_artigo(pool(), {.referencia = "AGU", .descricao = "Água"});
        const int64_t pao = teste::criar_artigo(pool(), {.referencia = "PAO", .descricao = "Pão"});

        venda({.data = "2026-03-31", .total = 50000});
        venda({.tipo = "FR", .data = "2026-04-03", .total = 1000, .data_hora = "2026-04-03T08:00:00"});
        venda({.tipo = "FR", .data = "2026-04-03", .total = 7000, .data_hora = "2026-04-03T14:59:59"});
        venda({.tipo = "FR", .data = "2026-04-03", .total = 9000, .data_hora = "2026-04-03T15:00:00"});
        venda({.tipo = "FR", .data = "2026-04-01", .total = 453000, .armazem_id = 2});
        const int64_t ft = venda({.data = "2026-04-10", .total = 500000, .data_hora = "2026-04-10T14:05:00"});
        linha(ft, agua, "Água", 2, 300000);
        linha(ft, std::nullopt, "Serviço", 1, 200000);
        const int64_t anulada = venda({.data = "2026-04-10", .total = 999, .estado = "A"});
        linha(anulada, agua, "Água", 100, 999);
        const int64_t orcamento = venda({.tipo = "OR", .data = "2026-04-10", .total = 777});
        linha(orcamento, agua, "Água", 5, 777);
        const int64_t nd =
            venda({.tipo = "ND", .data = "2026-04-10", .total = 20000, .armazem_id = std::nullopt});
        linha(nd, std::nullopt, "Serviço", 1, 20000);
        const int64_t fr = venda({.tipo = "FR",
                                  .data = "2026-04-10",
                                  .total = 100000,
                                  .armazem_id = 2,
                                  .data_hora = "2026-04-10T11:00:00"});
        linha(fr, pao, "Pão", 4, 100000);
        venda({.data = "2026-04-11", .total = 10000, .armazem_id = 2, .data_hora = "2026-04-11T09:00:00"});
        const int64_t nc =
            venda({.tipo = "NC", .data = "2026-04-10", .total = 100000, .data_hora = "2026-04-10T15:30:00"});
        linha(nc, agua, "Água", 1, 100000);
        config_guardar(pool(), "tv.metas", R"({"1":1200000,"2":7800000})");
    }

    // The 24 hours with the given sums of today and of last week's day.
    static json horas(std::map<int, int64_t> hoje, std::map<int, int64_t> semana) {
        json r = json::array();
        for (int h = 0; h < 24; ++h)
            r.push_back({{"hora", h}, {"hoje", hoje[h]}, {"semana_passada", semana[h]}});
        return r;
    }

    teste::RelogioFixo relogio{teste::instante_local(2026, 4, 10, 14, 20, 0)};
};

TEST_F(Painel, FigurasDoDiaDoMesEDasHoras) {
    preencher();
    const json r = painel();
    EXPECT_EQ(r["agora"], "2026-04-10T14:20:00");
    EXPECT_EQ(r["empresa"], "Empresa Teste");
    EXPECT_EQ(r["loja_unica"], false);
    EXPECT_EQ(r["dia"], 10);
    EXPECT_EQ(r["dias_mes"], 30);
    // Today: the invoice, the debit note without store and store 2's sale, less the credit note. Last week up
    // to now: 08:00 and 14:59:59, not 15:00.
    EXPECT_EQ(r["hoje"], (json{{"total", 520000}, {"documentos", 4}, {"semana_passada_ate_agora", 8000}}));
    // The month counts last week's day and tomorrow's invoice; 1 000 000 × 30 ÷ 10 and 9 000 000 × 10 ÷ 30.
    EXPECT_EQ(r["mes"], (json{{"total", 1000000},
                              {"documentos", 9},
                              {"meta", 9000000},
                              {"projeccao", 3000000},
                              {"percentagem", 11.1},
                              {"ritmo_ideal", 3000000}}));
    EXPECT_EQ(r["horas"], horas({{10, 20000}, {11, 100000}, {14, 500000}, {15, -100000}},
                                {{8, 1000}, {14, 7000}, {15, 9000}}));
    EXPECT_THAT(resumir(r["lojas"], {"id", "nome", "hoje", "mes", "meta", "percentagem"}),
                ElementsAre("1|Principal|400000|417000|1200000|34.8", "2|Loja Sul|100000|563000|7800000|7.2",
                            "3|Loja Norte|0|0|0|null"));
    // Every day's sales, newest first: the annulled invoice and the quotation are left out.
    EXPECT_THAT(resumir(r["ultimas"], {"numero", "quando", "total", "loja", "artigo", "artigos"}),
                ElementsAre("NC R/12|2026-04-10T15:30:00|-100000|Principal|Água|1",
                            "FT R/11|2026-04-11T09:00:00|10000|Loja Sul|null|0",
                            "FR R/10|2026-04-10T11:00:00|100000|Loja Sul|Pão|1",
                            "ND R/9|2026-04-10T10:00:00|20000|null|Serviço|1",
                            "FT R/6|2026-04-10T14:05:00|500000|Principal|Água|2",
                            "FR R/5|2026-04-01T10:00:00|453000|Loja Sul|null|0",
                            "FR R/4|2026-04-03T15:00:00|9000|Principal|null|0",
                            "FR R/3|2026-04-03T14:59:59|7000|Principal|null|0",
                            "FR R/2|2026-04-03T08:00:00|1000|Principal|null|0",
                            "FT R/1|2026-03-31T10:00:00|50000|Principal|null|0"));
    // Lines without an article group by their description; the credit note takes its water back.
    EXPECT_THAT(resumir(r["top"], {"descricao", "quantidade", "total"}),
                ElementsAre("Serviço|2.0|220000", "Água|1.0|200000", "Pão|4.0|100000"));
}

TEST_F(Painel, UtilizadorDeUmaLoja) {
    preencher();
    auto s = teste::sessao_teste({});
    s.armazem_id = 2;
    teste::entrar(e(), s);
    json r = painel();
    EXPECT_EQ(r["loja_unica"], true);
    EXPECT_EQ(r["hoje"], (json{{"total", 100000}, {"documentos", 1}, {"semana_passada_ate_agora", 0}}));
    EXPECT_EQ(r["mes"], (json{{"total", 563000},
                              {"documentos", 3},
                              {"meta", 7800000},
                              {"projeccao", 1689000},
                              {"percentagem", 7.2},
                              {"ritmo_ideal", 2600000}}));
    EXPECT_EQ(r["horas"], horas({{11, 100000}}, {}));
    EXPECT_THAT(resumir(r["lojas"], {"id", "hoje", "mes", "meta"}), ElementsAre("2|100000|563000|7800000"));
    EXPECT_THAT(resumir(r["ultimas"], {"numero"}), ElementsAre("FT R/11", "FR R/10", "FR R/5"));
    EXPECT_THAT(resumir(r["top"], {"descricao", "total"}), ElementsAre("Pão|100000"));

    // Its store closed: no store row and no goal, the figures still count its documents.
    pool().executar("UPDATE armazens SET ativo = 0 WHERE id = 2");
    r = painel();
    EXPECT_THAT(r["lojas"], IsEmpty());
    EXPECT_EQ(r["mes"]["total"], 563000);
    EXPECT_EQ(r["mes"]["meta"], 0);
    EXPECT_TRUE(r["mes"]["percentagem"].is_null());
    EXPECT_EQ(r["mes"]["ritmo_ideal"], 0);
}

TEST_F(Painel, LojasOrdenadasPelaPercentagemDaMeta) {
    pool().executar(
        "INSERT INTO armazens (id, nome) VALUES (2, 'L2'), (3, 'L3'), (4, 'L4'), (5, 'L5'), (6, 'L6'), "
        "(7, 'L7'), (8, 'L8'), (9, 'L9'), (10, 'L10')");
    // store: month sales (a credit note when negative); goal.
    const std::map<int64_t, std::pair<int64_t, int64_t>> lojas = {
        {1, {50000, 0}},       {2, {0, 300000}}, {3, {80000, 0}}, {4, {-10000, 300000}},
        {5, {100000, 300000}}, {6, {0, 0}},      {7, {0, 0}},     {8, {200000, 300000}},
        {9, {-1000, 300000}},  {10, {1, 2000}},
    };
    json metas = json::object();
    for (const auto& [id, v] : lojas) {
        const auto [mes, meta] = v;
        if (mes != 0)
            venda({.tipo = mes < 0 ? "NC" : "FT",
                   .data = "2026-04-02",
                   .total = std::abs(mes),
                   .armazem_id = id});
        if (meta > 0) metas[std::to_string(id)] = meta;
    }
    config_guardar(pool(), "tv.metas", metas.dump());
    // Without a goal a store counts as -1: below 0.0 and -0.3, above -3.3; then the higher month; then by id.
    // 1 ÷ 2000 is 0.05 %, which rounds away from zero to 0.1.
    EXPECT_THAT(resumir(painel()["lojas"], {"id", "mes", "percentagem"}),
                ElementsAre("8|200000|66.7", "5|100000|33.3", "10|1|0.1", "2|0|0.0", "9|-1000|-0.3",
                            "3|80000|null", "1|50000|null", "6|0|null", "7|0|null", "4|-10000|-3.3"));
}

TEST_F(Painel, DiaSemVendas) {
    venda({.data = "2026-03-02", .total = 3000});
    pool().executar("DELETE FROM empresa");
    const json r = painel();
    EXPECT_EQ(r["empresa"], nullptr);
    EXPECT_EQ(r["hoje"], (json{{"total", 0}, {"documentos", 0}, {"semana_passada_ate_agora", 0}}));
    EXPECT_EQ(r["mes"], (json{{"total", 0},
                              {"documentos", 0},
                              {"meta", 0},
                              {"projeccao", 0},
                              {"percentagem", nullptr},
                              {"ritmo_ideal", 0}}));
    EXPECT_EQ(r["horas"], horas({}, {}));
    EXPECT_EQ(r["lojas"], (json::array({json{{"id", 1},
                                             {"nome", "Principal"},
                                             {"hoje", 0},
                                             {"mes", 0},
                                             {"meta", 0},
                                             {"percentagem", nullptr}}})));
    EXPECT_THAT(resumir(r["ultimas"], {"numero"}), ElementsAre("FT R/1"));
    EXPECT_THAT(r["top"], IsEmpty());

    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "tv.painel"), "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Painel, DiasDoMesESemanaPassadaNaViragemDoAno) {
    venda({.tipo = "FR", .data = "2026-12-27", .total = 4000, .data_hora = "2026-12-27T23:10:00"});
    venda({.tipo = "FR", .data = "2026-12-27", .total = 500, .data_hora = "2026-12-27T00:00:00"});
    struct Caso {
        int ano;
        unsigned mes, dia;
        int hora;
        int64_t dias_mes;
        int64_t semana_passada;
    };
    const Caso casos[] = {
        {2026, 2, 10, 12, 28, 0}, {2028, 2, 29, 12, 29, 0},  {2026, 12, 31, 12, 31, 0},
        {2027, 1, 3, 0, 31, 500}, {2027, 1, 3, 22, 31, 500}, {2027, 1, 3, 23, 31, 4500},
    };
    for (const auto& c : casos) {
        teste::RelogioFixo outro{teste::instante_local(c.ano, c.mes, c.dia, c.hora, 30, 0)};
        const json r = painel();
        EXPECT_EQ(r["dia"], c.dia);
        EXPECT_EQ(r["dias_mes"], c.dias_mes);
        EXPECT_EQ(r["hoje"]["semana_passada_ate_agora"], c.semana_passada) << r["agora"];
    }
}

}  // namespace
