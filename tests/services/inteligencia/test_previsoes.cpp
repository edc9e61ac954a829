// The forecasts: the month's close over a series built in memory (the edges of history, of the month and of
// today's sales), the stock-out risk with its window, order and cut, and the receipts and payments due.
#include <gtest/gtest.h>

#include "services/inteligencia/apoio_inteligencia.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::dia;

namespace {

// 1 000 sold every day from the first sale to yesterday, `hoje_vendas` today.
SerieVendas historia(const Data& primeira, const Data& hoje, int64_t hoje_vendas) {
    SerieVendas s = teste::serie_constante(primeira, primeira, somar_dias(hoje, -1), 1000);
    s.dias[hoje].total = hoje_vendas;
    return s;
}

TEST(PrevisaoFechoMes, Tabela) {
    struct Caso {
        const char* nome;
        SerieVendas serie;
        Data hoje;
        json esperado;
    };
    SerieVendas fev_credito = historia(dia(2026, 1, 1), dia(2026, 3, 20), 300);
    for (unsigned d = 1; d <= 28; ++d)
        fev_credito.dias[dia(2026, 2, d)].total = -100;
    SerieVendas fev_zero = historia(dia(2026, 1, 1), dia(2026, 3, 20), 300);
    for (unsigned d = 1; d <= 28; ++d)
        fev_zero.dias.erase(dia(2026, 2, d));
    const auto previsao = [](int64_t ate_hoje, int64_t previsto, int64_t restantes, json anterior,
                             json variacao) {
        return json{{"vendas_ate_hoje", ate_hoje},
                    {"previsto", previsto},
                    {"dias_restantes", restantes},
                    {"mes_anterior", std::move(anterior)},
                    {"variacao", std::move(variacao)}};
    };
    const Caso casos[] = {
        // 19 days of 1 000 and 300 today; 700 more today and 1 000 on each of the 11 days left.
        {"meio do mes", historia(dia(2026, 1, 1), dia(2026, 3, 20), 300), dia(2026, 3, 20),
         previsao(19300, 31000, 11, 28000, 11)},
        {"13 dias de historia", historia(dia(2026, 3, 7), dia(2026, 3, 20), 300), dia(2026, 3, 20), nullptr},
        {"14 dias de historia", historia(dia(2026, 3, 6), dia(2026, 3, 20), 300), dia(2026, 3, 20),
         previsao(14300, 26000, 11, nullptr, nullptr)},
        {"ultimo dia", historia(dia(2026, 1, 1), dia(2026, 3, 31), 300), dia(2026, 3, 31),
         previsao(30300, 31000, 0, 28000, 11)},
        {"primeiro dia", historia(dia(2026, 1, 1), dia(2026, 3, 1), 300), dia(2026, 3, 1),
         previsao(300, 31000, 30, 28000, 11)},
        // Today already above its usual level: nothing more for today.
        {"hoje acima do habitual", historia(dia(2026, 1, 1), dia(2026, 3, 20), 5000), dia(2026, 3, 20),
         previsao(24000, 35000, 11, 28000, 25)},
        {"historia do meio do mes anterior", historia(dia(2026, 2, 15), dia(2026, 3, 20), 300),
         dia(2026, 3, 20), previsao(19300, 31000, 11, nullptr, nullptr)},
        {"historia do primeiro dia do mes anterior", historia(dia(2026, 2, 1), dia(2026, 3, 20), 300),
         dia(2026, 3, 20), previsao(19300, 31000, 11, 28000, 11)},
        // February counts in the usual levels too: four of the eight weeks of each weekday.
        {"mes anterior so notas de credito", fev_credito, dia(2026, 3, 20),
         previsao(19300, 24400, 11, -2800, nullptr)},
        {"mes anterior a zero", fev_zero, dia(2026, 3, 20), previsao(19300, 25000, 11, 0, nullptr)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(previsao_fecho_mes(c.serie, c.hoje), c.esperado);
    }
    EXPECT_EQ(previsao_fecho_mes(SerieVendas{}, dia(2026, 3, 20)), nullptr);
}

class Previsoes : public teste::EmissaoTeste {
  protected:
    const Data hoje = dia(2026, 3, 12);

    int64_t artigo(const std::string& ref, double stock, int composto = 0, int controla = 1) {
        const int64_t a = teste::criar_artigo(
            pool(), {.referencia = ref, .descricao = "Artigo " + ref, .controla_stock = controla});
        pool().executar("UPDATE artigos SET composto = ? WHERE id = ?", composto, a);
        teste::gravar_stock(pool(), a, 1, stock);
        return a;
    }
    void vender(int64_t a, double q, const std::string& data = "2026-03-10", const std::string& tipo = "FR",
                const std::string& estado = "N") {
        const int64_t d = teste::inserir_venda(pool(), {.tipo = tipo, .data = data, .estado = estado});
        teste::inserir_linha_venda(pool(), d, {.artigo_id = a, .quantidade = q});
    }
    // Risk with a window of 7 days (first sale three days ago).
    json ruptura() {
        SerieVendas s;
        s.primeira_venda = dia(2026, 3, 9);
        return artigos_em_ruptura(std::nullopt, pool(), s, hoje);
    }
};

TEST_F(Previsoes, ArtigosEmRuptura) {
    EXPECT_EQ(artigos_em_ruptura(std::nullopt, pool(), SerieVendas{}, hoje),
              (json{{"n", 0}, {"artigos", json::array()}}));

    // 21 sold in 7 days: 3 a day against 10 in stock.
    const int64_t a = artigo("A", 10);
    vender(a, 21);
    // The same with 15 on order: 21 is not greater than 25.
    const int64_t b = artigo("B", 10);
    vender(b, 21);
    const int64_t vne = teste::inserir_venda(pool(), {.tipo = "VNE", .data = "2026-03-01"});
    teste::inserir_linha_venda(pool(), vne, {.artigo_id = b, .quantidade = 15});
    // Negative stock: no day of cover.
    const int64_t c = artigo("C", -2);
    vender(c, 7);
    // Two articles with two days of cover: the faster seller first.
    const int64_t d = artigo("D", 4);
    vender(d, 14);
    const int64_t e = artigo("E", 6);
    vender(e, 30);
    vender(e, 9, "2026-03-11", "NC");  // a credit note takes back 9
    // Never at risk: a kit, an article without stock control, today's sales, an annulled sale.
    vender(artigo("K", 0, 1), 50);
    vender(artigo("S", 0, 0, 0), 50);
    vender(artigo("H", 0), 50, "2026-03-12");
    vender(artigo("N", 0), 50, "2026-03-10", "FT", "A");

    const json r = ruptura();
    EXPECT_EQ(r.at("n"), 4);
    EXPECT_EQ(teste::resumir(r.at("artigos"), {"referencia", "stock", "encomendado", "media_diaria", "dias"}),
              (std::vector<std::string>{"C|-2.0|0.0|1.0|0", "E|6.0|0.0|3.0|2", "D|4.0|0.0|2.0|2",
                                        "A|10.0|0.0|3.0|3"}));
    EXPECT_EQ(r.at("artigos").at(3), (json{{"artigo_id", a},
                                           {"referencia", "A"},
                                           {"descricao", "Artigo A"},
                                           {"stock", 10.0},
                                           {"encomendado", 0.0},
                                           {"media_diaria", 3.0},
                                           {"dias", 3}}));
}

TEST_F(Previsoes, JanelaECorteEmSeis) {
    const int64_t a = artigo("A", 0);
    vender(a, 14, "2026-03-11");
    struct Caso {
        Data primeira;
        double media;
    };
    // The window counts the days of history, from 7 to 30.
    for (const Caso& c :
         {Caso{dia(2026, 3, 9), 2.0}, Caso{dia(2026, 2, 20), 0.7}, Caso{dia(2025, 12, 2), 0.47}}) {
        SerieVendas s;
        s.primeira_venda = c.primeira;
        EXPECT_EQ(artigos_em_ruptura(std::nullopt, pool(), s, hoje).at("artigos").at(0).at("media_diaria"),
                  c.media)
            << data_iso(c.primeira);
    }
    for (int i = 0; i < 7; ++i)
        vender(artigo("X" + std::to_string(i), 1), 7 + i);
    const json r = ruptura();
    EXPECT_EQ(r.at("n"), 8);
    EXPECT_EQ(r.at("artigos").size(), 6u);
}

TEST_F(Previsoes, Tesouraria) {
    const auto doc = [&](const std::string& tipo, int64_t pendente, std::optional<std::string> vencimento,
                         const std::string& data = "2026-03-01", const std::string& estado = "N") {
        teste::inserir_venda(pool(), {.tipo = tipo,
                                      .data = data,
                                      .total = pendente,
                                      .estado = estado,
                                      .valor_pendente = pendente,
                                      .data_vencimento = vencimento});
    };
    doc("FT", 5000000, "2026-03-13");                 // due tomorrow
    doc("FT", 7000, std::nullopt, "2026-03-12");      // no due date: issued today
    doc("FT", 400000, "2026-03-11");                  // overdue, what is still open
    doc("FT", 900, "2026-03-13", "2026-03-01", "A");  // annulled
    doc("FT", 0, "2026-03-13");                       // settled
    doc("FC", 3000000, "2026-04-21");                 // due in 40 days: counts nowhere
    doc("FC", 100000, "2026-04-11");                  // due in 30 days
    doc("FC", 2000, "2026-03-01");                    // overdue
    EXPECT_EQ(previsao_tesouraria(std::nullopt, pool(), hoje), (json{{"entra", 5007000},
                                                                     {"sai", 100000},
                                                                     {"saldo", 4907000},
                                                                     {"entra_atraso", 400000},
                                                                     {"sai_atraso", 2000}}));
    EXPECT_EQ(previsao_tesouraria(int64_t{2}, pool(), hoje),
              (json{{"entra", 0}, {"sai", 0}, {"saldo", 0}, {"entra_atraso", 0}, {"sai_atraso", 0}}));
}

}  // namespace
