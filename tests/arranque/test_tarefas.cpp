// Background tasks walked through time with a scheduler the test moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/segredos.hpp"
#include "core/tarefas.hpp"

using namespace vormali;
using namespace std::chrono_literals;

namespace {

// Each TEST_F gets its own installation, hooks and scheduler from this fixture. The tests that
// loop over cases build a local set for each row instead, so no hook, counter or queued tick
// carries over from one row to the next.
class Tarefas : public testing::Test {
  protected:
    void tornar_cliente() {
        Config c;
        c.modo = "cliente";
        c.servidor = "servidor.loja:7799";
        definir_config_rede(inst_.estado(), c);
    }
    teste::Instalacao inst_;
    // A reference taken from inst_, so it must stay declared below inst_. Members are built in
    // declaration order.
    Ganchos& g_ = ganchos(inst_.estado());
    AgendadorManual ag_;
};

}  // namespace

TEST_F(Tarefas, CadaTarefaEsperaPrimeiroDepoisRepeteNoSeuIntervalo) {
    struct Caso {
        std::string nome;
        std::chrono::seconds intervalo;
        // Puts the counting hook in place. The hook keeps a reference to the counter, so n has to
        // live as long as the scheduler is being advanced.
        std::function<void(Ganchos&, int&)> instalar;
    };
    // The copy task is counted through copia_devida, its due check. That hook returns false after
    // counting, so the tick ends without a backup being made.
    const std::vector<Caso> casos = {
        {"webhooks", 10s, [](Ganchos& g, int& n) { g.tarefas["webhooks"] = [&n](Estado&) { ++n; }; }},
        {"facturação", 120s, [](Ganchos& g, int& n) { g.tarefas["facturacao"] = [&n](Estado&) { ++n; }; }},
        {"cópias", 600s,
         [](Ganchos& g, int& n) { g.copia_devida = [&n](Estado&, bool) { return ++n, false; }; }},
        {"resumo", 300s, [](Ganchos& g, int& n) { g.tarefas["resumo"] = [&n](Estado&) { ++n; }; }},
    };
    for (const auto& c : casos) {
        teste::Instalacao inst;
        int n = 0;
        c.instalar(ganchos(inst.estado()), n);
        AgendadorManual ag;
        iniciar_tarefas(inst.estado(), ag);
        EXPECT_EQ(n, 0) << c.nome;  // never at start
        // One second short of the interval must run nothing. For webhooks that is 9 s with no run,
        // then the first run at 10 s.
        ag.avancar(c.intervalo - 1s);
        EXPECT_EQ(n, 0) << c.nome;
        ag.avancar(1s);
        EXPECT_EQ(n, 1) << c.nome;
        // One long step must run every tick it passes, not just one: webhooks goes from 10 s to 40
        // s and runs at 20, 30 and 40, giving 4.
        ag.avancar(c.intervalo * 3);
        EXPECT_EQ(n, 4) << c.nome;
    }
}

TEST_F(Tarefas, TickQueFalhaDaUmaLinhaEATarefaContinua) {
    int n = 0;
    g_.tarefas["webhooks"] = [&n](Estado&) {
        // Fails at 10 s and 20 s and succeeds at 30 s, which gives two lines on stderr and a count
        // of 3.
        if (++n <= 2) throw erro_msg("Receptor indisponível.");
    };
    g_.tarefas["facturacao"] = [](Estado&) { throw Erro::nao_encontrado(); };
    iniciar_tarefas(inst_.estado(), ag_);
    testing::internal::CaptureStderr();
    ag_.avancar(30s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Avisos da API (webhooks): Receptor indisponível.\n"
              "Avisos da API (webhooks): Receptor indisponível.\n");
    EXPECT_EQ(n, 3);
    testing::internal::CaptureStderr();
    // 30 s + 90 s reaches the first invoicing tick at 120 s. The webhook ticks in between succeed,
    // so the one line expected is the invoicing failure.
    ag_.avancar(90s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Facturação electrónica: Registo não encontrado.\n");
}

TEST_F(Tarefas, CopiaPeriodica) {
    // A periodic copy has two steps that can fail, the due check and the copy itself, and each has
    // its own message: only the second says "falhou".
    struct Caso {
        bool devida;
        bool falha_devida;
        bool falha_copia;
        std::string linha;
        int copias;
    };
    const std::vector<Caso> casos = {
        {false, false, false, "", 0},
        {true, false, false, "", 1},
        {true, true, false, "Cópia de segurança periódica: Disco cheio.\n", 0},
        {true, false, true, "Cópia de segurança periódica falhou: Disco cheio.\n", 1},
    };
    for (const auto& c : casos) {
        teste::Instalacao inst;
        Ganchos& g = ganchos(inst.estado());
        std::vector<std::string> motivos;
        g.copia_devida = [&c](Estado&, bool ao_abrir) {
            EXPECT_FALSE(ao_abrir);
            if (c.falha_devida) throw erro_msg("Disco cheio.");
            return c.devida;
        };
        g.fazer_copia_seguranca = [&](Estado&, const std::string& motivo) {
            // Noted before the throw, so a copy that fails still counts as tried; this is why the
            // last row expects 1.
            motivos.push_back(motivo);
            if (c.falha_copia) throw erro_msg("Disco cheio.");
        };
        AgendadorManual ag;
        iniciar_tarefas(inst.estado(), ag);
        testing::internal::CaptureStderr();
        ag.avancar(600s);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.linha);
        EXPECT_EQ(motivos, std::vector<std::string>(c.copias, "Cópia automática periódica"));
    }
}

TEST_F(Tarefas, ResumoEsperaUmaHoraDepoisDeFalhar) {
    std::vector<int> momentos;
    bool falhar = true;
    g_.tarefas["resumo"] = [&](Estado&) {
        // Works as seconds since the start because the manual clock begins at its epoch: a run
        // after 300 s of advancing is noted as 300.
        momentos.push_back(static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(ag_.agora().time_since_epoch()).count()));
        if (falhar) throw erro_msg("Servidor de email recusou.");
    };
    iniciar_tarefas(inst_.estado(), ag_);
    testing::internal::CaptureStderr();
    ag_.avancar(3900s);  // fails at 300; the checks up to 3600 s later are skipped
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Resumo diário por email: Servidor de email recusou.\n"
              "Resumo diário por email: Servidor de email recusou.\n");
    // The wait is counted from the failure and its end is included: 300 + 3600 = 3900 runs, while
    // the ticks from 600 to 3600 do not.
    EXPECT_EQ(momentos, (std::vector<int>{300, 3900}));
    falhar = false;
    ag_.avancar(3900s);  // at 7500 it runs again and succeeds; then at every tick
    EXPECT_EQ(momentos, (std::vector<int>{300, 3900, 7500, 7800}));
}

TEST_F(Tarefas, PostoClienteSaltaCadaTickAteMudarDePapel) {
    int n = 0;
    g_.tarefas["webhooks"] = [&n](Estado&) { ++n; };
    tornar_cliente();
    iniciar_tarefas(inst_.estado(), ag_);
    ag_.avancar(1h);
    EXPECT_EQ(n, 0);
    // A default Config takes the client role away without starting the tasks again. The tick ten
    // seconds later runs, so the role is looked at on each tick and not only at start.
    definir_config_rede(inst_.estado(), Config{});
    ag_.avancar(10s);
    EXPECT_EQ(n, 1);
    tornar_cliente();
    ag_.avancar(1h);
    EXPECT_EQ(n, 1);
}

TEST_F(Tarefas, AcessoPelaInternetSoComTokenEQuandoPermitido) {
    struct Caso {
        bool permitido;
        // With nullopt no secret is written at all, which is a different case from storing a text.
        std::optional<std::string> token;
        int tuneis;
    };
    for (const Caso& c :
         {Caso{true, "tok-9", 1}, Caso{true, "", 0}, Caso{true, std::nullopt, 0}, Caso{false, "tok-9", 0}}) {
        teste::Instalacao inst;
        if (c.token) guardar_segredo(inst.pool(), "web.token", *c.token);
        std::vector<std::pair<Estado*, std::string>> tuneis;
        Ganchos& g = ganchos(inst.estado());
        g.verificar_acesso_internet = [&c](Estado&) { return c.permitido; };
        g.iniciar_tunel = [&](Estado& e, const std::string& t) { tuneis.emplace_back(&e, t); };
        AgendadorManual ag;
        iniciar_tarefas(inst.estado(), ag);
        // Starting the tasks only queues the tunnel. Advancing by 0 s runs what is already due, so
        // the hook is called there and not inside iniciar_tarefas.
        EXPECT_TRUE(tuneis.empty());
        ag.avancar(0s);
        // ASSERT rather than EXPECT, because tuneis[0] is read next.
        ASSERT_EQ(static_cast<int>(tuneis.size()), c.tuneis);
        if (c.tuneis) {
            EXPECT_EQ(tuneis[0], std::make_pair(&inst.estado(), std::string("tok-9")));
        }
        ag.avancar(1h);
        EXPECT_EQ(static_cast<int>(tuneis.size()), c.tuneis);  // once only
    }
}

TEST(AgendadorManual, CorreOTrabalhoPorOrdemDoTempo) {
    AgendadorManual ag;
    std::vector<std::string> ordem;
    ag.depois(5s, [&] { ordem.push_back("5"); });
    ag.depois(1s, [&] {
        ordem.push_back("1");
        // Queued from inside running work, and due at 1 + 1 = 2 s. That is within the 4 s step, so
        // the same avancar call must pick it up.
        ag.depois(1s, [&] { ordem.push_back("1+1"); });
    });
    // Same due time as "5" but queued later: ties run in the order they were queued.
    ag.depois(5s, [&] { ordem.push_back("5b"); });
    ag.avancar(4s);
    EXPECT_EQ(ordem, (std::vector<std::string>{"1", "1+1"}));
    ag.avancar(1s);
    EXPECT_EQ(ordem, (std::vector<std::string>{"1", "1+1", "5", "5b"}));
    EXPECT_EQ(ag.pendentes(), 0u);
}
