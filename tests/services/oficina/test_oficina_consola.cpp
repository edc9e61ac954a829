// Workshop vehicles through `vormali --consola` on a new data folder: the plate stored trimmed and in upper
// case, and refused to a second active vehicle but free once its holder is inactive.
#include <gtest/gtest.h>

#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

TEST(OficinaConsola, MatriculaDasViaturas) {
    teste::OficinaNaConsola oficina;
    auto r = teste::chamadas_consola(
        oficina.inst.pasta(),
        {pedido_login("admin", "segredo-1"),
         pedido("oficina.viaturaGuardar",
                {{"marca", "Toyota"}, {"matricula", " ld-12-34-ab "}, {"km", 1000}}),
         pedido("oficina.viaturaGuardar", {{"marca", "Nissan"}, {"matricula", "LD-12-34-AB"}}),
         pedido("oficina.viaturaGuardar",
                {{"id", 1}, {"marca", "Toyota"}, {"matricula", "LD-12-34-AB"}, {"ativo", false}}),
         pedido("oficina.viaturaGuardar", {{"marca", "Nissan"}, {"matricula", "LD-12-34-AB"}})});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1], (json{{"ok", {{"id", 1}}}}));
    EXPECT_EQ(oficina.inst.pool().valor<std::string>("SELECT matricula FROM of_viaturas WHERE id = 1"),
              "LD-12-34-AB");
    EXPECT_EQ(r[2], (json{{"erro", "Já existe uma viatura com a matrícula LD-12-34-AB."}}));
    EXPECT_EQ(r[3], (json{{"ok", {{"id", 1}}}}));
    EXPECT_EQ(r[4], (json{{"ok", {{"id", 2}}}}));
}
