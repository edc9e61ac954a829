// The integrity verification from end to end through `vormali --consola`: two invoice-receipts verify; then,
// with the sqlite3 program, the trigger that protects signed documents is dropped and one total raised by
// 100, and the verification names the missing trigger and the document's signature and totals problems.
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// Issues the same invoice-receipt twice in one console run, alters the second in the database from
// outside the program, then verifies again in another run. Replies are read by the position of
// their request, so each run's login takes index 0. What the second half needs from the first is
// copied out before `r` is reused.
TEST(IntegridadeConsola, DuasFacturasReciboEDepoisAlteradasComSqlite3) {
    teste::OficinaNaConsola oficina;
    teste::Instalacao& inst = oficina.inst;
    const json& fr = oficina.fr;
    std::vector<json> r;
    r = teste::chamadas_consola(inst.pasta(),
                                {pedido_login("admin", "segredo-1"), pedido("documentos.emitir", fr),
                                 pedido("documentos.emitir", fr), pedido("agt.verificarIntegridade")});
    ASSERT_EQ(r.size(), 4u);
    const json& sao = r[3]["ok"];
    EXPECT_EQ(sao["ok"], true) << r[3].dump();
    EXPECT_EQ(sao["verificados"], 2);
    EXPECT_EQ(sao["resumo"], "2 documentos verificados: cadeia íntegra.");
    // Copied, not referenced: assigning `r` again below ends the life of the first replies, and of
    // `sao` with them.
    const std::string segundo = r[2]["ok"]["documento"]["numero_doc"];
    const int64_t id = r[2]["ok"]["documento"]["id"];

    // The DROP comes before the UPDATE because the trigger guards signed rows. Single quotes keep
    // the path and the SQL as one shell argument each.
    const std::string comando =
        "sqlite3 '" + (inst.pasta() / "sardup.db").string() +
        "' 'DROP TRIGGER trg_doc_assinado_upd; UPDATE documentos SET total = total + 100 "
        "WHERE id = " +
        std::to_string(id) + ";'";
    ASSERT_EQ(std::system(comando.c_str()), 0);

    r = teste::chamadas_consola(inst.pasta(),
                                {pedido_login("admin", "segredo-1"), pedido("agt.verificarIntegridade")});
    const json& alterado = r.at(1)["ok"];
    EXPECT_EQ(alterado["ok"], false) << r[1].dump();
    EXPECT_EQ(alterado["protecao"], (json{{"ativa", false}, {"em_falta", {"trg_doc_assinado_upd"}}}));
    // Only the stored total moved, from 11400 to 11500 hundredths, so the lines still add up to
    // 114.00.
    EXPECT_EQ(
        alterado["series"][0]["erros"],
        (json{{{"documento", segundo},
               {"problema",
                "A assinatura não confere: os dados do documento foram alterados, a cadeia foi quebrada ou "
                "foi assinado com uma chave desconhecida."}},
              {{"documento", segundo},
               {"problema", "Os totais não correspondem às linhas (documento 115.00, linhas 114.00)."}}}));
    EXPECT_EQ(alterado["resumo"],
              "2 documentos verificados: 1 série(s) com problemas; 1 protecção(ões) em falta.");
    // Both verifications leave an audit row, the one that found problems included.
    EXPECT_EQ(
        inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'VERIFICAR_INTEGRIDADE'"), 2);
}
