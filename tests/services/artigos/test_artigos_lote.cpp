// Codes attached from the reader ("artigos.associarCodigo"), the code-in-use question ("artigos.codigoUsado")
// and bulk changes ("artigos.lote"), with the all-or-nothing transaction of each saving method.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/artigos/lote.hpp"
#include "services/configuracao/apoio_configuracao.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {

// A test starts with an empty set of articles in its own installation. The helpers go through the
// method layer like a real client, while `linha` and `contar` read the tables directly to see what
// was stored.
class ArtigosLote : public ::testing::Test {
  protected:
    // Goes through "artigos.guardar", so articles get their references, price pairs and audit
    // records as in real use. `extra` may add fields or replace the ones given here.
    int64_t criar(const std::string& descricao, json extra = json::object()) {
        json p = {{"descricao", descricao}, {"taxa_iva_id", 1}, {"preco1", 1000}};
        p.update(extra);
        return i.chamar("artigos.guardar", p)["id"];
    }
    json associar(int64_t id, const std::string& codigo, json extra = json::object()) {
        json p = {{"artigo_id", id}, {"codigo", codigo}};
        p.update(extra);
        return i.chamar("artigos.associarCodigo", p);
    }
    // Sends the same request as `associar`, but hands back the message of the refusal.
    std::string erro_associar(int64_t id, const std::string& codigo, json extra = json::object()) {
        json p = {{"artigo_id", id}, {"codigo", codigo}};
        // The tables of cases write {} for no extra fields, which makes a null JSON value and not
        // an empty object, and update() throws on null.
        if (extra.is_object()) p.update(extra);
        return i.erro("artigos.associarCodigo", p);
    }
    json lote(json p) { return i.chamar("artigos.lote", p); }
    json linha(int64_t id) { return *i.pool().linha("SELECT * FROM artigos WHERE id = ?", id); }
    int64_t contar(const std::string& sql) { return *i.pool().valor<int64_t>(sql); }

    InstalacaoAdmin i;
};

}  // namespace

TEST_F(ArtigosLote, AssociarCodigo) {
    int64_t a = criar("Água 1,5 L", {{"referencia", "A001"}});
    int64_t outro = criar("Outro", {{"codigo_barras", "5601111111118"}});
    // Created third and without a reference, so it gets A00003, the one the refusal below names.
    criar("Balança", {{"codigo_balanca", "42"}});
    int64_t inativo = criar("Inativo", {{"codigo_barras", "5602222222225"}, {"ativo", false}});

    // A GS1 string stores its GTIN as a 13-digit EAN; the answer is the article with the quantity read.
    json r = associar(a, "(01)05601234567892(10)L1", {{"quantidade", 12}, {"descricao", " Pack "}});
    EXPECT_EQ(r["id"], a);
    EXPECT_EQ(r["quantidade_lida"], 12.0);
    // The 14 digits after (01) are 05601234567892; the leading zero is dropped to give the
    // 13-digit code. The batch after (10) is not part of it.
    EXPECT_EQ(*i.pool().linha("SELECT codigo, descricao, quantidade FROM artigo_codigos"),
              (json{{"codigo", "5601234567892"}, {"descricao", "Pack"}, {"quantidade", 12.0}}));
    // A plain 14-digit text that is not a GS1 string is stored as read; no quantity stores 1.
    associar(a, "12345678901234");
    EXPECT_EQ(
        *i.pool().valor<double>("SELECT quantidade FROM artigo_codigos WHERE codigo = '12345678901234'"),
        1.0);
    // A code only an inactive article carries as its barcode can be attached.
    EXPECT_NO_THROW(associar(a, "5602222222225", {{"quantidade", 0.5}}));
    // The largest quantity accepted; 100001 is among the refusals below.
    EXPECT_NO_THROW(associar(a, "Q100000", {{"quantidade", 100000}}));

    // The audit row: the article, the code, its quantity and label.
    auto aud = *i.pool().linha(
        "SELECT acao, entidade, registo_id, detalhe, antes, depois, origem FROM auditoria WHERE entidade = "
        "'artigos' AND detalhe LIKE '%associado pelo leitor' ORDER BY id LIMIT 1");
    EXPECT_EQ(aud["acao"], "ALTERAR");
    EXPECT_EQ(aud["registo_id"], std::to_string(a));
    // The record names the code as it was stored, not the GS1 text that was read.
    EXPECT_EQ(aud["detalhe"], "Artigo «Água 1,5 L» (n.º " + std::to_string(a) +
                                  "): código de barras 5601234567892 associado pelo leitor");
    // Attaching only adds a code, so there is no earlier state to record, although the action is
    // ALTERAR.
    EXPECT_TRUE(aud["antes"].is_null());
    // The state is stored as JSON text; it is parsed here so that the order of the keys does not
    // matter.
    EXPECT_EQ(json::parse(aud["depois"].get<std::string>()),
              (json{{"outro_codigo", "5601234567892"}, {"quantidade", 12.0}, {"descricao_codigo", "Pack"}}));
    EXPECT_EQ(aud["origem"], "local");

    struct Caso {
        int64_t id;
        std::string codigo;
        json extra;
        std::string erro;
    };
    // The limit is 64 characters, so 65 fail. 2100042012349 is read as a scale label: its digits
    // 00042 are scale code 42, which belongs to "Balança". A code the article itself already has
    // is refused as well, and an unknown article gets the same message as an inactive one.
    const std::vector<Caso> casos = {
        {a, "   ", {}, "Leia ou escreva o código (até 64 caracteres)."},
        {a, std::string(65, '7'), {}, "Leia ou escreva o código (até 64 caracteres)."},
        {a, "X1", {{"quantidade", 0}}, "A quantidade que o código vende tem de ser maior que zero."},
        {a, "X1", {{"quantidade", -1}}, "A quantidade que o código vende tem de ser maior que zero."},
        {a, "X1", {{"quantidade", 100001}}, "A quantidade que o código vende tem de ser maior que zero."},
        {a,
         "5601111111118",
         {},
         "O código 5601111111118 já está no artigo " + linha(outro)["referencia"].get<std::string>() +
             " «Outro»."},
        {outro, "2100042012349", {}, "O código 2100042012349 já está no artigo A00003 «Balança»."},
        {a, "5601234567892", {}, "O código 5601234567892 já está no artigo A001 «Água 1,5 L»."},
        {inativo, "NOVO1", {}, "Escolha um artigo activo."},
        {999, "NOVO1", {}, "Escolha um artigo activo."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(erro_associar(c.id, c.codigo, c.extra), c.erro) << c.codigo;

    // An extra code of an inactive article is refused by the database's uniqueness.
    i.pool().executar("INSERT INTO artigo_codigos (artigo_id, codigo) VALUES (?, 'OCULTO')", inativo);
    // Unlike the barcode of an inactive article, its extra code does block. The message cannot say
    // which article has it, so it hints that the article may be inactive.
    EXPECT_EQ(erro_associar(a, "OCULTO"), "O código OCULTO já está noutro artigo (pode estar desactivado).");

    teste_cfg::entrar_como(i.estado(), "CAIXA");
    i.estado().sessao->permissoes.clear();
    EXPECT_EQ(erro_associar(a, "NOVO2"), teste_cfg::kSemPermissao);
}

TEST_F(ArtigosLote, AssociarCodigoGuardaCodigoEAuditoriaJuntos) {
    int64_t a = criar("Água");
    // Counted after the article is created, since that save writes an audit record of its own.
    const int64_t auditoria = contar("SELECT COUNT(*) FROM auditoria");
    // Makes only the audit record of an attached code fail. In SQLite, RAISE(ABORT) undoes just
    // the statement that failed, so a code already inserted would stay unless the method rolls
    // back its own transaction.
    i.pool().executar(
        "CREATE TRIGGER falha_auditoria BEFORE INSERT ON auditoria WHEN NEW.detalhe LIKE '%associado pelo "
        "leitor' "
        "BEGIN SELECT RAISE(ABORT, 'auditoria indisponível'); END");
    EXPECT_THAT(erro_associar(a, "C1"), testing::HasSubstr("auditoria indisponível"));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_codigos"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria"), auditoria);
}

TEST_F(ArtigosLote, CodigoUsado) {
    int64_t a =
        criar("Com código",
              {{"referencia", "REF1"}, {"codigo_barras", "BAR1"}, {"codigos", {{{"codigo", "EXT1"}}}}});
    const json esperado = {{"id", a}, {"referencia", "REF1"}, {"descricao", "Com código"}, {"ativo", true}};
    // The reference, the barcode and the extra code lead to the same answer, which does not say
    // where the code was found. The padded one shows that the code is trimmed first.
    for (const char* c : {"REF1", " BAR1 ", "EXT1"})
        EXPECT_EQ(i.chamar("artigos.codigoUsado", {{"codigo", c}}), esperado) << c;
    // Giving the id leaves that article out of the search, so a form that edits it does not report
    // its own code as taken.
    EXPECT_TRUE(i.chamar("artigos.codigoUsado", {{"codigo", "REF1"}, {"id", a}}).is_null());
    EXPECT_TRUE(i.chamar("artigos.codigoUsado", {{"codigo", "   "}}).is_null());
    // Codes are compared with their case: ref1 is not REF1.
    EXPECT_TRUE(i.chamar("artigos.codigoUsado", {{"codigo", "ref1"}}).is_null());
    // An inactive article is still reported, with `ativo` false, so the caller can tell the two
    // situations apart.
    i.pool().executar("UPDATE artigos SET ativo = 0 WHERE id = ?", a);
    EXPECT_EQ(i.chamar("artigos.codigoUsado", {{"codigo", "EXT1"}})["ativo"], false);
    // The parameters may also come as a list by position; null in the second place means that no
    // article is left out.
    EXPECT_EQ(i.chamar("artigos.codigoUsado", json::array({"BAR1", nullptr}))["id"], a);
}

TEST_F(ArtigosLote, PrecoComArredondamento) {
    // The arguments are the price with VAT, the percentage and the rounding step, prices and step
    // in cents. 114000 raised by 10 % is 125400, and the nearest multiple of 5000 is 125000. A
    // step of 0 leaves the result as it is, and a step far above the price can round it down to 0.
    EXPECT_EQ(novo_preco_lote(114000, 10, 5000), 125000);
    EXPECT_EQ(novo_preco_lote(114000, 1000, 0), 1254000);
    EXPECT_EQ(novo_preco_lote(100000, -99.99, 0), 10);
    EXPECT_EQ(novo_preco_lote(102500, 0.0001, 5000), 105000);  // halves go up
    EXPECT_EQ(novo_preco_lote(100, -50, 10000000), 0);

    int64_t a = criar("A", {{"preco1", 100000}});  // pvp1 114000
    int64_t b = criar("B", {{"preco1", 0}, {"pvp1", 1000}, {"preco2", 500}});
    // Here the step is in kwanzas, so 50 means 5000 cents. The unknown id 999 is skipped without
    // an error and is not counted.
    EXPECT_EQ(lote({{"ids", {a, 999, b}}, {"accao", "preco"}, {"percentagem", 10}, {"arredondar", 50}}),
              (json{{"alterados", 2}}));
    EXPECT_EQ(linha(a)["pvp1"], 125000);
    // The change is made on the price with VAT, and the other is worked out from it: 125000 / 1.14
    // = 109649.1.
    EXPECT_EQ(linha(a)["preco1"], 109649);
    EXPECT_EQ(linha(b)["pvp1"], 0);  // 1 100 cêntimos to the nearest 50 Kz
    // Only level 1 is changed; the second level keeps 500 and 570.
    EXPECT_EQ(linha(b)["preco2"], 500);
    EXPECT_EQ(linha(b)["pvp2"], 570);

    // Starts from the stored 125000 and not from the first price: 125000 × 0.5 = 62500.
    lote({{"ids", {a}}, {"accao", "preco"}, {"percentagem", -50}, {"arredondar", -5}});
    EXPECT_EQ(linha(a)["pvp1"], 62500);
    // One record for each bulk change. The creation is recorded as CRIAR and is not counted here.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE entidade = 'artigos' AND acao = 'ALTERAR' AND "
                     "registo_id = '" +
                     std::to_string(a) + "'"),
              2);
}

TEST_F(ArtigosLote, OutrasAccoesERecusas) {
    int64_t a = criar("A", {{"familia_id", 1}, {"subfamilia_id", 1}});
    int64_t b = criar("B");
    i.pool().executar("INSERT INTO familias (id, descricao) VALUES (2, 'Bebidas')");
    i.pool().executar("UPDATE artigos SET alterado_em = '2000-01-01T00:00:00'");
    // The first article is already in family 1, so only the second is changed and counted.
    EXPECT_EQ(lote({{"ids", {a, b}}, {"accao", "familia"}, {"familia_id", 1}}), (json{{"alterados", 1}}));
    EXPECT_EQ(linha(a)["subfamilia_id"], 1);  // already in the family: untouched
    EXPECT_EQ(lote({{"ids", {a, b}}, {"accao", "familia"}, {"familia_id", 2}}), (json{{"alterados", 2}}));
    // Moving to another family clears the subfamily, which was chosen under the old one.
    EXPECT_TRUE(linha(a)["subfamilia_id"].is_null());
    // The type is trimmed and put in upper case, as when saving an article.
    EXPECT_EQ(lote({{"ids", {a}}, {"accao", "tipo_inventario"}, {"tipo_inventario", " s "}}),
              (json{{"alterados", 1}}));
    EXPECT_EQ(linha(a)["tipo_inventario"], "S");
    EXPECT_EQ(lote({{"ids", {a}}, {"accao", "desactivar"}}), (json{{"alterados", 1}}));
    EXPECT_EQ(linha(a)["ativo"], 0);
    // Already active, but updated all the same: a new change time, counted.
    i.pool().executar("UPDATE artigos SET alterado_em = '2000-01-01T00:00:00'");
    EXPECT_EQ(lote({{"ids", {a, b}}, {"accao", "activar"}}), (json{{"alterados", 2}}));

    // The same id 5001 times: the limit of 5000 is on the entries sent, not on different articles.
    std::vector<int64_t> muitos(5001, a);
    struct Caso {
        json params;
        std::string erro;
    };
    // The percentage has to be given and lie from -99.99 to 1000, so -100, which would leave no
    // price, is refused. Action names must match exactly: "Preco" and "ativar" are unknown.
    const std::vector<Caso> casos = {
        {{{"ids", json::array()}, {"accao", "activar"}}, "Escolha pelo menos um artigo."},
        {{{"ids", muitos}, {"accao", "activar"}}, "De uma vez, no máximo 5 000 artigos."},
        {{{"ids", {a}}, {"accao", "preco"}},
         "Indique uma percentagem entre -99,99% e 1 000% (diferente de zero)."},
        {{{"ids", {a}}, {"accao", "preco"}, {"percentagem", -100}},
         "Indique uma percentagem entre -99,99% e 1 000% (diferente de zero)."},
        {{{"ids", {a}}, {"accao", "preco"}, {"percentagem", 1000.01}},
         "Indique uma percentagem entre -99,99% e 1 000% (diferente de zero)."},
        {{{"ids", {a}}, {"accao", "familia"}}, "Escolha a família."},
        {{{"ids", {a}}, {"accao", "familia"}, {"familia_id", 99}}, "A família escolhida já não existe."},
        {{{"ids", {a}}, {"accao", "tipo_inventario"}}, "Escolha o tipo de inventário (M, P, A, S ou T)."},
        {{{"ids", {a}}, {"accao", "tipo_inventario"}, {"tipo_inventario", "X"}},
         "Escolha o tipo de inventário (M, P, A, S ou T)."},
        {{{"ids", {a}}, {"accao", "Preco"}, {"percentagem", 5}}, "Acção desconhecida."},
        {{{"ids", {a}}, {"accao", "ativar"}}, "Acção desconhecida."},
    };
    for (const auto& c : casos)
        EXPECT_EQ(i.erro("artigos.lote", c.params), c.erro) << c.params.dump().substr(0, 80);
    teste_cfg::entrar_como(i.estado(), "CAIXA");
    i.estado().sessao->permissoes.clear();
    EXPECT_EQ(i.erro("artigos.lote", {{"ids", {a}}, {"accao", "activar"}}), teste_cfg::kSemPermissao);
}

TEST_F(ArtigosLote, FalhaAMeioDeixaTudoComoEstava) {
    int64_t a = criar("A", {{"preco1", 100000}}), b = criar("B", {{"preco1", 200000}}), c = criar("C");
    // Taken after the three articles are created and before the trigger exists, so these rows are
    // the state to return to.
    const json antes[] = {linha(a), linha(b), linha(c)};
    const json auditoria = i.pool().linhas("SELECT * FROM auditoria ORDER BY id");
    // The failing article is in the middle of the list, so a neighbour may already have its new
    // price when the update of this one is refused.
    i.pool().executar("CREATE TRIGGER falha_preco BEFORE UPDATE OF preco1 ON artigos WHEN NEW.id = " +
                      std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'falha a meio'); END");
    EXPECT_THAT(i.erro("artigos.lote", {{"ids", {a, b, c}}, {"accao", "preco"}, {"percentagem", 10}}),
                testing::HasSubstr("falha a meio"));
    EXPECT_EQ(linha(a), antes[0]);
    EXPECT_EQ(linha(b), antes[1]);
    EXPECT_EQ(linha(c), antes[2]);
    // The records are compared in full and not just counted: none may remain for an article whose
    // change was undone.
    EXPECT_EQ(i.pool().linhas("SELECT * FROM auditoria ORDER BY id"), auditoria);
}
