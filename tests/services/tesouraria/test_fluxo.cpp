// The cash flow over all three sources (document payments, point-of-sale cash movements, treasury
// movements): which rows it lists and counts, on which account and in which direction, the balances and
// the forecast, the totals per cost centre and per account, the monthly totals, and the account balances of
// "tesouraria.contas" that come from the same view.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/dinheiro.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"

using namespace vormali;

namespace {

// These tests put payments, cash movements and treasury movements into one installation and check
// how the cash flow reports combine them. Payments and cash movements are inserted by helpers
// straight into the database, while treasury movements mostly go through their own method. `fluxo`
// and `saldo_conta` then read the results back, the first for a period and the second for an
// account's balance. Dates are mostly fixed, so period limits can be tested to the day; transfers
// give no date, and tests using them read the booked date or choose periods that reach it. The
// last test compares the method's sums with the same sums taken over the view.
class TesourariaFluxo : public ::testing::Test {
  protected:
    void SetUp() override {
        uid = teste::utilizador_dinheiro(inst.pool());
        teste::entrar(inst.estado(), teste::sessao_administrador(uid));
    }
    Estado& e() { return inst.estado(); }
    // Without `conta` the key is left out of the parameters altogether, which asks for all
    // accounts.
    json fluxo(const char* de, const char* ate, std::optional<int64_t> conta = std::nullopt) {
        json p = {{"de", de}, {"ate", ate}};
        if (conta) p["conta_id"] = *conta;
        return teste::chamar(e(), "tesouraria.fluxo", p);
    }
    // Looks the account up in the list of "tesouraria.contas". The result is -1 when the id is not
    // listed, a value none of the tests expects, so a missing account fails the comparison.
    int64_t saldo_conta(int64_t id) {
        for (const auto& c : teste::chamar(e(), "tesouraria.contas"))
            if (c["id"] == id) return c["saldo"];
        return -1;
    }
    // Books a movement on a chosen day, on account 1 unless told otherwise, and returns its id.
    // With no `centro` the key is omitted, and the movement is reported under "(sem centro de
    // custo)".
    int64_t mov_tesouraria(const char* data, const char* tipo, int64_t valor, std::optional<int64_t> centro,
                           int64_t conta = 1) {
        json p = {
            {"tipo", tipo}, {"conta_id", conta}, {"valor", valor}, {"descricao", "Mov"}, {"data", data}};
        if (centro) p["centro_custo_id"] = *centro;
        return teste::chamar(e(), "tesouraria.movimento", p)["id"];
    }
    teste::Instalacao inst;
    int64_t uid = 0;
};

// Gives the row keys in the order listed, so a test can compare the sorting alone.
std::vector<std::string> chaves(const json& movimentos) {
    return teste::coluna(movimentos, "chave");
}

}  // namespace

// Eight rows go in and four come out: 500 in on account 1, 800 out on account 2, 120 out on
// account 1 and 40 in on account 2.
TEST_F(TesourariaFluxo, CadaFonteNaSuaContaEDireccao) {
    auto& p = inst.pool();
    // A sale paid half in cash and half with points: only the cash half is money.
    const int64_t fr = teste::inserir_documento(p, {.tipo = "FR", .data = "2026-03-02", .total = 1000});
    teste::inserir_pagamento(p, fr, "NU", 500);
    teste::inserir_pagamento(p, fr, "DE", 500);
    // A receipt settled by balance compensation moves nothing.
    const int64_t rc =
        teste::inserir_documento(p, {.tipo = "RC", .data = "2026-03-02", .hora = "11:00:00", .total = 300});
    teste::inserir_pagamento(p, rc, "CS", 300);
    // A supplier invoice paid by bank transfer leaves account 2.
    const int64_t vfr = teste::inserir_documento(p, {.tipo = "VFR", .data = "2026-03-03", .total = 800});
    teste::inserir_pagamento(p, vfr, "TB", 800);
    // An annulled document and an imported one are not flows.
    const int64_t anulado =
        teste::inserir_documento(p, {.tipo = "FR", .data = "2026-03-03", .total = 50, .estado = "A"});
    teste::inserir_pagamento(p, anulado, "NU", 50);
    const int64_t importado =
        teste::inserir_documento(p, {.tipo = "FR", .data = "2026-03-03", .total = 70, .importado = 1});
    teste::inserir_pagamento(p, importado, "NU", 70);
    // A cash-out voucher without heading or mode: account 1, "Caixa POS".
    teste::inserir_movimento_caixa(p, "2026-03-04T08:00:00", "SAIDA", 120, "Troco");
    // Mode "MB" puts this cash movement on account 2, and the heading given replaces the default
    // "Caixa POS".
    teste::inserir_movimento_caixa(p, "2026-03-04T09:00:00", "ENTRADA", 40, "Vale", "Reforço", "MB");

    json f = fluxo("2026-03-01", "2026-03-31");
    const auto& ms = f["movimentos"];
    // Has to stop the test on a mismatch, because the rows are then read by index; the dump shows
    // which row is extra or missing.
    ASSERT_EQ(ms.size(), 4u) << ms.dump();
    EXPECT_EQ(ms[0]["origem"], "DOCUMENTO");
    EXPECT_EQ(ms[0]["valor"], 500);
    EXPECT_EQ(ms[0]["tipo"], "ENTRADA");
    EXPECT_EQ(ms[0]["conta"], "Caixa Principal");
    // For a document payment the heading is the name of the payment mode.
    EXPECT_EQ(ms[0]["rubrica"], "Numerário");
    EXPECT_EQ(ms[1]["tipo"], "SAIDA");
    EXPECT_EQ(ms[1]["conta_id"], 2);
    EXPECT_EQ(ms[1]["valor"], 800);
    EXPECT_EQ(ms[2]["origem"], "CAIXA");
    EXPECT_EQ(ms[2]["conta_id"], 1);
    EXPECT_EQ(ms[2]["rubrica"], "Caixa POS");
    EXPECT_EQ(ms[2]["tipo"], "SAIDA");
    EXPECT_EQ(ms[3]["conta_id"], 2);
    EXPECT_EQ(ms[3]["rubrica"], "Reforço");

    // Entries are 500 + 40 = 540 and exits 800 + 120 = 920, so the period closes at 0 + 540 - 920
    // = -380.
    EXPECT_EQ(f["entradas"], 540);
    EXPECT_EQ(f["saidas"], 920);
    EXPECT_EQ(f["saldo_inicial"], 0);
    EXPECT_EQ(f["saldo_final"], -380);
    // By account: 500 - 120 = 380 and 40 - 800 = -760. Together they give the -380 of the flow
    // over all accounts.
    EXPECT_EQ(saldo_conta(1), 380);
    EXPECT_EQ(saldo_conta(2), -760);
}

TEST_F(TesourariaFluxo, TransferenciaNaoMudaOTotalEAnuladosSoSeListam) {
    // A total other than zero, so that a transfer that changed it would show.
    inst.pool().executar("UPDATE contas SET saldo_inicial = 10000 WHERE id = 1");
    // The reply carries the id of one of the two movements; the other is `t + 1`, used below.
    const int64_t t = teste::chamar(e(), "tesouraria.transferencia",
                                    {{"de_conta", 1}, {"para_conta", 2}, {"valor", 100}})["id"];
    // The transfer was given no date, so the day is read from its row. Taking it from the clock
    // could miss the row if midnight passed in between.
    const std::string hoje =
        inst.pool().valor<std::string>("SELECT data FROM movimentos_tesouraria WHERE id = ?", t).value();
    json f = fluxo(hoje.c_str(), hoje.c_str());
    // Both halves count, 100 in and 100 out, and cancel each other: 10000 stays 10000.
    EXPECT_EQ(f["entradas"], 100);
    EXPECT_EQ(f["saidas"], 100);
    EXPECT_EQ(f["saldo_final"], 10000);
    // Seen from account 1 alone, the transfer is only an exit.
    EXPECT_EQ(fluxo(hoje.c_str(), hoje.c_str(), 1)["saidas"], 100);
    EXPECT_EQ(fluxo(hoje.c_str(), hoje.c_str(), 1)["entradas"], 0);
    json c = teste::chamar(e(), "tesouraria.porCentro", {{"de", hoje}, {"ate", hoje}})["centros"];
    // Neither half has a cost centre, yet there are two rows: entries and exits are grouped apart.
    ASSERT_EQ(c.size(), 2u);
    for (const auto& r : c) {
        EXPECT_EQ(r["rubrica"], "(sem centro de custo)");
        EXPECT_EQ(r["total"], 100);
        EXPECT_EQ(r["movimentos"], 1);
    }

    // Cancelling one half must cancel the other too, otherwise money would appear on one account
    // or vanish from it.
    teste::chamar(e(), "tesouraria.anular", {{"id", t + 1}, {"motivo", "Engano"}});
    f = fluxo(hoje.c_str(), hoje.c_str());
    // Cancelled rows stay in the list with their flag, while the sums below leave them out.
    ASSERT_EQ(f["movimentos"].size(), 2u);
    EXPECT_EQ(f["movimentos"][0]["anulado"], 1);
    EXPECT_EQ(f["movimentos"][1]["anulado"], 1);
    EXPECT_EQ(f["entradas"], 0);
    EXPECT_EQ(f["saidas"], 0);
    EXPECT_EQ(teste::chamar(e(), "tesouraria.porCentro", {{"de", hoje}, {"ate", hoje}})["centros"],
              json::array());
    // A month holding only cancelled movements is absent, not listed with zeros.
    EXPECT_EQ(teste::chamar(e(), "tesouraria.resumoMensal", {{"ano", hoje.substr(0, 4)}}), json::array());
    EXPECT_EQ(saldo_conta(1), 10000);
    EXPECT_EQ(saldo_conta(2), 0);
}

TEST_F(TesourariaFluxo, SaldosDePeriodosSeguidosEncadeiamEPrevisaoUsaOsEmAberto) {
    auto& p = inst.pool();
    mov_tesouraria("2026-01-15", "ENTRADA", 1000, 11);
    mov_tesouraria("2026-02-10", "SAIDA", 300, 4);
    // Falls on the last day of February, to check that the end of a period is included.
    mov_tesouraria("2026-02-28", "ENTRADA", 50, std::nullopt, 2);
    mov_tesouraria("2026-03-01", "SAIDA", 20, 4);
    // The forecast uses what is still pending, not the total: 700 on the FT and 250 of the 400 on
    // the FC. The annulled FT of 999 must not count.
    teste::inserir_documento(p, {.tipo = "FT", .data = "2025-12-01", .total = 700, .valor_pendente = 700});
    teste::inserir_documento(p, {.tipo = "FC", .data = "2025-12-01", .total = 400, .valor_pendente = 250});
    teste::inserir_documento(
        p, {.tipo = "FT", .data = "2025-12-01", .total = 999, .valor_pendente = 999, .estado = "A"});

    json fev = fluxo("2026-02-01", "2026-02-28");
    json mar = fluxo("2026-03-01", "2026-03-31");
    // February opens with January's 1000, then 1000 + 50 - 300 = 750.
    EXPECT_EQ(fev["saldo_inicial"], 1000);
    EXPECT_EQ(fev["entradas"], 50);
    EXPECT_EQ(fev["saidas"], 300);
    EXPECT_EQ(fev["saldo_final"], 750);
    // Periods that follow each other must link up: a flow on a border day belongs to exactly one
    // of them.
    EXPECT_EQ(mar["saldo_inicial"], fev["saldo_final"]);
    EXPECT_EQ(fev["a_receber"], 700);
    EXPECT_EQ(fev["a_pagar"], 250);
    EXPECT_EQ(fev["previsao"], 750 + 700 - 250);
    EXPECT_EQ(fluxo("2026-02-01", "2026-02-28", 2)["saldo_final"], 50);
    // Open documents are not split by account, so the filter leaves this at 700 while the closing
    // balance above drops to 50. They also date from 2025, so the period does not limit them
    // either.
    EXPECT_EQ(fluxo("2026-02-01", "2026-02-28", 2)["a_receber"], 700);

    // A reversed period lists nothing and sums nothing, but still opens with every flow before `de`.
    json invertido = fluxo("2026-03-01", "2026-02-01");
    EXPECT_EQ(invertido["movimentos"], json::array());
    EXPECT_EQ(invertido["entradas"], 0);
    EXPECT_EQ(invertido["saidas"], 0);
    // 1000 - 300 + 50 = 750. The exit on 1 March is not in it, because only days strictly before
    // `de` count.
    EXPECT_EQ(invertido["saldo_inicial"], 750);

    json meses = teste::chamar(e(), "tesouraria.resumoMensal", {{"ano", "2026"}});
    // Months without flows are left out, so the list ends at March.
    EXPECT_EQ(meses, (json{{{"mes", "01"}, {"entradas", 1000}, {"saidas", 0}},
                           {{"mes", "02"}, {"entradas", 50}, {"saidas", 300}},
                           {{"mes", "03"}, {"entradas", 0}, {"saidas", 20}}}));
    // The year has to be given in four digits: "26" matches no month and gives an empty list, not
    // an error.
    EXPECT_EQ(teste::chamar(e(), "tesouraria.resumoMensal", {{"ano", "26"}}), json::array());

    json pc = teste::chamar(e(), "tesouraria.porCentro", {{"de", "2026-01-01"}, {"ate", "2026-12-31"}});
    // Sorted by total, largest first. "Renda" joins the exits of February and March: 300 + 20 =
    // 320 in 2 movements.
    EXPECT_EQ(
        pc["centros"],
        (json{
            {{"rubrica", "Outras receitas"}, {"tipo", "ENTRADA"}, {"total", 1000}, {"movimentos", 1}},
            {{"rubrica", "Renda"}, {"tipo", "SAIDA"}, {"total", 320}, {"movimentos", 2}},
            {{"rubrica", "(sem centro de custo)"}, {"tipo", "ENTRADA"}, {"total", 50}, {"movimentos", 1}}}));
    // The same movements by account: 1000 in and 320 out on the first, 50 in on the second.
    EXPECT_EQ(pc["contas"], (json{{{"conta", "Caixa Principal"}, {"entradas", 1000}, {"saidas", 320}},
                                  {{"conta", "Banco"}, {"entradas", 50}, {"saidas", 0}}}));
}

TEST_F(TesourariaFluxo, OrdemPorDataHoraEChaveComoTexto) {
    auto& p = inst.pool();
    // Inserted by SQL because the exact time matters: all ten rows share one date and time, which
    // leaves the key to decide the order.
    for (int i = 0; i < 10; ++i)
        p.executar(
            "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, "
            "utilizador_id) "
            "VALUES ('2026-03-05', '2026-03-05T10:00:00', 1, 'ENTRADA', 1, 'x', ?)",
            uid);
    teste::inserir_movimento_caixa(p, "2026-03-05T10:00:00", "ENTRADA", 1, "y");
    const int64_t d = teste::inserir_documento(p, {.tipo = "FR", .data = "2026-03-05", .total = 1});
    teste::inserir_pagamento(p, d, "NU", 1);
    // The keys start with C for the cash movement, D for the document payment and T for the
    // treasury movements. Compared as text, "T10" comes before "T2"; a numeric order would put it
    // last.
    EXPECT_EQ(
        chaves(fluxo("2026-03-05", "2026-03-05")["movimentos"]),
        (std::vector<std::string>{"C1", "D1", "T1", "T10", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9"}));
}

// Left as designed: a row booked on an account that no longer exists (a payment mode may name any
// number) leaves the list but still counts in the sums.
TEST_F(TesourariaFluxo, LinhaDeContaInexistenteSaiDaListaMasConta) {
    auto& p = inst.pool();
    // Points the mode "OU" at account 99, which has no row in `contas`.
    p.executar("UPDATE modos_pagamento SET conta_id = 99 WHERE codigo = 'OU'");
    const int64_t d = teste::inserir_documento(p, {.tipo = "FR", .data = "2026-03-05", .total = 60});
    teste::inserir_pagamento(p, d, "OU", 60);
    json f = fluxo("2026-03-01", "2026-03-31");
    EXPECT_EQ(f["movimentos"], json::array());
    // The 60 is counted although the list just checked is empty, so the rows listed need not add
    // up to the sums.
    EXPECT_EQ(f["entradas"], 60);
}

TEST_F(TesourariaFluxo, RelatoriosPedemAPermissaoDoFluxo) {
    // Neither the receipt permission nor the one for reports opens the cash flow reports.
    teste::entrar(e(), teste::sessao_teste({"tesouraria.recibo", "relatorios.ver"}, uid));
    const json periodo = {{"de", "2026-01-01"}, {"ate", "2026-12-31"}};
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.fluxo", periodo), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.porCentro", periodo), "Sem permissão para esta operação.");
    EXPECT_EQ(teste::erro_de(e(), "tesouraria.resumoMensal", {{"ano", "2026"}}),
              "Sem permissão para esta operação.");
    // An administrator again, so that the calls get past the permission check and fail on the
    // shape of their parameters.
    teste::entrar(e(), teste::sessao_administrador(uid));
    // Expects an object but gets an array. Only the part of the message that names the input type
    // is fixed.
    EXPECT_NE(teste::erro_de(e(), "tesouraria.fluxo", json::array({"2026-01-01"})).find("struct FluxoIn"),
              std::string::npos);
    EXPECT_NE(teste::erro_de(e(), "tesouraria.resumoMensal", 5).find("struct AnoIn"), std::string::npos);
}

// The balances sum the three sources of the view one by one; over every kind of row the view holds or
// leaves out, they must equal the same sums taken over the view itself, for any period and account.
TEST_F(TesourariaFluxo, SaldosIguaisAosDaVistaParaQualquerPeriodoEConta) {
    auto& p = inst.pool();
    struct Pag {
        const char* tipo;
        const char* data;
        const char* modo;
        int64_t valor;
        const char* estado;
        int importado;
    };
    // Besides plain payments, the rows cover what the flow leaves out: points ("DE"), compensation
    // ("CS"), an annulled document and an imported one. The "OU" row lands on the account 99 set
    // up below.
    const Pag pags[] = {
        {"FR", "2026-01-05", "NU", 100, "N", 0},  {"FR", "2026-02-05", "MB", 200, "N", 0},
        {"FR", "2026-02-06", "DE", 300, "N", 0},  {"RC", "2026-02-07", "CS", 400, "N", 0},
        {"VFR", "2026-02-08", "TB", 500, "N", 0}, {"FR", "2026-02-09", "NU", 600, "A", 0},
        {"FR", "2026-02-10", "NU", 700, "N", 1},  {"FR", "2026-03-01", "OU", 800, "N", 0},
        {"GT", "2026-03-02", "CH", 900, "N", 0},
    };
    p.executar("UPDATE modos_pagamento SET conta_id = 99 WHERE codigo = 'OU'");
    // Each payment gets a document of its own with the same total, so state and import flag can
    // vary row by row.
    for (const auto& g : pags) {
        const int64_t d = teste::inserir_documento(
            p,
            {.tipo = g.tipo, .data = g.data, .total = g.valor, .estado = g.estado, .importado = g.importado});
        teste::inserir_pagamento(p, d, g.modo, g.valor);
    }
    // This movement and the next are one second apart, on either side of the limit at 2026-02-01,
    // so a date cut at the wrong point changes the sums.
    teste::inserir_movimento_caixa(p, "2026-01-31T23:59:59", "SAIDA", 11, "Troco");
    teste::inserir_movimento_caixa(p, "2026-02-01T00:00:00", "ENTRADA", 13, "Vale", "Reforço", "MB");
    teste::inserir_movimento_caixa(p, "2026-03-01T08:00:00", "ENTRADA", 17, "Vale", std::nullopt, "OU");
    mov_tesouraria("2026-01-20", "ENTRADA", 1000, 11);
    const int64_t anulado = mov_tesouraria("2026-02-15", "SAIDA", 3000, 4);
    // Cancelled through the method, so that the flag is set the way the program sets it.
    teste::chamar(e(), "tesouraria.anular", {{"id", anulado}, {"motivo", "Engano"}});
    mov_tesouraria("2026-02-28", "SAIDA", 70, std::nullopt, 2);
    // Carries no date of its own, so the far end date 2099-01-01 below is what brings it into some
    // of the periods.
    teste::chamar(e(), "tesouraria.transferencia", {{"de_conta", 1}, {"para_conta", 2}, {"valor", 5}});
    // Only account 2 gets an opening balance. The opening sum therefore differs by 10000 between
    // the filters, and a filter that was ignored would show.
    p.executar("UPDATE contas SET saldo_inicial = 10000 WHERE id = 2");

    // Each day serves as both start and end, which gives 25 periods, one-day and reversed ones
    // included. With four account filters, that makes 100 comparisons.
    const char* dias[] = {"2026-01-01", "2026-02-01", "2026-02-07", "2026-03-01", "2099-01-01"};
    // No value means all accounts; 99 has flows but no account row, so its opening balance is 0.
    const std::optional<int64_t> contas[] = {std::nullopt, 1, 2, 99};
    for (const char* de : dias)
        for (const char* ate : dias)
            for (const std::optional<int64_t>& conta : contas) {
                // The first column adds the opening balances and the signed flows before ?1; the
                // other two sum entries and exits from ?1 to ?2, both days included. A null ?3
                // switches the account filter off in all three. COALESCE turns an empty sum, as in
                // a reversed period, into the 0 the method returns.
                auto st = p.obter()->preparar(
                    "SELECT (SELECT COALESCE(SUM(saldo_inicial), 0) FROM contas WHERE ?3 IS NULL OR id = ?3) "
                    "+ "
                    "(SELECT COALESCE(SUM(CASE WHEN tipo = 'ENTRADA' THEN valor ELSE -valor END), 0) FROM "
                    "vw_fluxo WHERE anulado = 0 AND data < ?1 AND (?3 IS NULL OR conta_id = ?3)), "
                    "COALESCE(SUM(CASE WHEN tipo = 'ENTRADA' THEN valor END), 0), COALESCE(SUM(CASE WHEN "
                    "tipo "
                    "= 'SAIDA' THEN valor END), 0) FROM vw_fluxo WHERE anulado = 0 AND data BETWEEN ?1 AND "
                    "?2 "
                    "AND (?3 IS NULL OR conta_id = ?3)");
                // The numbered placeholders are reused in the query, so three values are enough.
                // Their order matters: start, end, account. An empty `conta` has to arrive as NULL
                // for the "all accounts" branch to apply.
                st.ligar_todos(std::string(de), std::string(ate), conta);
                // Sums without GROUP BY give one row even when nothing matches, so no row here
                // means that the query itself failed.
                ASSERT_TRUE(st.passo());
                json f = fluxo(de, ate, conta);
                // All the comparisons share the same three lines below, so the message must say
                // which period and account went wrong.
                const std::string caso =
                    std::string(de) + ".." + ate + " conta " + (conta ? std::to_string(*conta) : "todas");
                EXPECT_EQ(f["saldo_inicial"], st.inteiro(0)) << caso;
                EXPECT_EQ(f["entradas"], st.inteiro(1)) << caso;
                EXPECT_EQ(f["saidas"], st.inteiro(2)) << caso;
            }
}
