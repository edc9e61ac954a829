// Document series from end to end through `vormali --consola`: who may read and change them, the code rule,
// the deletion refusal, the default flag, and the audit rows the calls leave behind (the body's own SERIE row
// and the method layer's change records, all sealed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// The calls run in order through one console run and answer r[i] belongs to the i-th call, so
// adding or moving a call shifts the indices checked below. The logins and the logout change who
// is asking midway. Ids 1 and 2 can be written as constants because the installation starts
// without series and the refused saves use up no id.
TEST(DocumentosSeriesConsola, CaixaSoLeAdministradorCriaBloqueiaEElimina) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "caixa", .senha = "Caixa-2026"});
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});

    auto r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido("series.listar"),
            pedido_login("caixa", "Caixa-2026"),
            pedido("series.guardar", {{"tipo_codigo", "FT"}, {"serie", "A"}}),
            pedido("series.listar"),
            pedido("auth.logout"),
            pedido_login("admin", "Adm1n-2026"),
            pedido("series.guardar", {{"tipo_codigo", "FT"}, {"serie", " m-1 "}, {"manual", true}}),
            pedido("series.guardar", {{"tipo_codigo", "FT"}, {"serie", "M/1"}}),
            pedido("series.eliminar", {{"id", 999}}),
            pedido("series.guardar", {{"tipo_codigo", "FR"}, {"serie", "A"}, {"padrao", true}}),
            pedido("series.estado", {{"id", 2}, {"ativa", false}}),
            pedido("series.listar", {{"tipo", "FR"}}),
            pedido("series.eliminar", {{"id", 1}}),
            pedido("series.guardar", {{"tipo_codigo", "FT"}, {"serie", 5}}),
            pedido("series.listar", {{"tipo", "FT"}}),
            pedido("auditoria.verificar"),
        });
    // Stops the test when an answer is missing, since the indexing below would otherwise read past
    // the end.
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[0], (json{{"erro", "Sessão inválida. Inicie sessão novamente."}}));
    ASSERT_TRUE(r[1].contains("ok")) << r[1].dump();
    EXPECT_EQ(r[2], (json{{"erro", "Sem permissão para esta operação."}}));
    // The empty list shows two things: the cashier may read, and the refused save before it stored
    // nothing.
    EXPECT_EQ(r[3], (json{{"ok", json::array()}}));
    ASSERT_TRUE(r[5].contains("ok")) << r[5].dump();
    // " m-1 " is trimmed and put in capitals before it is stored, and the answer returns the
    // stored form.
    EXPECT_EQ(r[6], (json{{"ok", {{"id", 1}, {"serie", "M-1"}}}}));
    EXPECT_EQ(
        r[7],
        (json{{"erro",
               "A série só pode ter letras, números e hífen (até 20 caracteres), sem espaços nem «/»."}}));
    EXPECT_EQ(r[8], (json{{"erro", "A série já tem documentos: bloqueie-a em vez de a eliminar."}}));
    EXPECT_EQ(r[9], (json{{"ok", {{"id", 2}, {"serie", "A"}}}}));
    EXPECT_EQ(r[10], (json{{"ok", nullptr}}));
    ASSERT_EQ(r[11]["ok"].size(), 1u) << r[11].dump();
    const json& fr = r[11]["ok"][0];
    EXPECT_EQ(fr["serie"], "A");
    EXPECT_EQ(fr["descricao"], "Série A");
    EXPECT_EQ(fr["padrao"], 1);
    // The series was blocked one call before this list: it is still listed and keeps its default
    // flag, only `ativa` falls to 0.
    EXPECT_EQ(fr["ativa"], 0);
    EXPECT_EQ(fr["tipo_desc"], "Factura/Recibo");
    EXPECT_EQ(fr["documentos"], 0);
    EXPECT_TRUE(fr["posto"].is_null());
    EXPECT_EQ(r[12], (json{{"ok", nullptr}}));
    // The number 5 stands where text is expected, so the call fails on its parameters; only the
    // fixed start of the message is compared.
    EXPECT_THAT(r[13]["erro"].get<std::string>(), ::testing::StartsWith("Parâmetros inválidos: "));
    // Empty again because M-1 is deleted and neither refused save ("M/1" and the number 5) left a
    // series.
    EXPECT_EQ(r[14], (json{{"ok", json::array()}}));
    EXPECT_TRUE(r[15].contains("ok")) << r[15].dump();

    // The body's own rows, then the method layer's change records of the saved and the deleted series.
    EXPECT_EQ(inst.pool().linhas("SELECT detalhe FROM auditoria WHERE acao = 'SERIE' ORDER BY id"),
              (json{{{"detalhe", "FT M-1 (manual)"}}, {{"detalhe", "FR A (padrão)"}}}));
    // Blocking series 2 and the refused calls add no row here; the record ids come back as text.
    EXPECT_EQ(
        inst.pool().linhas("SELECT acao, registo_id FROM auditoria WHERE entidade = 'series' ORDER BY id"),
        (json{{{"acao", "CRIAR"}, {"registo_id", "1"}},
              {{"acao", "CRIAR"}, {"registo_id", "2"}},
              {{"acao", "ELIMINAR"}, {"registo_id", "1"}}}));
    // Counts over the whole table, so the rows of the logins must be sealed too.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE selo IS NULL"), 0);
}
