// The lookup tables ("tabelas", "tabela.guardar") and the currencies ("moedas.listar", "moedas.guardar"),
// with the loyalty settings read that "tabelas" carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/linhas.hpp"
#include "services/configuracao/apoio_configuracao.hpp"
#include "services/fidelizacao/config.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {

// These tests drive the lookup table and currency methods through an administrator's installation,
// then compare the JSON replies and the stored rows with what is expected. Rows are arranged and
// read back with SQL on `pool()`, while `chamar` returns a reply and `erro` returns the text of a
// refusal. Loyalty settings are compared as JSON, so one equality covers the whole record. Except
// where a loop builds a new installation for each case, the calls of a test share one database, so
// later expectations depend on earlier saves. Steps that end or narrow the session come last,
// because they affect the calls that follow.
json cfg_json(const CfgFidelizacao& c) {
    return cfg_fidelizacao_json(c);
}

}  // namespace

// Reads "tabelas" twice from one installation: first with no stored settings, which shows the
// defaults, then with settings in `config`.
TEST(Tabelas, RespostaComTabelasEConfiguracoes) {
    InstalacaoAdmin i;
    // An inactive warehouse, which the reply must leave out.
    i.pool().executar("INSERT INTO armazens (id, nome, ativo) VALUES (2, 'Fechado', 0)");
    i.pool().executar("UPDATE taxas_iva SET ativo = 0 WHERE id = 5");
    // Inserted by this test, yet expected ahead of "Geral": families come back sorted by
    // description.
    i.pool().executar("INSERT INTO familias (descricao) VALUES ('Bebidas')");
    json r = i.chamar("tabelas");
    using testing::ElementsAre;
    EXPECT_THAT(teste::coluna(r["familias"], "descricao"), ElementsAre("Bebidas", "Geral"));
    // The order follows the rate downwards, not the text: as text, "IVA 5%" would come before "IVA
    // 7%". The rate switched off above is missing.
    EXPECT_THAT(teste::coluna(r["taxas"], "descricao"), ElementsAre("IVA 14%", "IVA 7%", "IVA 5%", "Isento"));
    EXPECT_THAT(teste::coluna(r["armazens"], "nome"), ElementsAre("Principal"));
    EXPECT_EQ(r["motivos"][0]["codigo"], "M00");
    EXPECT_EQ(r["motivos"].size(), 39u);
    EXPECT_EQ(r["unidades"].size(), 12u);
    // "DE" is the mode the cash flow tests use for the part of a sale paid with points. The loop
    // would pass on an empty list; the check on the first element below rules that out.
    for (const auto& m : r["modos_pagamento"])
        EXPECT_NE(m["codigo"], "DE");
    EXPECT_EQ(r["modos_pagamento"][0]["codigo"], "NU");
    EXPECT_FALSE(r["tipos_documento"].empty());
    EXPECT_EQ(r["postos"],
              json::parse(R"([{"id":1,"descricao":"Posto#1","armazem_id":1,"serie_prefixo":""}])"));
    EXPECT_EQ(r["posto_id"], 1);
    EXPECT_EQ(r["armazem_id"], 1);
    EXPECT_EQ(r["posto"]["descricao"], "Posto#1");
    EXPECT_EQ(r["precos_com_iva"], false);
    // With no 'fidelizacao' row the reply carries a default-built record, not null or a missing
    // key.
    EXPECT_EQ(r["fidelizacao"], cfg_json({}));
    EXPECT_EQ(r["ramo"], "comercio");
    EXPECT_EQ(r["modo"], "loja");

    // The stored record names two known fields and one unknown one. The unknown field must be
    // ignored, and the two missing ones must take their defaults, 100000 and 50.
    i.pool().executar(
        "INSERT INTO config (chave, valor) VALUES ('vendas.precos_com_iva', '1'), ('fidelizacao', "
        "'{\"ativa\":true,\"valor_ponto\":500,\"outra\":1}')");
    r = i.chamar("tabelas");
    EXPECT_EQ(r["precos_com_iva"], true);
    EXPECT_EQ(r["fidelizacao"], cfg_json({true, 100000, 500, 50}));

    // Must stay last in this test: without a session both reads are refused.
    definir_sessao(i.estado(), std::nullopt);
    EXPECT_EQ(i.erro("tabelas"), teste_cfg::kSemSessao);
    EXPECT_EQ(i.erro("moedas.listar"), teste_cfg::kSemSessao);
}

// Checks how the stored text becomes a settings record, calling the reader directly on the pool
// and not through a method.
TEST(Tabelas, LeituraDaConfiguracaoDeFidelizacao) {
    struct Caso {
        const char* texto;
        CfgFidelizacao esperado;
    };
    // An object fills fields by name, an array by position: [true, 200] sets the first two and
    // leaves the defaults 1000 and 50. Text that can't be read gives the default record as a
    // whole, so a valid "ativa" beside a bad field is dropped too. 9223372036854775808 is one
    // above the largest int64_t, and the five-element array has one value more than the record has
    // fields.
    const Caso casos[] = {
        {R"({"ativa":true,"compra_por_ponto":5,"valor_ponto":6,"minimo_resgate":7})", {true, 5, 6, 7}},
        {R"([true, 200])", {true, 200, 1000, 50}},
        {R"([])", {}},
        {R"({})", {}},
        {R"({"ativa":true,"valor_ponto":1.5})", {}},  // a fraction makes the whole record unreadable
        {R"({"ativa":"sim"})", {}},
        {R"({"minimo_resgate":9223372036854775808})", {}},
        {R"([true,1,2,3,4])", {}},
        {R"("texto")", {}},
        {R"(não é json)", {}},
    };
    for (const auto& c : casos) {
        // A new installation for each case keeps the text under test the only 'fidelizacao' row
        // its read can find.
        InstalacaoAdmin i;
        i.pool().executar("INSERT INTO config (chave, valor) VALUES ('fidelizacao', ?)",
                          std::string(c.texto));
        EXPECT_EQ(cfg_json(ler_config_fidelizacao(i.pool())), cfg_json(c.esperado)) << c.texto;
    }
}

// A save without an id creates a row and one with an id changes it; both reply with the id, which
// later steps reuse.
TEST(Tabelas, GuardarCriaEAltera) {
    InstalacaoAdmin i;
    auto guardar = [&](json p) { return i.chamar("tabela.guardar", p); };
    // The description is trimmed before it is stored.
    int64_t fam = guardar({{"tabela", "familias"}, {"descricao", "  Bebidas  "}})["id"];
    EXPECT_EQ(*i.pool().valor<std::string>("SELECT descricao FROM familias WHERE id = ?", fam), "Bebidas");
    EXPECT_EQ(guardar({{"tabela", "familias"}, {"id", fam}, {"descricao", "Sumos"}}), (json{{"id", fam}}));

    int64_t sub = guardar({{"tabela", "subfamilias"}, {"descricao", "Natural"}, {"familia_id", fam}})["id"];
    guardar(
        {{"tabela", "subfamilias"}, {"id", sub}, {"descricao", "Natural"}});  // without familia_id: family 1
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT familia_id FROM subfamilias WHERE id = ?", sub), 1);

    // Unlike the description, the abbreviation keeps its blanks.
    int64_t un = guardar({{"tabela", "unidades"}, {"descricao", "Grade"}, {"abreviatura", " GR "}})["id"];
    EXPECT_EQ(*i.pool().valor<std::string>("SELECT abreviatura FROM unidades WHERE id = ?", un), " GR ");
    // A field left out of a change is not kept: the abbreviation becomes empty.
    guardar({{"tabela", "unidades"}, {"id", un}, {"descricao", "Grade"}});
    EXPECT_EQ(*i.pool().valor<std::string>("SELECT abreviatura FROM unidades WHERE id = ?", un), "");

    // The parameter is "descricao" for this table too, but it lands in the column `nome`.
    int64_t arm = guardar({{"tabela", "armazens"}, {"descricao", "Loja 2"}})["id"];
    EXPECT_EQ(*i.pool().linha("SELECT nome, ativo FROM armazens WHERE id = ?", arm),
              (json{{"nome", "Loja 2"}, {"ativo", 1}}));

    // Only the description is given, so the code falls back to NOR and the percentage to 0.
    int64_t taxa = guardar({{"tabela", "taxas"}, {"descricao", "Nova"}})["id"];
    EXPECT_EQ(*i.pool().linha("SELECT codigo, percentagem, ativo FROM taxas_iva WHERE id = ?", taxa),
              (json{{"codigo", "NOR"}, {"percentagem", 0.0}, {"ativo", 1}}));
    // 99.9 lies just inside the accepted range, whose upper end, 100, is refused in the next test.
    taxa = guardar(
        {{"tabela", "taxas"}, {"descricao", "Reduzida"}, {"codigo", "RED"}, {"percentagem", 99.9}})["id"];
    EXPECT_EQ(*i.pool().valor<double>("SELECT percentagem FROM taxas_iva WHERE id = ?", taxa), 99.9);

    // The method layer records each change of the row it names.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'familias'"), 2);
    // Two rates were created, so two records. They carry the real table name, not the "taxas" of
    // the parameter.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'taxas_iva'"), 2);
}

TEST(Tabelas, GuardarRecusas) {
    InstalacaoAdmin i;
    // Both counts are taken before the refusals, so the final checks hold whatever the
    // installation starts with.
    const int64_t auditoria_antes = *i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria");
    const int64_t taxas_antes = *i.pool().valor<int64_t>("SELECT COUNT(*) FROM taxas_iva");
    struct Caso {
        json params;
        std::string erro;
    };
    // The first case is wrong in two ways and shows the order: the description is checked before
    // the table name. Table names must match exactly, capitals included. "taxas" is refused once
    // an id is present, so this method adds rates but does not change them. Rate codes are
    // case-sensitive as well: "nor" is refused.
    const std::vector<Caso> casos = {
        {{{"tabela", "xpto"}, {"descricao", "   "}}, "A descrição é obrigatória."},
        {{{"tabela", "Familias"}, {"descricao", "X"}}, "Tabela não suportada."},
        {{{"tabela", "motivos_isencao"}, {"descricao", "X"}}, "Tabela não suportada."},
        {{{"tabela", "familias; DROP TABLE artigos; --"}, {"descricao", "X"}}, "Tabela não suportada."},
        {{{"tabela", "artigos WHERE 1=1 --"}, {"id", 1}, {"descricao", "X"}}, "Tabela não suportada."},
        {{{"tabela", "taxas"}, {"id", 1}, {"descricao", "X"}}, "Tabela não suportada."},
        {{{"tabela", "taxas"}, {"descricao", "X"}, {"percentagem", -100}},
         "A taxa de IVA tem de ser de 0% a menos de 100%."},
        {{{"tabela", "taxas"}, {"descricao", "X"}, {"percentagem", 100}},
         "A taxa de IVA tem de ser de 0% a menos de 100%."},
        {{{"tabela", "taxas"}, {"descricao", "X"}, {"codigo", "nor"}},
         "O código do IVA tem de ser NOR, INT, RED, ISE ou OUT."},
        {{{"tabela", "taxas"}, {"descricao", "X"}, {"codigo", "IVA"}},
         "O código do IVA tem de ser NOR, INT, RED, ISE ou OUT."},
        {{{"tabela", "familias"}, {"id", 999}, {"descricao", "X"}}, teste_cfg::kNaoEncontrado},
        {{{"tabela", "subfamilias"}, {"id", 999}, {"descricao", "X"}}, teste_cfg::kNaoEncontrado},
        {{{"tabela", "unidades"}, {"id", 999}, {"descricao", "X"}}, teste_cfg::kNaoEncontrado},
        {{{"tabela", "armazens"}, {"id", 999}, {"descricao", "X"}}, teste_cfg::kNaoEncontrado},
    };
    for (const auto& c : casos)
        EXPECT_EQ(i.erro("tabela.guardar", c.params), c.erro) << c.params.dump();
    // A subfamily of a family that does not exist, new or changed.
    EXPECT_EQ(i.erro("tabela.guardar", {{"tabela", "subfamilias"}, {"descricao", "X"}, {"familia_id", 999}}),
              teste_cfg::kNaoEncontrado);
    EXPECT_EQ(i.erro("tabela.guardar",
                     {{"tabela", "subfamilias"}, {"id", 1}, {"descricao", "X"}, {"familia_id", 999}}),
              teste_cfg::kNaoEncontrado);
    // No refused save may leave a change record or a new rate behind.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria"), auditoria_antes);
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM taxas_iva"), taxas_antes);
    // The query is itself the check: it could not run if the DROP TABLE text passed as a table
    // name had been executed.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM artigos WHERE 1"), 0);

    teste_cfg::entrar_como(i.estado(), "CAIXA");
    i.estado().sessao->permissoes = {"compras.fatura"};
    EXPECT_EQ(i.erro("tabela.guardar", {{"tabela", "familias"}, {"descricao", "X"}}),
              teste_cfg::kSemPermissao);
    // The permission for the lookup tables does not extend to saving currencies.
    i.estado().sessao->permissoes = {"sistema.tabelas"};
    EXPECT_EQ(
        i.erro("moedas.guardar", {{"codigo", "USD"}, {"descricao", "D"}, {"simbolo", "$"}, {"cambio", 1}}),
        teste_cfg::kSemPermissao);
}

TEST(Tabelas, Moedas) {
    InstalacaoAdmin i;
    // Builds parameters with padded texts on purpose, to show trimming. `extra` is merged last, so
    // it can add "pos" or "ativo" or replace a field.
    auto moeda = [](const std::string& codigo, double cambio, json extra = json::object()) {
        json p = {{"codigo", codigo}, {"descricao", " Libra "}, {"simbolo", " £ "}, {"cambio", cambio}};
        p.update(extra);
        return p;
    };
    // The code is trimmed and put in capitals, and the reply returns that stored form.
    EXPECT_EQ(i.chamar("moedas.guardar", moeda("  gbp ", 1100)), (json{{"codigo", "GBP"}}));
    EXPECT_EQ(
        *i.pool().linha("SELECT descricao, simbolo, cambio, ativo, pos FROM moedas WHERE codigo = 'GBP'"),
        (json{{"descricao", "Libra"}, {"simbolo", "£"}, {"cambio", 1100.0}, {"ativo", 1}, {"pos", 0}}));
    // Saving a known code changes its row instead of adding a second one.
    i.chamar("moedas.guardar", moeda("GBP", 1200, {{"pos", true}}));
    i.chamar("moedas.guardar", moeda("GBP", 1300));  // without pos: kept
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT pos FROM moedas WHERE codigo = 'GBP'"), 1);
    i.chamar("moedas.guardar", moeda("GBP", 1300, {{"pos", false}}));
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT pos FROM moedas WHERE codigo = 'GBP'"), 0);
    // The Kwanza's rate is compared with a tolerance: 1.0000000001 passes, while 1.01 is refused
    // below.
    EXPECT_NO_THROW(i.chamar("moedas.guardar", moeda("AOA", 1.0000000001)));
    // A zero rate is accepted as long as the currency is not taken at the point of sale; the cases
    // below refuse it with "pos" set.
    EXPECT_NO_THROW(i.chamar("moedas.guardar", moeda("EUR", 0)));

    struct Caso {
        json params;
        std::string erro;
    };
    // An accented letter does not count as one of the three letters. A currency accepted at the
    // point of sale must be active and have a rate, so EUR fails both with 0 and with 900 while
    // inactive.
    const std::vector<Caso> casos = {
        {moeda("US", 1), "O código da moeda deve ter 3 letras (ex.: USD)."},
        {moeda("US1", 1), "O código da moeda deve ter 3 letras (ex.: USD)."},
        {moeda("USÉ", 1), "O código da moeda deve ter 3 letras (ex.: USD)."},
        {moeda("AOA", 1.01), "O câmbio do Kwanza é sempre 1."},
        {moeda("USD", -1), "Câmbio inválido."},
        {moeda("AOA", 1, {{"pos", true}}), "O Kwanza é a moeda do POS; as outras aceitam-se além dele."},
        {moeda("EUR", 0, {{"pos", true}}),
         "Para aceitar esta moeda no POS, active-a e indique o câmbio do dia."},
        {moeda("EUR", 900, {{"pos", true}, {"ativo", false}}),
         "Para aceitar esta moeda no POS, active-a e indique o câmbio do dia."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(i.erro("moedas.guardar", c.params), c.erro) << c.params.dump();

    // The list is in code order. CNY, USD and ZAR were not saved by this test, so they come with
    // the installation.
    auto lista = i.chamar("moedas.listar");
    EXPECT_THAT(teste::coluna(lista, "codigo"),
                testing::ElementsAre("AOA", "CNY", "EUR", "GBP", "USD", "ZAR"));
    // One record for each accepted save of GBP: 1100, 1200, 1300 and 1300 again.
    EXPECT_EQ(*i.pool().valor<int64_t>(
                  "SELECT COUNT(*) FROM auditoria WHERE entidade = 'moedas' AND registo_id = 'GBP'"),
              4);
}
