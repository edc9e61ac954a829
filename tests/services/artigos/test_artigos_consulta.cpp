// The article reads ("artigos.listar", "artigos.obter", "artigos.porIds") with the columns the shared query
// adds, and "artigos.eliminar": delete when nothing refers to the article, deactivate when something does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/linhas.hpp"
#include "core/texto.hpp"
#include "services/artigos/consulta.hpp"
#include "services/configuracao/apoio_configuracao.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {

class ArtigosConsulta : public ::testing::Test {
  protected:
    int64_t criar(const std::string& descricao, json extra = json::object()) {
        json p = {{"descricao", descricao}, {"taxa_iva_id", 1}, {"preco1", 1000}};
        p.update(extra);
        return i.chamar("artigos.guardar", p)["id"];
    }
    std::vector<std::string> descricoes(const json& filtro) {
        return teste::coluna(i.chamar("artigos.listar", filtro), "descricao");
    }
    json eliminar(int64_t id) { return i.chamar("artigos.eliminar", {{"id", id}}); }
    bool existe(int64_t id) {
        return i.pool().valor<int64_t>("SELECT id FROM artigos WHERE id = ?", id).has_value();
    }

    InstalacaoAdmin i;
};

}  // namespace

TEST_F(ArtigosConsulta, PesquisaFiltrosEOrdem) {
    criar("Caderno", {{"referencia", "CAD-1"}, {"atributos", {{"autor", "Pepetela"}, {"ano", 2021}}}});
    criar("Borracha", {{"codigo_barras", "5601111"}});
    criar("Apara_lápis", {{"familia_id", 1}});
    criar("Antigo", {{"ativo", false}});
    using testing::ElementsAre;
    EXPECT_THAT(descricoes(nullptr), ElementsAre("Apara_lápis", "Borracha", "Caderno"));
    EXPECT_THAT(descricoes({{"q", "   "}}), ElementsAre("Apara_lápis", "Borracha", "Caderno"));
    EXPECT_THAT(descricoes({{"q", "%"}}), ElementsAre("Apara_lápis", "Borracha", "Caderno"));
    EXPECT_THAT(descricoes({{"q", "a_a"}}), ElementsAre("Apara_lápis"));  // "_" is any one character
    EXPECT_THAT(descricoes({{"q", " cad- "}}), ElementsAre("Caderno"));   // reference, case folded
    EXPECT_THAT(descricoes({{"q", "5601"}}), ElementsAre("Borracha"));    // barcode
    EXPECT_THAT(descricoes({{"q", "pepe"}}), ElementsAre("Caderno"));     // a text of the sector data
    EXPECT_THAT(descricoes({{"q", "2021"}}), ElementsAre());              // a number there is not searched
    EXPECT_THAT(descricoes({{"familia_id", 1}}), ElementsAre("Apara_lápis"));
    EXPECT_THAT(descricoes({{"inativos", true}}),
                ElementsAre("Antigo", "Apara_lápis", "Borracha", "Caderno"));
    EXPECT_THAT(descricoes({{"inativos", false}, {"limite", 1}}), ElementsAre("Apara_lápis"));
    EXPECT_THAT(descricoes({{"limite", 0}}), ElementsAre());
    EXPECT_EQ(descricoes({{"limite", -1}}).size(), 3u);

    // Accented names among their own letters, also within the list's limit.
    criar("Óleo de palma");
    criar("Água mineral");
    criar("Ovos");
    EXPECT_THAT(descricoes(nullptr),
                ElementsAre("Água mineral", "Apara_lápis", "Borracha", "Caderno", "Óleo de palma", "Ovos"));
    EXPECT_THAT(descricoes({{"limite", 2}}), ElementsAre("Água mineral", "Apara_lápis"));
}

// Searches of three characters or more first narrow the articles by their indexed text; the answer is the
// search test's own: a value of the sector data as it reads (not as the JSON writes it), no key, no number,
// no match made of two fields, ASCII letters folded and others not.
TEST_F(ArtigosConsulta, PesquisaPeloTextoIndexado) {
    const int64_t caderno = criar("Caderno escolar", {{"referencia", "CAD-1"}});
    i.pool().executar(
        "UPDATE artigos SET atributos = ? WHERE id = ?",
        std::string(R"({"autor":"Jos\u00e9 \"Z\u00e9\" Luandino","editora":"Kilamba","ano":2021})"), caderno);
    criar("Lápis azul", {{"referencia", "LAP-9"}, {"codigo_barras", "5609876543210"}});
    struct Caso {
        const char* q;
        std::vector<std::string> esperado;
    };
    const std::vector<std::string> c = {"Caderno escolar"}, l = {"Lápis azul"}, nada;
    const Caso casos[] = {
        {"José", c},    {"\"Zé\" Lua", c}, {"Zé", c},      {"u00e9", nada},       {"autor", nada},
        {"2021", nada}, {"kilam", c},      {"CAD-1", c},   {"LÁPIS", nada},       {"lápis AZ", l},
        {"987_543", l}, {"pis%LAP", nada}, {"543%210", l}, {"escolar%CAD", nada},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(descricoes({{"q", caso.q}}), caso.esperado) << caso.q;

    // The indexed text follows each change of the article, and goes with it.
    i.chamar("artigos.guardar", {{"id", caderno},
                                 {"descricao", "Caderno pautado"},
                                 {"taxa_iva_id", 1},
                                 {"preco1", 1000},
                                 {"referencia", "CAD-1"}});
    i.pool().executar("UPDATE artigos SET atributos = '{\"autor\":\"Pepetela\"}' WHERE id = ?", caderno);
    EXPECT_EQ(descricoes({{"q", "pautado"}}), std::vector<std::string>{"Caderno pautado"});
    EXPECT_EQ(descricoes({{"q", "Pepetela"}}), std::vector<std::string>{"Caderno pautado"});
    EXPECT_EQ(descricoes({{"q", "escolar"}}), nada);
    EXPECT_EQ(descricoes({{"q", "Luandino"}}), nada);
    EXPECT_EQ(eliminar(caderno), (json{{"eliminado", true}}));
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM artigos_pesquisa WHERE rowid = ?", caderno), 0);
}

// Many articles holding the text are met in description order and the list stops at its limit; few are read
// and sorted. Either way equal descriptions come in id order, and the answer is that of testing every
// article.
TEST_F(ArtigosConsulta, MuitosOuPoucosCandidatosDaoAMesmaOrdem) {
    i.pool().executar(
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 2100) "
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id) "
        "SELECT 5000 - k, 'P' || k, printf('Peça %02d', k % 30), 1 FROM n");
    auto referencias = [&](const json& filtro) {
        std::vector<std::string> r;
        for (const auto& a : i.chamar("artigos.listar", filtro))
            r.push_back(a["referencia"]);
        return r;
    };
    using testing::ElementsAre;
    EXPECT_THAT(referencias({{"q", "peça"}, {"limite", 3}}), ElementsAre("P2100", "P2070", "P2040"));
    EXPECT_THAT(referencias({{"q", "peça 07"}, {"limite", 3}}), ElementsAre("P2077", "P2047", "P2017"));
    const auto todas = referencias({{"q", "Pe"}, {"limite", -1}});  // too short for the index
    EXPECT_EQ(todas.size(), 2100u);
    EXPECT_EQ(referencias({{"q", "Peç"}, {"limite", -1}}), todas);
    EXPECT_EQ(referencias({{"q", "eça%0"}, {"limite", -1}}), referencias({{"q", "a%0"}, {"limite", -1}}));
}

// Names written where the program did not write their keys (by hand, an older tool) or changed there take
// their place all the same, within the list's limit too.
TEST_F(ArtigosConsulta, NomesAindaSemChaveNaSuaOrdem) {
    criar("Borracha");
    criar("Zinco");
    i.pool().executar(
        "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('X1', 'Água', 1), ('X2', 'Caneta', "
        "1)");
    i.pool().executar("UPDATE artigos SET descricao = 'Óleo' WHERE descricao = 'Zinco'");
    using testing::ElementsAre;
    EXPECT_THAT(descricoes(nullptr), ElementsAre("Água", "Borracha", "Caneta", "Óleo"));
    EXPECT_THAT(descricoes({{"limite", 2}}), ElementsAre("Água", "Borracha"));
    EXPECT_THAT(descricoes({{"q", "ane"}}), ElementsAre("Caneta"));
    // Once written, the same order from the keys alone.
    criar("Arroz");
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT count(*) FROM artigos_ordem WHERE chave IS NULL"), 0);
    EXPECT_THAT(descricoes({{"limite", 3}}), ElementsAre("Água", "Arroz", "Borracha"));
}

// The list is bounded by what it shows: its page walks the index of the descriptions' keys and stops at the
// limit (a search with many candidates too), or sorts only a search's few candidates; only the page's own
// rows are sorted, never every article.
TEST_F(ArtigosConsulta, APaginaPercorreAsChavesAteAoLimite) {
    using testing::Contains;
    using testing::HasSubstr;
    auto c = i.pool().obter();
    const auto plano = [&](const std::string& sql) {
        return teste::linhas_texto(*c, "EXPLAIN QUERY PLAN " + sql);
    };
    const auto ordenacoes = [](const std::vector<std::string>& passos) {
        return std::count_if(passos.begin(), passos.end(),
                             [](const std::string& p) { return p.find("TEMP B-TREE") != std::string::npos; });
    };
    const PaginasArtigos& paginas = paginas_artigos();
    for (const std::string* sql : {&paginas.todos, &paginas.muitos}) {
        const auto passos = plano(*sql);
        EXPECT_THAT(passos, Contains(HasSubstr("o USING COVERING INDEX idx_artigos_ordem_chave (chave>?)")))
            << testing::PrintToString(passos);
        EXPECT_EQ(ordenacoes(passos), 1) << testing::PrintToString(passos);
    }
    const auto poucos = plano(paginas.poucos);
    EXPECT_THAT(poucos, Contains(HasSubstr("SEARCH a USING INTEGER PRIMARY KEY (rowid=?)")))
        << testing::PrintToString(poucos);
    EXPECT_THAT(poucos,
                testing::Not(Contains(testing::AnyOf(HasSubstr("SCAN a "), testing::EndsWith("SCAN a")))));
}

TEST_F(ArtigosConsulta, ColunasAcrescentadas) {
    i.pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja 2')");
    int64_t id = criar("Sumo", {{"pvp1", 1000}, {"unidade_id", 1}, {"familia_id", 1}, {"subfamilia_id", 1}});
    i.pool().executar("INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, 1, 7.5)", id);
    json a = i.chamar("artigos.listar")[0];
    EXPECT_EQ(a["taxa_pct"], 14.0);
    EXPECT_EQ(a["taxa_desc"], "IVA 14%");
    EXPECT_EQ(a["unidade"], "UN");
    EXPECT_EQ(a["familia"], "Geral");
    EXPECT_EQ(a["subfamilia"], "Geral");
    EXPECT_TRUE(a["foto"].is_null());
    EXPECT_EQ(a["stock"], 7.5);
    EXPECT_EQ(a["preco1"], 877);
    EXPECT_EQ(a["preco1_iva"], 1000);  // pvp1 still matches preco1
    EXPECT_EQ(a["promo_atual"], 0);
    EXPECT_EQ(i.chamar("artigos.listar", {{"armazem_id", 2}})[0]["stock"], 0);

    // pvp1 no longer matching preco1 (a bulk change of preco1, say): recomputed from preco1.
    i.pool().executar("UPDATE artigos SET preco1 = 900 WHERE id = ?", id);
    EXPECT_EQ(i.chamar("artigos.obter", {{"id", id}})["preco1_iva"], 1026);
    i.pool().executar("UPDATE artigos SET pvp1 = NULL WHERE id = ?", id);
    EXPECT_EQ(i.chamar("artigos.obter", {{"id", id}})["preco1_iva"], 1026);

    // Today's promotion: first and last day count, the day after does not, nor a discount of 0.
    const std::string hoje = hoje_iso(), ontem = ontem_iso();
    struct Caso {
        double desconto;
        std::optional<std::string> inicio, fim;
        double esperado;
    };
    const Caso casos[] = {
        {15, hoje, hoje, 15},
        {15, std::nullopt, std::nullopt, 15},
        {15, "", "", 15},
        {15, "2000-01-01", ontem, 0},
        {15, "2999-01-01", std::nullopt, 0},
        {0, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : casos) {
        i.pool().executar(
            "UPDATE artigos SET promo_desconto = ?, promo_inicio = ?, promo_fim = ? WHERE id = ?", c.desconto,
            c.inicio, c.fim, id);
        EXPECT_EQ(i.chamar("artigos.obter", {{"id", id}})["promo_atual"].get<double>(), c.esperado)
            << c.inicio.value_or("-") << " " << c.fim.value_or("-");
    }
}

TEST_F(ArtigosConsulta, ObterEPorIds) {
    int64_t a = criar("A", {{"codigos", {{{"codigo", "CX"}, {"quantidade", 6}}, {{"codigo", "UN"}}}}});
    int64_t b = criar("B", {{"ativo", false}});
    json r = i.chamar("artigos.obter", {{"id", a}});
    EXPECT_EQ(r["codigos"], json::parse(R"([{"codigo":"CX","descricao":null,"quantidade":6.0},
                                            {"codigo":"UN","descricao":null,"quantidade":1.0}])"));
    EXPECT_EQ(i.chamar("artigos.obter", {{"id", b}})["codigos"], json::array());
    EXPECT_EQ(i.erro("artigos.obter", {{"id", 999}}), teste_cfg::kNaoEncontrado);

    EXPECT_EQ(i.chamar("artigos.porIds", {{"ids", json::array()}}), json::array());
    json v = i.chamar("artigos.porIds", {{"ids", {b, 999, a, b}}});
    std::set<int64_t> ids;
    for (const auto& x : v)
        ids.insert(x["id"].get<int64_t>());
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(ids, (std::set<int64_t>{a, b}));
    EXPECT_TRUE(v[0].contains("preco1_iva"));
}

TEST_F(ArtigosConsulta, SessaoEPermissao) {
    int64_t id = criar("X");
    teste_cfg::entrar_como(i.estado(), "CAIXA");
    i.estado().sessao->permissoes.clear();
    EXPECT_NO_THROW(i.chamar("artigos.listar"));
    EXPECT_NO_THROW(i.chamar("artigos.obter", {{"id", id}}));
    EXPECT_NO_THROW(i.chamar("artigos.porIds", {{"ids", {id}}}));
    EXPECT_EQ(i.erro("artigos.eliminar", {{"id", id}}), teste_cfg::kSemPermissao);
    definir_sessao(i.estado(), std::nullopt);
    for (const char* m : {"artigos.listar", "artigos.obter", "artigos.porIds"})
        EXPECT_EQ(i.erro(m, {{"id", id}, {"ids", {id}}}), teste_cfg::kSemSessao) << m;
}

TEST_F(ArtigosConsulta, EliminarOuDesactivar) {
    // Never used: deleted with its extra codes, photo and zero stock rows.
    int64_t novo = criar("Novo", {{"codigos", {{{"codigo", "N1"}}}}});
    i.pool().executar("INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, 1, 0)", novo);
    i.pool().executar("INSERT INTO artigo_fotos (artigo_id, miniatura, imagem) VALUES (?, 'm', 'i')", novo);
    EXPECT_EQ(eliminar(novo), (json{{"eliminado", true}}));
    EXPECT_FALSE(existe(novo));
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM artigo_codigos"), 0);
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM stock"), 0);

    // Named by a promotion rule, or a component of a kit: deactivated, 0 documents.
    int64_t promo = criar("Promo");
    i.pool().executar(
        "INSERT INTO promocao_regras (descricao, tipo, artigo_id) VALUES ('P', 'LEVE_PAGUE', ?)", promo);
    int64_t comp = criar("Peça");
    criar("Kit", {{"composto", true}, {"componentes", {{{"componente_id", comp}, {"quantidade", 1}}}}});
    const json desactivado = {{"eliminado", false}, {"desactivado", true}, {"documentos", 0}};
    for (int64_t id : {promo, comp}) {
        EXPECT_EQ(eliminar(id), desactivado);
        EXPECT_EQ(*i.pool().valor<int64_t>("SELECT ativo FROM artigos WHERE id = ?", id), 0);
    }

    // Sold once (a cancelled document counts too).
    int64_t vendido = criar("Vendido");
    i.pool().obter()->executar_lote(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', 'x', "
        "'ADMIN');"
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_id, "
        "entidade_nome, entidade_nif, utilizador_id, estado) VALUES (1, 'FT', 'A', 1, 'FT A/1', "
        "'2024-01-01', "
        "'2024-01-01T10:00:00', 1, 'C', '999999999', 1, 'A')");
    i.pool().executar(
        "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, quantidade, "
        "preco_unitario, valor_liquido, valor_iva, total) VALUES (1, 1, ?1, 'R', 'V', 1, 0, 0, 0, 0), "
        "(1, 2, ?1, 'R', 'V', 2, 0, 0, 0, 0)",
        vendido);
    EXPECT_EQ(eliminar(vendido), (json{{"eliminado", false}, {"desactivado", true}, {"documentos", 1}}));

    // Only stock with a quantity refers to it: the delete fails, the zero rows come back, it is deactivated.
    int64_t com_stock = criar("Com stock");
    i.pool().executar("INSERT INTO armazens (id, nome) VALUES (2, 'Loja 2')");
    i.pool().executar("INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (?, 1, 0), (?, 2, 3)",
                      com_stock, com_stock);
    EXPECT_EQ(eliminar(com_stock), desactivado);
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM stock WHERE artigo_id = ?", com_stock), 2);

    EXPECT_EQ(i.erro("artigos.eliminar", {{"id", 999}}), teste_cfg::kNaoEncontrado);
    // The method layer records each removal.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'artigos' AND acao = "
                                       "'ELIMINAR' AND registo_id = ?",
                                       std::to_string(novo)),
              1);
}
