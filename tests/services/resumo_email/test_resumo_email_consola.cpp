// The daily summary through `vormali --consola` with the stand-in mail server: the save joins the addresses
// typed with a semicolon and limits the hour, and the send-now button mails the stored addresses without the
// mail settings' copies and leaves `enviado` empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/config.hpp"
#include "services/auth/apoio_auth.hpp"
#include "substitutos/servidor_smtp.hpp"

using namespace vormali;
using teste::pedido;
using teste::pedido_login;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(ResumoEmailConsola, GuardarEEnviarAgora) {
    teste::ServidorSmtp srv({});
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
    config_guardar(inst.pool(), "email",
                   json{{"servidor", "127.0.0.1"},
                        {"porta", srv.porta()},
                        {"seguranca", "NENHUMA"},
                        {"remetente", "loja@kianda.ao"},
                        {"copia", "arquivo@kianda.ao"}}
                       .dump());

    const auto r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "Adm1n-2026"),
                       pedido("inteligencia.resumoGuardar",
                              {{"ativo", true}, {"para", "gerente@kianda.ao;dono@kianda.ao"}, {"hora", 30}}),
                       pedido("inteligencia.resumoEnviar"), pedido("inteligencia.resumoConfig")});
    ASSERT_EQ(r.size(), 4u);
    ASSERT_TRUE(r[0].contains("ok")) << r[0].dump();
    // One expected object serves both the save's reply and the read made after sending, so it also
    // shows that the button left `enviado` null. The requested hour 30 comes back as 23.
    const json config = {{"ativo", true},
                         {"para", "gerente@kianda.ao, dono@kianda.ao"},
                         {"hora", 23},
                         {"enviado", nullptr},
                         {"email_configurado", true}};
    EXPECT_EQ(r[1], (json{{"ok", config}}));
    // The outer `ok` wraps the console's reply; the inner one belongs to the method's own result.
    EXPECT_EQ(
        r[2],
        (json{
            {"ok", {{"ok", true}, {"mensagem", "Resumo enviado para gerente@kianda.ao, dono@kianda.ao."}}}}));
    EXPECT_EQ(r[3], (json{{"ok", config}}));

    srv.esperar_fim();
    EXPECT_THAT(srv.comandos(),
                ElementsAre("EHLO vormali.local", "MAIL FROM:<loja@kianda.ao>", "RCPT TO:<gerente@kianda.ao>",
                            "RCPT TO:<dono@kianda.ao>", "DATA", "QUIT"));
    EXPECT_THAT(srv.mensagens().at(0), HasSubstr("\r\nTo: gerente@kianda.ao, dono@kianda.ao\r\n"));
    EXPECT_EQ(config_ler(inst.pool(), "inteligencia.resumo_email"),
              R"({"ativo":true,"para":"gerente@kianda.ao, dono@kianda.ao","hora":23,"enviado":null})");
}
