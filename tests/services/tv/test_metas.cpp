// The monthly goals per store: the lenient reading of the stored setting, the goal editor's list, the save
// with its checks and its audit row, and the names the "tv." route does not serve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "services/tv/tv.hpp"

using namespace vormali;

namespace {

const std::string kLojaInvalida = "Loja inválida.";
// Goals are held in hundredths: ten thousand million kwanzas is 1000000000000, which is accepted
// below, while 1000000000001 is refused.
const std::string kLimite = "A meta tem de ser um valor entre 0 e 10 mil milhões de kwanzas.";

// Each test starts with three active stores, 1 (already in the installation), 2 and 10, and the
// inactive 3, under a session that may save goals. The goals are one JSON text under the key
// tv.metas, which tests write directly or through tv.metasGuardar and then compare with the audit
// rows.
class Metas : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ids 2 and 10 are chosen because they sort differently as numbers and as text, a
        // difference that several tests rely on.
        pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja Sul'), (10, 'Loja Norte')");
        pool().executar("INSERT INTO armazens (id, nome, ativo) VALUES (3, 'Fechada', 0)");
        teste::entrar(e(), teste::sessao_teste({"sistema.configuracoes"}));
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    // No value means that nothing was ever saved, which is not the same as a saved "{}".
    std::optional<std::string> guardadas() { return config_ler(pool(), "tv.metas"); }
    // The audit details in the order they were written, so tests can compare the whole history of
    // saves.
    std::vector<std::string> registos() {
        std::vector<std::string> r;
        for (const json& l :
             pool().linhas("SELECT detalhe FROM auditoria WHERE acao = 'METAS_TV' ORDER BY id"))
            r.push_back(l["detalhe"]);
        return r;
    }

    teste::Instalacao inst;
};

TEST_F(Metas, LeituraTolerante) {
    using Mapa = std::map<int64_t, int64_t>;
    struct Caso {
        std::optional<std::string> guardado;
        Mapa esperado;
    };
    // 1e3 equals a whole number but is written as a floating one, so it spoils the text;
    // 9223372036854775808 is one above the 64-bit maximum. Names may carry a sign and leading
    // zeros, but no spaces. For the duplicates, "01" sorts before "1", so "1" is read last and 6
    // stands; "001" sorts before "01", so 5 stands.
    const Caso casos[] = {
        {std::nullopt, {}},
        {"{}", {}},
        {R"({"1":250000000,"3":80000000})", {{1, 250000000}, {3, 80000000}}},
        {" \n{\"2\":7}\t", {{2, 7}}},
        // One value that is not a whole 64-bit number spoils the whole text.
        {R"({"1":10.5})", {}},
        {R"({"1":500,"2":1e3})", {}},
        {R"({"1":"500"})", {}},
        {R"({"1":null})", {}},
        {R"({"1":9223372036854775808})", {}},
        {R"({"1":5} x)", {}},
        {"[1]", {}},
        {"não é JSON", {}},
        {"", {}},
        // Bad names are skipped one by one; a negative goal is none.
        {R"({"1":500,"x":9,"":4," 2":3,"2 ":3,"+-2":1,"99999999999999999999":1})", {{1, 500}}},
        {R"({"1":-500})", {{1, 0}}},
        {R"({"+4":6,"-4":2,"-0":8})", {{4, 6}, {-4, 2}, {0, 8}}},
        // Two names of one store: the later in byte order wins, whatever the text's order.
        {R"({"1":6,"01":5})", {{1, 6}}},
        {R"({"01":5,"001":7})", {{1, 5}}},
    };
    for (const auto& c : casos) {
        // Each row sets the whole stored state. The row with no value has to delete the key, or it
        // would read what an earlier row left.
        if (c.guardado)
            config_guardar(pool(), "tv.metas", *c.guardado);
        else
            config_apagar(pool(), "tv.metas");
        EXPECT_EQ(metas_tv(e()), c.esperado) << c.guardado.value_or("(sem registo)");
    }
}

TEST_F(Metas, ListaAsLojasActivasComAMeta) {
    // The unknown parameter is there to show that it is ignored. Being a lambda, the call is made
    // afresh after each change of data or session.
    const auto lojas = [&] { return teste::chamar(e(), "tv.metas", json{{"ignorado", 1}}); };
    // The order is that of the numeric id: by name Loja Norte would come first, and as text "10"
    // would come before "2".
    EXPECT_EQ(lojas(), (json{{"lojas",
                              {{{"id", 1}, {"nome", "Principal"}, {"meta", 0}},
                               {{"id", 2}, {"nome", "Loja Sul"}, {"meta", 0}},
                               {{"id", 10}, {"nome", "Loja Norte"}, {"meta", 0}}}}}));

    // A goal of an inactive store is kept but not listed; a user tied to a store still sees every store.
    config_guardar(pool(), "tv.metas", R"({"10":900,"3":5,"2":-1})");
    // A session with no permissions is enough to read the list. The -1 stored for store 2 shows as
    // 0, and the goal of inactive store 3 does not appear.
    auto s = teste::sessao_teste({});
    s.armazem_id = 2;
    teste::entrar(e(), s);
    EXPECT_EQ(lojas(), (json{{"lojas",
                              {{{"id", 1}, {"nome", "Principal"}, {"meta", 0}},
                               {{"id", 2}, {"nome", "Loja Sul"}, {"meta", 0}},
                               {{"id", 10}, {"nome", "Loja Norte"}, {"meta", 900}}}}}));

    teste::sair(e());
    // Reading needs no permission, but it does need a session.
    EXPECT_EQ(teste::erro_de(e(), "tv.metas"), "Sessão inválida. Inicie sessão novamente.");
}

TEST_F(Metas, GuardarSubstituiTudoEmFormaCanonica) {
    struct Caso {
        json params;
        std::string guardado;
    };
    // What is stored is rebuilt from the numbers: "01" becomes "1", "+10" becomes "10", and a goal
    // of 0 is dropped. Members are sorted as text, so "10" comes before "2".
    const Caso casos[] = {
        {{{"metas", {{"01", 500}, {"2", 0}}}}, R"({"1":500})"},
        {{{"metas", {{"2", 7}, {"+10", 5}, {"1", 1000000000000}}}, {"outro", true}},
         R"({"1":1000000000000,"10":5,"2":7})"},
        // An inactive store may have a goal; the array form of the record.
        {json::array({json{{"3", 40}}}), R"({"3":40})"},
        {{{"metas", json::object()}}, "{}"},
    };
    std::vector<std::string> esperados;
    for (const auto& c : casos) {
        EXPECT_EQ(teste::chamar(e(), "tv.metasGuardar", c.params), (json{{"mensagem", "Metas guardadas."}}));
        EXPECT_EQ(guardadas(), c.guardado) << c.params.dump();
        esperados.push_back(c.guardado);
    }
    // Each audit row holds the same text that was stored, and every save replaced the previous
    // goals instead of merging with them.
    EXPECT_EQ(registos(), esperados);
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'METAS_TV' AND "
                                     "utilizador_id = 1 AND selo IS NOT NULL"),
              4);
}

TEST_F(Metas, GuardarRecusadoDeixaAsMetasAnteriores) {
    // A known earlier state, so that a refused save that wrote anything would show.
    teste::chamar(e(), "tv.metasGuardar", {{"metas", {{"2", 123}}}});
    struct Caso {
        json metas;
        std::string erro;
    };
    // "-1" reads as a number, but no store has it. Byte order is not numeric order: of "10", "9"
    // and "2", the second looked at is "2", so its excessive goal is reported before the unknown
    // store 9. In the last row 1, 10 and 2 all pass, and 20 is the one that fails.
    const Caso casos[] = {
        {{{"x", 1}}, kLojaInvalida},
        {{{"", 1}}, kLojaInvalida},
        {{{" 1", 1}}, kLojaInvalida},
        {{{"1.0", 1}}, kLojaInvalida},
        {{{"99", 1}}, kLojaInvalida},
        {{{"-1", 1}}, kLojaInvalida},
        {{{"1", 1000000000001}}, kLimite},
        {{{"1", -1}}, kLimite},
        // The first bad member in byte order decides; good members before it are not saved.
        {{{"1", -5}, {"x", 1}}, kLimite},
        {{{"1", 5}, {"2", -5}, {"99", 1}}, kLimite},
        {{{"10", 5}, {"9", 1}, {"2", 2000000000000}}, kLimite},
        {{{"1", 5}, {"10", 1}, {"2", 1}, {"20", 1}}, kLojaInvalida},
    };
    for (const auto& c : casos)
        EXPECT_EQ(teste::erro_de(e(), "tv.metasGuardar", {{"metas", c.metas}}), c.erro) << c.metas.dump();

    // The reader's own errors, before the body runs.
    for (const json& params : {json::object(), json{{"metas", json::array()}}, json{{"metas", {{"1", 1.5}}}},
                               json{{"metas", {{"1", "5"}}}}, json{{"metas", {{"1", 9223372036854775808u}}}}})
        EXPECT_THAT(teste::erro_de(e(), "tv.metasGuardar", params),
                    ::testing::StartsWith("Parâmetros inválidos"))
            << params.dump();

    // Neither the setting nor the audit moved: both still hold only the first save.
    EXPECT_EQ(guardadas(), R"({"2":123})");
    EXPECT_EQ(registos(), std::vector<std::string>{R"({"2":123})"});
}

TEST_F(Metas, GuardarPedePermissao) {
    // Another permission from the same area does not open the save.
    teste::entrar(e(), teste::sessao_teste({"sistema.auditoria"}));
    EXPECT_EQ(teste::erro_de(e(), "tv.metasGuardar", {{"metas", {{"1", 5}}}}),
              "Sem permissão para esta operação.");
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "tv.metasGuardar", {{"metas", {{"1", 5}}}}),
              "Sessão inválida. Inicie sessão novamente.");
    // Still no value at all, so the refused calls did not even create an empty record.
    EXPECT_EQ(guardadas(), std::nullopt);
}

TEST_F(Metas, AuditoriaRecusadaNaoGuardaAsMetas) {
    teste::chamar(e(), "tv.metasGuardar", {{"metas", {{"1", 100}}}});
    // The trigger makes the audit insert fail from here on, while the earlier save keeps its row.
    pool().executar(
        "CREATE TRIGGER teste_recusa_metas BEFORE INSERT ON auditoria WHEN NEW.acao = 'METAS_TV' "
        "BEGIN SELECT RAISE(ABORT, 'auditoria recusada'); END");
    EXPECT_THAT(teste::erro_de(e(), "tv.metasGuardar", {{"metas", {{"2", 900}}}}),
                ::testing::HasSubstr("auditoria recusada"));
    // The goals and their audit row are written as one unit: when the row is refused, the new goal
    // for store 2 is undone and the old text stays.
    EXPECT_EQ(guardadas(), R"({"1":100})");
    EXPECT_EQ(registos(), std::vector<std::string>{R"({"1":100})"});
}

TEST_F(Metas, VerbosDesconhecidos) {
    // Names are matched whole and by exact case, so a capital or a trailing space is enough to
    // miss, and the message repeats the name just as it was sent.
    for (std::string verbo : {"Painel", "METAS", "metasguardar", "painel ", "x", "metas.guardar"})
        EXPECT_EQ(teste::erro_de(e(), "tv." + verbo), "Método desconhecido: tv." + verbo);
}

}  // namespace
