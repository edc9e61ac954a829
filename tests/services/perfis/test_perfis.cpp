// Access profiles through the method layer.
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "services/perfis/perfis.hpp"

using namespace vormali;

namespace {

// Exercises the `perfis.*` methods against a test installation, signed in as administrator before
// each test. `criar` saves through `perfis.guardar` and returns the generated code, which the
// tests then use to change, list or delete the profile. `perfil` reads the stored row and
// `listado` reads what `perfis.listar` reports; the two can differ, since the list gives the
// permissions in effect and says whether they are customised. Both are used to tell what was saved
// from what is granted.
class Perfis : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    Estado& e() { return inst.estado(); }
    std::string criar(const std::string& descricao, json mais = json::object()) {
        mais["descricao"] = descricao;
        // Level 1 unless the test gives one, so a test names a level only where it matters.
        if (!mais.contains("nivel")) mais["nivel"] = 1;
        return teste::chamar(e(), "perfis.guardar", mais)["codigo"].get<std::string>();
    }
    json perfil(const std::string& codigo) {
        return *e().pool->linha("SELECT * FROM perfis WHERE codigo = ?", codigo);
    }
    json listado(const std::string& codigo) {
        for (const auto& p : teste::chamar(e(), "perfis.listar"))
            if (p["codigo"] == codigo) return p;
        // A null result means that the profile is not in the list.
        return nullptr;
    }

    teste::Instalacao inst;
};

}  // namespace

TEST(CodigoDePerfil, Substituicoes) {
    EXPECT_EQ(codigo_de_texto("ARMAZÉM"), "ARMAZEM");
    EXPECT_EQ(codigo_de_texto("ÀÁÂÃÇÉÊÍÓÔÕÚ"), "AAAACEEIOOOU");
    EXPECT_EQ(codigo_de_texto("CAIXA (POS)"), "CAIXA__POS_");
    // `È` and `Ñ` are not among the replaced letters, so each becomes one underscore, counted by
    // character and not by byte.
    EXPECT_EQ(codigo_de_texto("ÈÑ-1"), "___1");
}

TEST_F(Perfis, CodigosNovos) {
    EXPECT_EQ(criar("Armazém"), "ARMAZEM");
    // A taken code gets the first free number, starting at 2. Upper-casing comes first, so
    // `armazém` collides as well.
    EXPECT_EQ(criar("Armazém"), "ARMAZEM_2");
    EXPECT_EQ(criar("armazém"), "ARMAZEM_3");
    // The closing bracket gives a final underscore, which is trimmed here although
    // `codigo_de_texto` keeps it.
    EXPECT_EQ(criar("Caixa (POS)"), "CAIXA__POS");
    // The built-in `CAIXA` already holds the plain code.
    EXPECT_EQ(criar("Caixa"), "CAIXA_2");
    // Only underscores remain and trimming leaves nothing, so a fixed code is used.
    EXPECT_EQ(criar("?!."), "PERFIL");
    // Cut at 20 characters: 11 for `RESPONSAVEL`, 3 for `_DE`, 6 for `_ARMAZ`.
    EXPECT_EQ(criar("Responsável de armazém central"), "RESPONSAVEL_DE_ARMAZ");
    EXPECT_EQ(criar("straße"), "STRASSE");  // full upper-case mapping
    EXPECT_EQ(teste::erro_de(e(), "perfis.guardar", {{"descricao", "  "}, {"nivel", 1}}),
              "Indique o nome do perfil.");
    EXPECT_EQ(*e().pool->valor<std::string>(
                  "SELECT detalhe FROM auditoria WHERE acao = 'PERFIL' ORDER BY id LIMIT 1"),
              "Perfil ARMAZEM guardado");
}

TEST_F(Perfis, NivelEPermissoes) {
    // Levels are brought into the range 1 to 2 instead of being refused: 3 becomes 2 and -4
    // becomes 1.
    EXPECT_EQ(perfil(criar("Chefe", {{"nivel", 3}}))["nivel"], 2);
    EXPECT_EQ(perfil(criar("Aprendiz", {{"nivel", -4}}))["nivel"], 1);

    // Created without a list: the eleven basic codes, explicitly.
    std::string c = criar("Balcão");
    json l = listado(c);
    EXPECT_EQ(l["personalizado"], true);
    EXPECT_EQ(l["permissoes"].size(), 11u);
    EXPECT_EQ(l["utilizadores"], 0);
    // Changed without a list: grants nothing.
    teste::chamar(e(), "perfis.guardar",
                  {{"codigo", " " + c + " "}, {"descricao", "Balcão 2"}, {"nivel", 2}});
    // The code was sent with spaces around it and still found the profile, so saving trims it.
    EXPECT_EQ(perfil(c)["permissoes"], "[]");
    EXPECT_EQ(perfil(c)["descricao"], "Balcão 2");
    EXPECT_EQ(perfil(c)["nivel"], 2);

    // A system profile changes only its list; without one it returns to its default.
    teste::chamar(e(), "perfis.guardar",
                  {{"codigo", "GESTOR"},
                   {"descricao", "Outro"},
                   {"nivel", 1},
                   {"permissoes", {"clientes", "clientes"}}});
    EXPECT_EQ(perfil("GESTOR")["descricao"], "Gestor");
    EXPECT_EQ(perfil("GESTOR")["nivel"], 2);
    // The new name and level are ignored. The list is stored as sent, duplicates included.
    EXPECT_EQ(perfil("GESTOR")["permissoes"], R"(["clientes","clientes"])");
    teste::chamar(e(), "perfis.guardar", {{"codigo", "GESTOR"}, {"descricao", "Gestor"}, {"nivel", 2}});
    l = listado("GESTOR");
    EXPECT_EQ(l["personalizado"], false);
    EXPECT_EQ(l["permissoes"].size(), 40u);
    EXPECT_EQ(listado("ADMIN")["permissoes"].size(), 50u);

    struct Caso {
        json params;
        std::string erro;
    } casos[] = {
        {{{"descricao", "X"}, {"nivel", 1}, {"permissoes", {"clientes", "Clientes"}}},
         "Permissão desconhecida: Clientes"},
        {{{"codigo", "ADMIN"}, {"descricao", "Administrador"}, {"nivel", 3}},
         "O perfil Administrador tem sempre todas as permissões."},
        {{{"codigo", "NAO_HA"}, {"descricao", "X"}, {"nivel", 1}}, "Perfil não encontrado."},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(teste::erro_de(e(), "perfis.guardar", caso.params), caso.erro);
}

TEST_F(Perfis, ListaEEliminar) {
    std::string b = criar("Balcão");
    std::string a = criar("Armazém", {{"nivel", 2}});
    std::string z = criar("Zona");
    json l = teste::chamar(e(), "perfis.listar");
    std::vector<std::string> ordem;
    for (const auto& p : l)
        ordem.push_back(p["codigo"]);
    // The built-in profiles come first. `a` precedes `b` although it was created later, so the
    // order is not that of creation.
    EXPECT_EQ(ordem, (std::vector<std::string>{"ADMIN", "GESTOR", "CAIXA", a, b, z}));
    EXPECT_EQ(l[0]["sistema"], true);
    EXPECT_EQ(l[3]["sistema"], false);

    // The user is inactive (`ativo` is 0) and still blocks the deletion.
    e().pool->executar(
        "INSERT INTO utilizadores (nome, login, senha_hash, perfil, ativo) VALUES ('Velho', 'velho', 'x', ?, "
        "0)",
        b);
    EXPECT_EQ(teste::erro_de(e(), "perfis.eliminar", {{"codigo", b}}),
              "1 utilizador(es) usam este perfil: mude-lhes o perfil antes de o eliminar.");
    EXPECT_EQ(teste::erro_de(e(), "perfis.eliminar", {{"codigo", "CAIXA"}}),
              "Os perfis de origem não se eliminam.");
    // Unlike saving, deleting does not trim the code, so a leading space finds nothing.
    EXPECT_EQ(teste::erro_de(e(), "perfis.eliminar", {{"codigo", " " + z}}), "Perfil não encontrado.");
    EXPECT_TRUE(teste::chamar(e(), "perfis.eliminar", {{"codigo", z}}).is_null());
    EXPECT_FALSE(e().pool->linha("SELECT 1 FROM perfis WHERE codigo = ?", z));
    EXPECT_EQ(*e().pool->valor<std::string>(
                  "SELECT detalhe FROM auditoria WHERE acao = 'PERFIL' ORDER BY id DESC LIMIT 1"),
              "Perfil " + z + " eliminado");

    // A session with only `clientes` may not even read the list.
    teste::entrar(e(), teste::sessao_teste({"clientes"}));
    EXPECT_EQ(teste::erro_de(e(), "perfis.listar"), "Sem permissão para esta operação.");
}
