// User administration, temporary passwords, supervisor PINs and sessions end to end, through
// `vormali --consola` as an operator's script would drive them.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "services/auth/senhas.hpp"
#include "shell/arranque.hpp"

using namespace vormali;

// The requests form one script for a single console run: later ones rely on the ids, the login and
// the failed attempts that earlier ones leave behind.
TEST(ConsolaUtilizadores, AdministracaoDeUtilizadoresEPinDeSupervisor) {
    teste::PastaTemporaria pasta;
    {
        // The inner scope drops this instance before the console opens the same data folder. The
        // administrator inserted here gets id 1, which a later request uses.
        auto e = arrancar(OpcoesArranque{.pasta_dados = pasta.caminho()});
        e->pool->executar(
            "INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES ('Administrador', 'admin', ?, "
            "'ADMIN')",
            hash_senha("senha-admin"));
    }
    auto chamada = [](const char* metodo, json params = nullptr) {
        return json{{"method", metodo}, {"params", params}};
    };
    auto autorizar = [&](const char* pin, double desconto) {
        return chamada("auth.autorizar",
                       {{"pin", pin}, {"permissao", "pos.desconto"}, {"desconto", desconto}});
    };
    // The order matters: Sara is saved second and gets id 2, Carlos gets id 3, and the password
    // reset names that 3 directly. Adding or moving a request also shifts the reply indexes
    // checked below.
    std::vector<json> pedidos = {
        chamada("auth.login", {{"login", "admin"}, {"senha", "senha-admin"}}),
        chamada(
            "perfis.guardar",
            {{"descricao", "Supervisor"}, {"nivel", 2}, {"permissoes", {"pos.desconto", "vendas.fatura"}}}),
        chamada("utilizadores.guardar", {{"nome", "Sara"},
                                         {"login", "sara"},
                                         {"perfil", "SUPERVISOR"},
                                         {"senha", "senha-sara"},
                                         {"pin", "2468"},
                                         {"limite_desconto", 10}}),
        chamada("utilizadores.guardar", {{"nome", "Carlos"},
                                         {"login", "carlos"},
                                         {"perfil", "CAIXA"},
                                         {"senha", "senha-carlos"},
                                         {"pin", "2468"}}),
        chamada("utilizadores.guardar", {{"nome", "Carlos"},
                                         {"login", "carlos"},
                                         {"perfil", "CAIXA"},
                                         {"senha", "senha-carlos"},
                                         {"pin", "1357"}}),
        chamada("utilizadores.guardar",
                {{"id", 1}, {"nome", "Administrador"}, {"login", "admin"}, {"perfil", "GESTOR"}}),
        chamada("utilizadores.redefinirSenha", {{"id", 3}, {"senha", "provisoria-1"}}),
        chamada("auth.logout"),
        chamada("auth.login", {{"login", "carlos"}, {"senha", "provisoria-1"}}),
        chamada("auth.perfil"),
        chamada("auth.alterarSenha", {{"atual", "provisoria-1"}, {"nova", "carlos-nova-1"}}),
        chamada("auth.perfil"),
        autorizar("2468", 10),
        autorizar("2468", 10.5),
        autorizar("0000", 0),
        autorizar("0000", 0),
        autorizar("0000", 0),
        autorizar("0000", 0),
        autorizar("0000", 0),
        autorizar("2468", 0),
        chamada("auth.sessoes"),
        chamada("auth.terminarSessao", {{"id", "local"}}),
        chamada("auth.sessao"),
    };
    auto r = teste::chamadas_consola(pasta.caminho(), pedidos);
    ASSERT_EQ(r.size(), pedidos.size());
    // A missing "ok" is reported with its index and yields null, so the remaining replies are
    // still checked.
    auto ok = [&](size_t i) {
        EXPECT_TRUE(r[i].contains("ok")) << i << ": " << r[i].dump();
        return r[i].value("ok", json());
    };
    auto erro = [&](size_t i) {
        EXPECT_TRUE(r[i].contains("erro")) << i << ": " << r[i].dump();
        return r[i].value("erro", std::string());
    };

    EXPECT_EQ(ok(0)["login"], "admin");
    // The request gave no code; it is formed from the description "Supervisor", and Sara's save
    // then names it as her profile.
    EXPECT_EQ(ok(1), json({{"codigo", "SUPERVISOR"}}));
    EXPECT_EQ(ok(2), json({{"id", 2}}));
    // PIN 2468 is already Sara's. The refused save creates nobody, so the repeat with 1357 gets id
    // 3.
    EXPECT_EQ(erro(3), "Este PIN já é usado por outro utilizador. Escolha outro.");
    EXPECT_EQ(ok(4), json({{"id", 3}}));
    EXPECT_EQ(erro(5),
              "Este é o único administrador activo: crie ou active outro antes de lhe retirar o acesso.");
    EXPECT_EQ(ok(6), json({{"senha", "provisoria-1"}, {"login", "carlos"}}));
    // A temporary password lets Carlos log in, but auth.perfil is refused until auth.alterarSenha,
    // which stays open to him, clears the flag.
    EXPECT_EQ(ok(8)["mudar_senha"], true);
    EXPECT_EQ(erro(9), "Mude a sua senha provisória antes de continuar.");
    EXPECT_EQ(ok(10)["mudar_senha"], false);
    EXPECT_EQ(ok(11)["login"], "carlos");
    // The PIN answers for its owner, Sara, while Carlos stays logged in. Her limit is inclusive:
    // 10 passes and 10.5 is refused.
    EXPECT_EQ(ok(12), json({{"id", 2}, {"nome", "Sara"}, {"limite_desconto", 10.0}}));
    EXPECT_EQ(erro(13),
              "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação.");
    // Replies 14 to 18 are the five wrong PINs, each refused as invalid.
    for (size_t i = 14; i < 19; ++i)
        EXPECT_EQ(erro(i), "PIN inválido.");
    // After five wrong PINs even Sara's correct one is refused, with a discount of 0 that is
    // within her limit.
    EXPECT_EQ(erro(19), "Demasiadas tentativas com PIN de autorização. Aguarde 5 minutos.");
    // The PIN block does not touch the login: Carlos can still list his session, the console's
    // own, under the id "local".
    json sessoes = ok(20)["sessoes"];
    ASSERT_EQ(sessoes.size(), 1u);
    EXPECT_EQ(sessoes[0]["id"], "local");
    EXPECT_EQ(sessoes[0]["actual"], true);
    // Ending "local" ends the caller's own session, so the next request finds none and gets null.
    EXPECT_EQ(ok(21), json({{"actual", true}}));
    EXPECT_TRUE(ok(22).is_null());
}
