// Calls whose effect reaches outside the database, asked from a client station of a server station (the
// program, window-less), through a mail server slower than the client waits for a reply: the client sends
// the request again under its id, and the server answers that copy from the outcome it recorded once the
// message went, rather than sending it again.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "apoio/apoio.hpp"
#include "core/config.hpp"
#include "metodos/rotear.hpp"
#include "rede/cliente.hpp"
#include "shell/apoio_loja_rede.hpp"
#include "substitutos/servidor_smtp.hpp"

using namespace vormali;
using namespace std::chrono_literals;

namespace {

// A mail server that takes its time to accept each message, as a loaded one does.
class CorreioLento {
  public:
    explicit CorreioLento(std::chrono::milliseconds demora)
        : smtp_({.responder = [demora](const std::string& comando) -> std::optional<std::string> {
              if (comando == ".") std::this_thread::sleep_for(demora);
              return std::nullopt;
          }}) {}
    uint16_t porta() const { return smtp_.porta(); }
    size_t mensagens() const { return smtp_.mensagens().size(); }

  private:
    teste::ServidorSmtp smtp_;
};

}  // namespace

// The document's e-mail and the test message, each asked once at a client station that waits 2 s for a
// reply, through a mail server that takes 6 s to accept: one message each, and the call answers what the
// server said of it.
TEST(EfeitosForaDaBase, EmailPedidoNumPostoClienteSegueUmaSoVez) {
    CorreioLento correio(6s);
    teste::ServidorDaLoja loja([&](Estado& e) {
        config_guardar(*e.pool, "email",
                       json{{"servidor", "127.0.0.1"},
                            {"porta", correio.porta()},
                            {"seguranca", "NENHUMA"},
                            {"remetente", "loja@kianda.ao"}}
                           .dump());
    });
    teste::Instalacao posto;
    Estado& cliente = posto.estado();
    definir_config_rede(cliente, loja.config_cliente());
    definir_esperas_cliente(cliente, {.leitura = 2s, .insistir = 120s});
    rotear_chamada(cliente, "auth.login",
                   {{"login", teste::ServidorDaLoja::kLogin}, {"senha", teste::ServidorDaLoja::kSenha}});
    const json documento = rotear_chamada(cliente, "documentos.emitir", loja.venda())["documento"];

    const json enviado = rotear_chamada(cliente, "documentos.enviarEmail",
                                        {{"id", documento["id"]}, {"para", "maria@kianda.ao"}});
    EXPECT_EQ(enviado["para"], json::array({"maria@kianda.ao"})) << enviado.dump();
    EXPECT_EQ(correio.mensagens(), 1u);

    const json teste = rotear_chamada(cliente, "email.testar", {{"para", "loja@kianda.ao"}});
    EXPECT_TRUE(teste["resposta"].is_string()) << teste.dump();
    EXPECT_EQ(correio.mensagens(), 2u);
}
