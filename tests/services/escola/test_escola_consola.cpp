// The school's years and classes from end to end through `vormali --consola` on a new data folder.
#include <gtest/gtest.h>

#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

// One console session carries every request, so the ids and refusals seen later depend on what the
// earlier requests saved. Replies come back in request order, and r[0] belongs to the login.
TEST(EscolaConsola, AnosLectivosETurmas) {
    teste::OficinaNaConsola oficina;
    auto ano = [](const std::string& nome, const std::string& inicio, const std::string& fim) {
        return pedido("escola.anoGuardar", {{"designacao", nome}, {"inicio", inicio}, {"fim", fim}});
    };
    // The class requests use ano_lectivo_id 1, the id given to "Dois anos" by the fourth request.
    // The last one leaves out "turma" and still collides with class A, because a missing "turma"
    // becomes "A".
    auto r = teste::chamadas_consola(
        oficina.inst.pasta(),
        {pedido_login("admin", "segredo-1"), pedido("escola.propinas"), pedido("escola.devedores"),
         ano("Dois anos", "2026-01", "2027-12"), ano("Longo", "2026-01", "2028-01"),
         ano("ÁÉÍÓÚáéíóúÂÊÔâêôÃÕãõ", "2028-09", "2029-07"),
         ano("ÁÉÍÓÚáéíóúÂÊÔâêôÃÕãõç", "2028-09", "2029-07"), pedido("escola.anos"),
         pedido("escola.turmaGuardar", {{"ano_lectivo_id", 1}, {"classe", "7.ª classe"}, {"turma", "A"}}),
         pedido("escola.turmaGuardar", {{"ano_lectivo_id", 1}, {"classe", "7.ª classe"}})});
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(
        r[1],
        (json{{"ok", {{"ano_lectivo_id", nullptr}, {"linhas", json::array()}, {"meses", json::array()}}}}));
    EXPECT_EQ(r[2], (json{{"ok", {{"ano_lectivo_id", nullptr}, {"total", 0}, {"turmas", json::array()}}}}));
    // Both end months count: 2026-01 to 2027-12 is exactly 24, while ending in 2028-01 makes 25
    // and is refused.
    EXPECT_EQ(r[3], (json{{"ok", {{"id", 1}}}}));
    EXPECT_EQ(r[4], (json{{"erro", "Um ano lectivo tem no máximo 24 meses de propinas."}}));
    // Length is counted in characters, not bytes: this name has 20 letters but 40 bytes in UTF-8.
    // One more letter gives 21 and is refused.
    EXPECT_TRUE(r[5].contains("ok")) << r[5].dump();
    EXPECT_EQ(r[6], (json{{"erro", "Indique o ano lectivo (ex.: 2026/2027)."}}));
    // Newest first month first; the first year saved is the current one.
    ASSERT_EQ(r[7]["ok"].size(), 2u);
    EXPECT_EQ(r[7]["ok"][1]["designacao"], "Dois anos");
    EXPECT_EQ(r[7]["ok"][1]["corrente"], 1);
    EXPECT_EQ(r[7]["ok"][0]["corrente"], 0);
    EXPECT_EQ(r[8], (json{{"ok", {{"id", 1}, {"matriculas_actualizadas", 0}}}}));
    EXPECT_EQ(r[9], (json{{"erro", "A turma 7.ª classe A já existe em Dois anos."}}));
    // Two years and one class were saved. The three refused requests leave no audit row.
    EXPECT_EQ(oficina.inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'ESCOLA'"), 3);
}
