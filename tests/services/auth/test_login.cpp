// Password login, the failure counter and lock, the session's JSON, the account switch on a device, logout.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "apoio_auth.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"
#include "services/auth/login.hpp"
#include "services/auth/politica.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// Exercises password login from the reply down to the rows it leaves: the session's JSON, the
// failure counter, the timed lock, and the access and audit logs. Most tests call the methods by
// name on a fresh installation; some pass a device context to act as another device, and one calls
// the failure counter directly from several threads. Where lock times matter a fixed clock is set
// first, so that the times in the replies can be compared exactly.
json login(const std::string& l, const std::string& s) {
    return json{{"login", l}, {"senha", s}};
}

// Changes the stored attempt limit, kept as text. It is an UPDATE, so it relies on the setting's
// row being there already. A PoliticaSeguranca read earlier keeps the old limit.
void politica(Pool& pool, const std::string& tentativas) {
    pool.executar("UPDATE config SET valor = ? WHERE chave = 'seguranca.tentativas'", tentativas);
}

}  // namespace

TEST(Login, SenhaCertaDaASessaoComAsOnzeChaves) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    int64_t id = teste::criar_conta(inst.pool(), {.login = "caixa1", .senha = "Segredo-1", .nome = "Ana"});

    // The login is trimmed and matched without regard to letter case; the session shows it as
    // stored, "caixa1".
    json s = chamar(e, "auth.login", login("  CAIXA1 ", "Segredo-1"));
    EXPECT_EQ(s.size(), 11u);
    EXPECT_EQ(s["id"], id);
    EXPECT_EQ(s["nome"], "Ana");
    EXPECT_EQ(s["login"], "caixa1");
    EXPECT_EQ(s["perfil"], "CAIXA");
    EXPECT_EQ(s["perfil_descricao"], "Caixa (POS)");
    EXPECT_EQ(s["nivel"], 1);
    EXPECT_EQ(s["permissoes"].size(), 11u);
    // Checks the JSON type and not the value: the limit must be a floating-point number even when
    // it is whole.
    EXPECT_TRUE(s["limite_desconto"].is_number_float());
    EXPECT_EQ(s["mudar_senha"], false);
    EXPECT_EQ(s["bloqueada"], false);
    EXPECT_TRUE(s["armazem_id"].is_null());
    EXPECT_EQ(chamar(e, "auth.sessao"), s);

    auto linha = inst.pool().linha("SELECT tentativas, ultimo_acesso FROM utilizadores WHERE id = ?", id);
    EXPECT_EQ((*linha)["tentativas"], 0);
    EXPECT_TRUE((*linha)["ultimo_acesso"].is_string());
    // A successful login is audited once, with no detail; how the user got in ("senha") is
    // recorded only in the access row checked below.
    EXPECT_EQ(
        inst.pool().valor<int64_t>(
            "SELECT COUNT(*) FROM auditoria WHERE acao = 'LOGIN' AND utilizador_id = ? AND detalhe IS NULL",
            id),
        1);
    json a = teste::acessos(inst.pool());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["evento"], "LOGIN");
    EXPECT_EQ(a[0]["login"], "caixa1");
    EXPECT_EQ(a[0]["detalhe"], "senha");

    // A profile without a row in perfis and a user bound to the station's store.
    inst.pool().executar(
        "INSERT INTO utilizadores (nome, login, senha_hash, perfil, armazem_id) SELECT 'Rui', "
        "'rui', senha_hash, 'VENDAS', 1 FROM utilizadores WHERE id = ?",
        id);
    // The row above copies the first account's password hash, so the same password opens this one.
    // The login replaces the session still open in this window, with no logout in between.
    json r = chamar(e, "auth.login", login("rui", "Segredo-1"));
    EXPECT_TRUE(r["perfil_descricao"].is_null());
    EXPECT_EQ(r["armazem_id"], 1);

    EXPECT_EQ(chamar(e, "auth.logout"), nullptr);
    EXPECT_EQ(chamar(e, "auth.sessao"), nullptr);
    EXPECT_EQ(teste::acessos(inst.pool()).back()["evento"], "LOGOUT");
    // Logout without a session writes nothing.
    size_t antes = teste::acessos(inst.pool()).size();
    EXPECT_EQ(chamar(e, "auth.logout"), nullptr);
    EXPECT_EQ(teste::acessos(inst.pool()).size(), antes);
}

TEST(Login, FalhasContamEBloqueiamAConta) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // Stops the clock at 10:00, so a lock of 15 minutes ends at 10:15 in the replies and in the
    // table.
    teste::RelogioFixo relogio(teste::instante_local(2026, 3, 10, 10, 0, 0));
    int64_t id = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1"});

    const std::string errada = "Utilizador ou senha incorrectos.";
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "x")), errada);
    // Unlike the login, the password is not trimmed: the trailing space makes it wrong, and this
    // counts as the second failure.
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "Segredo-1 ")), errada);
    // The third failure of five is the first to say how many are left: 5 - 3 = 2.
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "x")),
              errada + " Resta(m) 2 tentativa(s) antes de a conta ser bloqueada.");
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "x")),
              errada + " Resta(m) 1 tentativa(s) antes de a conta ser bloqueada.");
    EXPECT_EQ(
        erro_de(e, "auth.login", login("ana", "x")),
        "Conta bloqueada por 5 tentativas falhadas. Tente de novo às 10:15 ou peça ao administrador para a "
        "desbloquear.");
    auto linha = inst.pool().linha("SELECT tentativas, bloqueado_ate FROM utilizadores WHERE id = ?", id);
    // Starting the lock sets the counter back to 0; from then on only bloqueado_ate holds the
    // account.
    EXPECT_EQ((*linha)["tentativas"], 0);
    EXPECT_EQ((*linha)["bloqueado_ate"], "2026-03-10T10:15:00");

    // The right password does not pass the lock, and the counter does not move.
    relogio.avancar(std::chrono::minutes(14));
    // It is now 10:14, one minute before the lock ends.
    EXPECT_EQ(
        erro_de(e, "auth.login", login("ana", "Segredo-1")),
        "Conta bloqueada por tentativas falhadas até às 10:15. Peça ao administrador para a desbloquear.");
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT tentativas FROM utilizadores WHERE id = ?", id), 0);

    json a = teste::acessos(inst.pool());
    // Five failures, the lock itself and the attempt refused while locked make seven rows.
    ASSERT_EQ(a.size(), 7u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a[i]["evento"], "FALHA");
        EXPECT_EQ(a[i]["detalhe"], "senha errada");
    }
    EXPECT_EQ(a[5]["evento"], "BLOQUEIO");
    EXPECT_EQ(a[5]["detalhe"], "5 tentativas falhadas; bloqueada até às 10:15");
    EXPECT_EQ(a[6]["detalhe"], "conta bloqueada");

    // After the lock the user has five attempts again; a success clears the counter.
    relogio.avancar(std::chrono::minutes(1));
    // The clock stands at exactly 10:15, and the lock is already over at its end time. The reply
    // gives no number of attempts left, as for a first failure.
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "x")), errada);
    chamar(e, "auth.login", login("ana", "Segredo-1"));
    linha = inst.pool().linha("SELECT tentativas, bloqueado_ate FROM utilizadores WHERE id = ?", id);
    EXPECT_EQ((*linha)["tentativas"], 0);
    EXPECT_TRUE((*linha)["bloqueado_ate"].is_null());
}

TEST(Login, LimitesDaPolitica) {
    struct Caso {
        const char* tentativas;
        const char* primeira_resposta;
    } casos[] = {
        {"1", "Conta bloqueada por 1 tentativas falhadas."},
        {"2", "Utilizador ou senha incorrectos. Resta(m) 1 tentativa(s) antes de a conta ser bloqueada."},
        {"0", "Utilizador ou senha incorrectos."},
    };
    // Each limit gets its own installation, because the counter is stored in the database and
    // would carry over.
    for (const auto& c : casos) {
        teste::Instalacao inst;
        auto& e = inst.estado();
        politica(inst.pool(), c.tentativas);
        teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1"});
        // Only the start is compared, since the lock message goes on with a time taken from the
        // running clock.
        EXPECT_TRUE(erro_de(e, "auth.login", login("ana", "x")).starts_with(c.primeira_resposta))
            << c.tentativas;
        if (std::string(c.tentativas) == "0") {
            // A limit of 0 turns the lock off but not the counting: the failure above and these 25
            // make 26, and the reply never changes.
            for (int i = 0; i < 25; ++i)
                EXPECT_EQ(erro_de(e, "auth.login", login("ana", "x")), "Utilizador ou senha incorrectos.");
            EXPECT_EQ(inst.pool().valor<int64_t>("SELECT tentativas FROM utilizadores"), 26);
        }
    }
}

TEST(Login, FalhasEmParaleloContamTodas) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // With no limit nothing resets the counter, so an update lost between threads would show as a
    // total below 30.
    politica(inst.pool(), "0");
    int64_t id = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1"});
    PoliticaSeguranca p = politica_seguranca(e);
    std::vector<std::thread> fios;
    for (int i = 0; i < 6; ++i)
        fios.emplace_back([&] {
            // Six threads with five failures each give 30. They call the counter directly, without
            // the login's own checks.
            for (int k = 0; k < 5; ++k)
                registar_falha_senha(e, p, id, "ana", "senha errada");
        });
    // The threads hold p by reference, so they must all finish before p is assigned again below,
    // and before the total is read.
    for (auto& f : fios)
        f.join();
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT tentativas FROM utilizadores WHERE id = ?", id), 30);

    // With a limit of 5, 30 parallel failures lock the account exactly when the counter reaches the limit.
    politica(inst.pool(), "5");
    inst.pool().executar("UPDATE utilizadores SET tentativas = 0");
    // Read again because p still holds the limit of 0 from before the change.
    p = politica_seguranca(e);
    // Allowed only because the threads were joined above; destroying a thread that is still
    // joinable ends the program.
    fios.clear();
    for (int i = 0; i < 6; ++i)
        fios.emplace_back([&] {
            for (int k = 0; k < 5; ++k)
                registar_falha_senha(e, p, id, "ana", "senha errada");
        });
    for (auto& f : fios)
        f.join();
    // The counter returns to 0 at each fifth failure, so 30 failures give 30 / 5 = 6 locks and end
    // at 0. These calls keep counting while the account is locked, which a login would not.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM acessos WHERE evento = 'BLOQUEIO'"), 6);
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT tentativas FROM utilizadores WHERE id = ?", id), 0);
}

TEST(Login, UtilizadorInexistenteEContaDesactivada) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    int64_t id = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .ativo = 0});

    EXPECT_EQ(erro_de(e, "auth.login", login("  ninguem ", "x")), "Utilizador ou senha incorrectos.");
    // Only someone who gives the right password learns that the account is deactivated; a wrong
    // one gets the general reply.
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "Segredo-1")),
              "Esta conta está desactivada. Fale com o administrador.");
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "x")), "Utilizador ou senha incorrectos.");
    // Two attempts were made on this account but only the wrong password moved the counter.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT tentativas FROM utilizadores WHERE id = ?", id), 1);

    json a = teste::acessos(inst.pool());
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(a[0]["utilizador_id"].is_null());
    // The unknown login is logged as trimmed, without the spaces typed around it.
    EXPECT_EQ(a[0]["login"], "ninguem");
    EXPECT_EQ(a[0]["detalhe"], "utilizador inexistente");
    EXPECT_EQ(a[1]["detalhe"], "conta desactivada");
    EXPECT_EQ(a[2]["detalhe"], "senha errada");
}

// A login that matches no account answers as an account would, attempt for attempt (the attempts left, the
// lock, the lock still running, five fresh attempts once it ends), so the replies do not tell which logins
// exist; its count is kept per login typed, letter case ignored as for accounts. The access log tells them
// apart.
TEST(Login, LoginInexistenteRespondeComoUmaConta) {
    for (const char* tentativas : {"5", "2", "1", "0"}) {
        teste::Instalacao inst;
        auto& e = inst.estado();
        // Optional, so that each series of attempts can start again at 10:00; the lock times in
        // the replies then match between logins.
        std::optional<teste::RelogioFixo> relogio;
        politica(inst.pool(), tentativas);
        teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1"});
        // Makes seven wrong attempts at 10:00, switching between two spellings of the login, and
        // one more at 10:16. With a limit of 5, the first five lead up to the lock, the next two
        // meet it while it runs until 10:15, and the last starts a new count.
        auto respostas = [&](const char* conta, const char* outra_forma) {
            relogio.reset();
            relogio.emplace(teste::instante_local(2026, 3, 10, 10, 0, 0));
            std::vector<std::string> r;
            for (int i = 0; i < 7; ++i)
                r.push_back(erro_de(e, "auth.login", login(i % 2 ? outra_forma : conta, "x")));
            relogio->avancar(std::chrono::minutes(16));
            r.push_back(erro_de(e, "auth.login", login(conta, "x")));
            return r;
        };
        const auto da_conta = respostas("ana", " ANA ");
        EXPECT_EQ(respostas("rui", " RUI "), da_conta) << tentativas;
        // Another unknown login has its own count.
        relogio.reset();
        relogio.emplace(teste::instante_local(2026, 3, 10, 10, 0, 0));
        // Matches the first reply of a series although rui has just used up his attempts, so the
        // counts are separate.
        EXPECT_EQ(erro_de(e, "auth.login", login("pedro", "x")), da_conta[0]) << tentativas;
        // Eight attempts as rui and one as pedro: each is logged as an unknown user, even those
        // answered as if an account were locked.
        EXPECT_EQ(inst.pool().valor<int64_t>(
                      "SELECT COUNT(*) FROM acessos WHERE detalhe = 'utilizador inexistente' AND "
                      "utilizador_id IS NULL AND evento = 'FALHA'"),
                  9);
        // The reply speaks of a lock, but no BLOQUEIO row is written, since there is no account to
        // lock.
        EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM acessos WHERE evento = 'BLOQUEIO' AND "
                                             "utilizador_id IS NULL"),
                  0);
    }
}

TEST(Login, UtilizadorDeOutraLojaNaoEntra) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    inst.pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja do Sul')");
    int64_t id = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .armazem_id = 2});
    EXPECT_EQ(erro_de(e, "auth.login", login("ana", "Segredo-1")),
              "Este utilizador é da loja «Loja do Sul»: entre num posto dessa loja.");
    // The password was right, yet the refusal leaves no access row, no last access time and no
    // session.
    EXPECT_TRUE(teste::acessos(inst.pool()).empty());
    EXPECT_FALSE(inst.pool().valor<std::string>("SELECT ultimo_acesso FROM utilizadores WHERE id = ?", id));
    EXPECT_EQ(chamar(e, "auth.sessao"), nullptr);
}

TEST(Login, TrocaDeContaNumAparelho) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .nome = "Ana"});
    int64_t rui = teste::criar_conta(inst.pool(), {.login = "rui", .senha = "Segredo-2", .nome = "Rui"});
    ContextoPedido ctx = teste::contexto_aparelho(e, "a1b2c3d4e5f6");

    // Both logins use the same context, which makes them come from the same device; that is what
    // sets one account against the other.
    executar_com_contexto(ctx, e, "auth.login", login("ana", "Segredo-1"));
    try {
        executar_com_contexto(ctx, e, "auth.login", login("rui", "Segredo-2"));
        // Reached only if the second login is accepted; without it the test would pass when no
        // error is thrown.
        ADD_FAILURE();
    } catch (const Erro& erro) {
        EXPECT_EQ(erro.texto(), "Conta diferente: este aparelho tem a sessão de Ana.");
    }
    json p = login("rui", "Segredo-2");
    // This flag is the user's agreement to replace the account on the device; the same request
    // without it was refused above.
    p["trocar"] = true;
    json s = executar_com_contexto(ctx, e, "auth.login", p);
    EXPECT_EQ(s["id"], rui);
    json a = teste::acessos(inst.pool());
    // Ana's login, the switch and Rui's login make three rows; the refused attempt left none.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1]["evento"], "CONTA_TROCADA");
    EXPECT_EQ(a[1]["detalhe"], "saiu Ana (ana) deste aparelho");
    EXPECT_EQ(a[2]["evento"], "LOGIN");
    // The station's own window keeps its own session, and needs no `trocar`.
    EXPECT_EQ(chamar(e, "auth.sessao"), nullptr);
    chamar(e, "auth.login", login("ana", "Segredo-1"));
    chamar(e, "auth.login", login("rui", "Segredo-2"));

    // Over the Internet the access row says so.
    ContextoPedido net = teste::contexto_aparelho(e, "0123456789ab", true);
    executar_com_contexto(net, e, "auth.login", login("ana", "Segredo-1"));
    // The same login made in the station's own window is logged as plain "senha".
    EXPECT_EQ(teste::acessos(inst.pool()).back()["detalhe"], "senha (Internet)");
}
