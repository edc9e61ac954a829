/*
 * Checks the registry that ties a device's token to a session slot: first the rules for public ids
 * and labels, then the life of an entry under a replaced clock. registar_chamada creates or
 * refreshes the entry of a token and returns its public id and shared slot; a test fills the slot,
 * and notar_utilizador then records the user and the start time. Listed sessions are those with a
 * filled slot, while the device list and the size count empty entries too. The last tests cover
 * the window's own session, held in Estado and known by the id "local".
 */
#include <gtest/gtest.h>

#include "core/cripto.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "rede/registo_sessoes.hpp"

using namespace vormali;

namespace {

constexpr time_t kT0 = 1'800'000'000;

// The time is captured by value, so the clock stands still until the next call. That is why the
// tests can compare exact texts made from agora().
void relogio_em(time_t t) {
    definir_relogio([t] { return std::chrono::system_clock::from_time_t(t); });
}

Sessao de(int64_t id, std::string nome) {
    Sessao s;
    s.id = id;
    s.nome = std::move(nome);
    s.login = s.nome;
    return s;
}

// An absent posto means that the call names no station, which the registry treats as "keep what is
// known".
ChamadaAparelho chamada(std::string ua = {}, std::optional<std::string> posto = std::nullopt) {
    ChamadaAparelho c;
    c.endereco = "192.168.1.20";
    c.posto = std::move(posto);
    c.posto_id = 2;
    c.local = "Rede da loja";
    c.user_agent = std::move(ua);
    return c;
}

// Fills the slot under its mutex, as the slot is shared with the registry. The registry is not
// told, so the start time stays unset until notar_utilizador runs.
void entrar(EntradaRegistada& e, Sessao s) {
    std::lock_guard<std::mutex> l(e.sessao->m);
    e.sessao->sessao = std::move(s);
}

class RegistoSessoesTeste : public ::testing::Test {
  protected:
    void SetUp() override { relogio_em(kT0); }
    // The clock is global; removing the replacement keeps a fixed time from leaking into later
    // tests.
    void TearDown() override { definir_relogio({}); }
    RegistoSessoes registo_;
};

}  // namespace

TEST(RegistoSessoesRegras, IdPublicoSaoOsPrimeirosSeisBytesDoSha256) {
    // Six bytes give twelve hexadecimal digits, the first twelve of the SHA-256 of "abc".
    EXPECT_EQ(id_publico_sessao("abc"), "ba7816bf8f01");
    std::string completo = hex_minusculo(como_texto(sha256("token-ç")));
    EXPECT_EQ(id_publico_sessao("token-ç"), completo.substr(0, 12));
}

TEST(RegistoSessoesRegras, RotuloDoAparelho) {
    // Agents name several browsers and systems at once, so the more specific mark has to win: Edg
    // over Chrome and Safari, SamsungBrowser over Chrome, Android over Linux, iPhone over "like
    // Mac OS X".
    struct Caso {
        const char* ua;
        const char* posto;
        const char* rotulo;
    } casos[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36 Edg/120.0.0.0",
         "", "Edge (Windows)"},
        {"Mozilla/5.0 (Linux; Android 14; SM-A546B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
         "Mobile "
         "Safari/537.36",
         "", "Chrome (Android)"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "Version/17.0 "
         "Safari/605.1.15",
         "", "Safari (Mac OS X)"},
        {"Mozilla/5.0 (Linux; Android 13) SamsungBrowser/23.0 Chrome/115.0 Mobile Safari/537.36", "",
         "Samsung Internet (Android)"},
        {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "", "Firefox (Linux)"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) CriOS/120.0 Mobile/15E148", "",
         "Chrome (iPhone)"},
        {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) Chrome/120.0 OPR/99.0", "", "Opera (Chrome OS)"},
        {"curl/8.5.0", "Balcão", "Browser"},
        {"", "  Caixa 2 ", "Programa Vormali (Caixa 2)"},
        {"   ", "", "Programa Vormali"},
    };
    // A blank agent stands for the Vormali program, with the trimmed station in brackets if there
    // is one. An unknown agent such as curl gives "Browser" and ignores the station.
    for (const auto& c : casos)
        EXPECT_EQ(rotulo_aparelho(c.ua, c.posto), c.rotulo) << c.ua;
}

TEST_F(RegistoSessoesTeste, EntradaSemSessaoNaoSeLista) {
    auto& r = registo_;
    auto e = r.registar_chamada("tok-a", chamada("", std::string("Caixa 2")));
    EXPECT_EQ(e.id_publico, id_publico_sessao("tok-a"));
    // The call alone creates the entry, but with an empty slot there is no session to list.
    EXPECT_TRUE(r.sessoes_registadas().empty());

    entrar(e, de(3, "Ana"));
    r.notar_utilizador("tok-a");
    auto l = r.sessoes_registadas();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].id, e.id_publico);
    EXPECT_EQ(l[0].utilizador_id, 3);
    EXPECT_EQ(l[0].utilizador, "Ana");
    EXPECT_EQ(l[0].aparelho, "Programa Vormali (Caixa 2)");
    EXPECT_EQ(l[0].posto, "Caixa 2");
    EXPECT_EQ(l[0].endereco, "192.168.1.20");
    EXPECT_EQ(l[0].ultimo, data_hora_iso(agora()));
    EXPECT_EQ(l[0].entrada, data_hora_iso(agora()));

    // A later call that names no station keeps the description; the label follows the latest agent.
    r.registar_chamada("tok-a", chamada("Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0"));
    l = r.sessoes_registadas();
    EXPECT_EQ(l[0].posto, "Caixa 2");
    EXPECT_EQ(l[0].aparelho, "Firefox (Linux)");
    // Two calls were registered; notar_utilizador in between does not count as a request.
    EXPECT_EQ(r.aparelhos().at(0).pedidos, 2u);
}

TEST_F(RegistoSessoesTeste, PodaAsDozeHoras) {
    auto& r = registo_;
    auto velho = r.registar_chamada("velho", chamada());
    entrar(velho, de(1, "Ana"));
    relogio_em(kT0 + 1);
    auto quase = r.registar_chamada("quase", chamada());
    entrar(quase, de(2, "Rui"));

    // "velho" called exactly 12 hours ago, "quase" 11 h 59 min 59 s ago.
    relogio_em(kT0 + kSessaoAparelhoInactivaSegundos);
    auto l = r.sessoes_registadas();
    // The limit itself is already too old: an entry stays only while its last call is less than
    // kSessaoAparelhoInactivaSegundos ago.
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].utilizador, "Rui");
    EXPECT_EQ(r.tamanho(), 1u);

    // A device that calls again after 12 hours finds a new, empty entry: its session is gone.
    relogio_em(kT0 + 1 + kSessaoAparelhoInactivaSegundos);
    // "quase" last called at kT0 + 1, so its age is now exactly the limit. Having been listed a
    // second earlier did not renew it.
    auto de_novo = r.registar_chamada("quase", chamada());
    std::lock_guard<std::mutex> lk(de_novo.sessao->m);
    EXPECT_FALSE(de_novo.sessao->sessao);
}

TEST_F(RegistoSessoesTeste, EntradaMudaSoComOUtilizador) {
    auto& r = registo_;
    auto e = r.registar_chamada("t", chamada());
    entrar(e, de(1, "Ana"));
    r.notar_utilizador("t");
    std::string primeira = data_hora_iso(agora());

    relogio_em(kT0 + 60);
    r.registar_chamada("t", chamada());
    r.notar_utilizador("t");
    // Noting the same user again, a minute later, keeps the first start time.
    EXPECT_EQ(r.sessoes_registadas().at(0).entrada, primeira);

    relogio_em(kT0 + 120);
    r.registar_chamada("t", chamada());
    entrar(e, de(2, "Rui"));
    r.notar_utilizador("t");
    auto l = r.sessoes_registadas();
    // A different user in the same slot starts a new session, so the start moves to kT0 + 120.
    EXPECT_EQ(l.at(0).entrada, data_hora_iso(agora()));
    EXPECT_EQ(r.aparelhos().at(0).utilizador, "Rui");

    {
        // The inner block gives the mutex back before entrar locks it again below; std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lk(e.sessao->m);
        e.sessao->sessao.reset();
    }
    r.notar_utilizador("t");
    // Noting an empty slot clears the recorded user and, as the last check shows, the old start
    // time as well.
    EXPECT_FALSE(r.aparelhos().at(0).utilizador);
    entrar(e, de(2, "Rui"));  // signed in again without the registry noting it: no start time yet
    EXPECT_FALSE(r.sessoes_registadas().at(0).entrada);
}

TEST_F(RegistoSessoesTeste, TerminarUmaSessaoDeixaAEntrada) {
    auto& r = registo_;
    auto e = r.registar_chamada("t", chamada());
    EXPECT_FALSE(r.terminar_sessao_registada(e.id_publico));  // empty slot
    EXPECT_FALSE(r.terminar_sessao_registada("000000000000"));
    entrar(e, de(1, "Ana"));
    EXPECT_TRUE(r.terminar_sessao_registada(e.id_publico));
    // The result is true only when a session was really ended, so the second call gives false.
    EXPECT_FALSE(r.terminar_sessao_registada(e.id_publico));
    std::lock_guard<std::mutex> lk(e.sessao->m);
    EXPECT_FALSE(e.sessao->sessao);
    // The entry outlives its session, and the device can sign in again through the same slot.
    EXPECT_EQ(r.tamanho(), 1u);
}

TEST_F(RegistoSessoesTeste, TerminarSessoesDoUtilizador) {
    Estado estado({}, nullptr);
    // The function under test finds the registry through Estado, so this test uses that one and
    // not registo_.
    auto& r = registo_sessoes(estado);
    auto a = r.registar_chamada("a", chamada());
    auto b = r.registar_chamada("b", chamada());
    auto c = r.registar_chamada("c", chamada());
    entrar(a, de(1, "Ana"));
    entrar(b, de(1, "Ana"));
    entrar(c, de(2, "Rui"));
    definir_sessao(estado, de(1, "Ana"));

    // Sparing device a: b and the window end, Rui's device stays.
    EXPECT_EQ(terminar_sessoes_do_utilizador(estado, 1, a.id_publico), 2);
    EXPECT_FALSE(estado.sessao);
    EXPECT_FALSE(estado.sessao_inicio);
    auto l = r.sessoes_registadas();
    ASSERT_EQ(l.size(), 2u);

    // Sparing the window keeps it.
    entrar(b, de(1, "Ana"));
    definir_sessao(estado, de(1, "Ana"));
    // Devices a and b end, which makes 2. Next, sparing nobody, only the window is left to end
    // (1), and then nothing (0).
    EXPECT_EQ(terminar_sessoes_do_utilizador(estado, 1, std::string("local")), 2);
    EXPECT_TRUE(estado.sessao);
    EXPECT_EQ(terminar_sessoes_do_utilizador(estado, 1, std::nullopt), 1);
    EXPECT_EQ(terminar_sessoes_do_utilizador(estado, 1, std::nullopt), 0);
    EXPECT_EQ(r.sessoes_registadas().size(), 1u);
}

TEST_F(RegistoSessoesTeste, IdDoChamador) {
    EXPECT_EQ(id_sessao_chamador(), "local");
    ContextoPedido ctx;
    {
        EscopoContexto escopo(ctx);
        // A context without a public id still counts as the window.
        EXPECT_EQ(id_sessao_chamador(), "local");
    }
    ctx.id_publico = "0123456789ab";
    EscopoContexto escopo(ctx);
    EXPECT_EQ(id_sessao_chamador(), "0123456789ab");
}
