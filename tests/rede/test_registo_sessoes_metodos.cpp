// "auth.sessoes", "auth.terminarSessao" and "auth.terminarOutras" through the method layer, with devices that
// call as the station server makes them call.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/relogio.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"

using namespace vormali;
using teste::Aparelho;

namespace {

class SessoesMetodos : public ::testing::Test {
  protected:
    void SetUp() override {
        // The two CAIXA users lack the permission over other users' sessions, which the ADMIN has;
        // the tests rest on that difference.
        ana = teste::criar_utilizador(e(), {.login = "ana", .perfil = "CAIXA"});
        rui = teste::criar_utilizador(e(), {.login = "rui", .perfil = "CAIXA"});
        admin = teste::criar_utilizador(e(), {.login = "admin", .perfil = "ADMIN"});
    }
    void TearDown() override { definir_relogio({}); }
    Estado& e() { return inst.estado(); }
    json acessos() {
        // Ordered by id, so back() is the latest record and index 0 the first one of the test.
        return e().pool->linhas("SELECT utilizador_id, login, evento, detalhe FROM acessos ORDER BY id");
    }
    void relogio_em(time_t t) {
        definir_relogio([t] { return std::chrono::system_clock::from_time_t(t); });
    }

    // GoogleTest builds a new fixture for each test, so users, devices and access records start
    // afresh every time.
    teste::Instalacao inst;
    int64_t ana = 0, rui = 0, admin = 0;
};

// Keeps the order of the answer, which the listing test compares as well as the ids.
std::vector<std::string> ids(const json& r) {
    std::vector<std::string> v;
    for (const auto& s : r["sessoes"])
        v.push_back(s["id"].get<std::string>());
    return v;
}

}  // namespace

TEST_F(SessoesMetodos, ListaOProprioAparelhoPrimeiroEOComputadorNoFim) {
    Aparelho a("token-a", "Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile Safari/537.36"), b("token-b"),
        c("token-c");
    relogio_em(1'800'000'000);
    a.entrar(e(), teste::sessao_de(e(), ana));
    relogio_em(1'800'000'100);
    b.entrar(e(), teste::sessao_de(e(), ana));
    c.entrar(e(), teste::sessao_de(e(), rui));
    teste::entrar(e(), teste::sessao_de(e(), ana));
    // The clock goes back to before b's last call, so a is not the most recent device when it
    // asks. It must still come first in its own list.
    relogio_em(1'800'000'050);

    json r = a.chamar(e(), "auth.sessoes");
    EXPECT_EQ(ids(r), (std::vector<std::string>{a.id_publico(), b.id_publico(), "local"}));
    const json& primeiro = r["sessoes"][0];
    EXPECT_EQ(primeiro["actual"], true);
    EXPECT_EQ(primeiro["aparelho"], "Chrome (Android)");
    EXPECT_EQ(primeiro["utilizador"], "ana");
    EXPECT_EQ(primeiro["utilizador_id"], ana);
    EXPECT_EQ(primeiro["local"], "Rede da loja");
    EXPECT_EQ(primeiro["posto"], "Balcão");
    EXPECT_EQ(r["sessoes"][1]["aparelho"], "Programa Vormali (Balcão)");
    const json& local = r["sessoes"][2];
    EXPECT_EQ(local["actual"], false);
    EXPECT_EQ(local["aparelho"], "Este computador (servidor)");
    EXPECT_EQ(local["local"], "No próprio computador");
    // The window's entry has a start time but no time of a last call, as it does not call through
    // the registry.
    EXPECT_TRUE(local["ultimo"].is_null());
    EXPECT_TRUE(local["entrada"].is_string());

    // From the window, the window's entry is the caller's own.
    json w = teste::chamar(e(), "auth.sessoes");
    // After the caller's own entry the most recent goes first: b called at 1'800'000'100, later
    // than a.
    EXPECT_EQ(ids(w), (std::vector<std::string>{"local", b.id_publico(), a.id_publico()}));

    // Every user's sessions need "sistema.utilizadores".
    EXPECT_EQ(a.erro_de(e(), "auth.sessoes", {{"todos", true}}), "Sem permissão para esta operação.");
    Aparelho adm("token-adm");
    adm.entrar(e(), teste::sessao_de(e(), admin));
    // Five sessions: the devices a, b and c, the window, and the administrator's own device.
    EXPECT_EQ(adm.chamar(e(), "auth.sessoes", {{"todos", true}})["sessoes"].size(), 5u);
}

TEST_F(SessoesMetodos, TerminarOProprioAparelho) {
    Aparelho a("token-a");
    a.entrar(e(), teste::sessao_de(e(), ana));
    // "actual" tells the caller that the session it ended was its own.
    EXPECT_EQ(a.chamar(e(), "auth.terminarSessao", {{"id", a.id_publico()}}), json({{"actual", true}}));
    // Asking for the session without having one gives null, while listing sessions in that state
    // is refused with an error.
    EXPECT_TRUE(a.chamar(e(), "auth.sessao").is_null());
    EXPECT_EQ(a.erro_de(e(), "auth.sessoes"), "Sessão inválida. Inicie sessão novamente.");
    json l = acessos();
    // Signing in through the test helper leaves no access record, so the ended session is the only
    // one.
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["evento"], "SESSAO_TERMINADA");
    EXPECT_EQ(l[0]["utilizador_id"], ana);
    EXPECT_EQ(l[0]["detalhe"], "aparelho " + a.id_publico() + " terminado por ana");
}

TEST_F(SessoesMetodos, TerminarSessaoDeOutroPrecisaDePermissao) {
    Aparelho a("token-a"), b("token-b");
    a.entrar(e(), teste::sessao_de(e(), ana));
    b.entrar(e(), teste::sessao_de(e(), rui));
    EXPECT_EQ(a.erro_de(e(), "auth.terminarSessao", {{"id", b.id_publico()}}),
              "Sem permissão para esta operação.");
    EXPECT_TRUE(b.sessao());
    // The refusal comes before any effect: Rui's session goes on and nothing is recorded.
    EXPECT_TRUE(acessos().empty());

    teste::entrar(e(), teste::sessao_de(e(), admin));
    EXPECT_EQ(teste::chamar(e(), "auth.terminarSessao", {{"id", b.id_publico()}}), json({{"actual", false}}));
    EXPECT_FALSE(b.sessao());
    // The record carries the login of whoever ended the session, not of its owner. It is the first
    // one, because the refused attempt wrote none.
    EXPECT_EQ(acessos()[0]["login"], "admin");

    EXPECT_EQ(teste::erro_de(e(), "auth.terminarSessao", {{"id", b.id_publico()}}),
              "Esta sessão já terminou.");
    // An id that was never registered gets the same answer as a session that has already ended.
    EXPECT_EQ(teste::erro_de(e(), "auth.terminarSessao", {{"id", "abcdefabcdef"}}),
              "Esta sessão já terminou.");
    // The window's own session, ended from a device of an administrator.
    Aparelho adm("token-adm");
    // The administrator signs in on a device too, because the window's session is about to end and
    // the last call still needs a valid caller.
    adm.entrar(e(), teste::sessao_de(e(), admin));
    EXPECT_EQ(adm.chamar(e(), "auth.terminarSessao", {{"id", "local"}}), json({{"actual", false}}));
    EXPECT_FALSE(sessao_opcional(e()));
    EXPECT_EQ(adm.erro_de(e(), "auth.terminarSessao", {{"id", "local"}}), "Esta sessão já terminou.");
}

TEST_F(SessoesMetodos, TerminarOutras) {
    Aparelho a("token-a"), b("token-b"), c("token-c");
    a.entrar(e(), teste::sessao_de(e(), ana));
    b.entrar(e(), teste::sessao_de(e(), ana));
    c.entrar(e(), teste::sessao_de(e(), rui));
    teste::entrar(e(), teste::sessao_de(e(), ana));

    // From the window: the devices end, the window stays.
    EXPECT_EQ(teste::chamar(e(), "auth.terminarOutras"), json({{"terminadas", 2}}));
    EXPECT_TRUE(sessao_opcional(e()));
    EXPECT_FALSE(a.sessao());
    EXPECT_FALSE(b.sessao());
    EXPECT_TRUE(c.sessao());
    EXPECT_EQ(acessos().back()["detalhe"], "2 aparelho(s)");

    // From a device: the window's session of the same user ends too.
    a.entrar(e(), teste::sessao_de(e(), ana));
    // Only a signed in again after the first round, so the window is the one other session of Ana
    // left to end.
    EXPECT_EQ(a.chamar(e(), "auth.terminarOutras"), json({{"terminadas", 1}}));
    EXPECT_FALSE(sessao_opcional(e()));
    EXPECT_TRUE(a.sessao());

    size_t antes = acessos().size();
    EXPECT_EQ(a.chamar(e(), "auth.terminarOutras"), json({{"terminadas", 0}}));
    // With nothing to end, the call succeeds with 0 and writes no access record.
    EXPECT_EQ(acessos().size(), antes);
}
