// The business sector and the interface palette through the method layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/configuracao/aparencia.hpp"
#include "services/configuracao/apoio_configuracao.hpp"
#include "services/configuracao/ramo.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

// Drives the methods that read and set the business sector and save the interface palette, then
// compares their replies with the `config` row and with the direct readers `ramo_da_empresa` and
// `ler_aparencia`. Each test builds its own installation, so nothing is stored until the test
// writes it. Accepted values are normalised before they are stored and returned. Refused ones must
// leave the stored value alone, which is why a read follows the errors.
TEST(Ramo, ObterEDefinir) {
    InstalacaoAdmin i;
    EXPECT_EQ(i.chamar("ramo.obter"), json({{"ramo", "comercio"}}));

    // Trimming covers Unicode blanks as well as ASCII ones: the leading space and the trailing
    // U+3000 both go.
    EXPECT_EQ(i.chamar("ramo.definir", {{"ramo", " livraria\u3000"}}), json({{"ramo", "livraria"}}));
    EXPECT_EQ(i.pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'empresa.ramo'"),
              "livraria");
    EXPECT_EQ(i.chamar("ramo.obter"), json({{"ramo", "livraria"}}));
    EXPECT_EQ(ramo_da_empresa(i.pool()), "livraria");

    // Codes match exactly, so one capital, one accent or one extra digit is refused, and blank
    // text is an error, not a way back to the default.
    for (const char* mau : {"Livraria", "farmácia", "", "  ", "comercio2"})
        EXPECT_EQ(i.erro("ramo.definir", {{"ramo", mau}}), "Ramo de actividade desconhecido.") << mau;
    EXPECT_EQ(ramo_da_empresa(i.pool()), "livraria");
    // A missing or non-text `ramo` fails as a parameter error, not as an unknown sector; only the
    // fixed start of the message is compared.
    EXPECT_THAT(i.erro("ramo.definir", json::object()), testing::StartsWith("Parâmetros inválidos: "));
    EXPECT_THAT(i.erro("ramo.definir", {{"ramo", 3}}), testing::StartsWith("Parâmetros inválidos: "));

    // Every code is accepted as it stands.
    for (const char* r : kRamos)
        EXPECT_EQ(i.chamar("ramo.definir", {{"ramo", r}})["ramo"], r);
}

TEST(Ramo, ValorGuardadoDesconhecidoLeComoComercio) {
    InstalacaoAdmin i;
    // Written straight to the table because `ramo.definir` refuses the capital letter; both
    // readers must then fall back to the default.
    i.pool().executar("INSERT INTO config (chave, valor) VALUES ('empresa.ramo', 'Moda')");
    EXPECT_EQ(i.chamar("ramo.obter"), json({{"ramo", "comercio"}}));
    EXPECT_EQ(ramo_da_empresa(i.pool()), "comercio");
}

TEST(Ramo, MesmoRamoDuasVezesUmaLinhaDuasAuditorias) {
    InstalacaoAdmin i;
    i.chamar("ramo.definir", {{"ramo", "moda"}});
    i.chamar("ramo.definir", {{"ramo", "moda"}});
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT count(*) FROM config WHERE chave = 'empresa.ramo'"), 1);
    // The second, identical call rewrites the one row but is still audited, under the
    // administrator's id 1.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT count(*) FROM auditoria WHERE acao = 'CONFIG' AND "
                                      "utilizador_id = 1 AND detalhe = 'Ramo de actividade: moda'"),
              2);
}

TEST(Ramo, Permissoes) {
    InstalacaoAdmin i;
    // A cashier may read the sector but not change it; with no session even the read is refused.
    teste_cfg::entrar_como(i.estado(), "CAIXA", 2);
    EXPECT_EQ(i.chamar("ramo.obter"), json({{"ramo", "comercio"}}));
    EXPECT_EQ(i.erro("ramo.definir", {{"ramo", "moda"}}), teste_cfg::kSemPermissao);
    definir_sessao(i.estado(), std::nullopt);
    EXPECT_EQ(i.erro("ramo.obter"), teste_cfg::kSemSessao);
    EXPECT_EQ(i.erro("ramo.definir", {{"ramo", "moda"}}), teste_cfg::kSemSessao);
    EXPECT_EQ(ramo_da_empresa(i.pool()), "comercio");
}

TEST(Aparencia, GuardarELer) {
    InstalacaoAdmin i;
    EXPECT_TRUE(ler_aparencia(i.pool()).is_null());

    auto r = i.chamar(
        "aparencia.guardar",
        {{"cores", {{"paleta", " personalizada "}, {"marca", " #1A2B3C "}, {"destaque", "#ffAA00"}}}});
    // Blanks around the values are trimmed and the hex digits lowered, so "#ffAA00" becomes
    // "#ffaa00".
    json normal = {{"paleta", "personalizada"}, {"marca", "#1a2b3c"}, {"destaque", "#ffaa00"}};
    EXPECT_EQ(r, json({{"cores", normal}}));
    // The stored text is compact JSON with its keys in alphabetical order, whatever order the
    // caller used.
    EXPECT_EQ(i.pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'aparencia.cores'"),
              R"({"destaque":"#ffaa00","marca":"#1a2b3c","paleta":"personalizada"})");
    EXPECT_EQ(ler_aparencia(i.pool()), normal);

    // A refused palette leaves the stored one.
    EXPECT_EQ(i.erro("aparencia.guardar", {{"cores", "azul"}}), "Jogo de cores desconhecido.");
    // One message covers both faults here: `marca` has three digits and `destaque` is absent.
    EXPECT_EQ(i.erro("aparencia.guardar", {{"cores", {{"paleta", "personalizada"}, {"marca", "#abc"}}}}),
              "Escolha as duas cores do jogo personalizado (a principal e a de destaque).");
    EXPECT_EQ(ler_aparencia(i.pool()), normal);

    // A named palette keeps only its name; the `marca` sent with it is dropped from the reply and
    // from the row.
    EXPECT_EQ(i.chamar("aparencia.guardar", {{"cores", {{"paleta", "azul"}, {"marca", "#000000"}}}}),
              json({{"cores", {{"paleta", "azul"}}}}));
    EXPECT_EQ(i.pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'aparencia.cores'"),
              R"({"paleta":"azul"})");

    EXPECT_THAT(i.erro("aparencia.guardar", json::object()), testing::StartsWith("Parâmetros inválidos: "));
    EXPECT_THAT(i.erro("aparencia.guardar"), testing::StartsWith("Parâmetros inválidos: "));

    // Cut-off JSON in the row reads as null, the same as no palette saved, and does not throw.
    i.pool().executar("UPDATE config SET valor = '{\"paleta\":' WHERE chave = 'aparencia.cores'");
    EXPECT_TRUE(ler_aparencia(i.pool()).is_null());
}

TEST(Aparencia, Permissoes) {
    InstalacaoAdmin i;
    teste_cfg::entrar_como(i.estado(), "CAIXA", 2);
    EXPECT_EQ(i.erro("aparencia.guardar", {{"cores", {{"paleta", "azul"}}}}), teste_cfg::kSemPermissao);
    definir_sessao(i.estado(), std::nullopt);
    EXPECT_EQ(i.erro("aparencia.guardar", {{"cores", {{"paleta", "azul"}}}}), teste_cfg::kSemSessao);
    EXPECT_TRUE(ler_aparencia(i.pool()).is_null());
}
