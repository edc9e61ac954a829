// The yearly synthesis over the seeded set, and the rankings over a fixed week of July 2026.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/texto.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/relatorios/conjunto_vendas.hpp"
#include "services/relatorios/fatias.hpp"
#include "services/relatorios/relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;

namespace {

class Sintese : public teste::ConjuntoVendas {};

TEST_F(Sintese, DozeMesesAoLadoDoAnoAnterior) {
    const json r = teste::chamar(e(), "relatorios.sintese", {{"ano", 2026}});
    EXPECT_EQ(r.at("ano"), 2026);
    EXPECT_EQ(r.at("anterior"), 2025);
    EXPECT_EQ(r.at("anos"), json::array({2026, 2025}));
    // Imported history of both years: D7 of 2026 and D9 of 2025.
    EXPECT_EQ(r.at("historico_sardup"), 4420);
    const json& meses = r.at("meses");
    ASSERT_EQ(meses.size(), 12u);
    EXPECT_EQ(meses[0], (json{{"mes", 1},
                              {"atual", nullptr},
                              {"docs_atual", 0},
                              {"liquido_atual", nullptr},
                              {"anterior", nullptr},
                              {"docs_anterior", 0},
                              {"liquido_anterior", nullptr}}));
    EXPECT_EQ(meses[1], (json{{"mes", 2},
                              {"atual", 14820},
                              {"docs_atual", 2},
                              {"liquido_atual", 13000},
                              {"anterior", nullptr},
                              {"docs_anterior", 0},
                              {"liquido_anterior", nullptr}}));
    EXPECT_EQ(meses[2], (json{{"mes", 3},
                              {"atual", 18040},
                              {"docs_atual", 4},
                              {"liquido_atual", 16500},
                              {"anterior", 1000},
                              {"docs_anterior", 1},
                              {"liquido_anterior", 1000}}));
    const std::string hoje = hoje_iso();
    EXPECT_EQ(r.at("mes_em_curso"),
              hoje.substr(0, 4) == "2026" ? json(std::stoi(hoje.substr(5, 2))) : json(nullptr));
    EXPECT_EQ(teste::chamar(e(), "relatorios.sintese", {{"ano", 2025}}).at("mes_em_curso"), nullptr);
}

TEST_F(Sintese, MesSoDeNotaDeCreditoFiltrosEAnosDeOutraLoja) {
    teste::inserir_venda(pool(), {.tipo = "NC", .data = "2026-05-20", .liquido = 800, .total = 912});
    teste::inserir_venda(pool(), {.data = "2019-06-01", .total = 700, .armazem_id = 2});
    const json maio = teste::chamar(e(), "relatorios.sintese", {{"ano", 2026}}).at("meses")[4];
    EXPECT_EQ(maio.at("atual"), -912);
    EXPECT_EQ(maio.at("docs_atual"), 1);
    EXPECT_EQ(maio.at("liquido_atual"), -800);

    const json api = teste::chamar(e(), "relatorios.sintese", {{"ano", 2026}, {"canal", "api"}});
    EXPECT_EQ(api.at("meses")[2].at("atual"), 2280);
    EXPECT_EQ(api.at("meses")[1].at("atual"), nullptr);
    EXPECT_EQ(
        teste::chamar(e(), "relatorios.sintese", {{"ano", 2026}, {"posto_id", 2}}).at("meses")[2].at("atual"),
        2280);

    // Tied to store 1: store 2's sales vanish from the months, not from the list of years.
    Sessao s = teste::sessao_teste({"relatorios.ver"});
    s.armazem_id = 1;
    teste::entrar(e(), s);
    const json loja = teste::chamar(e(), "relatorios.sintese", {{"ano", 2026}, {"armazem_id", 2}});
    EXPECT_EQ(loja.at("meses")[2].at("atual"), 16400 - 1140);
    EXPECT_EQ(loja.at("anos"), json::array({2026, 2025, 2019}));
    EXPECT_EQ(teste::chamar(e(), "relatorios.sintese", {{"ano", 2019}}).at("meses")[5].at("atual"), nullptr);
}

TEST_F(Sintese, LimitesDoAnoECanal) {
    for (int ano : {1990, 2100})
        EXPECT_EQ(teste::chamar(e(), "relatorios.sintese", {{"ano", ano}}).at("ano"), ano);
    for (int ano : {1989, 2101})
        EXPECT_EQ(teste::erro_de(e(), "relatorios.sintese", {{"ano", ano}}), "Ano inválido.") << ano;
    EXPECT_EQ(teste::erro_de(e(), "relatorios.sintese", {{"ano", 2026}, {"canal", "API"}}),
              "Canal inválido: use «api» ou «balcao».");
}

// Wednesday 15 July 2026. Sales of the rankings, every line and document of store 1 unless said:
//   today      FT "Cliente Alfa" (customer record) by Ana, seller Vera: Água 5 (5700)
//   today      FR without customer record ("Balcão") by Bruno: Pão 20 (2000)
//   today      NC "Cliente Alfa" by Ana: Água 1 (-1140)
//   today      FT store 2, final consumer, by Bruno: Bolo 1 (500)
//   07-09      FT by Ana: Bolo 1 (300) (first day of the week)
//   07-08      FT by Ana: Bolo 1 (400) (outside the week)
//   03-01      FT by Ana: Bolo 1 (9999)
//   today      FT annulled: Água 100
class Rankings : public teste::EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        Pool& p = pool();
        teste::inserir_comuns(p);
        const int64_t agua =
            teste::criar_artigo(p, {.referencia = "AGU", .descricao = "Água", .familia_id = 2});
        const int64_t pao =
            teste::criar_artigo(p, {.referencia = "PAO", .descricao = "Pão", .familia_id = 1});
        const int64_t bolo = teste::criar_artigo(p, {.referencia = "BOL", .descricao = "Bolo"});
        alfa = cliente("Cliente Alfa");
        const auto venda = [&](teste::DocVenda d, int64_t artigo, std::string ref, std::string desc,
                               double q) {
            d.liquido = d.total;
            const int64_t id = teste::inserir_venda(p, d);
            teste::inserir_linha_venda(p, id,
                                       {artigo, ref, desc, q, 14, std::nullopt, d.total, 0, d.total, 0});
        };
        venda({.data = "2026-07-15",
               .total = 5700,
               .entidade_id = alfa,
               .entidade_nome = "Cliente Alfa",
               .vendedor_id = 1},
              agua, "AGU", "Água", 5);
        venda({.tipo = "FR",
               .data = "2026-07-15",
               .total = 2000,
               .entidade_id = std::nullopt,
               .entidade_nome = "Balcão",
               .utilizador_id = 2},
              pao, "PAO", "Pão", 20);
        venda({.tipo = "NC",
               .data = "2026-07-15",
               .total = 1140,
               .entidade_id = alfa,
               .entidade_nome = "Cliente Alfa"},
              agua, "AGU", "Água", 1);
        venda({.data = "2026-07-15", .total = 500, .utilizador_id = 2, .armazem_id = 2}, bolo, "BOL", "Bolo",
              1);
        venda({.data = "2026-07-09", .total = 300}, bolo, "BOL", "Bolo", 1);
        venda({.data = "2026-07-08", .total = 400}, bolo, "BOL", "Bolo", 1);
        venda({.data = "2026-03-01", .total = 9999}, bolo, "BOL", "Bolo", 1);
        venda({.data = "2026-07-15", .total = 114000, .estado = "A"}, agua, "AGU", "Água", 100);
    }
    json top(json params) { return teste::chamar(e(), "relatorios.top", params); }

    teste::RelogioFixo relogio{teste::instante_local(2026, 7, 15, 12, 0, 0)};
    int64_t alfa = 0;
};

TEST_F(Rankings, PeriodosTiposEOrdem) {
    // No parameters at all: articles by total over the month, 6 rows at most.
    json r = top(nullptr);
    EXPECT_EQ(r.at("desde"), "2026-07-01");
    EXPECT_EQ(r.at("ate"), "2026-07-15");
    EXPECT_EQ(r.at("total_periodo"), 5700 + 2000 - 1140 + 500 + 300 + 400);
    EXPECT_THAT(resumir(r.at("linhas"), {"chave", "nome", "quantidade", "total"}),
                ElementsAre("AGU|Água|4.0|4560", "PAO|Pão|20.0|2000", "BOL|Bolo|3.0|1200"));

    const std::vector<std::tuple<json, std::string, std::vector<std::string>>> casos = {
        {{{"periodo", "hoje"}, {"ordem", "quantidade"}}, "2026-07-15", {"PAO|20.0", "AGU|4.0", "BOL|1.0"}},
        // The week of a Wednesday starts on the Thursday before.
        {{{"periodo", "semana"}}, "2026-07-09", {"AGU|4560", "PAO|2000", "BOL|800"}},
        {{{"periodo", "30dias"}}, "2026-06-16", {"AGU|4560", "PAO|2000", "BOL|1200"}},
        {{{"periodo", "ano"}}, "2026-01-01", {"BOL|11199", "AGU|4560", "PAO|2000"}},
        {{{"periodo", "hoje"}, {"tipo", "familias"}}, "2026-07-15", {"2|4560", "1|2000", "0|500"}},
        // Sales without a customer record rank under key 1.
        {{{"periodo", "hoje"}, {"tipo", "clientes"}},
         "2026-07-15",
         {std::to_string(alfa) + "|4560", "1|2500"}},
        {{{"periodo", "hoje"}, {"tipo", "vendedores"}}, "2026-07-15", {"1|5700", "0|1360"}},
        // The document forms count documents as their quantity.
        {{{"periodo", "hoje"}, {"tipo", "vendedores"}, {"ordem", "quantidade"}},
         "2026-07-15",
         {"0|3", "1|1"}},
        {{{"periodo", "hoje"}, {"tipo", "operadores"}}, "2026-07-15", {"1|4560", "2|2500"}},
    };
    for (const auto& [params, desde, linhas] : casos) {
        r = top(params);
        EXPECT_EQ(r.at("desde"), desde) << params.dump();
        const bool quantidade = params.contains("ordem");
        EXPECT_EQ(resumir(r.at("linhas"), {"chave", quantidade ? "quantidade" : "total"}), linhas)
            << params.dump();
    }
}

// A ranking's rows as runs of equal figures, each run's rows sorted: the database leaves the order of rows
// tied on the ranking's figure open, and so which of them a full ranking of `n` rows ends with.
std::vector<std::string> por_empates(const json& r, const std::string& figura, size_t n) {
    std::vector<std::string> runs;
    std::vector<std::string> corrente;
    json anterior;
    const auto fechar = [&] {
        std::sort(corrente.begin(), corrente.end());
        std::string t = anterior.dump() + ":";
        for (const auto& c : corrente)
            t += " " + c;
        if (!corrente.empty()) runs.push_back(t);
        corrente.clear();
    };
    for (const json& l : r.at("linhas")) {
        if (l.at(figura) != anterior) fechar();
        anterior = l.at(figura);
        corrente.push_back(l.dump());
    }
    if (r.at("linhas").size() == n) corrente = {std::to_string(corrente.size()) + " linhas"};
    fechar();
    return runs;
}

// The rankings of lines over several days are read in runs of dates and merged: the same rows in the same
// order as the single query, by total and by quantity, cut short by the limit.
TEST_F(Rankings, EmFatiasComoNumaSoConsulta) {
    // More articles than the shortest limit, one of them sold on two days, two tied on quantity.
    for (int i = 0; i < 5; ++i) {
        const int64_t total = 100 * (i + 1);
        const int64_t d =
            teste::inserir_venda(pool(), {.data = i % 2 ? "2026-07-09" : "2026-07-14", .total = total});
        teste::inserir_linha_venda(
            pool(), d,
            {std::nullopt, "X" + std::to_string(i % 3), "Extra", 1.5, 14, std::nullopt, total, 0, total, 0});
    }
    for (const char* tipo : {"artigos", "familias", "clientes"})
        for (const char* periodo : {"semana", "30dias", "ano"})
            for (const std::string ordem : {"total", "quantidade"})
                for (const int64_t n : {3, 6}) {
                    const TopIn in{.tipo = tipo, .periodo = periodo, .ordem = ordem, .n = n};
                    const json fatiado = relatorios_top_fatiado(e(), in, {.maximo = 3, .minimo_docs = 1});
                    const json unico =
                        top({{"tipo", tipo}, {"periodo", periodo}, {"ordem", ordem}, {"n", n}});
                    EXPECT_EQ(fatiado.at("total_periodo"), unico.at("total_periodo"));
                    EXPECT_EQ(por_empates(fatiado, ordem, n), por_empates(unico, ordem, n))
                        << tipo << " " << periodo << " " << ordem << " " << n;
                }
}

TEST_F(Rankings, NomesLimiteLojaERecusas) {
    const json clientes = top({{"periodo", "hoje"}, {"tipo", "clientes"}}).at("linhas");
    EXPECT_THAT(resumir(clientes, {"nome", "total"}),
                ElementsAre("Cliente Alfa|4560", "Consumidor Final|2500"));
    EXPECT_THAT(resumir(top({{"periodo", "hoje"}, {"tipo", "familias"}}).at("linhas"), {"nome"}),
                ElementsAre("Bebidas", "Geral", "(sem família)"));
    EXPECT_THAT(resumir(top({{"periodo", "hoje"}, {"tipo", "vendedores"}}).at("linhas"), {"nome"}),
                ElementsAre("Vera", "(sem vendedor)"));

    // Eight more articles sold today: the limit is clamped to 3..20, 6 by default.
    for (int i = 0; i < 20; ++i)
        teste::inserir_linha_venda(
            pool(), 1, {std::nullopt, "X" + std::to_string(i), "Extra", 1, 14, std::nullopt, 10, 0, 10, 0});
    for (const auto& [n, linhas] :
         std::vector<std::pair<json, size_t>>{{0, 3}, {1, 3}, {50, 20}, {nullptr, 6}, {10, 10}})
        EXPECT_EQ(top({{"periodo", "hoje"}, {"n", n}}).at("linhas").size(), linhas) << n.dump();

    Sessao s = teste::sessao_teste({});
    s.armazem_id = 2;
    teste::entrar(e(), s);
    const json loja = top({{"periodo", "hoje"}});
    EXPECT_EQ(loja.at("total_periodo"), 500);
    EXPECT_THAT(resumir(loja.at("linhas"), {"chave"}), ElementsAre("BOL"));

    EXPECT_EQ(teste::erro_de(e(), "relatorios.top", {{"periodo", "Hoje"}, {"tipo", "nada"}}),
              "Período inválido: hoje, semana, mes, 30dias ou ano.");
    EXPECT_EQ(teste::erro_de(e(), "relatorios.top", {{"tipo", "Artigos"}}),
              "Tipo inválido: artigos, clientes, familias, vendedores ou operadores.");
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "relatorios.top"), "Sessão inválida. Inicie sessão novamente.");
}

}  // namespace
