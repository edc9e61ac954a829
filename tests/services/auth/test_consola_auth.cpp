// The login story through `vormali --consola`, as a script or an operator would drive it.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio_auth.hpp"
#include "core/db.hpp"

using namespace vormali;

// Runs one scripted list of requests through the console on an installation's folder and checks
// the replies by position, then looks into the same installation's database. One account fails
// until it is locked; another logs in, locks its session and resumes it by password and by PIN.
// Session state carries over from one request to the next, so their order matters.
TEST(ConsolaAuth, EntrarFalharBloquearERetomar) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .nome = "Ana"});
    teste::criar_conta(
        inst.pool(),
        {.login = "rui", .senha = "Outra-2", .perfil = "ADMIN", .pin = "48239157", .nome = "Rui"});
    const auto login = teste::pedido_login;
    const auto metodo = [](const char* m, json p = nullptr) { return teste::pedido(m, std::move(p)); };

    // Replies come back in request order: 0 to 4 are ana's failures, 5 is rui's login, 6 the
    // session, 7 to 11 the two rounds of lock and resume with a refused listing at 8, and 12 the
    // final listing. Inserting a request shifts each later index.
    auto r = teste::chamadas_consola(
        inst.pasta(),
        {login("ana", "x"), login("ana", "x"), login("ana", "x"), login("ana", "x"), login("ana", "x"),
         login("rui", "Outra-2"), metodo("auth.sessao"), metodo("auth.bloquear"),
         metodo("acessos.listar", {{"de", "2000-01-01"}, {"ate", "2999-12-31"}}),
         metodo("auth.desbloquear", {{"senha", "Outra-2"}}), metodo("auth.bloquear"),
         metodo("auth.desbloquear", {{"pin", "48239157"}}),
         metodo("acessos.listar", {{"de", "2000-01-01"}, {"ate", "2999-12-31"}})});
    ASSERT_EQ(r.size(), 13u);
    const std::string errada = "Utilizador ou senha incorrectos.";
    EXPECT_EQ(r[0], (json{{"erro", errada}}));
    EXPECT_EQ(r[1], (json{{"erro", errada}}));
    // With a limit of 5, the third failure leaves 5 - 3 = 2 attempts; the first two replies give
    // no number.
    EXPECT_EQ(r[2], (json{{"erro", errada + " Resta(m) 2 tentativa(s) antes de a conta ser bloqueada."}}));
    EXPECT_EQ(r[3], (json{{"erro", errada + " Resta(m) 1 tentativa(s) antes de a conta ser bloqueada."}}));
    EXPECT_TRUE(
        r[4]["erro"].get<std::string>().starts_with("Conta bloqueada por 5 tentativas falhadas. Tente de "
                                                    "novo às "));
    json sessao = r[5]["ok"];
    EXPECT_EQ(sessao.size(), 11u);
    EXPECT_EQ(sessao["login"], "rui");
    EXPECT_EQ(sessao["nivel"], 3);
    EXPECT_EQ(sessao["permissoes"].size(), 50u);
    EXPECT_EQ(r[6]["ok"], sessao);
    EXPECT_EQ(r[7]["ok"]["bloqueada"], true);
    EXPECT_EQ(r[8],
              (json{{"erro", "A sessão está bloqueada. Introduza a sua senha ou PIN para continuar."}}));
    EXPECT_EQ(r[9]["ok"]["bloqueada"], false);
    EXPECT_EQ(r[11]["ok"]["bloqueada"], false);

    std::vector<std::string> eventos;
    for (const auto& l : r[12]["ok"])
        eventos.push_back(l["evento"]);
    // The listing gives the newest row first; reversing it puts the events in the order they
    // happened.
    std::reverse(eventos.begin(), eventos.end());
    // The fifth failure writes two rows, FALHA and then BLOQUEIO, while the listing refused under
    // the lock adds none.
    EXPECT_EQ(eventos, (std::vector<std::string>{"FALHA", "FALHA", "FALHA", "FALHA", "FALHA", "BLOQUEIO",
                                                 "LOGIN", "SESSAO_BLOQUEADA", "SESSAO_RETOMADA",
                                                 "SESSAO_BLOQUEADA", "SESSAO_RETOMADA"}));
    // No secret reaches the access log or the audit log.
    // Eight digits: a short PIN can turn up by chance inside a hash or a seal of the audit log.
    for (const char* segredo : {"Outra-2", "48239157", "Segredo-1"}) {
        EXPECT_EQ(inst.pool().valor<int64_t>(
                      "SELECT COUNT(*) FROM acessos WHERE instr(COALESCE(detalhe, ''), ?) > 0 "
                      "OR instr(COALESCE(login, ''), ?) > 0",
                      segredo, segredo),
                  0);
        // Joining text with NULL gives NULL in SQL, so without COALESCE one empty column would
        // hide a secret held in the other two.
        EXPECT_EQ(
            inst.pool().valor<int64_t>(
                "SELECT COUNT(*) FROM auditoria WHERE instr(COALESCE(detalhe, '') || COALESCE(antes, '') || "
                "COALESCE(depois, ''), ?) > 0",
                segredo),
            0);
    }
}
