// The PIN hold-back of a calling device across a real restart of the program: a station server on loopback,
// the device (this test process, whose token stays the same) guessing at a new station each time, the server
// stopped and started again on the same data folder.
#include <gtest/gtest.h>

#include <memory>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "apoio_auth.hpp"
#include "core/db.hpp"
#include "core/papel_rede.hpp"
#include "rede/cliente.hpp"
#include "rede/rede_json.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;

namespace {

constexpr const char* kChave = "chave-da-loja-pin";
const std::string kAparelhoRetido =
    "Demasiadas tentativas com PIN neste posto. Aguarde 5 minutos ou entre com a senha.";

}  // namespace

TEST(PinReinicio, AparelhoRetidoContinuaRetidoDepoisDeReabrirOPrograma) {
    teste::Instalacao dados;
    teste::criar_conta(dados.pool(), {.login = "ana", .senha = "Segredo-1", .pin = "1234"});
    dados.pool().executar("UPDATE config SET valor = '1' WHERE chave = 'seguranca.login_pin'");
    for (int64_t posto = 2; posto <= 7; ++posto)
        dados.pool().executar("INSERT INTO postos (id, descricao) VALUES (?, ?)", posto,
                              "Posto#" + std::to_string(posto));
    Config servidor;
    servidor.modo = "servidor";
    servidor.porta = teste::portas_livres();
    servidor.chave = kChave;
    guardar_rede_json(dados.pasta(), servidor);

    Config cliente;
    cliente.modo = "cliente";
    cliente.servidor = "127.0.0.1:" + std::to_string(servidor.porta);
    cliente.chave = kChave;
    auto pin = [&](int64_t posto, const char* pin) {
        try {
            encaminhar_chamada(dados.estado(), cliente, "auth.loginPin", {{"pin", pin}}, posto,
                               "Posto#" + std::to_string(posto));
        } catch (const Erro& erro) {
            return erro.texto();
        }
        return std::string();
    };
    // The program as a station server: started, and ready once its console answers.
    auto arrancar = [&] {
        auto p = std::make_unique<teste::ProgramaEmFundo>(
            std::vector<std::string>{VORMALI_BIN, "--consola", "--dados", dados.pasta().string()});
        p->escrever(teste::pedido("setup.estado").dump() + "\n");
        EXPECT_TRUE(p->esperar_linhas(1));
        return p;
    };

    {
        auto programa = arrancar();
        // Five wrong PINs from one device, each at another station: no station holds back, the device does.
        for (int64_t posto = 2; posto <= 6; ++posto)
            EXPECT_EQ(pin(posto, "0000"), "PIN incorrecto.") << posto;
        EXPECT_EQ(programa->terminar().codigo_saida, 0);
    }
    const json falhas = dados.pool().linhas(
        "SELECT DISTINCT aparelho FROM acessos WHERE evento = 'FALHA' AND detalhe = 'PIN errado'");
    ASSERT_EQ(falhas.size(), 1u);
    EXPECT_TRUE(falhas[0]["aparelho"].is_string()) << falhas.dump();

    {
        auto programa = arrancar();
        // The right PIN at a station never used, after the restart: the device is still held back.
        EXPECT_EQ(pin(7, "1234"), kAparelhoRetido);
        EXPECT_EQ(programa->terminar().codigo_saida, 0);
    }
}
