// Password recovery with two-step verification through the method layer.
#include <gtest/gtest.h>

#include <regex>

#include "../auth/apoio_auth.hpp"
#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "apoio_dois_passos.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"
#include "services/dois_passos/dois_passos.hpp"
#include "services/dois_passos/recuperacao.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// Exercises the two calls that replace a forgotten password: auth.recuperarVerificar takes a login
// and a code and returns a token, and auth.recuperarConcluir takes that token and the new
// password. The fixture enrols caixa1, signs it out and keeps its recovery codes for the tests to
// spend. The tests follow the failure counter, the lock, the access log and the token's lifetime,
// all against a fixed clock that they move by hand.
const Bytes kSegredo = como_bytes("segredo-de-vinte-b!!");
// One text covers an unknown login, an account without two steps, a disabled account and the first
// wrong codes; the access log holds the exact reason.
const std::string kRecusa =
    "Utilizador ou código de verificação incorrectos. Sem a verificação em dois passos, peça ao "
    "administrador uma "
    "senha provisória.";
const std::string kExpirado = "O pedido para mudar a senha expirou. Comece de novo.";

// Every test starts at 09:00:30 with nobody signed in, caixa1 enrolled with eight unspent recovery
// codes, and sem2 without two-step verification.
struct Recuperacao : ::testing::Test {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    teste::RelogioFixo relogio{teste::instante_local(2026, 3, 10, 9, 0, 0)};
    int64_t id = teste::criar_conta(inst.pool(), {.login = "caixa1", .senha = "Segredo-1", .nome = "Ana"});
    json codigos;

    Recuperacao() {
        teste::criar_conta(inst.pool(), {.login = "sem2", .senha = "Segredo-1"});
        chamar(e, "auth.login", json{{"login", "caixa1"}, {"senha", "Segredo-1"}});
        codigos = chamar(e, "auth.doisPassosLigar",
                         {{"segredo", base32_codificar(kSegredo)},
                          {"codigo", teste::codigo_totp(kSegredo, passo_totp())},
                          {"senha", "Segredo-1"}})["codigos"];
        chamar(e, "auth.logout");
        // Enrolment spent the 09:00:00 step, so the clock moves on one step to make the current
        // code usable.
        relogio.avancar(std::chrono::seconds(30));
    }
    json verificar(const std::string& login, const std::string& codigo) {
        return chamar(e, "auth.recuperarVerificar", {{"login", login}, {"codigo", codigo}});
    }
    std::string erro_verificar(const std::string& login, const std::string& codigo) {
        return erro_de(e, "auth.recuperarVerificar", {{"login", login}, {"codigo", codigo}});
    }
};

}  // namespace

TEST_F(Recuperacao, PelaInternetNada) {
    size_t antes = teste::acessos(inst.pool()).size();
    for (const char* m : {"auth.recuperarVerificar", "auth.recuperarConcluir"}) {
        json p = std::string(m) == "auth.recuperarVerificar" ? json{{"login", "ninguem"}, {"codigo", "1"}}
                                                             : json{{"token", "x"}, {"nova", "y"}};
        try {
            executar_com_contexto(teste::contexto_aparelho(e, "aaaaaaaaaaaa", true), e, m, p);
            ADD_FAILURE();
        } catch (const Erro& erro) {
            EXPECT_EQ(
                erro.texto(),
                "A senha não se recupera pela Internet. Use um posto da loja, ou peça ao administrador uma "
                "senha provisória.");
        }
    }
    // An unknown login normally leaves an access entry, as the next test shows. The unchanged size
    // means the Internet refusal comes before the login is even looked up.
    EXPECT_EQ(teste::acessos(inst.pool()).size(), antes);
}

TEST_F(Recuperacao, RecusasEContagem) {
    EXPECT_EQ(erro_verificar(" ninguem ", "123456"), kRecusa);
    json a = teste::acessos(inst.pool());
    // There is no account to point to, so the entry keeps just the login as typed, without its
    // surrounding blanks.
    EXPECT_TRUE(a.back()["utilizador_id"].is_null());
    EXPECT_EQ(a.back()["login"], "ninguem");
    EXPECT_EQ(a.back()["detalhe"], "recuperação da senha: utilizador inexistente");

    EXPECT_EQ(erro_verificar("sem2", "123456"), kRecusa);
    EXPECT_EQ(teste::acessos(inst.pool()).back()["detalhe"], "recuperação da senha: conta sem dois passos");

    // Wrong codes (an empty one too) count on the login counter.
    EXPECT_EQ(erro_verificar("caixa1", ""), kRecusa);
    // Second failure, after the empty code. The general refusal is still given here; from the
    // third failure the reply says how many of the 5 attempts are left: 2, then 1, then the lock.
    EXPECT_EQ(erro_verificar("caixa1", "000000"), kRecusa);
    EXPECT_EQ(erro_verificar("caixa1", "000000"),
              "Utilizador ou senha incorrectos. Resta(m) 2 tentativa(s) antes de a conta ser bloqueada.");
    EXPECT_EQ(erro_verificar("caixa1", "000000"),
              "Utilizador ou senha incorrectos. Resta(m) 1 tentativa(s) antes de a conta ser bloqueada.");
    // The clock reads 09:00:30, so the 09:15 shown corresponds to a lock of about fifteen minutes.
    EXPECT_EQ(
        erro_verificar("caixa1", "000000"),
        "Conta bloqueada por 5 tentativas falhadas. Tente de novo às 09:15 ou peça ao administrador para a "
        "desbloquear.");
    // Even the right code is refused during the lock, and the login in capitals finds the same
    // account.
    EXPECT_EQ(
        erro_verificar("CAIXA1", teste::codigo_totp(kSegredo, passo_totp())),
        "Conta bloqueada por tentativas falhadas até às 09:15. Peça ao administrador para a desbloquear.");
    EXPECT_EQ(teste::acessos(inst.pool()).back()["detalhe"], "recuperação da senha: conta bloqueada");

    // Lifting the lock while disabling the account leaves the disabled state as the only reason to
    // refuse the unspent recovery code below.
    inst.pool().executar("UPDATE utilizadores SET bloqueado_ate = NULL, ativo = 0 WHERE id = ?", id);
    EXPECT_EQ(erro_verificar("caixa1", codigos[0]), kRecusa);
    EXPECT_EQ(teste::acessos(inst.pool()).back()["detalhe"], "recuperação da senha: conta desactivada");
}

TEST_F(Recuperacao, CodigoDeRecuperacaoEMudancaDaSenha) {
    // The user is signed in at the station's window; the recovery from another station ends that session.
    chamar(e, "auth.login", json{{"login", "caixa1"}, {"senha", "Segredo-1"}, {"codigo", codigos[1]}});
    // Set after the login so that the login cannot alter them; the password change at the end must
    // bring both back to 0.
    inst.pool().executar("UPDATE utilizadores SET mudar_senha = 1, tentativas = 3 WHERE id = ?", id);
    ContextoPedido outro = teste::contexto_aparelho(e, "cccccccccccc");

    json r = executar_com_contexto(outro, e, "auth.recuperarVerificar",
                                   {{"login", " Caixa1 "}, {"codigo", codigos[0]}});
    EXPECT_EQ(r["nome"], "Ana");
    // Ten minutes is the same 600 seconds that the expiry test measures.
    EXPECT_EQ(r["minutos"], 10);
    std::string token = r["token"];
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(teste::acessos(inst.pool()).back()["evento"], "RECUPERACAO");
    // Two of the eight codes are gone: codigos[1] at the login and codigos[0] here.
    EXPECT_EQ(
        inst.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'DOIS_PASSOS' ORDER BY id "
                                       "DESC LIMIT 1"),
        "Recuperação da senha com um código de recuperação (restam 6)");
    // Used once only; the refusal counts (three earlier failures: one attempt left).
    EXPECT_EQ(erro_verificar("caixa1", codigos[0]),
              "Utilizador ou senha incorrectos. Resta(m) 1 tentativa(s) antes de a conta ser bloqueada.");

    // Gives back either "ok" or the error text, so successes and refusals compare alike. Both
    // returns must have the type std::string for the lambda's return type to be deduced.
    auto concluir = [&](const std::string& t, const std::string& nova) {
        try {
            executar_com_contexto(outro, e, "auth.recuperarConcluir", {{"token", t}, {"nova", nova}});
            return std::string("ok");
        } catch (const Erro& erro) {
            return erro.texto();
        }
    };
    // These two refusals leave the token usable, as the third call proves. Success spends it, and
    // the fourth call then gets the same answer as an expired token.
    EXPECT_EQ(concluir(token, "Segredo-1"), "A nova senha tem de ser diferente da actual.");
    EXPECT_EQ(concluir(token, "abc"), "A senha deve ter pelo menos 6 caracteres.");
    EXPECT_EQ(concluir("  " + token + " ", "Nova-senha-9"), "ok");
    EXPECT_EQ(concluir(token, "Outra-senha-9"), kExpirado);

    auto linha = *inst.pool().linha(
        "SELECT mudar_senha, tentativas, bloqueado_ate FROM utilizadores WHERE id = ?", id);
    EXPECT_EQ(linha["mudar_senha"], 0);
    // The counter stood at 4 after the refused reuse of the code; changing the password clears it.
    EXPECT_EQ(linha["tentativas"], 0);
    EXPECT_TRUE(linha["bloqueado_ate"].is_null());
    json a = teste::acessos(inst.pool());
    EXPECT_EQ(a.back()["evento"], "SENHA");
    EXPECT_EQ(a.back()["detalhe"], "recuperada com a verificação em dois passos");
    EXPECT_EQ(chamar(e, "auth.sessao"), nullptr);  // the window's session with the old password ended

    // Recovery replaces the password only: the verification stays on, and the new password alone
    // still leads to the request for a code.
    EXPECT_EQ(chamar(e, "auth.login", json{{"login", "caixa1"}, {"senha", "Nova-senha-9"}}),
              (json{{"dois_passos", true}}));
}

TEST_F(Recuperacao, TokenExpiraAos600Segundos) {
    std::string t1 = verificar("caixa1", codigos[0])["token"];
    relogio.avancar(std::chrono::seconds(599));
    std::string t2 = verificar("caixa1", codigos[1])["token"];
    // At 599 seconds t1 is still good, since the complaint is about the password's length and not
    // about expiry. Issuing t2 did not cancel it either.
    EXPECT_EQ(erro_de(e, "auth.recuperarConcluir", {{"token", t1}, {"nova", "abc"}}),
              "A senha deve ter pelo menos 6 caracteres.");
    // Now t1 is exactly 600 seconds old and already refused, so the limit itself is outside its
    // life. t2 is 1 second old and works.
    relogio.avancar(std::chrono::seconds(1));
    EXPECT_EQ(erro_de(e, "auth.recuperarConcluir", {{"token", t1}, {"nova", "Nova-senha-9"}}), kExpirado);
    EXPECT_EQ(chamar(e, "auth.recuperarConcluir", {{"token", t2}, {"nova", "Nova-senha-9"}}),
              (json{{"ok", true}}));
    // A token that was never issued gets the same message as an expired one.
    EXPECT_EQ(erro_de(e, "auth.recuperarConcluir", {{"token", "0"}, {"nova", "Nova-senha-9"}}), kExpirado);
}
