// The API forms: an article read by the API's article query (prices with VAT, flags, store stock, photo flag,
// today's promotion, sector data, costs only for "api.custos"), a customer or supplier with its balance and
// side, a document made flat from the value of "documentos.obter", and the removal of the cost fields at
// every depth.
#include "api/formas.hpp"

#include <gtest/gtest.h>

#include "api/http.hpp"
#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/impressao/formatacao.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// Both lists hold "api.artigos", so a difference between two results built from the same data
// comes from "api.custos" alone.
const std::vector<std::string> kComCustos = {"api.artigos", "api.custos"};
const std::vector<std::string> kSemCustos = {"api.artigos"};

}  // namespace

TEST(FormasApi, RetirarCustosEmQualquerProfundidade) {
    // Braces holding string-first pairs become an object and other braces an array, so "linhas" is
    // an array of an object, the bare 7 and another object.
    json v = {{"custo", 1},
              {"nome", "x"},
              {"linhas", {{{"custo", 2}, {"margem", 3.5}, {"total", 4}}, 7, {{"lucro", 1}}}},
              {"fundo", {{"a", {{"valor_custo", 1}, {"custo_medio", 2}, {"b", {{"custo", 3}}}}}}}};
    retirar_custos(v);
    // An object that loses its last field stays as an empty object, and array elements keep their
    // positions. The extra parentheses stop the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(v, (json{{"nome", "x"},
                       {"linhas", {{{"total", 4}}, 7, json::object()}},
                       {"fundo", {{"a", {{"b", json::object()}}}}}}));
    json escalar = 5;
    retirar_custos(escalar);
    EXPECT_EQ(escalar, 5);
}

TEST(FormasApi, ArtigoDaConsulta) {
    Instalacao inst;
    Pool& pool = inst.pool();
    // Article 8 points at VAT rate 99, so foreign keys are off during the inserts. SQLite keeps
    // that setting per connection, hence the last statement turns it on again. Rate 1, unit 2 and
    // family 1 are not inserted here: they come with the installation.
    pool.obter()->executar_lote(
        "PRAGMA foreign_keys = OFF;"
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, unidade_id, familia_id, preco1, "
        "preco2, "
        "custo, custo_medio, promo_desconto, atributos, composto) VALUES "
        "(7, 'CAF-01', 'Café', 1, 2, 1, 10000, 33, 500, 450, 10, '{\"cor\":\"azul\",\"custo\":1}', 0), "
        "(8, 'X', 'Sem taxa', 99, NULL, NULL, 1, 0, 0, 0, 0, 'nao json', 1);"
        "INSERT INTO armazens (id, nome) VALUES (3, 'Loja 3');"
        "INSERT INTO stock (artigo_id, armazem_id, quantidade) VALUES (7, 3, 12.5);"
        "INSERT INTO artigo_fotos (artigo_id, miniatura, imagem) VALUES (7, '', "
        "'data:image/png;base64,AA==');"
        "PRAGMA foreign_keys = ON;");

    json a = artigo_api_json(*ler_artigo_api(pool, 3, 7), kSemCustos);
    EXPECT_EQ(a["preco1_iva"], 11400);
    EXPECT_EQ(a["preco2_iva"], 38);  // 37.62 rounded
    EXPECT_EQ(a["taxa_iva"], 14);
    EXPECT_EQ(a["unidade"], "KG");
    EXPECT_EQ(a["familia"], "Geral");
    EXPECT_EQ(a["armazem_id"], 3);
    EXPECT_EQ(a["stock"], 12.5);
    EXPECT_EQ(a["tem_foto"], true);
    EXPECT_EQ(a["ativo"], true);
    EXPECT_EQ(a["composto"], false);
    EXPECT_EQ(a["promo_atual"], 10);
    EXPECT_FALSE(a.contains("custo"));
    EXPECT_FALSE(a.contains("custo_medio"));
    // The sector data keep every name, a "custo" among them.
    EXPECT_EQ(a["atributos"], (json{{"cor", "azul"}, {"custo", 1}}));

    // Warehouse 1 has no stock row for this article: the quantity reads 0 instead of the article
    // being lost, and the form repeats the warehouse asked for.
    json c = artigo_api_json(*ler_artigo_api(pool, 1, 7), kComCustos);
    EXPECT_EQ(c["custo"], 500);
    EXPECT_EQ(c["custo_medio"], 450);
    EXPECT_EQ(c["stock"], 0);
    EXPECT_EQ(c["armazem_id"], 1);

    // A promotion that ended yesterday or begins tomorrow is not today's.
    pool.obter()->executar("UPDATE artigos SET promo_fim = ? WHERE id = 7", ontem_iso());
    EXPECT_EQ(artigo_api_json(*ler_artigo_api(pool, 1, 7), kSemCustos)["promo_atual"], 0);
    // The end date moves off yesterday in the same statement, so the future start is what brings
    // the discount to 0 here.
    pool.obter()->executar("UPDATE artigos SET promo_fim = ?, promo_inicio = '9999-01-01' WHERE id = 7",
                           hoje_iso());
    EXPECT_EQ(artigo_api_json(*ler_artigo_api(pool, 1, 7), kSemCustos)["promo_atual"], 0);

    // An article without a valid VAT rate has no form.
    EXPECT_FALSE(ler_artigo_api(pool, 1, 8));
    // With rate 2 the article becomes readable although its unit and family are null, and its
    // unparsable attributes turn into an empty object instead of an error.
    pool.obter()->executar("UPDATE artigos SET taxa_iva_id = 2 WHERE id = 8");
    EXPECT_EQ(artigo_api_json(*ler_artigo_api(pool, 1, 8), kSemCustos)["atributos"], json::object());
    // An unknown id gives the same empty result as a missing VAT rate.
    EXPECT_FALSE(ler_artigo_api(pool, 1, 999));
}

TEST(FormasApi, EntidadePorLadoComSaldo) {
    Instalacao inst;
    Pool& pool = inst.pool();
    // Entity 7 owns all three documents: 1000 pending, 300 of available credit, and 5000 pending
    // in state 'A', which must not count. The balance is therefore 1000 - 300 = 700, not 5700.
    pool.obter()->executar_lote(
        "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', 'ana', "
        "'x', "
        "'ADMIN');"
        "INSERT INTO entidades (id, tipo, nome, nif, estado) VALUES (7, 'C', 'Cliente', '5000', 1), "
        "(8, 'A', 'Ambos', '5001', 0), (9, 'F', 'Fornecedor', '5002', 0);"
        "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
        "entidade_id, entidade_nome, entidade_nif, utilizador_id, estado, valor_pendente, "
        "credito_disponivel) "
        "VALUES (1, 'FT', 'A', 1, 'FT A/1', '2026-01-01', '2026-01-01T10:00:00', 7, 'Cliente', '5000', 1, "
        "'N', 1000, 0), (2, 'NC', 'A', 1, 'NC A/1', '2026-01-02', '2026-01-02T10:00:00', 7, 'Cliente', "
        "'5000', 1, 'N', 0, 300), (3, 'FT', 'A', 2, 'FT A/2', '2026-01-03', '2026-01-03T10:00:00', 7, "
        "'Cliente', '5000', 1, 'A', 5000, 0);");

    json c = entidade_api_json(pool, 7, "C");
    EXPECT_EQ(c["saldo"], 700);
    EXPECT_EQ(c["credito"], 300);
    EXPECT_EQ(c["estado"], true);
    EXPECT_EQ(c["ativo"], true);
    // An entity of type 'A' is found from either side, and without documents its balance is 0. The
    // form keeps the stored 'A', not the side asked for.
    EXPECT_EQ(entidade_api_json(pool, 8, "F")["saldo"], 0);
    EXPECT_EQ(entidade_api_json(pool, 8, "C")["tipo"], "A");

    // Ids 7 and 9 exist, but on the other side, and are refused in the same words as 99, which
    // does not exist.
    const std::pair<int64_t, const char*> ausentes[] = {{7, "O fornecedor 7 não existe."},
                                                        {9, "O cliente 9 não existe."},
                                                        {99, "O fornecedor 99 não existe."}};
    for (const auto& [id, mensagem] : ausentes) {
        const std::string lado = std::string(mensagem).find("fornecedor") != std::string::npos ? "F" : "C";
        try {
            entidade_api_json(pool, id, lado);
            ADD_FAILURE() << id;
        } catch (const RecusaApi& r) {
            EXPECT_EQ(r.resposta.estado, 404);
            EXPECT_EQ(json::parse(r.resposta.corpo)["erro"]["mensagem"], mensagem);
        }
    }

    // The shared query must end where a WHERE can be appended and must name the entity table e.
    // The ORDER BY is what makes index 1 entity 9.
    json lista =
        entidades_api_json(pool.linhas(consulta_entidade_api() + " WHERE e.id IN (7, 9) ORDER BY e.id"));
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[1]["estado"], false);
}

TEST(FormasApi, DocumentoPlano) {
    // Two traps sit inside "documento": a "linhas" text that the outer list must replace, and a
    // "lucro" that is a cost field at document level.
    const json resposta = {
        {"documento", {{"id", 5}, {"numero_doc", "FT A/5"}, {"linhas", "substituída"}, {"lucro", 9}}},
        {"linhas", {{{"descricao", "Café"}, {"custo", 100}, {"margem", 20.5}, {"total", 1140}}}},
        {"pagamentos", {{{"modo_codigo", "NU"}, {"valor", 1140}}}},
        {"custos", {{{"descricao", "Frete"}, {"valor", 50}}}},
        {"empresa", {{"nome", "Empresa"}}},
        {"fe", {{"nif", "5417000000"}, {"estado", nullptr}}}};

    json sem = documento_api_json(resposta, kSemCustos);
    EXPECT_EQ(sem["linhas"], (json{{{"descricao", "Café"}, {"total", 1140}}}));
    // Lists absent from the input come out as empty arrays, not as missing keys.
    EXPECT_EQ(sem["liquidacoes"], json::array());
    EXPECT_EQ(sem["retencoes"], json::array());
    EXPECT_EQ(sem["resumo_iva"], json::array());
    EXPECT_FALSE(sem.contains("custos_adicionais"));
    EXPECT_FALSE(sem.contains("empresa"));
    EXPECT_FALSE(sem.contains("lucro"));
    EXPECT_TRUE(sem["fe"]["estado"].is_null());
    // The address is built from the "nif" under "fe" and the document's own number.
    EXPECT_EQ(sem["fe"]["url_consulta"], url_consulta_fe("5417000000", "FT A/5"));

    json com = documento_api_json(resposta, kComCustos);
    EXPECT_EQ(com["linhas"][0]["custo"], 100);
    EXPECT_EQ(com["custos_adicionais"], resposta["custos"]);
    EXPECT_EQ(com["lucro"], 9);

    json sem_fe = resposta;
    sem_fe.erase("fe");
    EXPECT_FALSE(documento_api_json(sem_fe, kComCustos).contains("fe"));
    // Without "documento" the result is null, and a "documento" that is not an object comes back
    // as it is; neither case throws.
    EXPECT_TRUE(documento_api_json(json::object(), kComCustos).is_null());
    EXPECT_EQ(documento_api_json(json{{"documento", 3}}, kComCustos), 3);
}
