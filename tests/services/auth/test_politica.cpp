// Security policy: loading with defaults and clamps, the password rule, and the three methods.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "services/auth/politica.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;

// Follows the policy from a fresh installation through odd stored values to a table with no policy
// rows. Loading has to give a usable policy each time, since the settings are plain text that may
// hold anything.
TEST(Politica, CarregaComOmissoesELimites) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    auto p = politica_seguranca(e);
    EXPECT_EQ(politica_seguranca_json(p), (json{{"senha_min", 6},
                                                {"tentativas", 5},
                                                {"bloqueio_min", 15},
                                                {"inatividade_min", 0},
                                                {"login_pin", false},
                                                {"dois_passos_internet", false}}));

    // Two different outcomes: text that is not a whole number gives the default, a number out of
    // range goes to the nearest limit. So "100" becomes 32, but "12345678901234567890", too big
    // for 64 bits, becomes 6. Outer spaces and a leading "+" are accepted.
    struct Caso {
        const char* chave;
        const char* valor;
        int64_t esperado;
    } casos[] = {
        {"seguranca.senha_min", "abc", 6},
        {"seguranca.senha_min", "2", 4},
        {"seguranca.senha_min", " 8 ", 8},
        {"seguranca.senha_min", "+7", 7},
        {"seguranca.senha_min", "-3", 4},
        {"seguranca.senha_min", "100", 32},
        {"seguranca.senha_min", "12345678901234567890", 6},
        {"seguranca.senha_min", "7.0", 6},
        {"seguranca.senha_min", "+", 6},
        {"seguranca.senha_min", "1 0", 6},
        {"seguranca.tentativas", "-1", 0},
        {"seguranca.bloqueio_min", "0", 1},
        {"seguranca.inatividade_min", "1000", 480},
    };
    for (const auto& c : casos) {
        config_guardar(inst.pool(), c.chave, c.valor);
        json j = politica_seguranca_json(politica_seguranca(e));
        // "seguranca." is 10 characters long; what follows it is the field's name in the JSON.
        EXPECT_EQ(j[std::string(c.chave).substr(10)], c.esperado) << c.chave << "=" << c.valor;
        // Removing the row keeps one case's value from reaching the next.
        config_apagar(inst.pool(), c.chave);
    }
    // Only the exact text "1" switches it on. Unlike the numbers, it is not trimmed, so "1 "
    // counts as off.
    for (const char* v : {"1 ", "true", "11", "sim", ""}) {
        config_guardar(inst.pool(), "seguranca.login_pin", v);
        EXPECT_FALSE(politica_seguranca(e).login_pin) << v;
    }
    inst.pool().executar("UPDATE config SET valor = '1' WHERE chave = 'seguranca.login_pin'");
    EXPECT_TRUE(politica_seguranca(e).login_pin);

    // With no rows left the defaults must come from the code itself.
    inst.pool().executar("DELETE FROM config WHERE chave LIKE 'seguranca.%'");
    EXPECT_EQ(politica_seguranca_json(politica_seguranca(e))["tentativas"], 5);
}

TEST(Politica, RegraDaSenha) {
    // A policy built without loading already carries the minimum of 6 that the cases count on.
    PoliticaSeguranca p;
    const std::string curta = "A senha deve ter pelo menos 6 caracteres.";
    const std::string previsivel = "Escolha uma senha menos previsível.";
    // Length is counted in characters: "çççç1" takes 9 bytes but has 5 characters and is too
    // short. Predictable means one character repeated throughout, spaces included; a run such as
    // "abcdef" passes. Length is not trimmed either, so " abcde" counts as 6.
    struct Caso {
        std::string senha;
        std::string erro;
    } casos[] = {
        {"abcde", curta}, {"aaaaaa", previsivel}, {"      ", previsivel}, {"ççççç1", ""},
        {"çççç1", curta}, {"abcdef", ""},         {"çççççç", previsivel}, {" abcde", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(teste::texto_erro([&] { validar_senha(p, c.senha); }), c.erro) << c.senha;
}

TEST(Politica, Metodos) {
    teste::Instalacao inst;
    auto& e = inst.estado();
    // Every number lies outside its range, and dois_passos_internet is left out to show that it is
    // optional and ends up false.
    json p = json{{"senha_min", 2},
                  {"tentativas", 50},
                  {"bloqueio_min", 0},
                  {"inatividade_min", 1000},
                  {"login_pin", true}};
    EXPECT_EQ(erro_de(e, "seguranca.guardar", p), "Sessão inválida. Inicie sessão novamente.");
    teste::entrar(e, teste::sessao_teste({"clientes"}, 7));
    // Reading the full policy needs the permission too, not just saving it.
    EXPECT_EQ(erro_de(e, "seguranca.obter"), "Sem permissão para esta operação.");
    EXPECT_EQ(erro_de(e, "seguranca.guardar", p), "Sem permissão para esta operação.");

    teste::entrar(e, teste::sessao_teste({"sistema.utilizadores"}, 7));
    json r = chamar(e, "seguranca.guardar", p);
    // The answer holds the values as stored after clamping, not as sent: 50 attempts become 20,
    // and 0 minutes of lockout become 1.
    EXPECT_EQ(r, (json{{"senha_min", 4},
                       {"tentativas", 20},
                       {"bloqueio_min", 1},
                       {"inatividade_min", 480},
                       {"login_pin", true},
                       {"dois_passos_internet", false}}));
    // Sorting by key gives the fixed order listed below; the comparison also shows that all six
    // settings are written, the omitted one as "0".
    json guardado =
        inst.pool().linhas("SELECT valor FROM config WHERE chave LIKE 'seguranca.%' ORDER BY chave");
    std::vector<std::string> valores;
    for (const auto& l : guardado)
        valores.push_back(l["valor"]);
    // bloqueio_min, dois_passos_internet, inatividade_min, login_pin, senha_min, tentativas
    EXPECT_EQ(valores, (std::vector<std::string>{"1", "0", "480", "1", "4", "20"}));
    // The 7 is the user id given to the test session, so the audit row names who made the change.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'SEGURANCA' AND "
                                         "utilizador_id = 7 AND detalhe = 'Política de segurança alterada'"),
              1);
    EXPECT_EQ(chamar(e, "seguranca.obter"), r);
    // Parameters may also come by position, in the order of the JSON fields, and the sixth can be
    // left out.
    EXPECT_EQ(chamar(e, "seguranca.guardar", json::array({8, 3, 30, 0, false}))["senha_min"], 8);
    // Puts back the earlier policy, on which the checks further down depend.
    EXPECT_EQ(chamar(e, "seguranca.guardar", json::array({4, 20, 1, 480, true, false})), r);

    // A number given as text fails before anything is written.
    json mau = p;
    // Strict here, although the stored setting is itself text and is parsed leniently on loading.
    mau["senha_min"] = "6";
    EXPECT_TRUE(erro_de(e, "seguranca.guardar", mau).starts_with("Parâmetros inválidos: "));
    // Still the 4 saved before, so the failed call changed nothing.
    EXPECT_EQ(chamar(e, "seguranca.obter")["senha_min"], 4);

    // The login screen's options need no session and reveal no limits.
    teste::sair(e);
    json politica = chamar(e, "seguranca.politica");
    // Comparing the whole object proves that tentativas and bloqueio_min are not given to a caller
    // without a session.
    EXPECT_EQ(politica,
              (json{{"login_pin", true}, {"senha_min", 4}, {"inatividade_min", 480}, {"humano", nullptr}}));
}
