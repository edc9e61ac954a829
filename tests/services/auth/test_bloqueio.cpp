// Session lock and resume through the method layer.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "apoio_auth.hpp"
#include "core/db.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// Drives locking and resuming a session through named method calls on a fresh installation, then
// checks the replies and the rows left in the database. The fixture's constructor logs ana in, so
// a test starts with an open session, locks it, and offers a password or PIN to get it back. The
// attempt counter and the access rows show what each try left behind.
const std::string kBloqueada = "A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.";

struct Bloqueio : ::testing::Test {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    // Members are built in the order they are declared, so the account exists before the
    // constructor body logs in with it.
    int64_t id = teste::criar_conta(inst.pool(),
                                    {.login = "ana", .senha = "Segredo-1", .perfil = "ADMIN", .pin = "1234"});
    Bloqueio() { chamar(e, "auth.login", json{{"login", "ana"}, {"senha", "Segredo-1"}}); }
    // The query has no WHERE clause, so a test that adds a second account must select by id
    // instead.
    int64_t tentativas() { return *inst.pool().valor<int64_t>("SELECT tentativas FROM utilizadores"); }
};

}  // namespace

TEST_F(Bloqueio, BloqueiaERetomaComSenhaOuPin) {
    json s = chamar(e, "auth.bloquear");
    EXPECT_EQ(s["bloqueada"], true);
    EXPECT_EQ(erro_de(e, "seguranca.obter"), kBloqueada);
    EXPECT_EQ(erro_de(e, "auth.bloquear"), kBloqueada);
    // The password policy still answers while the session is locked, unlike "seguranca.obter"
    // above.
    EXPECT_EQ(chamar(e, "seguranca.politica")["senha_min"], 6);
    EXPECT_EQ(chamar(e, "auth.sessao")["bloqueada"], true);

    s = chamar(e, "auth.desbloquear", json{{"senha", "Segredo-1"}});
    EXPECT_EQ(s["bloqueada"], false);
    EXPECT_EQ(chamar(e, "seguranca.obter")["tentativas"], 5);

    chamar(e, "auth.bloquear");
    // An empty password counts as not given, so the PIN is checked, and the spaces around it are
    // ignored.
    EXPECT_EQ(chamar(e, "auth.desbloquear", json{{"senha", ""}, {"pin", " 1234 "}})["bloqueada"], false);

    json a = teste::acessos(inst.pool());
    std::vector<std::string> eventos;
    for (const auto& l : a)
        eventos.push_back(l["evento"]);
    // Five rows for two full rounds: the second "auth.bloquear", refused above, left none.
    EXPECT_EQ(eventos, (std::vector<std::string>{"LOGIN", "SESSAO_BLOQUEADA", "SESSAO_RETOMADA",
                                                 "SESSAO_BLOQUEADA", "SESSAO_RETOMADA"}));
}

TEST_F(Bloqueio, ProvaErradaContaComoFalha) {
    chamar(e, "auth.bloquear");
    // A wrong password is not rescued by a right PIN; a missing proof fails too.
    EXPECT_EQ(erro_de(e, "auth.desbloquear", json{{"senha", "x"}, {"pin", "1234"}}),
              "Utilizador ou senha incorrectos.");
    EXPECT_EQ(erro_de(e, "auth.desbloquear", json::object()), "Utilizador ou senha incorrectos.");
    EXPECT_EQ(tentativas(), 2);
    EXPECT_EQ(teste::acessos(inst.pool()).back()["detalhe"], "retomar sessão");
    EXPECT_EQ(chamar(e, "auth.sessao")["bloqueada"], true);

    // A right proof clears the count but not a lock made elsewhere.
    inst.pool().executar("UPDATE utilizadores SET bloqueado_ate = '2999-01-01T00:00:00'");
    chamar(e, "auth.desbloquear", json{{"senha", "Segredo-1"}});
    EXPECT_EQ(tentativas(), 0);
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT bloqueado_ate FROM utilizadores"),
              "2999-01-01T00:00:00");
}

TEST_F(Bloqueio, QuemNaoTemPinNaoRetomaComPin) {
    inst.pool().executar("UPDATE utilizadores SET pin_hash = NULL");
    chamar(e, "auth.bloquear");
    EXPECT_EQ(erro_de(e, "auth.desbloquear", json{{"pin", "1234"}}), "Utilizador ou senha incorrectos.");
    EXPECT_EQ(tentativas(), 1);
}

TEST_F(Bloqueio, FalhaQueBloqueiaAContaTerminaASessao) {
    chamar(e, "auth.bloquear");
    // One below the limit of 5, so the next wrong proof is the one that locks the account.
    inst.pool().executar("UPDATE utilizadores SET tentativas = 4");
    std::string r = erro_de(e, "auth.desbloquear", json{{"senha", "x"}});
    EXPECT_TRUE(r.starts_with("Conta bloqueada por 5 tentativas falhadas. Tente de novo às ")) << r;
    EXPECT_EQ(chamar(e, "auth.sessao"), nullptr);
    // The right password is of no use now: the session has ended, so there is nothing left to
    // resume.
    EXPECT_EQ(erro_de(e, "auth.desbloquear", json{{"senha", "Segredo-1"}}),
              "Sessão inválida. Inicie sessão novamente.");
}
