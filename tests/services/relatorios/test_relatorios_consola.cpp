// The sales report and the IRT group C rate through the console, as a script or an operator drives them.
#include <gtest/gtest.h>

#include "services/relatorios/apoio_relatorios.hpp"

using namespace vormali;

namespace {

TEST(RelatoriosConsola, VendasDoDiaEATaxaDoIrtGrupoC) {
    teste::OficinaNaConsola oficina;
    Pool& p = oficina.inst.pool();
    teste::inserir_venda(p, {.data = "2026-05-04", .liquido = 438596, .iva = 61404, .total = 500000});
    teste::inserir_venda(
        p, {.tipo = "NC", .data = "2026-05-04", .liquido = 87719, .iva = 12281, .total = 100000});
    const json dia = {{"de", "2026-05-04"}, {"ate", "2026-05-04"}, {"agrupar", "dia"}};
    const json irt = {{"de", "2026-05-01"}, {"ate", "2026-05-31"}, {"agrupar", "irt_c"}};
    // Both variants differ from a valid request in one value only, so each refusal below can come
    // from nothing else.
    json dia_api = dia;
    dia_api["canal"] = "API";
    json dia_maiuscula = dia;
    dia_maiuscula["agrupar"] = "Dia";

    // The calls run in order and share the session opened by the login, which therefore comes
    // first. The rate of 7 has to be saved before the last two calls, which read it back and
    // compute with it.
    const auto r = teste::chamadas_consola(
        oficina.inst.pasta(),
        {teste::pedido_login("admin", "segredo-1"), teste::pedido("relatorios.vendas", dia),
         teste::pedido("relatorios.vendas", dia_maiuscula), teste::pedido("relatorios.vendas", dia_api),
         teste::pedido("relatorios.irtCGuardar", {{"taxa", 100.01}}),
         teste::pedido("relatorios.irtCGuardar", {{"taxa", 7}}), teste::pedido("relatorios.irtC"),
         teste::pedido("relatorios.vendas", irt)});
    // Stops here if a reply is missing, because the checks below index replies by the position of
    // their call.
    ASSERT_EQ(r.size(), 8u);
    EXPECT_TRUE(r[0].contains("ok")) << r[0].dump();
    // The credit note is subtracted from the amounts but still counted as a document: 438596 -
    // 87719 = 350877 net, 61404 - 12281 = 49123 VAT, 500000 - 100000 = 400000 total, with docs at
    // 2.
    EXPECT_EQ(r[1], (json{{"ok",
                           {{{"chave", "2026-05-04"},
                             {"docs", 2},
                             {"liquido", 350877},
                             {"iva", 49123},
                             {"total", 400000}}}}}));
    // Grouping names are matched by exact case, so "Dia" is refused rather than read as "dia".
    EXPECT_EQ(r[2], (json{{"erro", "Agrupamento inválido."}}));
    EXPECT_EQ(r[3], (json{{"erro", "Canal inválido: use «api» ou «balcao»."}}));
    EXPECT_EQ(r[4], (json{{"erro", "Taxa inválida."}}));
    EXPECT_EQ(r[5], (json{{"ok", nullptr}}));
    EXPECT_EQ(r[6], (json{{"ok", {{"taxa", 7}}}}));
    // 7 % of the month's signed base 350877, rounded half away from zero: 24561.39 -> 24561.
    EXPECT_EQ(r[7].at("ok").at(0).at("irt"), 24561);
}

}  // namespace
