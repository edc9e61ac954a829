// Employees, family members, sellers, the lookup tables and the payroll parameters through the method layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/rh/apoio_rh.hpp"

using namespace vormali;
using teste_rh::InstalacaoRh;

namespace {
// Shared by the tests below for an id or a reference that leads to no row; the wording is compared
// exactly, so a changed message has to be changed here too.
const std::string kNaoEncontrado = "Registo não encontrado.";
const std::string kNome = "O nome do funcionário é obrigatório.";
}  // namespace

// A name is all that a save needs: the columns not sent take the defaults of the schema. The
// values here are read back through rh.funcionario, so the test covers the reading as well.
TEST(RhFuncionarios, GuardarSoComNomeUsaOsValoresDoEsquema) {
    InstalacaoRh i;
    auto r = i.chamar("rh.funcionarioGuardar", {{"nome", "  Maria João  "}});
    const int64_t id = r["id"].get<int64_t>();
    auto f = i.chamar("rh.funcionario", {{"id", id}});
    EXPECT_EQ(f["nome"], "Maria João");
    EXPECT_EQ(f["nacionalidade"], "Angolana");
    EXPECT_EQ(f["tipo_contrato"], "INDETERMINADO");
    EXPECT_EQ(f["tipo_honorario"], "MENSAL");
    EXPECT_EQ(f["desconta_inss"], 1);
    EXPECT_EQ(f["desconta_irt"], 1);
    EXPECT_EQ(f["ativo"], 1);
    EXPECT_EQ(f["salario_base"], 0);
    EXPECT_EQ(f["agregado"], json::array());

    // The method layer records the save of the row.
    auto aud = i.pool().linha("SELECT entidade, registo_id FROM auditoria WHERE entidade = 'funcionarios'");
    ASSERT_TRUE(aud);
    EXPECT_EQ((*aud)["registo_id"], std::to_string(id));
}

// A save with an id is a partial update: a key left out keeps its stored value, while a key sent
// blank empties the column. A form that sends blanks for fields it did not load would therefore
// erase them.
TEST(RhFuncionarios, GuardarSoEscreveAsChavesPresentes) {
    InstalacaoRh i;
    const int64_t id = i.chamar("rh.funcionarioGuardar", {{"nome", "Pedro"},
                                                          {"telefone", "923000000"},
                                                          {"salario_base", 15000000},
                                                          {"numero", "7"}})["id"]
                           .get<int64_t>();
    // Sends neither `salario_base` nor `numero`, which must survive; the blank phone is trimmed to
    // nothing and stored as null.
    i.chamar("rh.funcionarioGuardar", {{"id", id}, {"nome", "Pedro Lopes"}, {"telefone", "  "}});
    auto f = i.chamar("rh.funcionario", {{"id", id}});
    EXPECT_EQ(f["nome"], "Pedro Lopes");
    EXPECT_TRUE(f["telefone"].is_null());
    EXPECT_EQ(f["salario_base"], 15000000);
    EXPECT_EQ(f["numero"], "7");

    // Numbers rounded half away from zero, booleans as 1/0, union dues of another kind as 0.
    i.chamar("rh.funcionarioGuardar", {{"id", id},
                                       {"nome", "Pedro Lopes"},
                                       {"salario_base", 12345.5},
                                       {"sub_turno", -0.5},
                                       {"ativo", false},
                                       {"desconto_sindicato", "2"},
                                       {"nif", 123},
                                       {"coluna_inventada", 1},
                                       {"criado_em", "2000-01-01"}});
    f = i.chamar("rh.funcionario", {{"id", id}});
    EXPECT_EQ(f["salario_base"], 12346);
    EXPECT_EQ(f["sub_turno"], -1);
    EXPECT_EQ(f["ativo"], 0);
    EXPECT_EQ(f["desconto_sindicato"], 0.0);
    EXPECT_TRUE(f["nif"].is_null());
    EXPECT_NE(f["criado_em"], "2000-01-01");

    // What the database would refuse is told in words, and nothing of the save is written: an empty value
    // where one is required, a number that is not one, a reference to no row.
    const std::vector<std::pair<json, std::string>> recusados = {
        {{{"id", id}, {"nome", "Outro"}, {"salario_base", "muito"}},
         "O campo «salario_base» tem de ser um número."},
        {{{"id", id}, {"nome", "Outro"}, {"ativo", nullptr}}, "O campo «ativo» tem de ser um número."},
        {{{"id", id}, {"nome", "Outro"}, {"tipo_contrato", "  "}},
         "O campo «tipo_contrato» não pode ficar vazio."},
        {{{"nome", "X"}, {"departamento_id", 99}}, "Registo não encontrado."},
        {{{"nome", "X"}, {"funcao_id", 99}}, "Registo não encontrado."},
        {{{"id", id}, {"nome", "Outro"}, {"categoria_id", 99}, {"agregado", json::array()}},
         "Registo não encontrado."},
    };
    // Counted after the saves above and before the refused ones, so the comparison does not depend
    // on how many employees the test has made.
    const int64_t antes = *i.pool().valor<int64_t>("SELECT COUNT(*) FROM funcionarios");
    for (const auto& [params, erro] : recusados)
        EXPECT_EQ(i.erro("rh.funcionarioGuardar", params), erro) << params.dump();
    EXPECT_EQ(i.chamar("rh.funcionario", {{"id", id}})["nome"], "Pedro Lopes");
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM funcionarios"), antes);
    // A reference that may be empty is emptied.
    i.chamar("rh.funcionarioGuardar", {{"id", id}, {"nome", "Pedro Lopes"}, {"departamento_id", nullptr}});
}

// The name is required in an update as well as in a new record, and it must be text: null
// parameters, a list, blanks, a number and a missing key all end in the same message.
TEST(RhFuncionarios, NomeEIdentificador) {
    InstalacaoRh i;
    for (const json& p :
         {json(nullptr), json::array({"x"}), json{{"nome", "   "}}, json{{"nome", 5}}, json{{"numero", "1"}}})
        EXPECT_EQ(i.erro("rh.funcionarioGuardar", p), kNome) << p.dump();
    // The name is valid here, so the id is what gets refused. An integer id asks for an update,
    // and one that matches no row must not turn into an insert.
    for (const json& id : {json(0), json(-3), json(999)})
        EXPECT_EQ(i.erro("rh.funcionarioGuardar", {{"id", id}, {"nome", "Z"}}), kNaoEncontrado) << id;
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM funcionarios"), 0);
    // An id that is not an integer makes a new employee.
    EXPECT_EQ(i.chamar("rh.funcionarioGuardar", {{"id", 1.5}, {"nome", "A"}})["id"], 1);
    // Employee 1 exists by now, yet the text "1" does not select it: B becomes employee 2 and A is
    // left alone.
    EXPECT_EQ(i.chamar("rh.funcionarioGuardar", {{"id", "1"}, {"nome", "B"}})["id"], 2);
    EXPECT_EQ(i.erro("rh.funcionario", {{"id", 77}}), kNaoEncontrado);
}

// The family is saved as a whole: a list that is sent replaces the stored one, and the number of
// dependents is taken from the entries kept, not from what the caller counted.
TEST(RhFuncionarios, AgregadoSubstituiOTodoEContaDependentes) {
    InstalacaoRh i;
    // Four entries go in and two stay: the one with a blank name and the one that is not an object
    // are dropped without an error, so `dependentes` is 2.
    const int64_t id =
        i.chamar(
             "rh.funcionarioGuardar",
             {{"nome", "Rosa"},
              {"agregado",
               {{{"nome", " Filho "}, {"parentesco", ""}, {"data_nascimento", ""}},
                {{"nome", "  "}},
                "não é objecto",
                {{"nome", "Filha"}, {"parentesco", " filha "}, {"data_nascimento", "2015-02-01"}}}}})["id"]
            .get<int64_t>();
    auto f = i.chamar("rh.funcionario", {{"id", id}});
    EXPECT_EQ(f["dependentes"], 2);
    ASSERT_EQ(f["agregado"].size(), 2u);
    // Only the name is trimmed. The kinship is stored as received, empty or with its spaces, and
    // an empty birth date becomes null.
    EXPECT_EQ(f["agregado"][0]["nome"], "Filho");
    EXPECT_EQ(f["agregado"][0]["parentesco"], "");
    EXPECT_TRUE(f["agregado"][0]["data_nascimento"].is_null());
    EXPECT_EQ(f["agregado"][1]["parentesco"], " filha ");

    // Without the list the family and the count stay; a count given alone is stored as it is.
    i.chamar("rh.funcionarioGuardar", {{"id", id}, {"nome", "Rosa"}, {"dependentes", 5}});
    f = i.chamar("rh.funcionario", {{"id", id}});
    EXPECT_EQ(f["dependentes"], 5);
    EXPECT_EQ(f["agregado"].size(), 2u);
    // An empty list clears the family and the count, whatever count comes with it.
    i.chamar("rh.funcionarioGuardar",
             {{"id", id}, {"nome", "Rosa"}, {"dependentes", 5}, {"agregado", json::array()}});
    f = i.chamar("rh.funcionario", {{"id", id}});
    EXPECT_EQ(f["dependentes"], 0);
    EXPECT_EQ(f["agregado"], json::array());

    i.chamar("rh.funcionarioGuardar",
             {{"id", id},
              {"nome", "Rosa"},
              {"numero", "R1"},
              {"agregado", {{{"nome", "Neto"}, {"data_nascimento", "2020-01-01"}}}}});
    // Lists family members across employees, each with the data of the employee. The list was
    // emptied above, so only "Neto" remains. His kinship was not sent and reads as null, unlike
    // the empty text stored for "Filho".
    auto todos = i.chamar("rh.agregados");
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(todos[0], (json{{"numero", "R1"},
                              {"funcionario", "Rosa"},
                              {"ativo", 1},
                              {"nome", "Neto"},
                              {"parentesco", nullptr},
                              {"data_nascimento", "2020-01-01"}}));
}

// The four employees are chosen so that "0123" is found in a different column each time: Carlos by
// the end of his `nif`, Beatriz by her `numero`, Abel inside his `bi_numero`. Daniel does not
// match.
TEST(RhFuncionarios, PesquisaEVendedores) {
    InstalacaoRh i;
    i.funcionario({{"nome", "Carlos"}, {"nif", "5417000123"}, {"departamento_id", 1}});
    i.funcionario({{"nome", "Beatriz"}, {"numero", "0123"}});
    i.funcionario({{"nome", "Abel"}, {"ativo", 0}, {"bi_numero", "00123LA"}});
    i.funcionario({{"nome", "Daniel"}, {"independente", 1}});
    auto nomes = [](const json& linhas) {
        std::vector<std::string> n;
        for (const auto& l : linhas)
            n.push_back(l["nome"]);
        return n;
    };
    using V = std::vector<std::string>;
    // The search text is trimmed before matching; with its spaces it would find nobody. Abel
    // matches too but is inactive, and appears only when `inativos` is asked for.
    EXPECT_EQ(nomes(i.chamar("rh.funcionarios", {{"q", " 0123 "}})), (V{"Beatriz", "Carlos"}));
    EXPECT_EQ(nomes(i.chamar("rh.funcionarios", {{"q", "0123"}, {"inativos", true}})),
              (V{"Abel", "Beatriz", "Carlos"}));
    auto todos = i.chamar("rh.funcionarios");
    EXPECT_EQ(nomes(todos), (V{"Beatriz", "Carlos", "Daniel"}));
    EXPECT_EQ(todos[1]["departamento"], "Administração");
    EXPECT_TRUE(todos[0]["departamento"].is_null());
    // Sellers are narrower than employees: Daniel is active and is listed above, but as an
    // independent worker he is left out here.
    EXPECT_EQ(nomes(i.chamar("rh.vendedores")), (V{"Beatriz", "Carlos"}));
    EXPECT_EQ(i.chamar("rh.vendedores")[0], (json{{"id", 2}, {"nome", "Beatriz"}, {"numero", "0123"}}));

    // With only the payroll permission the employee list is refused, while the sellers, reduced to
    // id, name and number, remain open to a session without the employee permission. Without a
    // session they are refused too.
    teste::entrar(i.estado(), teste::sessao_teste({"rh.processamento"}, i.utilizador));
    EXPECT_EQ(i.erro("rh.funcionarios"), "Sem permissão para esta operação.");
    EXPECT_EQ(i.chamar("rh.vendedores").size(), 2u);
    teste::sair(i.estado());
    EXPECT_EQ(i.erro("rh.vendedores"), "Sessão inválida. Inicie sessão novamente.");
}

// Checks the tables as installed, so adding a function, a category, a rubrica or a bracket to the
// seed means changing these counts.
TEST(RhTabelas, TabelasEParametros) {
    InstalacaoRh i;
    auto t = i.chamar("rh.tabelas");
    EXPECT_EQ(t["departamentos"][0]["descricao"], "Administração");
    EXPECT_EQ(t["funcoes"].size(), 6u);
    EXPECT_EQ(t["categorias"].size(), 5u);
    EXPECT_EQ(t["rubricas"].size(), 23u);
    EXPECT_EQ(t["rubricas"][18]["codigo"], "019");
    EXPECT_EQ(t["escaloes"].size(), 11u);
    // The numbers come as the text stored in the settings; only `tabela_confirmada` is turned into
    // a boolean.
    EXPECT_EQ(t["parametros"], (json{{"inss_trabalhador", "3"},
                                     {"inss_empregador", "8"},
                                     {"dias_uteis", "22"},
                                     {"horas_dia", "8"},
                                     {"acrescimo_horas_extra", "50"},
                                     {"irt_independentes", "6.5"},
                                     {"tabela_confirmada", false}}));
    // A setting that is missing reads as null rather than as a default, and a confirmation that is
    // not the expected value, such as "sim", reads as not confirmed.
    i.pool().executar("DELETE FROM config WHERE chave = 'rh.irt_independentes'");
    i.pool().executar("UPDATE config SET valor = 'sim' WHERE chave = 'rh.tabela_confirmada'");
    t = i.chamar("rh.tabelas");
    EXPECT_TRUE(t["parametros"]["irt_independentes"].is_null());
    EXPECT_EQ(t["parametros"]["tabela_confirmada"], false);
}

// One method serves several lookup tables: without an id it adds a row, with an id it renames that
// row, and in both cases it answers with the id. Six functions are installed, so the new one gets
// 7.
TEST(RhTabelas, TabelaGuardar) {
    InstalacaoRh i;
    EXPECT_EQ(i.chamar("rh.tabelaGuardar", {{"tabela", "funcoes"}, {"descricao", "  Contabilista "}}),
              (json{{"id", 7}}));
    EXPECT_EQ(
        i.chamar("rh.tabelaGuardar", {{"tabela", "categorias"}, {"id", 3}, {"descricao", "Técnico médio"}}),
        (json{{"id", 3}}));
    EXPECT_EQ(i.pool().valor<std::string>("SELECT descricao FROM rh_categorias WHERE id = 3"),
              "Técnico médio");
    // The table name must match exactly: another case is refused, and so is the name the table has
    // in the database, although that is the one written in the audit record.
    EXPECT_EQ(i.erro("rh.tabelaGuardar", {{"tabela", "Funcoes"}, {"descricao", "X"}}), "Tabela inválida.");
    EXPECT_EQ(i.erro("rh.tabelaGuardar", {{"tabela", "rh_funcoes"}, {"descricao", "X"}}), "Tabela inválida.");
    EXPECT_EQ(i.erro("rh.tabelaGuardar", {{"tabela", "funcoes"}, {"descricao", " \t "}}),
              "Indique a descrição.");
    // A rename of a row that does not exist is refused instead of answered as a save.
    EXPECT_EQ(i.erro("rh.tabelaGuardar", {{"tabela", "departamentos"}, {"id", 40}, {"descricao", "X"}}),
              kNaoEncontrado);
    // The refused rename must not have added a department either.
    EXPECT_EQ(i.pool().valor<int64_t>("SELECT COUNT(*) FROM rh_departamentos"), 4);

    // The method layer records the change of the named table's row.
    EXPECT_EQ(
        i.pool().linhas("SELECT entidade, registo_id FROM auditoria WHERE entidade LIKE 'rh_%' ORDER BY id"),
        (json{{{"entidade", "rh_funcoes"}, {"registo_id", "7"}},
              {{"entidade", "rh_categorias"}, {"registo_id", "3"}}}));
    teste::entrar(i.estado(), teste::sessao_teste({"rh.processamento"}, i.utilizador));
    EXPECT_EQ(i.erro("rh.tabelaGuardar", {{"tabela", "funcoes"}, {"descricao", "X"}}),
              "Sem permissão para esta operação.");
}

// The parameters, the brackets and the rubricas are saved in one call. A value refused outright
// stops the whole save, while `irt_independentes` out of range is skipped and a negative exemption
// is stored as 0, with the rest saved normally.
TEST(RhTabelas, ConfigGuardar) {
    InstalacaoRh i;
    const json escaloes = {
        {{"de", 0}, {"ate", 10000000}, {"parcela_fixa", 0}, {"taxa", 0}, {"excesso", 0}},
        {{"de", 10000001}, {"ate", nullptr}, {"parcela_fixa", 100}, {"taxa", 10.5}, {"excesso", 10000000}}};
    json p = {{"inss_trabalhador", 3.5},
              {"inss_empregador", -8},
              {"dias_uteis", 21.5},
              {"horas_dia", 8},
              {"acrescimo_horas_extra", 75},
              {"tabela_confirmada", true},
              {"irt_independentes", 150},
              {"escaloes", escaloes},
              {"rubricas",
               {{{"codigo", "002"}, {"incide_inss", false}, {"incide_irt", true}, {"isento_irt_ate", -100}},
                {{"codigo", "999"}, {"incide_inss", true}, {"incide_irt", true}, {"isento_irt_ate", 5}}}}};

    // A key that does not exist gives an empty optional, which equals no text, so a missing
    // setting fails the comparison instead of passing for an empty one.
    auto config = [&](const char* k) {
        return i.pool().valor<std::string>("SELECT valor FROM config WHERE chave = ?", k);
    };
    // Each round spoils one field of a copy of `p`, so the refusal can only come from that field:
    // there must be at least one bracket, and the working days and the hours must be above 0.
    for (auto [campo, valor] :
         {std::pair<const char*, json>{"escaloes", json::array()}, {"dias_uteis", 0}, {"horas_dia", -1}}) {
        json q = p;
        q[campo] = valor;
        EXPECT_EQ(i.erro("rh.configGuardar", q), "Parâmetros inválidos.") << campo;
    }
    // The last refused call carried a valid 21.5 for the days; finding 22 shows that nothing was
    // written before the refusal.
    EXPECT_EQ(config("rh.dias_uteis"), "22");

    EXPECT_TRUE(i.chamar("rh.configGuardar", p).is_null());
    // Numbers are stored as short text, 3.5 and 8 with no trailing zeros, and the confirmation as
    // "1", which rh.tabelas reads back as true.
    EXPECT_EQ(config("rh.inss_trabalhador"), "3.5");
    EXPECT_EQ(config("rh.inss_empregador"), "-8");
    EXPECT_EQ(config("rh.dias_uteis"), "21.5");
    EXPECT_EQ(config("rh.horas_dia"), "8");
    EXPECT_EQ(config("rh.tabela_confirmada"), "1");
    EXPECT_EQ(config("rh.irt_independentes"), "6.5");  // outside 0..100: left as it was
    auto t = i.chamar("rh.tabelas");
    // The two brackets sent replace the eleven installed instead of being added to them.
    ASSERT_EQ(t["escaloes"].size(), 2u);
    EXPECT_EQ(t["escaloes"][1]["taxa"], 10.5);
    EXPECT_TRUE(t["escaloes"][1]["ate"].is_null());
    EXPECT_EQ(t["rubricas"][1]["incide_inss"], 0);
    EXPECT_EQ(t["rubricas"][1]["isento_irt_ate"], 0);
    EXPECT_EQ(t["parametros"]["tabela_confirmada"], true);

    p["irt_independentes"] = 7.25;
    p["dias_uteis"] = 22;
    p["escaloes"] = json::array({escaloes[1], escaloes[0]});  // stored as received, listed by `de`
    i.chamar("rh.configGuardar", p);
    EXPECT_EQ(config("rh.irt_independentes"), "7.25");
    EXPECT_EQ(config("rh.dias_uteis"), "22");
    EXPECT_EQ(i.chamar("rh.tabelas")["escaloes"][0]["de"], 0);

    // A type error is the input reader's, before anything runs; the settings change leaves its record.
    p["tabela_confirmada"] = 1;
    // Here `tabela_confirmada` is a number and not a boolean. The colon in the prefix tells this
    // message from the plain refusal above, which ends in a full stop; only the start is compared
    // because the detail that follows belongs to the reader.
    EXPECT_THAT(i.erro("rh.configGuardar", p), ::testing::StartsWith("Parâmetros inválidos: "));
    EXPECT_GE(i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'config'"), 2);

    // Valid again, so the missing permission is the only reason left to refuse. Holding both the
    // employee and the payroll permission is not enough to change the settings.
    p["tabela_confirmada"] = true;
    teste::entrar(i.estado(), teste::sessao_teste({"rh.funcionarios", "rh.processamento"}, i.utilizador));
    EXPECT_EQ(i.erro("rh.configGuardar", p), "Sem permissão para esta operação.");
}
