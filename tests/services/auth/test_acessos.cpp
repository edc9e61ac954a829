// The access log: the writer's station and the listing's filters, names and limit.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "apoio_auth.hpp"
#include "core/db.hpp"
#include "services/auth/acessos.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

TEST(Acessos, ListagemFiltraENomeia) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    int64_t ana = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .nome = "Ana"});
    // Writes rows directly so that each test row has a chosen date and station, which
    // registar_acesso does not take as arguments.
    auto inserir = [&](const char* data, std::optional<int64_t> id, const char* login, const char* evento,
                       int64_t posto) {
        inst.pool().executar(
            "INSERT INTO acessos (data_hora, utilizador_id, login, evento, posto_id) VALUES (?, ?, ?, ?, ?)",
            data, id, login, evento, posto);
    };
    inserir("2026-03-01 08:00:00", ana, "ana", "LOGIN", 1);
    inserir("2026-03-02 09:00:00", std::nullopt, "fantasma", "FALHA", 1);
    inserir("2026-03-02 10:00:00", ana, "ana", "LOGOUT", 9);

    // The same valid request is refused twice for different reasons: first with no session, then
    // with a session that lacks sistema.auditoria.
    EXPECT_EQ(erro_de(e, "acessos.listar", json{{"de", "2026-03-01"}, {"ate", "2026-03-31"}}),
              "Sessão inválida. Inicie sessão novamente.");
    teste::entrar(e, teste::sessao_teste({"clientes"}));
    EXPECT_EQ(erro_de(e, "acessos.listar", json{{"de", "2026-03-01"}, {"ate", "2026-03-31"}}),
              "Sem permissão para esta operação.");
    teste::entrar(e, teste::sessao_teste({"sistema.auditoria"}));
    // Renamed after the rows were inserted, so the listing must take the name from the account at
    // query time. The row without a user id has no account and shows its login instead.
    inst.pool().executar("UPDATE utilizadores SET nome = 'Ana Maria' WHERE id = ?", ana);

    // An empty evento means no filter, so all three rows come back.
    json r = chamar(e, "acessos.listar", json{{"de", "2026-03-01"}, {"ate", "2026-03-31"}, {"evento", ""}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["evento"], "LOGOUT");  // newest first
    EXPECT_EQ(r[0]["utilizador"], "Ana Maria");
    EXPECT_TRUE(r[0]["posto"].is_null());  // station 9 does not exist
    EXPECT_EQ(r[1]["utilizador"], "fantasma");
    EXPECT_EQ(r[2]["posto"], "Posto#1");
    EXPECT_EQ(r[2].size(), 7u);

    // Positional arguments work too, with null as no filter. Both bounds are inclusive and the end
    // covers its whole day: 09:00 and 10:00 on 2 March match, 1 March does not.
    EXPECT_EQ(chamar(e, "acessos.listar", json::array({"2026-03-02", "2026-03-02", nullptr, nullptr})).size(),
              2u);
    // A reversed range gives an empty list, not an error.
    EXPECT_EQ(chamar(e, "acessos.listar", json{{"de", "2026-03-31"}, {"ate", "2026-03-01"}}).size(), 0u);
    EXPECT_EQ(
        chamar(e, "acessos.listar", json{{"de", "2026-03-01"}, {"ate", "2026-03-31"}, {"utilizador_id", ana}})
            .size(),
        2u);
    EXPECT_EQ(
        chamar(e, "acessos.listar", json{{"de", "2026-03-01"}, {"ate", "2026-03-31"}, {"evento", "FALHA"}})
            .size(),
        1u);
    // Leaving out ate is an error, unlike the optional filters.
    EXPECT_TRUE(erro_de(e, "acessos.listar", json{{"de", "2026-03-01"}}).starts_with("Parâmetros inválidos"));

    // At most 2000 rows, the newest.
    inst.pool().executar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) INSERT INTO acessos "
        "(data_hora, login, evento) SELECT '2026-04-01 00:00:00', 'x' || i, 'FALHA' FROM n");
    // All 2500 rows share one timestamp, so insertion order must break the tie, latest first. The
    // limit of 2000 then keeps x2500 down to x501, since 2500 - 2000 + 1 = 501.
    json muitos = chamar(e, "acessos.listar", json{{"de", "2026-04-01"}, {"ate", "2026-04-01"}});
    ASSERT_EQ(muitos.size(), 2000u);
    EXPECT_EQ(muitos[0]["login"], "x2500");
    EXPECT_EQ(muitos[1999]["login"], "x501");
}

TEST(Acessos, RegistoLevaOPostoDoChamador) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // Logged outside the scope below, so this row gets station 1.
    registar_acesso(e, std::nullopt, "local", "FALHA", "utilizador inexistente");
    {
        // The device context applies only until the closing brace, and registar_acesso takes
        // station 3 from it without receiving it as an argument.
        EscopoContexto escopo(teste::contexto_aparelho(e, "abcdefabcdef", false, 3));
        registar_acesso(e, std::nullopt, "remoto", "FALHA", std::nullopt);
    }
    // Rows come oldest first here, the reverse of acessos.listar, so index 0 is the local entry.
    json a = teste::acessos(inst.pool());
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]["posto_id"], 1);
    EXPECT_EQ(a[1]["posto_id"], 3);
    EXPECT_TRUE(a[1]["detalhe"].is_null());
}
