// The home dashboard: its sales figures, balances, series and lists, the alert counters of other areas, and
// what a user tied to a store sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/auth/apoio_auth.hpp"
#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;
using teste::resumir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The fixture works on the base's database with a fixed clock, so a test inserts documents with
// literal dates and reads the method's whole reply back as JSON. Each call computes a fresh reply,
// which is why the tests call dashboard() again after inserting more rows.
class Dashboard : public teste::EmissaoTeste {
  protected:
    json dashboard() { return teste::chamar(e(), "dashboard"); }
    // Fixes today at noon on 2026-03-31. As a member it exists before SetUp runs, so seeding and
    // queries share the same day. Being the last day of a month, it puts today inside the month's
    // figures and yesterday in the same month; moving it would invalidate nearly every expected
    // number below.
    teste::RelogioFixo relogio{teste::instante_local(2026, 3, 31, 12, 0, 0)};
};

TEST_F(Dashboard, MesSemVendasEMesComNotaDeCredito) {
    // With no documents the amounts must be 0 and not null, and the average sale must survive a
    // division by zero documents.
    json r = dashboard();
    for (const char* chave : {"vendas_mes", "docs_mes", "iva_mes", "ticket_medio", "vendas_hoje"})
        EXPECT_EQ(r.at(chave), 0) << chave;
    EXPECT_THAT(r.at("serie"), IsEmpty());
    EXPECT_THAT(r.at("top_artigos"), IsEmpty());

    // The credit note subtracts from amounts but still counts as a document: 10000 - 3000 = 7000
    // over 2 documents averages 3500, and the tax is 1228 - 368 = 860.
    teste::inserir_venda(pool(), {.data = "2026-03-10", .iva = 1228, .total = 10000});
    teste::inserir_venda(pool(), {.tipo = "NC", .data = "2026-03-11", .iva = 368, .total = 3000});
    r = dashboard();
    EXPECT_EQ(r.at("vendas_mes"), 7000);
    EXPECT_EQ(r.at("docs_mes"), 2);
    EXPECT_EQ(r.at("iva_mes"), 860);
    EXPECT_EQ(r.at("ticket_medio"), 3500);
    // The signed total over the documents, truncated toward zero.
    teste::inserir_venda(pool(), {.tipo = "ND", .data = "2026-03-12", .total = 3001});
    // The month's sum is now 10000 - 3000 + 3001 - 7000 = 3001, and 3001 / 4 = 750.25 is reported
    // as 750.
    teste::inserir_venda(pool(), {.tipo = "NC", .data = "2026-03-12", .total = 7000});
    EXPECT_EQ(dashboard().at("ticket_medio"), 750);  // 3001 over 4

    // A credit note today: among the documents, and said apart so that it is not counted as a sale.
    teste::inserir_venda(pool(), {.data = "2026-03-31", .total = 5000});
    teste::inserir_venda(pool(), {.tipo = "NC", .data = "2026-03-31", .total = 1000});
    // Today's figures take only the two new documents, 5000 - 1000 = 4000. The month now holds six
    // documents, three of them credit notes.
    r = dashboard();
    EXPECT_EQ(r.at("vendas_hoje"), 4000);
    EXPECT_EQ(r.at("docs_hoje"), 2);
    EXPECT_EQ(r.at("notas_credito_hoje"), 1);
    EXPECT_EQ(r.at("docs_mes"), 6);
    EXPECT_EQ(r.at("notas_credito_mes"), 3);
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "dashboard"), "Sessão inválida. Inicie sessão novamente.");
}

// Quotations of every type of class PROFORMA count (the query walks the index of quotations' due dates, which
// names those types: a type it missed would not be counted); a document of any other type due in the same
// days does not.
TEST_F(Dashboard, OrcamentosAExpirarDeCadaTipoPeloIndiceDosOrcamentos) {
    Pool& p = pool();
    int64_t esperado = 0;
    // One document per type in the table, all due in three days, so a type added later to the
    // table is covered without touching the test. Only those of class PROFORMA raise the expected
    // count.
    for (const auto& l : p.linhas("SELECT codigo, classe FROM tipos_documento ORDER BY codigo")) {
        const std::string tipo = l.at("codigo").get<std::string>();
        teste::inserir_venda(p, {.tipo = tipo, .data = "2026-03-30", .data_vencimento = "2026-04-03"});
        if (l.at("classe") == "PROFORMA") ++esperado;
    }
    // Without this, a table holding no PROFORMA type would let the test pass with 0 equal to 0.
    ASSERT_GT(esperado, 0);
    // Outside the seven days, or no longer open: not counted.
    teste::inserir_venda(p, {.tipo = "PP", .data = "2026-03-20", .data_vencimento = "2026-03-30"});
    // The window runs from today to 2026-04-07. The quotation above expired yesterday, this one
    // falls due on the eighth day, and the next is due in time but has state "A".
    teste::inserir_venda(p, {.tipo = "OR", .data = "2026-03-31", .data_vencimento = "2026-04-08"});
    teste::inserir_venda(
        p, {.tipo = "NE", .data = "2026-03-31", .estado = "A", .data_vencimento = "2026-04-01"});
    EXPECT_EQ(dashboard().at("alertas").at("proformas_a_expirar"), esperado);
}

// Today is 2026-03-31. Store 1 unless said.
class DashboardCompleto : public Dashboard {
  protected:
    // The order of insertion matters: documents are numbered from 1 as they are inserted, and the
    // e-invoice rows and the expected "FT R/1" style numbers rely on those ids. A new document
    // belongs at the end, and it may still shift the totals.
    void SetUp() override {
        Dashboard::SetUp();
        Pool& p = pool();
        p.executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul')");
        const int64_t agua =
            teste::criar_artigo(p, {.referencia = "AGU", .descricao = "Água", .qtd_minima = 2});
        const int64_t pao = teste::criar_artigo(p, {.referencia = "PAO", .descricao = "Pão"});
        // Água holds 10 against a minimum of 2 in store 1, so it is not low there. Pão gets no
        // stock row and counts as low, which gives the expected 1.
        p.executar("INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, 1, 10)", agua);
        alfa = cliente("Cliente Alfa");
        const auto doc = [&](teste::DocVenda d) { return teste::inserir_venda(p, d); };
        // Puts the whole amount in the net and total columns with no tax, since the tax figures
        // under test come from the document's own columns.
        const auto linha = [&](int64_t d, int64_t a, const char* ref, double q, int64_t total) {
            teste::inserir_linha_venda(p, d, {a, ref, ref, q, 14, std::nullopt, total, 0, total, 0});
        };
        // 1..9
        const int64_t d1 = doc({.data = "2026-03-31",
                                .iva = 1400,
                                .total = 10000,
                                .entidade_id = alfa,
                                .valor_pendente = 10000,
                                .data_vencimento = "2026-03-31"});
        linha(d1, agua, "AGU", 2, 10000);
        const int64_t d2 = doc({.tipo = "NC", .data = "2026-03-05", .iva = 420, .total = 3000});
        linha(d2, agua, "AGU", 1, 3000);
        // Due on 2026-03-01, exactly 30 days before today, so it sits on the upper edge of the 1
        // to 30 day band. Together with the next two it also marks the limits of the previous
        // month: 2000 + 100 count, the 7 of 31 January does not.
        doc({.data = "2026-02-28",
             .total = 2000,
             .entidade_id = alfa,
             .valor_pendente = 2000,
             .data_vencimento = "2026-03-01"});
        doc({.data = "2026-02-01", .total = 100});
        doc({.data = "2026-01-31", .total = 7});
        doc({.data = "2026-03-30", .total = 500, .armazem_id = 2});
        doc({.data = "2026-03-31", .total = 999, .estado = "A"});
        // A receipt is not a sale, so its 400 stays out of today's sales, yet its payment appears
        // among the takings by payment mode.
        const int64_t rc = doc({.tipo = "RC", .data = "2026-03-31", .total = 400});
        teste::inserir_pagamento(p, rc, "NU", 400);
        const int64_t fr = doc({.tipo = "FR", .data = "2026-03-31", .total = 600, .armazem_id = 2});
        linha(fr, pao, "PAO", 3, 600);
        teste::inserir_pagamento(p, fr, "MB", 600);
        // 10..13: an old open invoice, an overdue purchase, two quotations
        doc({.data = "2025-10-01", .total = 5000, .entidade_id = alfa, .valor_pendente = 5000});
        doc({.tipo = "FC",
             .data = "2026-03-20",
             .total = 1200,
             .valor_pendente = 1200,
             .data_vencimento = "2026-03-30"});
        // Due on the seventh day, the last one that counts; the quotation after it is due one day
        // later and is left out.
        doc({.tipo = "PP", .data = "2026-03-29", .total = 1, .data_vencimento = "2026-04-07"});
        doc({.tipo = "PP", .data = "2026-03-29", .total = 1, .data_vencimento = "2026-04-08"});

        // The batches go into store 2, so that a user of store 1 who still sees the expired one
        // proves that this alert ignores the store.
        const auto lote = [&](const char* codigo, const char* validade, double q) {
            p.executar(
                "INSERT INTO lotes (artigo_id, armazem_id, lote, validade, quantidade) VALUES (?, 2, ?, ?, "
                "?)",
                agua, codigo, validade, q);
        };
        lote("EXP", "2026-03-01", 1);
        lote("PROX", "2026-04-10", 1);
        lote("LONGE", "2026-06-10", 1);
        // An expired batch with nothing left raises no alert, and neither does the next one, whose
        // expiry date is empty.
        lote("VAZIO", "2026-03-01", 0);
        lote("SEM", "", 1);
        p.executar(
            "INSERT INTO fe_envios (documento_id, estado) VALUES (1, 'PENDENTE'), (2, 'ENVIADO'), "
            "(3, 'INVALIDO'), (4, 'VALIDO')");

        // Only "Limpeza" counts as a retainer to invoice: "Futura" is not due yet and "Acabada"
        // ended before its next date. The two linked to enrolments below are kept apart from it:
        // "Propina" counts as a school fee because its enrolment is active, and "Propina anulada"
        // counts in neither.
        p.executar(
            "INSERT INTO avencas (id, entidade_id, descricao, proxima, fim) VALUES (1, ?, 'Limpeza', "
            "'2026-03-01', NULL), (2, ?, 'Futura', '2026-04-01', ''), (3, ?, 'Propina anulada', "
            "'2026-03-01', ''), (4, ?, 'Propina', '2026-03-15', '2026-06-30'), (5, ?, 'Acabada', "
            "'2026-03-01', '2026-02-01')",
            alfa, alfa, alfa, alfa, alfa);
        p.executar(
            "INSERT INTO anos_lectivos (id, designacao, inicio, fim) VALUES (1, '2025/2026', '2025-09-01', "
            "'2026-07-31')");
        p.executar("INSERT INTO turmas (id, ano_lectivo_id, classe) VALUES (1, 1, '1.ª')");
        p.executar(
            "INSERT INTO matriculas (entidade_id, turma_id, ano_lectivo_id, data, avenca_id, estado) VALUES "
            "(?, 1, 1, '2025-09-01', 3, 'ANULADA'), (?, 1, 1, '2025-09-01', 4, 'ACTIVA')",
            alfa, alfa);

        // Of the three keys only "Parada" counts as stopped: "Pouco usada" has too few requests
        // and "Revogada" is revoked just below. The webhook with 3 failures in a row is the second
        // stopped integration, while the one with 2 is still tolerated.
        p.executar(
            "INSERT INTO api_chaves (nome, prefixo, hash, utilizador_id, pedidos, ultimo_uso) VALUES "
            "('Parada', 'qx_a', 'h', 1, 25, '2000-01-01T00:00:00'), ('Pouco usada', 'qx_b', 'h', 1, 5, "
            "'2000-01-01T00:00:00'), ('Revogada', 'qx_c', 'h', 1, 25, '2000-01-01T00:00:00')");
        p.executar("UPDATE api_chaves SET revogada_em = '2026-01-01T00:00:00' WHERE prefixo = 'qx_c'");
        p.executar(
            "INSERT INTO api_webhooks (nome, url, segredo, falhas_seguidas) VALUES ('A', 'http://a', 's', "
            "3), "
            "('B', 'http://b', 's', 2)");
    }
    int64_t alfa = 0;
};

// Checks the reply against the whole seed. Today is 10000 + 600 = 10600, without the receipt and
// the annulled invoice; the month is 10000 - 3000 + 500 + 600 = 8100 over 4 documents, so 2025 on
// average. The latest documents stop at eight, newest date first and then highest number, and
// leave out the purchase and the quotations although their dates would place them in the list.
TEST_F(DashboardCompleto, TodasAsChaves) {
    const json r = dashboard();
    const std::vector<std::pair<const char*, json>> valores = {
        {"vendas_hoje", 10600},
        {"docs_hoje", 2},
        {"vendas_mes", 8100},
        {"docs_mes", 4},
        {"iva_mes", 980},
        {"ticket_medio", 2025},
        {"a_receber", 17000},
        {"a_pagar", 1200},
        {"stock_baixo", 1},
        {"vendas_ontem", 500},
        {"vendas_mes_anterior", 2100},
        {"notas_credito_hoje", 0},
        {"notas_credito_mes", 1},
    };
    for (const auto& [chave, valor] : valores)
        EXPECT_EQ(r.at(chave), valor) << chave;
    // An invoice due today is not overdue yet. The 5000 has no due date and was issued 181 days
    // ago, so it falls in the oldest band and counts as the second overdue document.
    EXPECT_EQ(r.at("antiguidade"), (json{{"por_vencer", 10000},
                                         {"d1_30", 2000},
                                         {"d31_60", 0},
                                         {"d61_90", 0},
                                         {"mais_90", 5000},
                                         {"docs_vencidos", 2}}));
    // Pending e-invoices add the one waiting and the one sent without an answer (1 + 1 = 2); the
    // invalid one is counted apart and the valid one not at all.
    EXPECT_EQ(r.at("alertas"), (json{{"proformas_a_expirar", 1},
                                     {"lotes_expirados", 1},
                                     {"lotes_a_expirar", 1},
                                     {"fe_pendentes", 2},
                                     {"fe_rejeitadas", 1},
                                     {"compras_vencidas", 1},
                                     {"valor_compras_vencidas", 1200},
                                     {"avencas_por_facturar", 1},
                                     {"propinas_por_facturar", 1},
                                     {"integracoes_paradas", 2}}));
    // Days without documents are absent from the series, and a day with only a credit note is
    // negative.
    EXPECT_THAT(resumir(r.at("serie"), {"dia", "total", "docs"}),
                ElementsAre("2026-03-05|-3000|1", "2026-03-30|500|1", "2026-03-31|10600|2"));
    // Returns reduce both columns: Água sold 2 and had 1 returned, for 10000 - 3000 = 7000.
    EXPECT_THAT(resumir(r.at("top_artigos"), {"referencia", "quantidade", "total"}),
                ElementsAre("AGU|1.0|7000", "PAO|3.0|600"));
    // Receipts and annulled documents are among the latest.
    EXPECT_THAT(resumir(r.at("ultimos"), {"numero_doc", "estado"}),
                ElementsAre("FR R/9|N", "RC R/8|N", "FT R/7|A", "FT R/1|N", "FT R/6|N", "NC R/2|N",
                            "FT R/3|N", "FT R/4|N"));
    EXPECT_THAT(resumir(r.at("por_modo"), {"descricao", "total"}),
                ElementsAre("Multicaixa (TPA)|600", "Numerário|400"));
}

// Signs in again with another store between calls, on the same data, to show which figures follow
// the user's store.
TEST_F(DashboardCompleto, UtilizadorDeUmaLoja) {
    Sessao s = teste::sessao_teste({});
    s.armazem_id = 1;
    teste::entrar(e(), s);
    json r = dashboard();
    // The 600 sale of today and the 500 of yesterday belong to store 2, which is why yesterday
    // drops to 0 and the latest document becomes the receipt.
    EXPECT_EQ(r.at("vendas_hoje"), 10000);
    EXPECT_EQ(r.at("vendas_ontem"), 0);
    EXPECT_EQ(r.at("vendas_mes"), 7000);
    EXPECT_EQ(resumir(r.at("ultimos"), {"numero_doc"}).at(0), "RC R/8");
    // Quotations, batches, e-invoices, retainers, integrations and takings span every store.
    EXPECT_EQ(r.at("alertas").at("lotes_expirados"), 1);
    EXPECT_EQ(r.at("por_modo").size(), 2u);
    EXPECT_EQ(r.at("stock_baixo"), 1);

    s.armazem_id = 2;
    teste::entrar(e(), s);
    r = dashboard();
    // Store 2 sold 500 + 600 = 1100; the open invoices and the overdue purchase are all in store
    // 1.
    EXPECT_EQ(r.at("vendas_mes"), 1100);
    EXPECT_EQ(r.at("a_receber"), 0);
    EXPECT_EQ(r.at("alertas").at("compras_vencidas"), 0);
    EXPECT_EQ(r.at("alertas").at("proformas_a_expirar"), 1);
    // No stock row in store 2: both articles are at or below a minimum of 0 or more.
    EXPECT_EQ(r.at("stock_baixo"), 2);

    // Without a store of his own, the station's store counts.
    teste::entrar(e(), teste::sessao_teste({}));
    Posto posto = posto_atual(e());
    posto.armazem_id = 2;
    definir_posto(e(), posto);
    EXPECT_EQ(dashboard().at("stock_baixo"), 2);
}

// A blind close counting: a user who may not see its totals gets no sales amount that would tell the expected
// cash (today's, the month's, the series, the best sellers, the takings); counts, balances, alerts and the
// documents themselves stay. The caller's station closing blind, or another station closing blind with an
// open session, hides them; "caixa.ver_totais" sees everything.
TEST_F(DashboardCompleto, FechoCegoEscondeAsVendasAQuemNaoVeOsTotais) {
    teste::entrar(e(), teste::sessao_teste({}));
    EXPECT_EQ(dashboard().at("cego"), false);

    // Shared by both causes of hiding, so that each must give the same reply: single amounts
    // become null, not 0, which would read as no sales, and lists become empty.
    const auto escondido = [](const json& r) {
        EXPECT_EQ(r.at("cego"), true);
        for (const char* k :
             {"vendas_hoje", "vendas_mes", "iva_mes", "ticket_medio", "vendas_ontem", "vendas_mes_anterior"})
            EXPECT_TRUE(r.at(k).is_null()) << k;
        for (const char* k : {"serie", "top_artigos", "por_modo"})
            EXPECT_THAT(r.at(k), IsEmpty()) << k;
        EXPECT_EQ(r.at("docs_hoje"), 2);
        EXPECT_EQ(r.at("a_receber"), 17000);
        EXPECT_EQ(r.at("ultimos").size(), 8u);
        EXPECT_EQ(r.at("alertas").at("lotes_expirados"), 1);
    };
    Posto posto = posto_atual(e());
    posto.opcoes = json{{"fecho_cego", true}};
    definir_posto(e(), posto);
    escondido(dashboard());

    // The station still closes blind here; only the permission changes the answer.
    teste::entrar(e(), teste::sessao_teste({"caixa.ver_totais"}));
    json r = dashboard();
    EXPECT_EQ(r.at("cego"), false);
    EXPECT_EQ(r.at("vendas_hoje"), 10600);
    EXPECT_EQ(r.at("serie").size(), 3u);

    // At a station that does not close blind: hidden while a blind station has its cash open.
    teste::entrar(e(), teste::sessao_teste({}));
    // Clears the option and checks that nothing is hidden, so that the hiding checked next can
    // only come from the other station.
    posto.opcoes = nullptr;
    definir_posto(e(), posto);
    EXPECT_EQ(dashboard().at("cego"), false);
    pool().executar(
        "INSERT INTO postos (id, descricao, armazem_id, opcoes) VALUES (7, 'Caixa cego', 1, "
        "'{\"fecho_cego\": true}')");
    // The state is left to the column's default, which has to count as open for the check below to
    // hold.
    pool().executar(
        "INSERT INTO caixa_sessoes (id, posto_id, utilizador_id, aberta_em) VALUES (40, 7, 1, "
        "'2026-03-31T08:00:00')");
    escondido(dashboard());
    // Closing that session is enough to show the amounts again, although station 7 keeps its blind
    // option.
    pool().executar("UPDATE caixa_sessoes SET estado = 'FECHADA' WHERE id = 40");
    EXPECT_EQ(dashboard().at("cego"), false);
}

}  // namespace
