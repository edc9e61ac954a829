// Document and payment parameters through the method layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/configuracao/apoio_configuracao.hpp"
#include "services/configuracao/parametros.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {
// Checks how document options, document types and payment methods are read and saved, mostly by
// calling the method and then looking at the table itself. This helper returns the raw text of a
// config row, or nothing when the key has no row, which lets a test tell an option stored as off
// from one never stored. Options are merged key by key, whereas saving a type or a payment method
// replaces its editable fields, with defaults for those left out.
std::optional<std::string> config(Pool& pool, const char* chave) {
    return pool.valor<std::string>("SELECT valor FROM config WHERE chave = ?", chave);
}
}  // namespace

TEST(Parametros, OpcoesDeDocumento) {
    InstalacaoAdmin i;
    EXPECT_EQ(parametros_documento(i.pool()), json({{"mostrar_bancos", true},
                                                    {"valor_extenso", false},
                                                    {"assinaturas", false},
                                                    {"mostrar_operador", true},
                                                    {"precos_com_iva", false}}));
    // The option reads as false above although it has no row, so a missing key counts as off. Its
    // key starts with "vendas.", not with "doc." like the others.
    EXPECT_FALSE(config(i.pool(), "vendas.precos_com_iva"));

    // Only mostrar_bancos carries a real boolean. The number 1, the text "1" and the unknown key
    // are skipped without an error, and the call still succeeds.
    EXPECT_TRUE(
        i.chamar("parametros.opcoesGuardar",
                 {{"mostrar_bancos", false}, {"assinaturas", 1}, {"valor_extenso", "1"}, {"outra", true}})
            .is_null());
    EXPECT_EQ(config(i.pool(), "doc.mostrar_bancos"), "0");
    EXPECT_EQ(config(i.pool(), "doc.assinaturas"), "0");  // a number is not a boolean: unchanged
    EXPECT_EQ(config(i.pool(), "doc.valor_extenso"), "0");
    EXPECT_FALSE(config(i.pool(), "outra"));

    // An empty object, an array and no parameters at all are accepted and change nothing.
    EXPECT_TRUE(i.chamar("parametros.opcoesGuardar", json::object()).is_null());
    EXPECT_TRUE(i.chamar("parametros.opcoesGuardar", json::array({true})).is_null());
    EXPECT_TRUE(i.chamar("parametros.opcoesGuardar").is_null());
    EXPECT_EQ(config(i.pool(), "doc.mostrar_operador"), "1");

    // A null is not a boolean either, so mostrar_operador keeps its "1", while precos_com_iva is
    // stored although it had no row before.
    i.chamar("parametros.opcoesGuardar", {{"precos_com_iva", true}, {"mostrar_operador", nullptr}});
    EXPECT_EQ(i.chamar("parametros.obter")["opcoes"]["precos_com_iva"], true);
    EXPECT_EQ(config(i.pool(), "doc.mostrar_operador"), "1");

    // Only the exact text "1" is on.
    for (const char* v : {"true", " 1", "0", "2"}) {
        // Written with SQL because the method itself stores only "0" or "1"; this tests the
        // reading side against other texts.
        i.pool().executar("UPDATE config SET valor = ? WHERE chave = 'doc.mostrar_operador'", v);
        EXPECT_EQ(parametros_documento(i.pool())["mostrar_operador"], false) << v;
    }
}

TEST(Parametros, Obter) {
    InstalacaoAdmin i;
    // An inactive account, which must stay out of the list that the screen receives.
    i.pool().executar("INSERT INTO contas (id, descricao, tipo, ativo) VALUES (9, 'Antiga', 'BANCO', 0)");
    auto r = i.chamar("parametros.obter");
    ASSERT_FALSE(r["tipos"].empty());
    EXPECT_EQ(r["tipos"][0]["grupo"], "VENDAS");
    for (const char* k : {"codigo", "descricao", "classe", "vias", "validade_dias", "repetir_linhas",
                          "prefixo_extenso", "texto_rodape", "formato", "grupo", "ordem"})
        EXPECT_TRUE(r["tipos"][0].contains(k)) << k;
    std::vector<std::string> modos;
    for (const auto& m : r["modos"]) {
        modos.push_back(m["codigo"]);
        EXPECT_TRUE(m.contains("conta"));
    }
    EXPECT_THAT(modos, testing::Contains("NU"));
    // The codes CS and DE are held back from the list, even though CS is known to the save method,
    // which has its own message for it.
    EXPECT_THAT(modos, testing::Not(testing::Contains("CS")));
    EXPECT_THAT(modos, testing::Not(testing::Contains("DE")));
    for (const auto& c : r["contas"])
        EXPECT_NE(c["id"], 9);
    // Comparing with the count of active accounts shows that none of them is missing, besides the
    // inactive one being absent.
    EXPECT_EQ(r["contas"].size(), *i.pool().valor<int64_t>("SELECT count(*) FROM contas WHERE ativo = 1"));
}

TEST(Parametros, TipoGuardar) {
    InstalacaoAdmin i;
    // Sets values that differ from the defaults, so that a field left out of the save below can be
    // seen to change.
    i.pool().executar(
        "UPDATE tipos_documento SET validade_dias = 30, repetir_linhas = 0, formato = 'A5' "
        "WHERE codigo = 'PP'");
    // Fields left out are reset, not kept: validade_dias goes from 30 to 0, repetir_linhas from 0
    // to 1 and formato from A5 to A4. A prefix of spaces is stored as null, and the other texts
    // are trimmed.
    EXPECT_TRUE(i.chamar("parametros.tipoGuardar", {{"codigo", "PP"},
                                                    {"descricao", " Pró-forma "},
                                                    {"vias", 2},
                                                    {"prefixo_extenso", "   "},
                                                    {"texto_rodape", " Obrigado "}})
                    .is_null());
    EXPECT_EQ(*i.pool().linha(
                  "SELECT descricao, vias, validade_dias, repetir_linhas, prefixo_extenso, texto_rodape, "
                  "formato FROM tipos_documento WHERE codigo = 'PP'"),
              json({{"descricao", "Pró-forma"},
                    {"vias", 2},
                    {"validade_dias", 0},
                    {"repetir_linhas", 1},
                    {"prefixo_extenso", nullptr},
                    {"texto_rodape", "Obrigado"},
                    {"formato", "A4"}}));

    json base = {{"codigo", "PP"}, {"descricao", "X"}, {"vias", 1}};
    // Builds a full set of parameters from the valid base, with the given keys overwritten, so
    // each case departs from a valid call only in what it names.
    auto com = [&](json extra) {
        json p = base;
        p.update(extra);
        return p;
    };
    // Cases with two faults fix the order of the checks: a blank description is reported before 0
    // copies, and 5 copies before a validity of -1.
    struct Caso {
        json params;
        std::string erro;
    } casos[] = {
        {com({{"descricao", "  "}, {"vias", 0}}), "A descrição do documento é obrigatória."},
        {com({{"vias", 0}}), "O número de vias tem de estar entre 1 e 4."},
        {com({{"vias", 5}, {"validade_dias", -1}}), "O número de vias tem de estar entre 1 e 4."},
        {com({{"validade_dias", -1}}), "A validade tem de estar entre 0 e 3650 dias."},
        {com({{"validade_dias", 3651}}), "A validade tem de estar entre 0 e 3650 dias."},
        {com({{"formato", "a5"}}), "Formato inválido (A4 ou A5)."},
        {com({{"formato", "A4 "}}), "Formato inválido (A4 ou A5)."},
        {com({{"codigo", "ZZ"}}), teste_cfg::kNaoEncontrado},
        {com({{"codigo", "pp"}}), teste_cfg::kNaoEncontrado},  // the code is taken exactly as received
    };
    for (const auto& c : casos)
        EXPECT_EQ(i.erro("parametros.tipoGuardar", c.params), c.erro) << c.params.dump();
    // The base description "X" never reached the row, so the refused saves wrote nothing.
    EXPECT_EQ(i.pool().valor<std::string>("SELECT descricao FROM tipos_documento WHERE codigo = 'PP'"),
              "Pró-forma");

    // The upper limits themselves are accepted: 4 copies and 3650 days.
    i.chamar("parametros.tipoGuardar",
             com({{"vias", 4}, {"validade_dias", 3650}, {"repetir_linhas", false}, {"formato", "A5"}}));
    EXPECT_EQ(*i.pool().linha("SELECT vias, validade_dias, repetir_linhas, formato FROM tipos_documento "
                              "WHERE codigo = 'PP'"),
              json({{"vias", 4}, {"validade_dias", 3650}, {"repetir_linhas", 0}, {"formato", "A5"}}));
    // A missing vias is refused while the input is being read, before the checks above. Only the
    // start of the message is compared, as the rest carries the detail.
    EXPECT_THAT(i.erro("parametros.tipoGuardar", {{"codigo", "PP"}, {"descricao", "X"}}),
                testing::StartsWith("Parâmetros inválidos: "));
    // Here a number in place of a boolean is an error, whereas opcoesGuardar skips it silently.
    EXPECT_THAT(i.erro("parametros.tipoGuardar", com({{"repetir_linhas", 1}})),
                testing::StartsWith("Parâmetros inválidos: "));
}

TEST(Parametros, ModoGuardar) {
    InstalacaoAdmin i;
    i.pool().executar("INSERT INTO contas (id, descricao, tipo, ativo) VALUES (9, 'Antiga', 'BANCO', 0)");
    // The order of the cases shows which check wins. CS is refused before its unknown account 999
    // is noticed, and the inactive account 9 is reported before the ban on switching NU off. With
    // a valid account, an unknown code is simply not found.
    struct Caso {
        json params;
        std::string erro;
    } casos[] = {
        {{{"codigo", "CS"}, {"conta_id", 999}}, "A compensação de saldo não movimenta dinheiro."},
        {{{"codigo", "NU"}, {"conta_id", 9}, {"ativo", false}}, "Conta inválida."},
        {{{"codigo", "NU"}, {"conta_id", 999}}, "Conta inválida."},
        {{{"codigo", "NU"}, {"conta_id", 1}, {"ativo", false}}, "O numerário não pode ser desactivado."},
        {{{"codigo", "XX"}, {"conta_id", 1}}, teste_cfg::kNaoEncontrado},
    };
    for (const auto& c : casos)
        EXPECT_EQ(i.erro("parametros.modoGuardar", c.params), c.erro) << c.params.dump();

    i.chamar("parametros.modoGuardar", {{"codigo", "MB"}, {"conta_id", 1}, {"ativo", false}});
    EXPECT_EQ(*i.pool().linha("SELECT conta_id, ativo FROM modos_pagamento WHERE codigo = 'MB'"),
              json({{"conta_id", 1}, {"ativo", 0}}));
    // Leaving ativo out means on: the method switched off just above becomes active again, so a
    // caller must send false each time to keep it off.
    EXPECT_TRUE(i.chamar("parametros.modoGuardar", {{"codigo", "MB"}, {"conta_id", 2}}).is_null());
    EXPECT_EQ(*i.pool().linha("SELECT conta_id, ativo FROM modos_pagamento WHERE codigo = 'MB'"),
              json({{"conta_id", 2}, {"ativo", 1}}));
}

TEST(Parametros, Permissoes) {
    InstalacaoAdmin i;
    // Replaces the administrator's session that the fixture signed in.
    teste_cfg::entrar_como(i.estado(), "GESTOR", 2);
    for (const char* m : {"parametros.obter", "parametros.opcoesGuardar", "parametros.tipoGuardar",
                          "parametros.modoGuardar"}) {
        // The two methods with mandatory fields get valid ones, so that the refusal can only come
        // from the permission and not from unreadable input.
        json p = std::string(m) == "parametros.tipoGuardar"
                     ? json{{"codigo", "FT"}, {"descricao", "X"}, {"vias", 1}}
                 : std::string(m) == "parametros.modoGuardar" ? json{{"codigo", "NU"}, {"conta_id", 1}}
                                                              : json::object();
        EXPECT_EQ(i.erro(m, p), teste_cfg::kSemPermissao) << m;
    }
}
