// "artigos.guardar" through the method layer: the reference rule, the price levels with and without VAT, the
// checks in their order with their messages, the optional groups (scale code, extra codes, sector data,
// promotion, kit), the bookshop ISBN, the all-or-nothing transaction and the audit record of each save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/erros.hpp"
#include "services/artigos/artigos.hpp"
#include "services/configuracao/apoio_configuracao.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {

// The smallest request the method accepts: no reference, no type and no id, so it creates an
// article. Rate 1 is 14 % (1000 becomes 1140 in the price tests) and rate 2 is 0 %, which also
// needs an exemption reason. Prices are whole cents.
json artigo(const std::string& descricao, int64_t preco1 = 1000, int64_t taxa = 1) {
    return json{{"descricao", descricao}, {"taxa_iva_id", taxa}, {"preco1", preco1}};
}

// Takes the base by value and returns the merged copy. Keys in `extra` win over those in `base`,
// and the merge is shallow: a list such as `codigos` replaces the earlier one whole. That is how a
// test overrides the preco1 or taxa_iva_id that artigo() put in.
json com(json base, const json& extra) {
    base.update(extra);
    return base;
}

// GoogleTest builds a new fixture for each TEST_F, so a test starts with its own installation and
// its ids count from 1. Several expectations, such as A00001 or registo_id "1", rest on that.
class ArtigosGuardar : public ::testing::Test {
  protected:
    json guardar(const json& p) { return i.chamar("artigos.guardar", p); }
    // Reads the row back from the table, so a test checks what was stored and not what the reply
    // said. The result is dereferenced without a check: the id must exist.
    json linha(int64_t id) { return *i.pool().linha("SELECT * FROM artigos WHERE id = ?", id); }
    json linha(const json& r) { return linha(r["id"].get<int64_t>()); }
    // For queries that give one value, such as COUNT(*); an empty result would be dereferenced.
    int64_t contar(const std::string& sql) { return *i.pool().valor<int64_t>(sql); }

    InstalacaoAdmin i;
};

}  // namespace

TEST_F(ArtigosGuardar, ReferenciaGeradaMantidaEUnica) {
    // The whole reply is compared, so a further field in it would fail here. The generated
    // reference is the new id padded to five digits: 1 gives A00001.
    EXPECT_EQ(guardar(artigo("Primeiro")), (json{{"id", 1}, {"referencia", "A00001"}}));
    // A row put in by SQL moves the next id to 42 while the table holds only two articles. The
    // reference therefore follows the id and not the number of articles.
    i.pool().executar(
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id) VALUES (41, 'X41', 'X', 1)");
    EXPECT_EQ(guardar(artigo("Depois do 41"))["referencia"], "A00042");
    // An edit without a reference keeps the stored one; a blank one counts as absent; a given one is trimmed.
    EXPECT_EQ(guardar(com(artigo("Primeiro"), {{"id", 1}, {"referencia", "  "}}))["referencia"], "A00001");
    EXPECT_EQ(guardar(com(artigo("Primeiro"), {{"id", 1}, {"referencia", " REF-1 "}}))["referencia"],
              "REF-1");
    EXPECT_EQ(i.erro("artigos.guardar", com(artigo("Outro"), {{"referencia", "REF-1"}})),
              "Já existe um artigo com a referência REF-1.");
    // The next id, 123456, has six digits: the padding is a minimum width, and a longer number is
    // written in full.
    i.pool().executar(
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id) VALUES (123455, 'Y', 'Y', 1)");
    EXPECT_EQ(guardar(artigo("Grande"))["referencia"], "A123456");
}

TEST_F(ArtigosGuardar, EdicaoDeArtigoInexistenteNaoEscreveNada) {
    guardar(artigo("Existe"));
    // Both forms of the edit are tried, because without a reference the stored one has to be kept,
    // while with one there is nothing to look up. Neither may turn the edit into an insert.
    for (json extra : {json{{"id", 77}}, json{{"id", 77}, {"referencia", "NOVA"}}}) {
        SCOPED_TRACE(extra.dump());
        EXPECT_EQ(i.erro("artigos.guardar", com(artigo("Fantasma"), extra)), teste_cfg::kNaoEncontrado);
    }
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigos"), 1);
    // A refused edit must not leave an audit record for an article that does not exist.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE entidade = 'artigos' AND registo_id = '77'"), 0);
}

TEST_F(ArtigosGuardar, NiveisDePreco) {
    // `nivel` is what the caller sent, without VAT first and with VAT second, and nullopt stands
    // for a price not sent. `preco` and `pvp` are the pair expected back.
    struct Caso {
        NivelPreco nivel;
        double taxa;
        int64_t preco, pvp;
    };
    // A price with VAT wins over one without: {500, 999} ignores the 500 and gives 999 / 1.14 =
    // 876.3, so 876. Each side is rounded to a whole cent: 1000 / 1.14 = 877.2 gives 877, and 877
    // × 1.14 = 999.78 gives 1000. A negative price and a missing one both come out as 0/0.
    const Caso casos[] = {
        {{1000, std::nullopt}, 14, 1000, 1140},
        {{std::nullopt, 1000}, 14, 877, 1000},
        {{877, std::nullopt}, 14, 877, 1000},
        {{500, 999}, 14, 876, 999},
        {{-5, std::nullopt}, 14, 0, 0},
        {{std::nullopt, -5}, 14, 0, 0},
        {{std::nullopt, std::nullopt}, 14, 0, 0},
        {{1234, std::nullopt}, 0, 1234, 1234},
        {{std::nullopt, 1234}, 0, 1234, 1234},
        {{std::nullopt, 5}, 14, 4, 5},                  // 4.386 -> 4
        {{std::nullopt, 57}, 14, 50, 57},               // 50.0 exactly
        {{std::nullopt, 1000}, -100, INT64_MAX, 1000},  // a broken rate saturates, never overflows
    };
    for (const auto& c : casos) {
        // The function takes a list of levels and answers with one pair for each, so a list of one
        // is read at index 0. In the failure text, -1 marks a price that was not given.
        auto r = calcular_niveis_preco({c.nivel}, c.taxa);
        EXPECT_EQ(r.at(0), std::make_pair(c.preco, c.pvp))
            << c.nivel.preco.value_or(-1) << "/" << c.nivel.pvp.value_or(-1) << " @" << c.taxa;
    }
    // The second argument is a price with VAT that is kept only while it fits the first. 1000 fits
    // 877 at 14 %; it does not fit 900, so that gives 900 × 1.14 = 1026; with none, 1000 gives
    // 1140.
    EXPECT_EQ(preco1_com_iva(877, 1000, 14), 1000);
    EXPECT_EQ(preco1_com_iva(900, 1000, 14), 1026);
    EXPECT_EQ(preco1_com_iva(1000, std::nullopt, 14), 1140);

    // Stored both ways on all four levels.
    auto r = guardar(com(artigo("Água", 0), {{"pvp1", 1000}, {"preco2", 1000}, {"pvp3", -1}}));
    json a = linha(r);
    // The request had preco1 = 0 together with pvp1 = 1000, and the price with VAT decides: 1000 /
    // 1.14 rounds to 877.
    EXPECT_EQ(a["preco1"], 877);
    EXPECT_EQ(a["pvp1"], 1000);
    // Level 2 was sent without VAT, so the other side is worked out upwards, 1000 × 1.14 = 1140.
    EXPECT_EQ(a["preco2"], 1000);
    EXPECT_EQ(a["pvp2"], 1140);
    // Level 3 was sent as -1 and level 4 not at all; both are stored as 0 on each side, not as
    // NULL.
    EXPECT_EQ(a["preco3"], 0);
    EXPECT_EQ(a["pvp3"], 0);
    EXPECT_EQ(a["preco4"], 0);
    EXPECT_EQ(a["pvp4"], 0);
}

// Which levels were written with VAT is kept, so that a sale can start from that price: an edit that gives
// the price without VAT the level already has (a form or API call that left the price alone) keeps the
// price with VAT it was written with; a new price, or a new rate that breaks the pair, is written anew.
TEST_F(ArtigosGuardar, NiveisEscritosComIvaSobrevivemAEdicoesQueNaoMexemNoPreco) {
    const int64_t id =
        guardar(com(artigo("Óleo", 0), {{"pvp1", 35000}, {"preco2", 30000}, {"pvp3", 33000}}))["id"];
    // Reads the row anew on each call. `niveis_com_iva` has one bit for each level, the lowest for
    // level 1, so levels 1 and 3 give 1 + 4 = 5. The price is 35000 / 1.14 = 30701.75, stored as
    // 30702.
    const auto estado = [&] {
        const json a = linha(id);
        return std::to_string(a["niveis_com_iva"].get<int64_t>()) + " " + a["preco1"].dump() + "/" +
               a["pvp1"].dump();
    };
    EXPECT_EQ(estado(), "5 30702/35000");  // levels 1 and 3

    // The cases run in order on the same article, and each starts from what the one before it
    // stored. A new price of 31000 gives 31000 × 1.14 = 35340 and clears bit 1, leaving 4 for
    // level 3; the next case sets it again. Changing their order changes the expected states.
    struct Caso {
        const char* nome;
        json alteracao;
        std::string esperado;
    } casos[] = {
        {"só a descrição, com o preço sem IVA guardado", {{"preco1", 30702}}, "5 30702/35000"},
        {"o mesmo preço com IVA", {{"pvp1", 35000}}, "5 30702/35000"},
        {"outro preço sem IVA", {{"preco1", 31000}}, "4 31000/35340"},
        {"de novo com IVA", {{"pvp1", 35000}}, "5 30702/35000"},
        // At 0 % the stored pairs no longer hold: the prices without VAT are the ones given.
        {"outra taxa", {{"preco1", 30702}, {"taxa_iva_id", 2}, {"motivo_isencao", "M11"}}, "0 30702/30702"},
    };
    for (const auto& c : casos) {
        // preco3 is sent as 28947, which is 33000 / 1.14 rounded, so level 3 counts as left alone
        // and keeps its bit until the rate changes. The case is merged last and may therefore
        // replace the rate as well as the price.
        guardar(com(com(artigo("Óleo de palma", 0), {{"id", id}, {"preco3", 28947}}), c.alteracao));
        EXPECT_EQ(estado(), c.esperado) << c.nome;
    }
}

TEST_F(ArtigosGuardar, ColunasPrincipaisComValoresPorOmissao) {
    // A service does not control stock, even when the request asks for it. On creation the cost
    // also becomes the first average cost, hence 300 in both columns.
    auto r = guardar(com(artigo("Serviço"), {{"tipo", "S"}, {"controla_stock", true}, {"custo", 300}}));
    json a = linha(r);
    EXPECT_EQ(a["tipo"], "S");
    EXPECT_EQ(a["controla_stock"], 0);
    EXPECT_EQ(a["custo"], 300);
    EXPECT_EQ(a["custo_medio"], 300);
    EXPECT_EQ(a["tipo_inventario"], "M");
    EXPECT_EQ(a["aviso_validade_dias"], 30);

    // With no type sent the article is a product, and a product controls stock unless told
    // otherwise.
    a = linha(guardar(artigo("Produto")));
    EXPECT_EQ(a["tipo"], "P");
    EXPECT_EQ(a["controla_stock"], 1);
    EXPECT_EQ(a["ativo"], 1);
    EXPECT_EQ(a["permite_negativo"], 0);

    // A kit never controls stock or batches; the warning days are kept within 0..3650.
    a = linha(guardar(
        com(artigo("Kit"), {{"composto", true}, {"controla_lote", true}, {"aviso_validade_dias", 5000}})));
    EXPECT_EQ(a["controla_stock"], 0);
    EXPECT_EQ(a["controla_lote"], 0);
    EXPECT_EQ(a["composto"], 1);
    EXPECT_EQ(a["aviso_validade_dias"], 3650);
    a = linha(guardar(com(artigo("Lote"), {{"controla_lote", true}, {"aviso_validade_dias", -3}})));
    EXPECT_EQ(a["controla_lote"], 1);
    EXPECT_EQ(a["aviso_validade_dias"], 0);

    // Fields 3 to 28 are rewritten on every save; an edit with fewer fields writes their defaults.
    int64_t id = r["id"];
    guardar(com(artigo(" Serviço novo "), {{"id", id}, {"qtd_minima", 2.5}, {"ativo", false}}));
    a = linha(id);
    EXPECT_EQ(a["descricao"], "Serviço novo");
    // The edit sent neither `tipo` nor `custo`, so the stored S and 300 give way to P and 0. A
    // caller that wants to keep them has to send the article in full.
    EXPECT_EQ(a["tipo"], "P");
    EXPECT_EQ(a["custo"], 0);
    EXPECT_EQ(a["custo_medio"], 300);  // the average cost is not rewritten by an edit
    EXPECT_EQ(a["qtd_minima"], 2.5);
    EXPECT_EQ(a["ativo"], 0);

    // The inventory type is trimmed and put in upper case before it is checked and stored.
    guardar(com(artigo("Inventário"), {{"id", id}, {"tipo_inventario", " p "}}));
    EXPECT_EQ(linha(id)["tipo_inventario"], "P");
    // An exception to the rule above: an edit without the inventory type keeps the stored P and
    // does not go back to M, the value a new article gets.
    guardar(com(artigo("Inventário"), {{"id", id}}));
    EXPECT_EQ(linha(id)["tipo_inventario"], "P");
}

TEST_F(ArtigosGuardar, MensagensPelaOrdemDosPassos) {
    // The first article holds a reference, a barcode and a scale code for the cases to collide
    // with; the second lends its extra code 7777.
    i.pool().executar(
        "INSERT INTO artigos (id, referencia, codigo_barras, descricao, taxa_iva_id, codigo_balanca) VALUES "
        "(50, 'R50', '5601', 'Arroz', 1, '123'), (51, 'R51', NULL, 'Feijão', 1, NULL)");
    i.pool().executar("INSERT INTO artigo_codigos (artigo_id, codigo, quantidade) VALUES (51, '7777', 6)");
    // An inactive article still holds its codes: the cases with 7777 expect a refusal that names
    // "Feijão".
    i.pool().executar("UPDATE artigos SET ativo = 0 WHERE id = 51");
    struct Caso {
        json params;
        std::string erro;
    };
    // References, barcodes and extra codes share one space, so R50 is refused as an extra code
    // too. Scale codes compare by number: 0123 collides with 123. The article is written before
    // its extra codes are checked, so a code equal to its own reference, or a second D in the
    // list, is reported as in use by "X" itself. The date 2024-02-30 has the right form but is not
    // in the calendar.
    const std::vector<Caso> casos = {
        {artigo("   "), "A descrição do artigo é obrigatória."},
        {artigo("X", 100, 99), "Taxa de IVA inválida."},
        {artigo("X", 100, 2), "Artigos isentos de IVA exigem motivo de isenção."},
        {com(artigo("X", 100, 2), {{"motivo_isencao", ""}}),
         "Artigos isentos de IVA exigem motivo de isenção."},
        {com(artigo("X"), {{"atributos", "texto"}}), "Os dados do ramo do artigo são inválidos."},
        {com(artigo("X"), {{"codigo_barras", "7777"}}),
         "O código de barras 7777 já é um código de \"Feijão\"."},
        {com(artigo("X"), {{"codigo_barras", " 5601 "}}),
         "O código de barras 5601 já é do artigo \"Arroz\"."},
        {com(artigo("X"), {{"referencia", "R50"}}), "Já existe um artigo com a referência R50."},
        {com(artigo("X"), {{"tipo_inventario", "Z"}}), "Tipo de inventário inválido (M, P, A, S ou T)."},
        {com(artigo("X"), {{"codigo_balanca", "0123"}}),
         "O código de balança 0123 já é do artigo \"Arroz\"."},
        {com(artigo("X"), {{"codigo_balanca", "1234567"}}), "O código da balança tem até 6 algarismos."},
        {com(artigo("X"), {{"codigo_balanca", "12a"}}), "O código da balança tem até 6 algarismos."},
        {com(artigo("X"), {{"codigos", {{{"codigo", " 99 "}, {"quantidade", 0}}}}}),
         "A quantidade do código 99 tem de ser positiva."},
        {com(artigo("X"), {{"codigos", {{{"codigo", "R50"}}}}}), "O código R50 já está em uso (\"Arroz\")."},
        {com(artigo("X"), {{"codigos", {{{"codigo", "7777"}}}}}),
         "O código 7777 já está em uso (\"Feijão\")."},
        {com(artigo("X"), {{"referencia", "PROP"}, {"codigos", {{{"codigo", "PROP"}}}}}),
         "O código PROP já está em uso (\"X\")."},
        {com(artigo("X"), {{"codigos", {{{"codigo", "D"}}, {{"codigo", "D"}}}}}),
         "O código D já está em uso (\"X\")."},
        {com(artigo("X"), {{"promo_desconto", 10}, {"promo_inicio", "2024-02-30"}}),
         "Data da promoção inválida."},
        {com(artigo("X"), {{"promo_desconto", 100.5}}),
         "O desconto da promoção tem de estar entre 0 e 100%."},
        {com(artigo("X"), {{"promo_desconto", -1}}), "O desconto da promoção tem de estar entre 0 e 100%."},
        {com(artigo("X"),
             {{"promo_desconto", 10}, {"promo_inicio", "2024-02-01"}, {"promo_fim", "2024-01-31"}}),
         "A promoção termina antes de começar."},
        {com(artigo("X"), {{"composto", true}, {"componentes", json::array()}}),
         "Indique os componentes do artigo composto."},
        {com(artigo("X"),
             {{"composto", true}, {"componentes", {{{"componente_id", 50}, {"quantidade", 0}}}}}),
         "Componente inválido: um kit não se pode conter a si próprio e as quantidades têm de ser "
         "positivas."},
        {com(artigo("X"),
             {{"composto", true}, {"componentes", {{{"componente_id", 999}, {"quantidade", 1}}}}}),
         "Componente não encontrado."},
        {com(artigo("X"),
             {{"id", 50}, {"composto", true}, {"componentes", {{{"componente_id", 50}, {"quantidade", 1}}}}}),
         "Componente inválido: um kit não se pode conter a si próprio e as quantidades têm de ser "
         "positivas."},
        {com(artigo("X"), {{"preco1", 1.5}}),
         "Parâmetros inválidos: invalid type: floating point `1.5`, expected i64"},
        {com(artigo("X"), {{"codigos", {{{"codigo", "N"}, {"quantidade", nullptr}}}}}),
         "Parâmetros inválidos: invalid type: null, expected f64"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.params.dump());
        // The expected text only has to be contained in the message, so a message may carry more
        // around it.
        EXPECT_THAT(i.erro("artigos.guardar", c.params), testing::HasSubstr(c.erro));
    }
    // The article is turned into a kit directly in the table, and the next save names it as a
    // component. Kits are one level deep, so that is refused.
    i.pool().executar("UPDATE artigos SET composto = 1 WHERE id = 51");
    EXPECT_EQ(i.erro("artigos.guardar",
                     com(artigo("X"), {{"composto", true},
                                       {"componentes", {{{"componente_id", 51}, {"quantidade", 1}}}}})),
              "Um componente não pode ser, ele próprio, um artigo composto.");
    // Nothing of the failed calls remains: no article, no extra code, no component.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigos"), 2);
    // The one extra code is 7777, put in by SQL above. The cases with PROP and D fail while codes
    // are being written, so this count shows that the rollback reaches that table.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_codigos"), 1);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_componentes"), 0);
    // A zero rate with a reason is accepted; an unknown family, subfamily or unit is told in words, and
    // nothing is written.
    EXPECT_NO_THROW(guardar(com(artigo("Isento", 100, 2), {{"motivo_isencao", "M10"}})));
    // The three columns share one message, so the name of the field is added to the failure text
    // to tell them apart.
    for (const char* campo : {"familia_id", "subfamilia_id", "unidade_id"})
        EXPECT_EQ(i.erro("artigos.guardar", com(artigo("Y"), {{campo, 999}})), "Registo não encontrado.")
            << campo;
    EXPECT_EQ(i.erro("artigos.guardar", com(artigo("Y", 100, 2), {{"motivo_isencao", "M99X"}})),
              "Motivo de isenção desconhecido: M99X");
    // The two articles put in by SQL and "Isento"; the four refused saves added none.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigos"), 3);
}

TEST_F(ArtigosGuardar, PermissoesDeCriarEEditar) {
    teste_cfg::entrar_como(i.estado(), "CAIXA");
    // The permissions are replaced outright, so the session holds exactly the one under test. The
    // id in the request decides which is needed: creating does not allow editing, nor the other
    // way round.
    i.estado().sessao->permissoes = {"artigos.criar"};
    auto r = guardar(artigo("Criado"));
    EXPECT_EQ(i.erro("artigos.guardar", com(artigo("Criado"), {{"id", r["id"]}})), teste_cfg::kSemPermissao);
    i.estado().sessao->permissoes = {"artigos.editar"};
    EXPECT_EQ(i.erro("artigos.guardar", artigo("Outro")), teste_cfg::kSemPermissao);
    EXPECT_NO_THROW(guardar(com(artigo("Editado"), {{"id", r["id"]}})));
    // With no session at all the answer is the session message and not the one about permissions.
    definir_sessao(i.estado(), std::nullopt);
    EXPECT_EQ(i.erro("artigos.guardar", artigo("Outro")), teste_cfg::kSemSessao);
}

TEST_F(ArtigosGuardar, CodigoDeBarrasGuardadoAparado) {
    // The code is trimmed before it is stored and before it is compared, which is what lets the
    // padded copy below be recognised.
    auto r = guardar(com(artigo("Leite"), {{"codigo_barras", "  5601234567892  "}}));
    EXPECT_EQ(linha(r)["codigo_barras"], "5601234567892");
    // A padded copy of the same code is the same code.
    EXPECT_EQ(i.erro("artigos.guardar", com(artigo("Leite 2"), {{"codigo_barras", "5601234567892 "}})),
              "O código de barras 5601234567892 já é do artigo \"Leite\".");
    // A barcode of blanks is stored as NULL, not as an empty string.
    EXPECT_TRUE(linha(guardar(com(artigo("Sem"), {{"codigo_barras", "   "}})))["codigo_barras"].is_null());
    // Its own barcode does not block an edit.
    EXPECT_NO_THROW(guardar(com(artigo("Leite"), {{"id", r["id"]}, {"codigo_barras", "5601234567892"}})));
}

TEST_F(ArtigosGuardar, IsbnSoNaLivraria) {
    // Any other sector keeps the barcode as sent (trimmed).
    EXPECT_EQ(linha(guardar(com(artigo("Livro"), {{"codigo_barras", "972-0-04587-1"}})))["codigo_barras"],
              "972-0-04587-1");
    // The sector is a row in `config`, and the next save already follows it, with the same
    // installation still running.
    i.pool().executar("INSERT INTO config (chave, valor) VALUES ('empresa.ramo', 'livraria')");
    // A valid ISBN-13 loses its blanks and hyphens, so the stored code is the 13 digits a reader
    // gives.
    EXPECT_EQ(
        linha(guardar(com(artigo("Livro 13"), {{"codigo_barras", " 978-0-306-40615-7 "}})))["codigo_barras"],
        "9780306406157");
    // An ISBN-10 is stored in its 13-digit form: the check character X is dropped, 978 goes in
    // front of 080442957, and a new check digit is worked out. The weighted sum of the twelve
    // digits is 117, so the digit is 3.
    EXPECT_EQ(linha(guardar(com(artigo("Livro 10"), {{"codigo_barras", "0-8044-2957-X"}})))["codigo_barras"],
              "9780804429573");
    // The right check digit is 7. A code with the shape of an ISBN and a wrong digit is refused,
    // not stored as plain text, and the message repeats it as it was typed.
    EXPECT_EQ(i.erro("artigos.guardar", com(artigo("Mau"), {{"codigo_barras", "978-0-306-40615-8"}})),
              "O ISBN 978-0-306-40615-8 não é válido (confira os algarismos).");
    // Not an ISBN shape: stored unchanged.
    EXPECT_EQ(linha(guardar(com(artigo("Caneta"), {{"codigo_barras", "5601234567892"}})))["codigo_barras"],
              "5601234567892");
}

TEST_F(ArtigosGuardar, GruposOpcionaisSoQuandoEnviados) {
    // All the optional groups in one save, with untidy input on purpose: padded texts, a code made
    // of blanks, a code without a quantity and an attribute that is false.
    auto r = guardar(
        com(artigo("Cerveja"), {{"codigo_balanca", "042"},
                                {"codigos",
                                 {{{"codigo", " CX12 "}, {"descricao", " Caixa "}, {"quantidade", 12}},
                                  {{"codigo", "  "}},
                                  {{"codigo", "UN1"}}}},
                                {"atributos", {{"marca", "  X  "}, {"importado", false}, {"ano", 2021}}},
                                {"promo_desconto", 10},
                                {"promo_inicio", " 2024-1-5 "},
                                {"promo_fim", "2024-12-31"}}));
    const int64_t id = r["id"];
    json a = linha(id);
    EXPECT_EQ(a["codigo_balanca"], "042");
    // Attributes are stored as compact JSON with the keys in alphabetical order. Texts are
    // trimmed, and `importado` is gone because a false value is dropped.
    EXPECT_EQ(a["atributos"], R"({"ano":2021,"marca":"X"})");
    EXPECT_EQ(a["promo_desconto"], 10.0);
    // The date is trimmed but otherwise stored as sent: month and day are not padded to two
    // digits.
    EXPECT_EQ(a["promo_inicio"], "2024-1-5");
    EXPECT_EQ(a["promo_fim"], "2024-12-31");
    // Two rows from three entries: the blank code is skipped without an error. UN1 came with no
    // quantity and no description, and is stored with 1 and NULL.
    EXPECT_EQ(i.pool().linhas("SELECT codigo, descricao, quantidade FROM artigo_codigos ORDER BY id"),
              json::parse(R"([{"codigo":"CX12","descricao":"Caixa","quantidade":12.0},
                              {"codigo":"UN1","descricao":null,"quantidade":1.0}])"));

    // Absent groups leave what is stored; dates without a discount are ignored.
    guardar(com(artigo("Cerveja"), {{"id", id}, {"promo_inicio", "2030-01-01"}, {"atributos", nullptr}}));
    json b = linha(id);
    // A null `atributos` counts as not sent, so the stored text stays. Clearing it takes an object
    // with nothing worth keeping, as in the next save.
    for (const char* col : {"codigo_balanca", "atributos", "promo_desconto", "promo_inicio", "promo_fim"})
        EXPECT_EQ(b[col], a[col]) << col;
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_codigos"), 2);

    // Sent groups replace or clear it.
    guardar(com(artigo("Cerveja"), {{"id", id},
                                    {"codigo_balanca", " "},
                                    {"codigos", json::array()},
                                    {"atributos", {{"vazio", "  "}}},
                                    {"promo_desconto", 0},
                                    {"promo_inicio", "2024-01-01"},
                                    {"promo_fim", "2024-02-01"}}));
    b = linha(id);
    // A blank scale code was sent, and that clears it, unlike a blank reference, which keeps the
    // stored one.
    EXPECT_TRUE(b["codigo_balanca"].is_null());
    EXPECT_TRUE(b["atributos"].is_null());
    EXPECT_EQ(b["promo_desconto"], 0.0);
    // A discount of 0 means no promotion, so the two dates are cleared although the request sent
    // valid ones.
    EXPECT_TRUE(b["promo_inicio"].is_null());
    EXPECT_TRUE(b["promo_fim"].is_null());
    // An empty list removes the extra codes, where a missing list left both in place.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_codigos"), 0);
}

TEST_F(ArtigosGuardar, DadosDoRamo) {
    // When `erro` is set the value must be refused with that message; otherwise `texto` is the
    // JSON text to be stored.
    struct Caso {
        json valor;
        std::optional<std::string> texto;  // none with `erro` empty: nothing left
        std::string erro;
    };
    json muitos = json::object();
    // Keys k0 to k40 make 41 entries, one over the limit of 40.
    for (int k = 0; k < 41; ++k)
        muitos["k" + std::to_string(k)] = 1;
    // Names are checked as well as values: an upper-case letter, 41 characters and an empty name
    // are refused. A text of 300 characters passes and one of 301 does not. Entries are visited by
    // key, so the object with a bad "z" and a bad "a" reports "a", although "z" was written first.
    const std::vector<Caso> casos = {
        {{{"b", " y "}, {"a", true}, {"c", 1.5}}, R"({"a":true,"b":"y","c":1.5})", ""},
        {json::object(), std::nullopt, ""},
        {{{"a", nullptr}, {"b", false}, {"c", " "}}, std::nullopt, ""},
        {json::array(), std::nullopt, "Os dados do ramo do artigo são inválidos."},
        {muitos, std::nullopt, "No máximo 40 dados de ramo por artigo."},
        {{{"Autor", "x"}}, std::nullopt, "Nome de dado de ramo inválido: «Autor»."},
        {{{std::string(41, 'a'), "x"}},
         std::nullopt,
         "Nome de dado de ramo inválido: «" + std::string(41, 'a') + "»."},
        {{{"", "x"}}, std::nullopt, "Nome de dado de ramo inválido: «»."},
        {{{"t", std::string(300, 'x')}}, "{\"t\":\"" + std::string(300, 'x') + "\"}", ""},
        {{{"t", std::string(150, 'x') + std::string(150, 'x') + "é"}},
         std::nullopt,
         "O dado «t» é demasiado longo (máximo 300 caracteres)."},
        {{{"z", {1}}, {"a", {{"x", 1}}}}, std::nullopt, "O dado «a» tem de ser texto, número ou sim/não."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.valor.dump());
        if (!c.erro.empty()) {
            EXPECT_EQ(teste::texto_erro([&] { validar_dados_ramo(c.valor); }, "(aceite)"), c.erro);
        } else {
            EXPECT_EQ(validar_dados_ramo(c.valor), c.texto);
        }
    }
    // 300 accented letters are 300 characters.
    std::string acentos;
    // In UTF-8 this text takes 600 bytes, so a limit counted in bytes would refuse it.
    for (int k = 0; k < 300; ++k)
        acentos += "é";
    EXPECT_TRUE(validar_dados_ramo(json{{"t", acentos}}).has_value());
}

TEST_F(ArtigosGuardar, DatasDaPromocao) {
    // No date and a blank one both mean that the promotion has no limit on that side; neither is
    // an error.
    EXPECT_EQ(validar_data_promocao(std::nullopt), std::nullopt);
    EXPECT_EQ(validar_data_promocao("  "), std::nullopt);
    // 2024 is a leap year, so this day exists; the same day of 2023 is among the refused ones
    // below.
    EXPECT_EQ(validar_data_promocao(" 2024-02-29 "), "2024-02-29");
    // These fail for different reasons: days and months outside the calendar, the wrong separator,
    // a time after the date, plain words and a missing day.
    for (const char* mau :
         {"2023-02-29", "2024-13-01", "2024/01/01", "2024-01-01T00:00", "ontem", "2024-01-"})
        EXPECT_THROW(validar_data_promocao(std::string(mau)), Erro) << mau;
}

TEST_F(ArtigosGuardar, ComponentesDoKit) {
    int64_t a = guardar(artigo("A"))["id"], b = guardar(artigo("B"))["id"];
    // The nesting of braces matters: a list of pairs that start with a text becomes a JSON object,
    // and a list of such objects an array. Quantities may be fractions, such as half a unit.
    json comps = {{{"componente_id", a}, {"quantidade", 2}}, {{"componente_id", b}, {"quantidade", 0.5}}};
    int64_t kit = guardar(com(artigo("Kit"), {{"composto", true}, {"componentes", comps}}))["id"];
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_componentes WHERE artigo_id = " + std::to_string(kit)), 2);
    // Kit without the list keeps them; a non-kit with the list drops them.
    guardar(com(artigo("Kit"), {{"id", kit}, {"composto", true}}));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_componentes"), 2);
    // This edit leaves out `composto`, which then falls back to false, so the article stops being
    // a kit and its components go, even though the same request lists them.
    guardar(com(artigo("Kit"), {{"id", kit}, {"componentes", comps}}));
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigo_componentes"), 0);
    // A component named twice is refused in words, and the whole save is undone.
    json dois = {{{"componente_id", a}, {"quantidade", 1}}, {{"componente_id", a}, {"quantidade", 1}}};
    EXPECT_EQ(i.erro("artigos.guardar",
                     com(artigo("Kit 2"), {{"id", kit}, {"composto", true}, {"componentes", dois}})),
              "Cada componente só pode aparecer uma vez no kit.");
    // The article was an ordinary one called "Kit" before the refused save. A partial write would
    // show here as "Kit 2" or as `composto` set to 1.
    EXPECT_EQ(linha(kit)["descricao"], "Kit");
    EXPECT_EQ(linha(kit)["composto"], 0);
}

TEST_F(ArtigosGuardar, FalhaDepoisDaEscritaPrincipalDesfazTudo) {
    // Gives the article a price and an extra code, so that the failed edit has something to damage
    // in two tables.
    int64_t id = guardar(com(artigo("Original", 500), {{"codigos", {{{"codigo", "C1"}}}}}))["id"];
    json antes = linha(id);
    // The name, the price and the code C2 are all acceptable; only the discount of 200 is not, and
    // it is refused after the article has been written.
    EXPECT_EQ(i.erro("artigos.guardar",
                     com(artigo("Mudado", 900),
                         {{"id", id}, {"codigos", {{{"codigo", "C2"}}}}, {"promo_desconto", 200}})),
              "O desconto da promoção tem de estar entre 0 e 100%.");
    // The whole row is compared, so a changed column that the test does not name, such as the time
    // of change, would fail too.
    EXPECT_EQ(linha(id), antes);
    EXPECT_EQ(i.pool().linhas("SELECT codigo FROM artigo_codigos"), json::parse(R"([{"codigo":"C1"}])"));
}

TEST_F(ArtigosGuardar, CadaGravacaoDeixaUmRegistoDeAuditoria) {
    int64_t id = guardar(artigo("Auditado"))["id"];
    guardar(com(artigo("Auditado 2"), {{"id", id}}));
    // `antes` is reduced to whether it is NULL, which keeps the test clear of the recorded
    // content.
    auto linhas = i.pool().linhas(
        "SELECT acao, entidade, registo_id, antes IS NULL AS sem_antes FROM auditoria WHERE entidade = "
        "'artigos' "
        "ORDER BY id");
    // One record for each save: creating has no earlier state to keep, while changing does. The id
    // is recorded as text.
    EXPECT_EQ(linhas, json::parse(R"([{"acao":"CRIAR","entidade":"artigos","registo_id":"1","sem_antes":1},
                                      {"acao":"ALTERAR","entidade":"artigos","registo_id":"1","sem_antes":0}])"));
}
