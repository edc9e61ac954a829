// Customers and suppliers from end to end through `vormali --consola`: the NIF as stored and refused, the
// final consumer, a cashier (who holds "clientes" but not "fornecedores") against a supplier's record and
// address, and a bulk change that stops at record 1 without leaving anything behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;

namespace {

const json kSemPermissao = json{{"erro", "Sem permissão para esta operação."}};

}  // namespace

TEST(EntidadesConsola, NifConsumidorFinalPermissoesELote) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    teste::criar_conta(inst.pool(), {.login = "caixa", .senha = "Caixa-2026"});

    auto r = teste::chamadas_consola(
        inst.pasta(),
        {
            pedido_login("admin", "Adm1n-2026"),
            pedido("entidades.guardar", {{"nome", "Ana"}, {"nif", " 001234567-la041 "}}),
            pedido("entidades.obter", {{"id", 2}}),
            pedido("entidades.guardar", {{"nome", "Luso"}, {"nif", "123456789"}}),
            pedido("entidades.guardar", {{"nome", "Luso"}, {"nif", "123456789"}, {"pais", "PT"}}),
            pedido("entidades.guardar", {{"id", 1}, {"nome", "Outro"}}),
            pedido("entidades.guardar", {{"nome", "Fornecedor"}, {"tipo", "F"}}),
            pedido("entidades.enderecoGuardar",
                   {{"entidade_id", 4}, {"descricao", "Sede"}, {"endereco", "Rua 1"}}),
            pedido("auth.logout"),
            pedido_login("caixa", "Caixa-2026"),
            pedido("entidades.guardar", {{"id", 4}, {"nome", "Agora cliente"}, {"tipo", "C"}}),
            pedido("entidades.enderecoGuardar",
                   {{"id", 1}, {"entidade_id", 4}, {"descricao", "Sede"}, {"endereco", "Outra rua"}}),
            pedido("entidades.lote", {{"ids", {2, 1, 3}}, {"accao", "desactivar"}}),
            pedido("entidades.obter", {{"id", 4}}),
            pedido("entidades.listar"),
        });
    ASSERT_EQ(r.size(), 15u);
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    EXPECT_EQ(r[1], (json{{"ok", {{"id", 2}}}}));
    EXPECT_EQ(r[2]["ok"]["nif"], "001234567LA041");
    EXPECT_EQ(r[3], (json{{"erro",
                           "NIF inválido (123456789). Em Angola o NIF tem 10 algarismos (empresas) ou é o "
                           "n.º do BI: 9 algarismos, 2 letras e 3 algarismos (ex.: 001234567LA041)."}}));
    EXPECT_EQ(r[4], (json{{"ok", {{"id", 3}}}}));
    EXPECT_EQ(r[5], (json{{"erro", "O cliente \"Consumidor Final\" não pode ser alterado."}}));
    EXPECT_EQ(r[6], (json{{"ok", {{"id", 4}}}}));
    EXPECT_EQ(r[7], (json{{"ok", {{"id", 1}}}}));
    EXPECT_EQ(r[10], kSemPermissao);
    EXPECT_EQ(r[11], kSemPermissao);
    EXPECT_EQ(r[12],
              (json{{"erro", "O cliente \"Consumidor Final\" não pode ser eliminado nem desactivado."}}));
    EXPECT_EQ(r[13]["ok"]["nome"], "Fornecedor");
    EXPECT_EQ(r[13]["ok"]["tipo"], "F");
    EXPECT_EQ(r[14]["ok"].size(), 4u);  // the first record of the bulk change is still active

    EXPECT_EQ(*inst.pool().valor<std::string>("SELECT endereco FROM entidade_enderecos WHERE id = 1"),
              "Rua 1");
    // Two records, one address and a supplier were created; nothing else of this area left an audit row.
    auto acoes = inst.pool().linhas(
        "SELECT acao, entidade FROM auditoria WHERE entidade IN ('entidades', 'entidade_enderecos') ORDER BY "
        "id");
    EXPECT_EQ(acoes.size(), 4u) << acoes.dump();
    for (const auto& a : acoes)
        EXPECT_EQ(a["acao"], "CRIAR");
}
