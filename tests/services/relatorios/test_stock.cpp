// The stock report's eight situations over one small catalogue, the choice of the store, and batch tracing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Store 1 ("Principal"), dates relative to the database's today (T):
//   Arroz    family Geral, qty 10, min 2, average cost 150, price 200, last exit T-5; promotion 10 % to T+1
//   Batata   no stock row
//   Cebola   qty -3, average cost 100
//   Dourada  qty 2, min 5, last exit T-1
//   Ervilha  qty 0, min 3
//   Feijão   qty 50, max 20, never an exit
//   Grão     qty 5, last exit T-30
//   Inativo  inactive, qty 5;  Serviço: not stock-controlled, price 1000, promotion 5 % ended T-1
// Store 2: Arroz qty 99.
// Batches: Arroz "AB12" (store 1, T+10, qty 5, cost 100), "XAB" (store 1, T-2, qty 1), "ZERO" (store 1, T+1,
// qty 0), "S2" (store 2, T+5, qty 4); Feijão "L-60" (store 1, T+60, qty 3) and "SEMVAL" (no expiry, qty 2).
class RelatorioStock : public teste::EmissaoTeste {
  protected:
    // Articles come first because the stock and batch rows below carry their ids. Every relative
    // date is worked out by SQLite from its local today, so the day counts the tests expect hold
    // on whatever day they run.
    void SetUp() override {
        EmissaoTeste::SetUp();
        Pool& p = pool();
        p.executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");
        const auto artigo = [&](teste::ArtigoTeste a) { return teste::criar_artigo(p, a); };
        // Carries the figures the money columns are checked against: 10 units at cost 150 give
        // 1500, at price 200 give 2000, so the profit is 500. With 14 % tax the price 200 becomes
        // a pvp1 of 228.
        arroz = artigo({.referencia = "ARR",
                        .descricao = "Arroz",
                        .custo_medio = 150,
                        .qtd_minima = 2,
                        .unidade_id = 1,
                        .familia_id = 1,
                        .preco1 = 200});
        // Gets no stock row below, yet still counts as a stock-out. Its quantity comes back as the
        // integer 0, while Ervilha's stored zero prints as 0.0.
        const int64_t batata = artigo({.referencia = "BAT", .descricao = "Batata"});
        const int64_t cebola = artigo({.referencia = "CEB", .descricao = "Cebola", .custo_medio = 100});
        const int64_t dourada = artigo({.referencia = "DOU", .descricao = "Dourada", .qtd_minima = 5});
        const int64_t ervilha = artigo({.referencia = "ERV", .descricao = "Ervilha", .qtd_minima = 3});
        feijao = artigo({.referencia = "FEI", .descricao = "Feijão"});
        const int64_t grao = artigo({.referencia = "GRA", .descricao = "Grão"});
        // With 5 in stock and no exit it would fit both "existencias" and "parado", so its absence
        // there shows that inactive articles are filtered out.
        const int64_t inativo = artigo({.referencia = "INA", .descricao = "Inativo", .ativo = 0});
        // Without stock control it may appear in "precos" only, where 1000 plus 14 % gives 1140.
        const int64_t servico = artigo(
            {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 1000});
        (void)batata;
        p.executar("UPDATE artigos SET qtd_maxima = 20 WHERE id = ?", feijao);
        p.executar(
            "UPDATE artigos SET promo_desconto = 10, promo_inicio = '', promo_fim = date('now', "
            "'localtime', '+1 day') WHERE id = ?",
            arroz);
        // The promotion ended yesterday, so "precos" must show a promo_atual of 0 here against
        // 10.0 for Arroz.
        p.executar(
            "UPDATE artigos SET promo_desconto = 5, promo_fim = date('now', 'localtime', '-1 day') WHERE id "
            "= ?",
            servico);
        // saida is an SQLite date modifier such as "-5 day", bound twice: once for the NULL test
        // and once for the date itself. nullopt stores NULL, an article that never had an exit.
        const auto stock = [&](int64_t a, int64_t armazem, double q, std::optional<std::string> saida) {
            p.executar(
                "INSERT INTO stock (artigo_id, armazem_id, quantidade, ultima_saida) VALUES (?, ?, ?, "
                "CASE WHEN ? IS NULL THEN NULL ELSE date('now', 'localtime', ?) END)",
                a, armazem, q, saida, saida);
        };
        stock(arroz, 1, 10, "-5 day");
        stock(cebola, 1, -3, std::nullopt);
        stock(dourada, 1, 2, "-1 day");
        // Zero is also under the minimum of 3, but the row must be listed under "ruptura" and not
        // under "minimo".
        stock(ervilha, 1, 0, std::nullopt);
        stock(feijao, 1, 50, std::nullopt);
        // Sits exactly on a limit: listed as "parado" by default, gone once dias is 31.
        stock(grao, 1, 5, "-30 day");
        stock(inativo, 1, 5, std::nullopt);
        // Differs from the 10 of store 1, so the quantity alone tells which store a report has
        // read.
        stock(arroz, 2, 99, std::nullopt);
        // validade works like saida above, and the cost is fixed at 100, so AB12 with 5 units is
        // worth 500.
        const auto lote = [&](int64_t a, int64_t armazem, const char* codigo,
                              std::optional<std::string> validade, double q) {
            p.executar(
                "INSERT INTO lotes (artigo_id, armazem_id, lote, validade, quantidade, custo) VALUES (?, ?, "
                "?, "
                "CASE WHEN ? IS NULL THEN NULL ELSE date('now', 'localtime', ?) END, ?, 100)",
                a, armazem, codigo, validade, validade, q);
            // The highest id is the row just inserted, which holds as long as ids grow and nothing
            // else adds batches in between.
            return *p.valor<int64_t>("SELECT MAX(id) FROM lotes");
        };
        ab12 = lote(arroz, 1, "AB12", "+10 day", 5);
        lote(arroz, 1, "XAB", "-2 day", 1);
        // Empty, so "validade" leaves it out although it expires tomorrow; tracing by article
        // still finds it.
        lote(arroz, 1, "ZERO", "+1 day", 0);
        lote(arroz, 2, "S2", "+5 day", 4);
        lote(feijao, 1, "L-60", "+60 day", 3);
        lote(feijao, 1, "SEMVAL", std::nullopt, 2);
    }
    json stock(json params) { return teste::chamar(e(), "relatorios.stock", params); }

    int64_t arroz = 0, feijao = 0, ab12 = 0;
};

// Each case gives the parameters, the columns to read and the exact rows in order, so an extra,
// missing or misplaced row fails it. The default windows are pinned from both sides: "parado"
// takes 30 days without exit but not 5, "validade" takes 10 days ahead but not 60. Expired batches
// stay listed even with dias at 0.
TEST_F(RelatorioStock, CadaSituacao) {
    const std::vector<std::tuple<json, std::vector<std::string_view>, std::vector<std::string>>> casos = {
        {{{"situacao", "existencias"}},
         {"referencia", "unidade", "familia", "quantidade", "valor_custo"},
         {"ARR|UN|Geral|10.0|1500", "BAT|null|null|0|0", "CEB|null|null|-3.0|-300", "DOU|null|null|2.0|0",
          "ERV|null|null|0.0|0", "FEI|null|null|50.0|0", "GRA|null|null|5.0|0"}},
        {{{"situacao", "previsao"}},
         {"referencia", "quantidade", "valor_custo", "valor_venda", "lucro"},
         {"ARR|10.0|1500|2000|500", "DOU|2.0|0|0|0", "FEI|50.0|0|0|0", "GRA|5.0|0|0|0"}},
        {{{"situacao", "ruptura"}},
         {"referencia", "armazem", "quantidade"},
         {"BAT|Principal|0", "CEB|Principal|-3.0", "ERV|Principal|0.0"}},
        // At zero an article is a stock-out, not below its minimum.
        {{{"situacao", "minimo"}}, {"referencia", "quantidade", "qtd_minima"}, {"DOU|2.0|5.0"}},
        {{{"situacao", "excesso"}}, {"referencia", "qtd_maxima"}, {"FEI|20.0"}},
        {{{"situacao", "parado"}}, {"referencia", "dias_sem_saida"}, {"FEI|null", "GRA|30"}},
        {{{"situacao", "parado"}, {"dias", 31}}, {"referencia"}, {"FEI"}},
        {{{"situacao", "validade"}},
         {"lote", "armazem", "dias_validade", "valor_custo"},
         {"XAB|Principal|-2|100", "AB12|Principal|10|500"}},
        {{{"situacao", "validade"}, {"dias", 0}}, {"lote"}, {"XAB"}},
        {{{"situacao", "validade"}, {"dias", 60}}, {"lote"}, {"XAB", "AB12", "L-60"}},
        {{{"situacao", "precos"}},
         {"referencia", "taxa_pct", "pvp1", "pvp2", "quantidade", "promo_atual"},
         {"ARR|14.0|228|0|10.0|10.0", "BAT|14.0|0|0|0|0", "CEB|14.0|0|0|-3.0|0", "DOU|14.0|0|0|2.0|0",
          "ERV|14.0|0|0|0.0|0", "FEI|14.0|0|0|50.0|0", "GRA|14.0|0|0|5.0|0", "SRV|14.0|1140|0|0|0"}},
    };
    for (const auto& [params, colunas, linhas] : casos)
        EXPECT_EQ(resumir(stock(params), colunas), linhas) << params.dump();
}

// The steps build on each other: the store in the request beats the workstation's, the
// workstation's applies when the request names none, and a session tied to a store beats both.
TEST_F(RelatorioStock, ALojaDaSessaoDoPedidoOuDoPosto) {
    // Arroz sorts first in either store, so row 0 is enough; at() throws if the report comes back
    // empty.
    const auto arroz_em = [&](json params) {
        params["situacao"] = "previsao";
        return resumir(stock(params), {"referencia", "quantidade"}).at(0);
    };
    EXPECT_EQ(arroz_em({{"armazem_id", 2}}), "ARR|99.0");
    // Starts from the current workstation so that only its store changes.
    Posto posto = posto_atual(e());
    posto.armazem_id = 2;
    definir_posto(e(), posto);
    EXPECT_EQ(arroz_em(json::object()), "ARR|99.0");
    Sessao s = teste::sessao_teste({"relatorios.ver"});
    s.armazem_id = 1;
    teste::entrar(e(), s);
    // Request and workstation both say store 2 here, yet the session's store 1 answers with 10.
    EXPECT_EQ(arroz_em({{"armazem_id", 2}}), "ARR|10.0");

    // Situation names are case-sensitive.
    EXPECT_EQ(teste::erro_de(e(), "relatorios.stock", {{"situacao", "Ruptura"}}),
              "Situação de stock inválida.");
    EXPECT_THAT(teste::erro_de(e(), "relatorios.stock", json::object()), ::testing::HasSubstr("situacao"));
}

TEST_F(RelatorioStock, RastreioDeLotes) {
    // Inserted before the purchase but dated three days after it, so the expected order of
    // movements follows the document date, not the insertion.
    const int64_t ft = teste::inserir_venda(pool(), {.data = "2026-01-05", .entidade_nome = "Cliente X"});
    const int64_t vfr =
        teste::inserir_venda(pool(), {.tipo = "VFR", .data = "2026-01-02", .entidade_nome = "Forn"});
    pool().executar(
        "INSERT INTO lote_movimentos (lote_id, documento_id, quantidade) VALUES (?, ?, -2), (?, ?, 7)", ab12,
        ft, ab12, vfr);
    // The text is trimmed and matched anywhere in the code, so "ab" finds both XAB and AB12.
    const json r = teste::chamar(e(), "relatorios.rastreio", {{"lote", "  ab "}});
    // LIKE ignores the case of ASCII letters; expiring batches first, earliest first.
    EXPECT_THAT(resumir(r, {"lote", "saldo", "armazem", "referencia"}),
                ElementsAre("XAB|1.0|Principal|ARR", "AB12|5.0|Principal|ARR"));
    // A batch without movements still gives an empty list, and its balance of 1.0 shows that the
    // balance doesn't come from the movements.
    EXPECT_THAT(r.at(0).at("movimentos"), IsEmpty());
    EXPECT_THAT(resumir(r.at(1).at("movimentos"), {"numero_doc", "tipo", "grupo", "quantidade"}),
                ElementsAre("VFR R/2|V/Factura/Recibo|COMPRAS|7.0", "FT R/1|Factura|VENDAS|-2.0"));

    // Every store, inactive and empty batches too; batches without expiry last.
    EXPECT_THAT(resumir(teste::chamar(e(), "relatorios.rastreio", {{"artigo_id", feijao}}), {"lote"}),
                ElementsAre("L-60", "SEMVAL"));
    // The underscore is LIKE's wildcard for one character and matches every code here; the article
    // then narrows the result to Arroz. Rows are sorted by expiry across stores: -2, +1, +5 and
    // +10 days.
    EXPECT_THAT(
        resumir(teste::chamar(e(), "relatorios.rastreio", {{"lote", "_"}, {"artigo_id", arroz}}), {"lote"}),
        ElementsAre("XAB", "ZERO", "S2", "AB12"));
    // A missing, blank or null batch counts as none given, and without an article the request is
    // refused.
    for (const json& p : {json::object(), json{{"lote", "   "}}, json{{"lote", nullptr}}})
        EXPECT_EQ(teste::erro_de(e(), "relatorios.rastreio", p), "Indique o lote ou o artigo a rastrear.")
            << p.dump();
}

}  // namespace
