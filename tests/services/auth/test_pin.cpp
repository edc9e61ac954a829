// PIN login: the policy switch, the Internet refusal, the hold-back per station and per device.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "apoio_auth.hpp"
#include "core/db.hpp"
#include "metodos/executar.hpp"
#include "services/auth/pin.hpp"
#include "services/auth/retencao_pin.hpp"
#include "shell/arranque.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

namespace {

// The station's and the device's hold-back share this text, so a test has to arrange its stations
// and tokens to show which of the two counts decided.
const std::string kRetido =
    "Demasiadas tentativas com PIN neste posto. Aguarde 5 minutos ou entre com a senha.";

// PIN login is switched on and a second station exists before each test. The clock stands at 09:00
// and moves only through avancar, so the waits are exact to the second. inst must stay declared
// before e, which is a reference into it.
struct Pin : ::testing::Test {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    teste::RelogioFixo relogio{teste::instante_local(2026, 3, 10, 9, 0, 0)};
    Pin() {
        inst.pool().executar("UPDATE config SET valor = '1' WHERE chave = 'seguranca.login_pin'");
        inst.pool().executar("INSERT INTO postos (id, descricao) VALUES (2, 'Posto#2')");
    }
    // Runs the login as the device described by ctx instead of the local caller. Empty text means
    // that it signed in; exceptions other than Erro are let through and fail the test.
    std::string erro_remoto(ContextoPedido ctx, const std::string& pin) {
        try {
            executar_com_contexto(std::move(ctx), e, "auth.loginPin", json{{"pin", pin}});
        } catch (const Erro& erro) {
            return erro.texto();
        }
        return "";
    }
};

}  // namespace

TEST_F(Pin, DesligadoOuPelaInternet) {
    teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .pin = "1234"});
    inst.pool().executar("UPDATE config SET valor = '0' WHERE chave = 'seguranca.login_pin'");
    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "1234"}}), "A entrada por PIN não está activada.");
    // A wrong PIN gets the same answer as the right one, so while the switch is off nothing can be
    // learned about a PIN.
    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "9999"}}), "A entrada por PIN não está activada.");
    inst.pool().executar("UPDATE config SET valor = '1' WHERE chave = 'seguranca.login_pin'");
    // The true marks the call as coming through the Internet; the other tests pass false. Even the
    // right PIN is refused.
    EXPECT_EQ(erro_remoto(teste::contexto_aparelho(e, "aaaaaaaaaaaa", true), "1234"),
              "A entrada só com o PIN não se usa pela Internet. Entre com o utilizador e a senha.");
    // None of the three refusals counts as a failed PIN, so the log stays empty.
    EXPECT_TRUE(teste::acessos(inst.pool()).empty());
}

TEST_F(Pin, EntraOPrimeiroActivoCujoPinConfere) {
    // The order of creation matters: an inactive account with the same PIN and one without a PIN
    // come before ana, and rui shares her PIN but comes later. Only skipping the first two and
    // stopping at the first match gives ana.
    teste::criar_conta(inst.pool(), {.login = "inativo", .senha = "Segredo-1", .pin = "1234", .ativo = 0});
    teste::criar_conta(inst.pool(), {.login = "sempin", .senha = "Segredo-1"});
    int64_t ana = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .pin = "1234"});
    teste::criar_conta(inst.pool(), {.login = "rui", .senha = "Segredo-1", .pin = "1234"});
    // Spaces around a PIN are trimmed, unlike those of a password.
    json s = chamar(e, "auth.loginPin", json{{"pin", " 1234 "}});
    EXPECT_EQ(s["id"], ana);
    EXPECT_EQ(s.size(), 11u);
    json a = teste::acessos(inst.pool());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["evento"], "LOGIN");
    EXPECT_EQ(a[0]["detalhe"], "PIN");

    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), "PIN incorrecto.");
    a = teste::acessos(inst.pool());
    EXPECT_EQ(a.back()["evento"], "FALHA");
    // A wrong PIN points to no account, so the row has neither login nor user id.
    EXPECT_EQ(a.back()["login"], "");
    EXPECT_TRUE(a.back()["utilizador_id"].is_null());
    EXPECT_EQ(a.back()["detalhe"], "PIN errado");
}

TEST_F(Pin, CincoFalhasRetemOPostoEOAparelho) {
    int64_t ana = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .pin = "1234"});
    // The fifth failure still gets the ordinary message; the hold-back shows from the next attempt
    // on.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), "PIN incorrecto.");
    // One second short of the 300, so even the right PIN is refused.
    relogio.avancar(std::chrono::seconds(299));
    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "1234"}}), kRetido);
    // The fifth failure begins the hold-back and says so; a refused attempt is not logged.
    json a = teste::acessos(inst.pool());
    // Five failures and one hold-back row; the refused right PIN would have made it seven.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[5]["evento"], "RETENCAO_PIN");
    EXPECT_EQ(a[5]["detalhe"], "PIN retido neste posto por 5 minutos");

    // Another station is not held back...
    EXPECT_EQ(erro_remoto(teste::contexto_aparelho(e, "b00000000001", false, 2), "0000"), "PIN incorrecto.");
    // ...and 300 seconds after the fifth failure a right PIN signs in and clears the count.
    relogio.avancar(std::chrono::seconds(1));
    EXPECT_EQ(chamar(e, "auth.loginPin", json{{"pin", "1234"}})["id"], ana);
    // Had the earlier five failures still counted, the first of these would start a new hold-back
    // and the second would be refused.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), "PIN incorrecto.");

    // (Past the installation's window, so that only the device's own count decides below.)
    relogio.avancar(kJanelaInstalacao);
    // A remote device that names another station each time is still held back as a device.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(erro_remoto(teste::contexto_aparelho(e, "c00000000001", false, 100 + i), "0000"),
                  "PIN incorrecto.");
    EXPECT_EQ(erro_remoto(teste::contexto_aparelho(e, "c00000000001", false, 200), "1234"), kRetido);
    // A wrong PIN after the 300 seconds counts again and holds back for another 300.
    relogio.avancar(std::chrono::seconds(300));
    // The end of the wait does not reset the count: this single failure is enough to hold the
    // device back again, as the right PIN in the next call shows.
    EXPECT_EQ(erro_remoto(teste::contexto_aparelho(e, "c00000000001", false, 201), "0000"),
              "PIN incorrecto.");
    EXPECT_EQ(erro_remoto(teste::contexto_aparelho(e, "c00000000001", false, 202), "1234"), kRetido);
}

// The counts begin from the access log's failure rows, so a restart holds back as before it; and the
// installation counts every station's failures, so naming other stations gives no fresh guesses.
TEST_F(Pin, RetencaoSobreviveAoArranqueEValeParaTodosOsPostos) {
    teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .pin = "1234"});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), "PIN incorrecto.");
    // A second start on the same data folder, with nothing in memory from the first; the clock is
    // still the fixed one.
    auto outro = arrancar(OpcoesArranque{.pasta_dados = inst.pasta()});
    EXPECT_EQ(erro_de(*outro, "auth.loginPin", json{{"pin", "1234"}}), kRetido);

    // The token is built from the station number, so each station also means a new device and
    // neither of those two counts gets past one.
    auto remoto = [&](int64_t posto, const std::string& pin) {
        try {
            executar_com_contexto(
                teste::contexto_aparelho(*outro, "d0000000000" + std::to_string(posto), false, posto), *outro,
                "auth.loginPin", json{{"pin", pin}});
        } catch (const Erro& erro) {
            return erro.texto();
        }
        return std::string();
    };
    // The five failures from before the restart count towards the installation's limit, so five
    // fewer are needed. The last one reaches the limit and still gets the ordinary message.
    for (int64_t posto = 2; posto < 2 + kFalhasInstalacao - 5; ++posto)
        EXPECT_EQ(remoto(posto, "0000"), "PIN incorrecto.") << posto;
    const std::string instalacao = "Demasiadas tentativas com PIN nesta instalação. Aguarde 15 minutos.";
    EXPECT_EQ(remoto(50, "1234"), instalacao);
    // Both hold-backs apply to the local station, and its own message comes first.
    EXPECT_EQ(erro_de(*outro, "auth.loginPin", json{{"pin", "1234"}}), kRetido);
    json retencoes =
        inst.pool().linhas("SELECT detalhe FROM acessos WHERE evento = 'RETENCAO_PIN' ORDER BY id");
    // Exactly one row for each hold-back: starting again does not log the first one anew.
    EXPECT_EQ(retencoes, json::parse(R"([{"detalhe": "PIN retido neste posto por 5 minutos"},
                                         {"detalhe": "PIN retido em toda a instalação por 15 minutos"}])"));
    relogio.avancar(kJanelaInstalacao);
    EXPECT_EQ(remoto(51, "1234"), "");
}

TEST_F(Pin, ContaBloqueadaNaoMexeNaContagem) {
    int64_t ana = teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .pin = "1234"});
    // The clock stands at 09:00, so the account is locked for another half hour.
    inst.pool().executar("UPDATE utilizadores SET bloqueado_ate = '2026-03-10T09:30:00' WHERE id = ?", ana);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), "PIN incorrecto.");
    // The right PIN of a locked account must neither add to the count nor clear it. If it added,
    // the next wrong PIN would be refused; if it cleared, the one after that would still be let
    // through.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "1234"}}),
                  "Conta bloqueada por tentativas falhadas até às 09:30.");
    // Still four failures: the fifth wrong PIN is allowed, the sixth attempt held back.
    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), "PIN incorrecto.");
    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), kRetido);
}

TEST_F(Pin, PinCertoLimpaAContagemMesmoQuandoAEntradaFalhaDepois) {
    inst.pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja do Sul')");
    // The account belongs to store 2 and the calling station does not, so a right PIN is
    // recognised and the sign-in still fails.
    teste::criar_conta(inst.pool(), {.login = "ana", .senha = "Segredo-1", .pin = "1234", .armazem_id = 2});
    for (int i = 0; i < 4; ++i)
        erro_de(e, "auth.loginPin", json{{"pin", "0000"}});
    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "1234"}}),
              "Este utilizador é da loja «Loja do Sul»: entre num posto dessa loja.");
    // Five plain answers are possible only if the right PIN cleared the count before the store was
    // checked; with four failures left over, the second of these would be refused.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), "PIN incorrecto.");
    EXPECT_EQ(erro_de(e, "auth.loginPin", json{{"pin", "0000"}}), kRetido);
}
