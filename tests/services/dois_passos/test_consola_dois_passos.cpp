// Two-step verification driven through `vormali --consola`: enrolment, a login that asks for the code, a code
// that works once, a recovery code that works once.
#include <gtest/gtest.h>

#include "../auth/apoio_auth.hpp"
#include "apoio/apoio.hpp"
#include "apoio_dois_passos.hpp"
#include "services/dois_passos/dois_passos.hpp"

using namespace vormali;

// Runs two batches of requests through the console against one installation, so whatever the
// second batch recognises must have been stored by the first. Each reply sits at its request's
// position in r. The first batch enrols and logs in with step codes; the second spends a recovery
// code taken from the first batch's reply.
TEST(ConsolaDoisPassos, InscreverEEntrarComCodigos) {
    teste::Instalacao inst;
    teste::criar_conta(inst.pool(), {.login = "caixa1", .senha = "Segredo-1"});
    const Bytes segredo = como_bytes("segredo-de-vinte-b!!");
    auto metodo = [](const char* m, json p = nullptr) { return json{{"method", m}, {"params", p}}; };
    auto login = [&](std::optional<std::string> codigo) {
        json p = {{"login", "caixa1"}, {"senha", "Segredo-1"}};
        if (codigo) p["codigo"] = *codigo;
        return metodo("auth.login", p);
    };
    // The step is read once, so both codes hang on the same t. Enrolment uses up t, which is why
    // r[4] is refused, while t + 1 is still unspent for r[5].
    const int64_t t = passo_totp();
    const std::string agora_ = teste::codigo_totp(segredo, t);
    auto r = teste::chamadas_consola(
        inst.pasta(),
        {login(std::nullopt),
         metodo("auth.doisPassosLigar",
                {{"segredo", base32_codificar(segredo)}, {"codigo", agora_}, {"senha", "Segredo-1"}}),
         metodo("auth.logout"), login(std::nullopt), login(agora_), login(teste::codigo_totp(segredo, t + 1)),
         metodo("auth.doisPassosEstado")});
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0]["ok"]["login"], "caixa1");
    ASSERT_EQ(r[1]["ok"]["codigos"].size(), 8u);
    EXPECT_EQ(r[3], (json{{"ok", {{"dois_passos", true}}}}));
    EXPECT_EQ(r[4], (json{{"erro", "Utilizador ou senha incorrectos."}}));
    EXPECT_EQ(r[5]["ok"]["login"], "caixa1");
    EXPECT_EQ(r[6]["ok"]["activo"], true);

    std::string recuperacao = r[1]["ok"]["codigos"][0];
    // The first use takes the remaining codes from 8 to 7, and the repeat in r[3] is refused.
    r = teste::chamadas_consola(inst.pasta(), {login(recuperacao), metodo("auth.doisPassosEstado"),
                                               metodo("auth.logout"), login(recuperacao)});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0]["ok"]["login"], "caixa1");
    EXPECT_EQ(r[1]["ok"]["codigos_restantes"], 7);
    EXPECT_EQ(r[3], (json{{"erro", "Utilizador ou senha incorrectos."}}));
}
