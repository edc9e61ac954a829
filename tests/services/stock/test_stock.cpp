// Stock and lot methods through the method layer, with the journal rows that documents write inserted by the
// test: the stock list with reservations and orders, the journal of an article, the check and rebuild of
// quantities and balances (its audit row, its all-or-nothing transaction), the lots with days to expiry and
// the components of a kit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "apoio/apoio.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// Each test starts with its own installation and an administrator session, so the tests about
// permissions have to replace that session with entrar or end it with sair. Methods are called
// through chamar and erro_de, while the helpers below read the tables directly. What a method
// reports and what it really stored are therefore checked separately.
class StockMetodos : public ::testing::Test {
  protected:
    Instalacao inst;
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    void SetUp() override { entrar(e(), sessao_administrador()); }

    // JSON arrays compare by position, so the ordering by article and warehouse is what lets two
    // snapshots be compared with one EXPECT_EQ.
    json quantidades() {
        return pool().linhas(
            "SELECT artigo_id, armazem_id, quantidade FROM stock ORDER BY artigo_id, armazem_id");
    }
    // Ordered by id, which is the order of insertion and not of date, so a test can list its
    // expectations in the order it created the movements.
    json saldos(int64_t artigo) {
        return pool().linhas("SELECT id, saldo FROM movimentos_stock WHERE artigo_id = ? ORDER BY id",
                             artigo);
    }
    // The filter on the action keeps audit rows of other operations out of the exact comparisons.
    json auditoria() {
        return pool().linhas(
            "SELECT acao, detalhe, utilizador_id FROM auditoria WHERE acao = 'RECALCULO_STOCK'");
    }
};

// The same method runs three times on one set of data: a look, a rebuild, and a rebuild with
// nothing left to correct. The first two calls must report identical differences, because the look
// has changed nothing in between.
TEST_F(StockMetodos, RecalcularRelataAsDiferencasEReconstroiAsQuantidades) {
    const int64_t loja = criar_armazem(pool(), "Loja");
    // a: stock row 5 and no movement. b: movements summing 3 and no stock row. c: within the tolerance.
    const int64_t a = criar_artigo(pool(), {.referencia = "A", .descricao = "Alfa"});
    const int64_t b = criar_artigo(pool(), {.referencia = "B", .descricao = "Beta"});
    const int64_t c = criar_artigo(pool(), {.referencia = "C", .descricao = "Gama"});
    gravar_stock(pool(), a, loja, 5);
    // The balances 5 and 5 - 2 = 3 are already right for these two rows, so saldos_corrigidos
    // stays 0 and article b differs just by its missing stock row.
    inserir_movimento(pool(), b, 1, 5, 5, "2025-01-01T10:00:00");
    inserir_movimento(pool(), b, 1, -2, 3, "2025-01-02T10:00:00");
    inserir_movimento(pool(), c, 1, 10, 10, "2025-01-01T10:00:00");
    // The gap of 0.0000005 to the movements' 10 is too small to be reported, yet the rebuild still
    // stores exactly 10.0, as the quantities read further down show.
    gravar_stock(pool(), c, 1, 10.0000005);
    // A lot imported with 8 and sold 3 from, stored as 0; a lot in order.
    const int64_t doc = criar_documento(pool(), "FT", "FT T/1");
    // The last two arguments are the stored quantity, 0, and the opening quantity, 8. With the lot
    // movement of -3 below, the expected quantity is 8 - 3 = 5.
    const int64_t l8 = criar_lote(pool(), b, 1, "L8", "2026-01-01", 0, 8);
    // Stored 2, opening 2 and no lot movements: this lot agrees with its calculation and must stay
    // out of the report.
    criar_lote(pool(), c, 1, "OK", std::nullopt, 2, 2);
    pool().executar("INSERT INTO lote_movimentos (lote_id, documento_id, quantidade) VALUES (?, ?, -3)", l8,
                    doc);

    // The order of the array matters: A comes before B. For A the movements sum to 0 because there
    // are none; for B a stock row that does not exist counts as a stored 0 against 5 - 2 = 3.
    const json diferencas = {
        {{"artigo_id", a},
         {"armazem_id", loja},
         {"referencia", "A"},
         {"descricao", "Alfa"},
         {"armazem", "Loja"},
         {"gravado", 5.0},
         {"calculado", 0.0}},
        {{"artigo_id", b},
         {"armazem_id", 1},
         {"referencia", "B"},
         {"descricao", "Beta"},
         {"armazem", "Principal"},
         {"gravado", 0.0},
         {"calculado", 3.0}},
    };
    const json lotes = {{{"id", l8},
                         {"lote", "L8"},
                         {"referencia", "B"},
                         {"descricao", "Beta"},
                         {"gravado", 0.0},
                         {"calculado", 5.0}}};

    // Only looking writes nothing and audits nothing.
    const json antes = quantidades();
    // Without the aplicar key the method just compares, which aplicado false confirms in the
    // answer.
    EXPECT_EQ(chamar(e(), "stock.recalcular", json::object()), (json{{"diferencas", diferencas},
                                                                     {"lotes", lotes},
                                                                     {"lotes_fora_do_stock", json::array()},
                                                                     {"aplicado", false},
                                                                     {"saldos_corrigidos", 0}}));
    // The answer alone would not prove that nothing was written, so the table is compared with the
    // snapshot taken before the call.
    EXPECT_EQ(quantidades(), antes);
    EXPECT_TRUE(auditoria().empty());

    // The differences returned by a rebuild describe the state it found, so they still show the
    // old stored values and equal those of the look.
    EXPECT_EQ(chamar(e(), "stock.recalcular", {{"aplicar", true}}),
              (json{{"diferencas", diferencas},
                    {"lotes", lotes},
                    {"lotes_fora_do_stock", json::array()},
                    {"aplicado", true},
                    {"saldos_corrigidos", 0}}));
    // Article a keeps its row with quantity 0 instead of losing it, b gains a row, and c is
    // brought to an exact 10.0 although it was never listed as a difference.
    EXPECT_EQ(quantidades(), (json{{{"artigo_id", a}, {"armazem_id", loja}, {"quantidade", 0.0}},
                                   {{"artigo_id", b}, {"armazem_id", 1}, {"quantidade", 3.0}},
                                   {{"artigo_id", c}, {"armazem_id", 1}, {"quantidade", 10.0}}}));
    // The row created for b has no dates of last entry or exit, even though the journal holds
    // dated movements for it: the rebuild fills in the quantity and leaves the dates null.
    EXPECT_EQ(*pool().linha("SELECT ultima_entrada, ultima_saida FROM stock WHERE artigo_id = ?", b),
              (json{{"ultima_entrada", nullptr}, {"ultima_saida", nullptr}}));
    EXPECT_EQ(*pool().valor<double>("SELECT quantidade FROM lotes WHERE id = ?", l8), 5.0);
    // The detail counts what was reported, not each row written: c was rewritten too but is not
    // among the two. The user is the one of the session opened in SetUp.
    EXPECT_EQ(auditoria(), (json{{{"acao", "RECALCULO_STOCK"},
                                  {"detalhe", "2 existência(s), 1 lote(s), 0 saldo(s) de movimentos"},
                                  {"utilizador_id", 1}}}));

    // Nothing left to mend: the rebuild still runs and leaves its row with three zeros, sealed.
    EXPECT_EQ(chamar(e(), "stock.recalcular", {{"aplicar", true}}),
              (json{{"diferencas", json::array()},
                    {"lotes", json::array()},
                    {"lotes_fora_do_stock", json::array()},
                    {"aplicado", true},
                    {"saldos_corrigidos", 0}}));
    EXPECT_EQ(auditoria().back()["detalhe"], "0 existência(s), 0 lote(s), 0 saldo(s) de movimentos");
    // The count runs over the whole audit table without a filter on the action, so a row of
    // another kind left without a seal would fail here too.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL OR selo = ''"), 0);
}

// The running balance is kept per article and warehouse, in order of date and then id. For
// warehouse 1 that gives m2 = 1, m3 = 1 - 2 = -1, m1 = -1 + 4 = 3 and m5 = 3 + 0.1 = 3.1, while m4
// starts its own sum at 7.
TEST_F(StockMetodos, RecalcularReescreveSoOsSaldosErradosNaOrdemDataEId) {
    const int64_t a = criar_artigo(pool(), {.referencia = "A", .descricao = "Alfa"});
    const int64_t loja = criar_armazem(pool(), "Loja");
    // Inserted out of date order; two share a date-time and go by id.
    const int64_t m1 = inserir_movimento(pool(), a, 1, 4, 4, "2025-02-01T10:00:00");
    // A stored balance of 99 against a correct 1. Its date precedes that of m1, so going by id
    // alone would give 5 instead.
    const int64_t m2 = inserir_movimento(pool(), a, 1, 1, 99, "2025-01-01T10:00:00");
    const int64_t m3 = inserir_movimento(pool(), a, 1, -2, 0, "2025-01-01T10:00:00");
    const int64_t m4 =
        inserir_movimento(pool(), a, loja, 7, 7, "2025-01-01T10:00:00");  // its own pair, right
    // The stored 3.1000004 is 0.0000004 away from the calculated 3.1, so the row must be neither
    // rewritten nor counted.
    const int64_t m5 =
        inserir_movimento(pool(), a, 1, 0.1, 3.1000004, "2025-03-01T10:00:00");  // within tolerance
    // Both stock rows match their movements, 4 + 1 - 2 + 0.1 = 3.1 and 7, which leaves the
    // balances as the one thing to correct.
    gravar_stock(pool(), a, 1, 3.1);
    gravar_stock(pool(), a, loja, 7);

    auto r = chamar(e(), "stock.recalcular", {{"aplicar", true}});
    EXPECT_EQ(r["saldos_corrigidos"], 3);  // m1 (3), m2 (1), m3 (-1)
    // The value of m5 is expected with its small deviation intact; had the rebuild rewritten all
    // balances, 3.1 would be read here.
    EXPECT_EQ(saldos(a), (json{{{"id", m1}, {"saldo", 3.0}},
                               {{"id", m2}, {"saldo", 1.0}},
                               {{"id", m3}, {"saldo", -1.0}},
                               {{"id", m4}, {"saldo", 7.0}},
                               {{"id", m5}, {"saldo", 3.1000004}}}));
    // A second rebuild finds nothing, so corrected balances settle and the tolerated one is not
    // counted again.
    EXPECT_EQ(chamar(e(), "stock.recalcular", {{"aplicar", true}})["saldos_corrigidos"], 0);
}

// The failure is forced with a trigger while the balances are being rewritten. The quantity and
// the audit row belong to the same transaction, so neither may survive it.
TEST_F(StockMetodos, RecalcularQueFalhaNaoDeixaNadaNemAuditoria) {
    const int64_t a = criar_artigo(pool(), {.referencia = "A", .descricao = "Alfa"});
    // The stored balance 0 is wrong on purpose, as the right one is 2. Without a wrong balance the
    // rebuild would have no saldo to update and the trigger would never fire.
    inserir_movimento(pool(), a, 1, 2, 0, "2025-01-01T10:00:00");
    gravar_stock(pool(), a, 1, 9);
    // The trigger is part of the database schema, so it also acts on the other connections of the
    // pool, including the one the method uses.
    pool().obter()->executar_lote(
        "CREATE TRIGGER travar_saldo BEFORE UPDATE OF saldo ON movimentos_stock "
        "BEGIN SELECT RAISE(ABORT, 'saldo travado'); END");
    EXPECT_THAT(erro_de(e(), "stock.recalcular", {{"aplicar", true}}), ::testing::HasSubstr("saldo travado"));
    // The movements sum to 2, so a quantity written outside the rolled-back transaction would be
    // read here as 2 and not 9.
    EXPECT_EQ(*pool().valor<double>("SELECT quantidade FROM stock WHERE artigo_id = ?", a), 9.0);
    EXPECT_TRUE(auditoria().empty());
}

TEST_F(StockMetodos, RecalcularPermissaoEParametros) {
    // An explicit null is refused for aplicar, whereas leaving the key out means false, as the
    // call without parameters below shows.
    EXPECT_THAT(erro_de(e(), "stock.recalcular", {{"aplicar", nullptr}}),
                ::testing::StartsWith("Parâmetros inválidos: "));
    EXPECT_THAT(erro_de(e(), "stock.recalcular", json::array({nullptr})),
                ::testing::StartsWith("Parâmetros inválidos: "));
    // Parameters may also come as an array, by position: the first element is aplicar.
    EXPECT_EQ(chamar(e(), "stock.recalcular", json::array({true}))["aplicado"], true);
    EXPECT_EQ(chamar(e(), "stock.recalcular")["aplicado"], false);

    // Neither viewing stock nor the SAF-T permission is enough to run the rebuild. The call has no
    // aplicar, so even looking at the differences is refused.
    entrar(e(), sessao_teste({"stock.ver", "sistema.saft"}));
    EXPECT_EQ(erro_de(e(), "stock.recalcular", json::object()), "Sem permissão para esta operação.");
    sair(e());
    // Both ids are passed to each method so that a missing parameter cannot be the reason for the
    // error; the expected refusal is the one about the session.
    for (const char* m : {"stock.listar", "stock.recalcular", "lotes.listar", "artigos.componentes"})
        EXPECT_EQ(erro_de(e(), m, {{"id", 1}, {"artigo_id", 1}}), "Sessão inválida. Inicie sessão novamente.")
            << m;
    // The session is still closed at this point and the error is nevertheless about the
    // parameters: they are checked before the session.
    EXPECT_THAT(erro_de(e(), "stock.movimentos", json::object()),
                ::testing::StartsWith("Parâmetros inválidos: "));
}

// The list shows one warehouse at a time and takes reservations from NE documents and quantities
// on order from VNE documents. Descriptions, not references or ids, set the order.
TEST_F(StockMetodos, ListarComReservasEncomendasEMinimo) {
    const int64_t loja = criar_armazem(pool(), "Loja");
    const int64_t a = criar_artigo(pool(), {.referencia = "CAN-1",
                                            .descricao = "Caneta",
                                            .custo_medio = 333,
                                            .qtd_minima = 2,
                                            .unidade_id = 1,
                                            .preco1 = 500});
    const int64_t b = criar_artigo(pool(), {.referencia = "LAP-1", .descricao = "Lápis"});
    const int64_t z = criar_artigo(pool(), {.referencia = "BOR-1", .descricao = "Borracha"});
    // This article does not control stock and the next one is inactive; neither may appear, which
    // leaves three rows in the list.
    criar_artigo(pool(), {.referencia = "SRV", .descricao = "Serviço", .controla_stock = 0});
    criar_artigo(pool(), {.referencia = "OFF", .descricao = "Antigo", .ativo = 0});
    gravar_stock(pool(), a, 1, 1.5);
    gravar_stock(pool(), b, 1, 0.5);
    gravar_stock(pool(), a, loja, 4);

    // Open customer orders of this warehouse and of none count; cancelled, invoiced or another store's don't.
    auto encomenda = [&](const char* tipo, const char* numero, std::optional<int64_t> armazem,
                         const char* estado, int64_t artigo, double q) {
        // Creates the document header first, because the line needs its id, and gives it a single
        // line of q units.
        criar_linha(pool(), criar_documento(pool(), tipo, numero, armazem, estado), artigo, q);
    };
    // Of the NE orders just this one and the next count for warehouse 1, so reservado is 1 + 0.25
    // = 1.25.
    encomenda("NE", "NE 1", 1, "N", a, 1);
    encomenda("NE", "NE 2", std::nullopt, "N", a, 0.25);
    encomenda("NE", "NE 3", 1, "A", a, 10);
    encomenda("NE", "NE 4", 1, "F", a, 10);
    encomenda("NE", "NE 5", loja, "N", a, 10);
    encomenda("VNE", "VNE 1", 1, "N", a, 6);
    // An open document of another type with a large quantity: 100 would stand out at once if it
    // leaked into either column.
    encomenda("FT", "FT 1", 1, "N", a, 100);

    auto lista = chamar(e(), "stock.listar", json::object());
    // An ASSERT, since the checks below index the list and must not run on a shorter one.
    ASSERT_EQ(lista.size(), 3u) << lista.dump();
    EXPECT_EQ(lista[0]["descricao"], "Borracha");
    // Borracha has no stock row at all and is still listed, with quantity 0 and null dates.
    EXPECT_EQ(lista[0]["quantidade"], 0.0);
    EXPECT_TRUE(lista[0]["ultima_entrada"].is_null());
    // With no warehouse given, the quantity is the 1.5 of warehouse 1, without the 4 of the other.
    // The cost value is 1.5 x 333 = 499.5, rounded to 500, and disponivel is 1.5 - 1.25 = 0.25,
    // which leaves out the 6 on order.
    EXPECT_EQ(lista[1], (json{{"id", a},
                              {"referencia", "CAN-1"},
                              {"descricao", "Caneta"},
                              {"unidade", "UN"},
                              {"qtd_minima", 2.0},
                              {"qtd_maxima", 0.0},
                              {"custo_medio", 333},
                              {"preco1", 500},
                              {"quantidade", 1.5},
                              {"valor_custo", 500},
                              {"ultima_entrada", nullptr},
                              {"ultima_saida", nullptr},
                              {"reservado", 1.25},
                              {"encomendado", 6.0},
                              {"disponivel", 0.25}}));
    EXPECT_EQ(lista[2]["unidade"], nullptr);

    // The other warehouse: its own quantity, the order without warehouse still counts.
    auto outra = chamar(e(), "stock.listar", {{"armazem_id", loja}, {"q", " can "}});
    // The search text had spaces around it and a lowercase c, so it is trimmed and matched without
    // regard to case.
    ASSERT_EQ(outra.size(), 1u);
    EXPECT_EQ(outra[0]["quantidade"], 4.0);
    // NE 5 with 10 units belongs to this warehouse and NE 2 with 0.25 to none: 10 + 0.25 = 10.25.
    EXPECT_EQ(outra[0]["reservado"], 10.25);

    // At or below the minimum: 1.5 <= 2 and 0 <= 0 are listed, 0.5 > 0 is not.
    auto minimo = chamar(e(), "stock.listar", {{"abaixo_minimo", true}});
    std::vector<std::string> refs;
    for (const auto& l : minimo)
        refs.push_back(l["referencia"]);
    EXPECT_THAT(refs, ::testing::ElementsAre("BOR-1", "CAN-1"));
    EXPECT_EQ(chamar(e(), "stock.listar", {{"q", "lap%1"}}).size(), 1u) << "% keeps its LIKE meaning";
    // An unknown warehouse is not an error: the articles are listed with quantity 0. Index 1 is
    // Caneta, which does have stock in both real warehouses.
    EXPECT_EQ(chamar(e(), "stock.listar", {{"armazem_id", 77}})[1]["quantidade"], 0.0);
    (void)z;
}

// The 600 movements are one minute apart, with i as minutes after midnight, so a position in the
// result can be turned back into a time. Even values of i go to warehouse 1 and odd ones to Loja,
// 300 each.
TEST_F(StockMetodos, MovimentosDoArtigoOs500MaisRecentes) {
    const int64_t a = criar_artigo(pool(), {.referencia = "A", .descricao = "Alfa"});
    const int64_t loja = criar_armazem(pool(), "Loja");
    const int64_t doc = criar_documento(pool(), "FT", "FT T/9");
    {
        // The inner scope ends the transaction object before the method is called.
        auto tx = iniciar_transacao(pool());
        for (int i = 0; i < 600; ++i) {
            char data[32];
            std::snprintf(data, sizeof data, "2025-01-01T%02d:%02d:00", i / 60, i % 60);
            tx->executar(
                "INSERT INTO movimentos_stock (data_hora, artigo_id, armazem_id, quantidade, saldo, "
                "documento_id) "
                "VALUES (?, ?, ?, 1, ?, ?)",
                std::string(data), a, i % 2 ? loja : 1, i + 1,
                i == 599 ? std::optional<int64_t>(doc) : std::nullopt);
        }
        tx.confirmar();
    }
    auto r = chamar(e(), "stock.movimentos", {{"artigo_id", a}});
    ASSERT_EQ(r.size(), 500u);
    EXPECT_EQ(r[0]["data_hora"], "2025-01-01T09:59:00");
    EXPECT_EQ(r[0]["numero_doc"], "FT T/9");
    EXPECT_EQ(r[0]["armazem"], "Loja");
    // The 500 newest rows are i = 599 down to 100, and minute 100 is 01:40.
    EXPECT_EQ(r[499]["data_hora"], "2025-01-01T01:40:00");
    // Row 1 is i = 598, which has no document: the movement must stay in the list with a null
    // number instead of being dropped. Being even, it belongs to Principal.
    EXPECT_TRUE(r[1]["numero_doc"].is_null());
    EXPECT_EQ(r[1]["armazem"], "Principal");
    for (const char* k : {"id", "data_hora", "artigo_id", "armazem_id", "quantidade", "saldo", "custo",
                          "documento_id", "descricao"})
        EXPECT_TRUE(r[0].contains(k)) << k;

    auto so_principal = chamar(e(), "stock.movimentos", json::array({a, 1}));
    // The warehouse filter has to act before the limit of 500. Cutting first would keep i = 100 to
    // 599 and leave just 250 even rows.
    EXPECT_EQ(so_principal.size(), 300u);
    EXPECT_TRUE(chamar(e(), "stock.movimentos", {{"artigo_id", 999}}).empty());
}

TEST_F(StockMetodos, LotesComDiasAteAValidade) {
    // Days to expiry depend on today's date, so the clock is held at 15 June 2025 while this
    // object lives.
    RelogioFixo relogio(instante_local(2025, 6, 15, 10, 0, 0));
    const int64_t a = criar_artigo(pool(), {.referencia = "A", .descricao = "Alfa"});
    const int64_t b = criar_artigo(pool(), {.referencia = "B", .descricao = "Beta"});
    const int64_t loja = criar_armazem(pool(), "Loja");
    criar_lote(pool(), a, 1, "HOJE", "2025-06-15", 1);
    criar_lote(pool(), b, 1, "PASSOU", "2025-06-10", 2);
    criar_lote(pool(), a, loja, "DEPOIS", "2025-07-15", 3);
    criar_lote(pool(), a, 1, "SEMVAL", std::nullopt, 4);
    // Expired and empty at once, so its presence or absence below shows whether the quantity
    // filter is active.
    criar_lote(pool(), a, 1, "VAZIO", "2025-06-01", 0);

    auto codigos = [](const json& lista) { return coluna(lista, "lote"); };
    auto todos = chamar(e(), "lotes.listar", json::object());
    // Lots come by expiry date, with the one without a date last; VAZIO is hidden because empty
    // lots are left out unless asked for.
    EXPECT_THAT(codigos(todos), ::testing::ElementsAre("PASSOU", "HOJE", "DEPOIS", "SEMVAL"));
    EXPECT_EQ(todos[0]["dias_validade"], -5);
    EXPECT_EQ(todos[0]["descricao"], "Beta");
    EXPECT_EQ(todos[0]["aviso_validade_dias"], 30);
    EXPECT_EQ(todos[1]["dias_validade"], 0);
    // From 15 June to 15 July is 30 days: 15 left in June and 15 in July.
    EXPECT_EQ(todos[2]["dias_validade"], 30);
    EXPECT_EQ(todos[2]["armazem"], "Loja");
    EXPECT_TRUE(todos[3]["dias_validade"].is_null());
    EXPECT_EQ(todos[3]["saldo_inicial"], 0.0);

    // Asking for empty lots too brings back VAZIO, first because 1 June is the earliest date.
    EXPECT_THAT(codigos(chamar(e(), "lotes.listar", {{"com_stock", false}})),
                ::testing::ElementsAre("VAZIO", "PASSOU", "HOJE", "DEPOIS", "SEMVAL"));
    // A limit of 0 days keeps what expires today and what has already expired, and drops the lot
    // without an expiry date.
    EXPECT_THAT(codigos(chamar(e(), "lotes.listar", {{"dias", 0}})),
                ::testing::ElementsAre("PASSOU", "HOJE"));
    // The limit is inclusive, as DEPOIS is exactly 30 days away. A null com_stock is accepted and
    // acts like the default: VAZIO stays out.
    EXPECT_THAT(codigos(chamar(e(), "lotes.listar", {{"dias", 30}, {"com_stock", nullptr}})),
                ::testing::ElementsAre("PASSOU", "HOJE", "DEPOIS"));
    EXPECT_THAT(codigos(chamar(e(), "lotes.listar", {{"artigo_id", a}, {"armazem_id", 1}})),
                ::testing::ElementsAre("HOJE", "SEMVAL"));
}

TEST_F(StockMetodos, ComponentesDoKit) {
    const int64_t kit =
        criar_artigo(pool(), {.referencia = "KIT", .descricao = "Kit escolar", .controla_stock = 0});
    const int64_t c1 = criar_artigo(
        pool(), {.referencia = "CAD", .descricao = "Caderno", .custo_medio = 150, .unidade_id = 1});
    const int64_t c2 =
        criar_artigo(pool(), {.referencia = "BOR", .descricao = "Borracha", .custo_medio = 40});
    // The quantities are per kit and may be fractions. Caderno is inserted first so that the
    // result, with Borracha first, cannot be mere insertion order.
    pool().executar(
        "INSERT INTO artigo_componentes (artigo_id, componente_id, quantidade) VALUES (?, ?, 2), (?, ?, 0.5)",
        kit, c1, kit, c2);
    EXPECT_EQ(chamar(e(), "artigos.componentes", {{"id", kit}}), (json{{{"componente_id", c2},
                                                                        {"quantidade", 0.5},
                                                                        {"referencia", "BOR"},
                                                                        {"descricao", "Borracha"},
                                                                        {"custo_medio", 40},
                                                                        {"unidade", nullptr}},
                                                                       {{"componente_id", c1},
                                                                        {"quantidade", 2.0},
                                                                        {"referencia", "CAD"},
                                                                        {"descricao", "Caderno"},
                                                                        {"custo_medio", 150},
                                                                        {"unidade", "UN"}}}));
    // An article without components gives an empty array, not null and not an error.
    EXPECT_EQ(chamar(e(), "artigos.componentes", {{"id", c1}}), json::array());
}

}  // namespace
