// Supervisor PIN authorisation through "auth.autorizar", and the hold-back of repeated wrong PINs.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/relogio.hpp"
#include "services/auth/autorizar.hpp"
#include "services/auth/senhas.hpp"
#include "services/utilizadores/apoio_utilizadores.hpp"

using namespace vormali;
using teste::Aparelho;

namespace {

constexpr const char* kSemPermissao =
    "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação.";
constexpr const char* kRetido = "Demasiadas tentativas com PIN de autorização. Aguarde 5 minutos.";

class Autorizar : public ::testing::Test {
  protected:
    void SetUp() override {
        gestor = teste::criar_utilizador(
            e(), {.login = "gestor", .perfil = "GESTOR", .pin = "4321", .limite_desconto = 10});
        caixa = teste::criar_utilizador(e(), {.login = "caixa", .perfil = "CAIXA", .pin = "1111"});
        teste::entrar(e(), teste::sessao_de(e(), caixa));
    }
    void TearDown() override { definir_relogio({}); }
    Estado& e() { return inst.estado(); }
    json pedido(const std::string& pin, double desconto = 0, const std::string& permissao = "pos.desconto") {
        return {{"pin", pin}, {"permissao", permissao}, {"desconto", desconto}};
    }

    teste::Instalacao inst;
    int64_t gestor = 0, caixa = 0;
};

}  // namespace

TEST_F(Autorizar, PinPermissaoELimite) {
    json r = teste::chamar(e(), "auth.autorizar", pedido(" 4321 ", 10));
    EXPECT_EQ(r, json({{"id", gestor}, {"nome", "gestor"}, {"limite_desconto", 10.0}}));

    struct Caso {
        std::string pin;
        double desconto;
        std::string permissao;
        std::string erro;
    } casos[] = {
        {"4321", 10.5, "pos.desconto", kSemPermissao},
        {"4321", 0, "sistema.utilizadores", kSemPermissao},  // not in the manager's list
        {"4321", 0, "codigo.inexistente", kSemPermissao},
        {"   ", 0, "pos.desconto", "PIN inválido."},
        {"1111", 0, "pos.desconto", kSemPermissao},  // the cashier's own PIN: he lacks the code
    };
    for (const auto& c : casos)
        EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido(c.pin, c.desconto, c.permissao)), c.erro)
            << c.pin;

    EXPECT_NE(teste::erro_de(e(), "auth.autorizar", {{"pin", "4321"}}).find("permissao"), std::string::npos);

    // A limit of 0 allows any discount; a limit that is not a finite number shows as null.
    e().pool->executar("UPDATE utilizadores SET limite_desconto = 0 WHERE id = ?", gestor);
    EXPECT_EQ(teste::chamar(e(), "auth.autorizar", pedido("4321", 95))["id"], gestor);
    e().pool->executar("UPDATE utilizadores SET limite_desconto = 9e999 WHERE id = ?", gestor);
    EXPECT_TRUE(teste::chamar(e(), "auth.autorizar", pedido("4321", 95))["limite_desconto"].is_null());

    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("4321")),
              "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Autorizar, PrimeiroUtilizadorComOPinDecide) {
    // A deactivated user never authorises; the first active match in table order decides, even when it lacks
    // the code and a later user with the same PIN holds it.
    teste::criar_utilizador(e(), {.login = "antigo", .perfil = "ADMIN", .pin = "7777", .ativo = false});
    EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("7777")), "PIN inválido.");
    teste::criar_utilizador(e(), {.login = "c2", .perfil = "CAIXA", .pin = "5555"});
    teste::criar_utilizador(e(), {.login = "a2", .perfil = "ADMIN", .pin = "5555"});
    EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("5555")), kSemPermissao);
}

TEST_F(Autorizar, PinsErradosRetemAContaEOAparelho) {
    definir_relogio([] { return std::chrono::system_clock::from_time_t(1'800'000'000); });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("0000")), "PIN inválido.");
    // Held back, even with the right PIN; the refused attempt is not counted or logged.
    EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("4321")), kRetido);
    json falhas = e().pool->linhas("SELECT utilizador_id, login, evento, detalhe FROM acessos");
    ASSERT_EQ(falhas.size(), 6u);
    EXPECT_EQ(falhas[0], json({{"utilizador_id", caixa},
                               {"login", "caixa"},
                               {"evento", "FALHA"},
                               {"detalhe", "PIN de autorização errado"}}));
    // The fifth failure begins the hold-back, and says so.
    EXPECT_EQ(falhas[5],
              json({{"utilizador_id", caixa},
                    {"login", "caixa"},
                    {"evento", "RETENCAO_PIN"},
                    {"detalhe", "PIN de autorização retido para esta conta e aparelho por 5 minutos"}}));

    // The same cashier on another device is held back too (his account); another cashier on this window is
    // held back by the device.
    Aparelho outro("token-outro");
    outro.entrar(e(), teste::sessao_de(e(), caixa));
    EXPECT_EQ(outro.erro_de(e(), "auth.autorizar", pedido("4321")), kRetido);
    int64_t outra = teste::criar_utilizador(e(), {.login = "outra"});
    teste::entrar(e(), teste::sessao_de(e(), outra));
    EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("4321")), kRetido);
    Aparelho livre("token-livre");
    livre.entrar(e(), teste::sessao_de(e(), outra));
    EXPECT_EQ(livre.chamar(e(), "auth.autorizar", pedido("4321"))["id"], gestor);

    // After 5 minutes one attempt goes through; a right PIN clears the counts.
    definir_relogio([] { return std::chrono::system_clock::from_time_t(1'800'000'300); });
    teste::entrar(e(), teste::sessao_de(e(), caixa));
    EXPECT_EQ(teste::chamar(e(), "auth.autorizar", pedido("4321"))["id"], gestor);
    EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("0000")), "PIN inválido.");
    EXPECT_EQ(teste::chamar(e(), "auth.autorizar", pedido("4321"))["id"], gestor);
}

// A sale verifies its PIN before its lock and, inside, only compares what it found: the same answers as the
// counter's check, made again when the users holding a PIN changed meanwhile; a wrong PIN is counted at once
// and its access-log row written when the caller says so, once.
TEST_F(Autorizar, PinVerificadoAntesDoBloqueio) {
    const Sessao s = teste::sessao_de(e(), caixa);
    auto falhas = [&] {
        return *e().pool->valor<int64_t>("SELECT COUNT(*) FROM acessos WHERE evento = 'FALHA'");
    };
    EXPECT_FALSE(verificar_pin_antes(e(), std::nullopt));
    EXPECT_FALSE(verificar_pin_antes(e(), "  "));

    auto v = verificar_pin_antes(e(), " 4321 ");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->utilizador, gestor);
    EXPECT_EQ(autorizar_supervisor_verificado(e(), s, *v, {"pos.desconto"}, 10)->id, gestor);
    EXPECT_EQ(teste::texto_erro([&] { autorizar_supervisor_verificado(e(), s, *v, {"pos.desconto"}, 10.5); }),
              kSemPermissao);

    // The manager's PIN changed after the check: the PIN no longer names him.
    e().pool->executar("UPDATE utilizadores SET pin_hash = ? WHERE id = ?", hash_senha("9999"), gestor);
    EXPECT_FALSE(autorizar_supervisor_verificado(e(), s, *v, {"pos.desconto"}, 0));
    EXPECT_EQ(falhas(), 0);
    registar_falha_pin(e(), *v);
    registar_falha_pin(e(), *v);
    EXPECT_EQ(falhas(), 1);

    // Four more failures hold the cashier back: nothing is verified ahead, and the sale's check refuses.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(teste::erro_de(e(), "auth.autorizar", pedido("0000")), "PIN inválido.");
    auto retido = verificar_pin_antes(e(), "9999");
    ASSERT_TRUE(retido);
    EXPECT_FALSE(retido->verificado);
    EXPECT_EQ(
        teste::texto_erro([&] { autorizar_supervisor_verificado(e(), s, *retido, {"pos.desconto"}, 0); }),
        kRetido);
}
