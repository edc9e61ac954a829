// The read endpoints through the request pipeline, in process: articles (paging, filters, by id, by code, the
// photo), stock and its journal, customers and suppliers, documents (with the store rule of a key whose user
// is tied to a store), reports and the SAF-T files. The request log of a damaged photo goes through the test
// server.
#include <gtest/gtest.h>

#include "api/apoio_chaves.hpp"
#include "api/cliente_api.hpp"
#include "api/pipeline.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/imagens.hpp"
#include "apoio/metodos.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/texto.hpp"
#include "services/api/enderecos.hpp"
#include "services/api/registo.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/saft/apoio_saft.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// Data URL of a generated PNG, the form in which the article photo test stores a readable picture
// in artigo_fotos.imagem.
const std::string kFotoPng = "data:image/png;base64," + base64_codificar(png_teste());

// Fixture for the in-process tests. A test seeds rows through pool(), makes a key with chave(),
// then reads through obter() when it expects a 200 or through erro() when it expects a refusal.
// Both go through get(), which calls the pipeline directly, so no socket or server thread is
// involved.
class LeituraApi : public EmissaoTeste {
  protected:
    // A key of user `utilizador` (the administrator by default) holding the codes.
    std::string chave(std::vector<std::string> permissoes, int64_t utilizador = 1,
                      std::optional<int64_t> posto = std::nullopt) {
        // The counter is raised before use, so the keys of one test are named "Chave 1", "Chave 2"
        // and so on, and no two share a name.
        json params = {{"nome", "Chave " + std::to_string(++chaves_)},
                       {"utilizador_id", utilizador},
                       {"permissoes", permissoes}};
        // Without a station the member is left out altogether rather than sent as null.
        if (posto) params["posto_id"] = *posto;
        // The administrator's session is entered again once the key exists, so whatever the test
        // does next on e() runs as administrator. A test that needs another user's session has to
        // enter it after its last call to chave().
        const std::string k = criar_chave(e(), params)["chave"];
        entrar(e(), sessao_administrador());
        return k;
    }

    // Takes a target as it would stand in a URL and cuts it at the first question mark. The query
    // goes through the parameter reader, so the cases below write it encoded: a plus sign for a
    // space, %25 for a percent sign.
    RespostaApi get(const std::string& alvo, const std::string& k) {
        PedidoApi p;
        p.metodo = "GET";
        const size_t q = alvo.find('?');
        // With no question mark q is npos, substr takes the whole target as the path, and the
        // query stays empty.
        p.caminho = alvo.substr(0, q);
        if (q != std::string::npos) p.consulta = ler_parametros_consulta(alvo.substr(q + 1));
        p.cabecalhos["x-api-key"] = k;
        return processar_pedido_api(e(), p, *ler_endereco_ip("127.0.0.1")).resposta;
    }
    // A wrong status is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The body is parsed all the same, so a reply that isn't JSON throws and ends
    // the test there.
    json obter(const std::string& alvo, const std::string& k) {
        RespostaApi r = get(alvo, k);
        EXPECT_EQ(r.estado, 200) << alvo << " " << r.corpo;
        return json::parse(r.corpo);
    }
    // "status codigo mensagem" of an error reply.
    std::string erro(const std::string& alvo, const std::string& k) {
        RespostaApi r = get(alvo, k);
        // Parsing with exceptions off gives a discarded value for a body that isn't JSON. Such a
        // body, or one without "erro", comes back raw after the status, so a request that wrongly
        // succeeds fails the comparison with its whole reply in view.
        json j = json::parse(r.corpo, nullptr, false);
        if (j.is_discarded() || !j.contains("erro")) return std::to_string(r.estado) + " " + r.corpo;
        return std::to_string(r.estado) + " " + j["erro"]["codigo"].get<std::string>() + " " +
               j["erro"]["mensagem"].get<std::string>();
    }
    // Keeps the order of the reply, so comparing the result with a list checks the sorting as well
    // as the selection.
    static std::vector<int64_t> ids(const json& dados) {
        std::vector<int64_t> r;
        for (const json& o : dados)
            r.push_back(o["id"].get<int64_t>());
        return r;
    }
    // True when a member of that name sits anywhere in the value.
    static bool tem_membro(const json& v, const std::string& nome) {
        // An object's own names are tried first, then each value in depth. The match is on the
        // whole name: looking for "custo" does not find "custo_medio", which is why tests that
        // care about both ask twice.
        if (v.is_object()) {
            if (v.contains(nome)) return true;
            for (const auto& [k, x] : v.items())
                if (tem_membro(x, nome)) return true;
        } else if (v.is_array()) {
            for (const auto& x : v)
                if (tem_membro(x, nome)) return true;
        }
        return false;
    }

    // Number of keys made so far. Each test has its own fixture object, so it starts again from 0.
    int chaves_ = 0;
};

}  // namespace

TEST_F(LeituraApi, ListaDeArtigosPorPaginas) {
    // Articles 1 to 250, article i priced at 100 * i. Cost and average cost are filled in so that
    // their absence from a reply comes from the key's permissions and not from empty columns.
    pool().executar(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, preco1, custo, custo_medio) "
        "SELECT i, 'R' || i, 'Artigo ' || i, 1, 100 * i, 50, 40 FROM n");
    const std::string k = chave({"api.artigos"});

    // Of 250 articles the first page holds 1 to 100. "seguinte" is the last id on the page, to be
    // sent back as desde_id, which is exclusive: desde_id=200 below starts at 201.
    json p = obter("/api/v1/artigos?limite=100", k);
    EXPECT_EQ(p["dados"].size(), 100u);
    EXPECT_EQ(p["mais"], true);
    EXPECT_EQ(p["seguinte"], 100);
    EXPECT_EQ(p["dados"][0]["id"], 1);
    // Article 1 costs 100 and has tax rate 1, which brings it to 114.
    EXPECT_EQ(p["dados"][0]["preco1_iva"], 114);
    EXPECT_FALSE(tem_membro(p, "custo"));
    EXPECT_FALSE(tem_membro(p, "custo_medio"));

    // No limit is given here; the 50 articles left, 201 to 250, fit in the default page, so there
    // is no next id.
    json fim = obter("/api/v1/artigos?desde_id=200", k);
    EXPECT_EQ(fim["dados"].size(), 50u);
    EXPECT_EQ(fim["dados"][0]["id"], 201);
    EXPECT_EQ(fim["mais"], false);
    EXPECT_TRUE(fim["seguinte"].is_null());
    // A page of exactly the limit with nothing after it.
    json exacta = obter("/api/v1/artigos?desde_id=200&limite=50", k);
    // A full page alone does not mean that more follows: "mais" has to depend on whether a row
    // exists past the limit.
    EXPECT_EQ(exacta["dados"].size(), 50u);
    EXPECT_EQ(exacta["mais"], false);

    // The same list read with api.custos as well: the cost members are added for that key.
    json com = obter("/api/v1/artigos?limite=1", chave({"api.artigos", "api.custos"}));
    EXPECT_EQ(com["dados"][0]["custo"], 50);
    EXPECT_EQ(com["dados"][0]["custo_medio"], 40);
    EXPECT_EQ(com["seguinte"], 1);
}

TEST_F(LeituraApi, FiltrosDaListaDeArtigos) {
    // Article 3 is the inactive one. The change times are written by hand, so the date cases do
    // not depend on the clock: 1 and 2 fall an hour before 1 November, 3 at 09:00 on that day and
    // 4 at 11:00.
    pool().obter()->executar_lote(
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, familia_id, ativo, codigo_barras) "
        "VALUES "
        "(1, 'CAF-01', 'Chá verde', 1, 1, 1, NULL), (2, 'B2', 'Café moído', 1, NULL, 1, NULL), "
        "(3, 'B3', 'Açúcar', 1, NULL, 0, '5601234567890'), (4, 'B4', 'Arroz 50%', 1, 1, 1, NULL);"
        "UPDATE artigos SET alterado_em = '2026-10-31T23:00:00';"
        "UPDATE artigos SET alterado_em = '2026-11-01T09:00:00' WHERE id = 3;"
        "UPDATE artigos SET alterado_em = '2026-11-01T11:00:00' WHERE id = 4;");
    const std::string k = chave({"api.artigos"});
    // Inactive articles are hidden unless asked for, but alterado_desde brings them in by default,
    // so a caller following changes learns that article 3 was switched off; inativos=0 takes it
    // out again. With a time of 10:00 only article 4, changed at 11:00, is left. The search "caf"
    // finds 1 by its reference and 2 by its description, whatever the case, and "5601" finds 3 by
    // its barcode.
    const std::pair<const char*, std::vector<int64_t>> casos[] = {
        {"", {1, 2, 4}},
        {"inativos=1", {1, 2, 3, 4}},
        {"inativos=sim", {1, 2, 3, 4}},
        {"inativos=S", {1, 2, 3, 4}},
        {"alterado_desde=2026-11-01", {3, 4}},
        {"alterado_desde=2026-11-01&inativos=0", {4}},
        {"alterado_desde=2026-11-01+10:00:00", {4}},
        {"q=caf", {1, 2}},
        {"q=%25", {1, 2, 4}},
        {"q=50%25", {4}},
        {"q=5601&inativos=1", {3}},
        {"familia_id=1", {1, 4}},
    };
    for (const auto& [consulta, esperados] : casos)
        EXPECT_EQ(ids(obter(std::string("/api/v1/artigos?") + consulta, k)["dados"]), esperados) << consulta;

    // A bad value is refused with a 400 that names the parameter, rather than being ignored or
    // read in part: 1.5 is not cut to 1.
    const std::pair<const char*, const char*> recusas[] = {
        {"limite=x", "400 pedido_invalido O parâmetro «limite» tem de ser um número."},
        {"alterado_desde=ontem",
         "400 pedido_invalido O parâmetro «alterado_desde» tem de ser uma data "
         "AAAA-MM-DD (ou AAAA-MM-DDTHH:MM:SS)."},
        {"armazem_id=dois", "400 pedido_invalido O parâmetro «armazem_id» tem de ser um número."},
        {"desde_id=1.5", "400 pedido_invalido O parâmetro «desde_id» tem de ser um número."},
        {"familia_id=a", "400 pedido_invalido O parâmetro «familia_id» tem de ser um número."},
        // The first bad parameter in reading order is the one reported.
        {"familia_id=a&limite=x", "400 pedido_invalido O parâmetro «limite» tem de ser um número."},
    };
    for (const auto& [consulta, esperado] : recusas)
        EXPECT_EQ(erro(std::string("/api/v1/artigos?") + consulta, k), esperado) << consulta;
}

TEST_F(LeituraApi, UmArtigoPorIdCodigoEFotografia) {
    const int64_t loja3 = criar_armazem(pool(), "Loja 3");
    // Station 2 belongs to store 3. The key below is tied to this station, which gives it a
    // default store other than 1.
    pool().executar("INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Posto 2', ?)", loja3);
    pool().obter()->executar_lote(
        "INSERT INTO artigos (id, referencia, descricao, taxa_iva_id, codigo_barras, ativo, custo) VALUES "
        "(12, 'R12', 'Café', 1, '5601234567891', 1, 70), (13, 'foto', 'Artigo foto', 1, NULL, 1, 0), "
        "(14, 'R14', 'Inactivo', 1, '5601234567890', 0, 0), (15, 'R15', 'Água', 1, '05449000000996', 1, 0);"
        "INSERT INTO artigo_codigos (artigo_id, codigo, quantidade, descricao) VALUES (12, 'CX12', 12, "
        "'Caixa de 12');");
    // Different quantities in the two stores, 4 and 9, so the figure in a reply tells which store
    // was read.
    gravar_stock(pool(), 12, loja3, 4);
    gravar_stock(pool(), 12, 1, 9);
    // The picture of article 12 is good. That of article 13 calls itself a PNG but has no valid
    // image in it, for the 500 case further down.
    pool().executar(
        "INSERT INTO artigo_fotos (artigo_id, miniatura, imagem) VALUES (12, '', ?), (13, '', "
        "'data:image/png;base64,AAAA')",
        kFotoPng);
    const std::string k = chave({"api.artigos"}, 1, 2);

    json a = obter("/api/v1/artigos/12", k);
    EXPECT_EQ(a["armazem_id"], loja3);  // the key's station's store
    EXPECT_EQ(a["stock"], 4);
    EXPECT_EQ(a["tem_foto"], true);
    EXPECT_FALSE(a.contains("custo"));
    // An explicit armazem_id wins over the station's store. The plus sign is in the path here, not
    // in the query, and +12 is accepted as the number 12.
    EXPECT_EQ(obter("/api/v1/artigos/+12?armazem_id=1", k)["stock"], 9);
    // A store that does not exist is not an error: the article comes back with a stock of 0.
    EXPECT_EQ(obter("/api/v1/artigos/12?armazem_id=77", k)["stock"], 0);
    EXPECT_EQ(obter("/api/v1/artigos/14", k)["ativo"], false);  // inactive articles are read by id

    // The article's own barcode gives the plain article. "leitura" is added only when the code
    // says more than which article it is, as the package and GS1 codes below do.
    json c = obter("/api/v1/artigos/codigo/5601234567891", k);
    EXPECT_EQ(c["id"], 12);
    EXPECT_FALSE(c.contains("leitura"));
    EXPECT_FALSE(c.contains("custo"));
    // CX12 is a package code of article 12, so the reading also reports the 12 units that one scan
    // stands for.
    json cx = obter("/api/v1/artigos/codigo/CX12", k);
    EXPECT_EQ(cx["id"], 12);
    EXPECT_EQ(cx["leitura"]["origem"], "embalagem");
    EXPECT_EQ(cx["leitura"]["quantidade"], 12);
    // Article 13 has the reference "foto", so this path ends like the photo endpoint's. It must
    // still be taken as a lookup by code.
    EXPECT_EQ(obter("/api/v1/artigos/codigo/foto", k)["id"], 13);
    // A GS1 code with its application identifiers in brackets: 01 holds the GTIN, which matches
    // the barcode of article 15, and 10 holds the batch, L7.
    json gs1 = obter("/api/v1/artigos/codigo/(01)05449000000996(10)L7", k);
    EXPECT_EQ(gs1["id"], 15);
    EXPECT_EQ(gs1["leitura"]["origem"], "gs1");
    EXPECT_EQ(gs1["leitura"]["lote"], "L7");

    RespostaApi foto = get("/api/v1/artigos/12/foto", k);
    EXPECT_EQ(foto.estado, 200);
    EXPECT_EQ(foto.tipo, "image/png");
    // The body is the decoded picture, not the data URL: these are the first four bytes of the PNG
    // signature. The hex escape stops at 89 because P is not a hex digit.
    EXPECT_EQ(foto.corpo.substr(0, 4), "\x89PNG");

    // By id an inactive article is found, by code it is not: 5601234567890 belongs to article 14.
    // On the photo path -3 is still a number and gets the answer of an article without a photo,
    // while x and the twenty nines, too large for 64 bits, are not read as an id at all.
    const std::pair<std::string, std::string> casos[] = {
        {"/api/v1/artigos/x", "404 nao_encontrado Identificador inválido: x"},
        {"/api/v1/artigos/0", "404 nao_encontrado Identificador inválido: 0"},
        {"/api/v1/artigos/codigo", "404 nao_encontrado Identificador inválido: codigo"},
        {"/api/v1/artigos/999", "404 nao_encontrado O artigo 999 não existe."},
        {"/api/v1/artigos/codigo/5601234567890",
         "404 nao_encontrado Nenhum artigo activo com o código 5601234567890."},
        // The store is read only for a code that resolved.
        {"/api/v1/artigos/codigo/NADA?armazem_id=x",
         "404 nao_encontrado Nenhum artigo activo com o código NADA."},
        {"/api/v1/artigos/codigo/CX12?armazem_id=x",
         "400 pedido_invalido O parâmetro «armazem_id» tem de ser um número."},
        {"/api/v1/artigos/-3/foto", "404 nao_encontrado O artigo não tem fotografia."},
        {"/api/v1/artigos/14/foto", "404 nao_encontrado O artigo não tem fotografia."},
        {"/api/v1/artigos/x/foto", "404 nao_encontrado Artigo não encontrado."},
        {"/api/v1/artigos/99999999999999999999/foto", "404 nao_encontrado Artigo não encontrado."},
        {"/api/v1/artigos/13/foto",
         "500 erro_interno Erro interno do Vormali. O pormenor fica no registo de pedidos da API."},
    };
    for (const auto& [alvo, esperado] : casos)
        EXPECT_EQ(erro(alvo, k), esperado) << alvo;
    // The body of the 500 holds only the general message. The cause travels beside it in the
    // reply's "erro" member, for the request log.
    EXPECT_EQ(get("/api/v1/artigos/13/foto", k).erro.value_or(""),
              "fotografia do artigo 13: O conteúdo não é uma imagem válida.");

    // The permission comes before the path's id.
    EXPECT_EQ(erro("/api/v1/artigos/abc", chave({"api.stock"})).substr(0, 18), "403 sem_permissao ");
}

// Plain TEST, without the fixture: this one uses the shared test server, so the log row is written
// by a real request.
TEST(LeituraApiServidor, FotografiaDanificadaFicaNoRegistoDePedidos) {
    Estado& e = servidor_api_teste().e();
    const std::string k =
        criar_chave(e, {{"nome", "Fotos"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}})["chave"];
    // The server's database is shared, hence the high id and the OR IGNORE and OR REPLACE, which
    // let the test run when the rows are already there.
    e.pool->executar(
        "INSERT OR IGNORE INTO artigos (id, referencia, descricao, taxa_iva_id) VALUES (90001, "
        "'FOTO-DANIFICADA', "
        "'Foto', 1)");
    // The type is declared as GIF, which is not among the accepted ones, so this fails with a
    // different message from the damaged PNG of the previous test.
    e.pool->executar(
        "INSERT OR REPLACE INTO artigo_fotos (artigo_id, miniatura, imagem) VALUES (90001, '', "
        "'data:image/gif;base64,R0lG')");
    RespostaBruta r = get_com_chave("/api/v1/artigos/90001/foto", k);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.j()["erro"]["mensagem"],
              "Erro interno do Vormali. O pormenor fica no registo de pedidos da API.");
    // The logged cause names WebP, so finding that word in the body would mean that the detail had
    // reached the caller.
    EXPECT_EQ(r.corpo.find("WebP"), std::string::npos);
    // Has to come before the SELECT: it brings the pending log entries into api_pedidos. The
    // newest row is then that of the request just made.
    esvaziar_registo_api(e);
    json registo = *e.pool->linha("SELECT estado, erro FROM api_pedidos ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(registo["estado"], 500);
    EXPECT_EQ(registo["erro"], "fotografia do artigo 90001: A fotografia tem de ser WebP, JPEG ou PNG.");
}

TEST_F(LeituraApi, StockComReservasPorLoja) {
    const int64_t loja2 = criar_armazem(pool(), "Loja 2");
    const int64_t loja3 = criar_armazem(pool(), "Loja 3");
    // Minimum stock of 5, used by the abaixo_minimo cases: the 12 units in all stores are above
    // it, the 2 in store 1 are below.
    const int64_t a =
        criar_artigo(pool(), {.referencia = "A", .descricao = "Arroz", .custo_medio = 90, .qtd_minima = 5});
    const int64_t sem = criar_artigo(pool(), {.referencia = "S", .descricao = "Sem stock"});
    const int64_t kit = criar_artigo(pool(), {.referencia = "K", .descricao = "Kit"});
    const int64_t servico =
        criar_artigo(pool(), {.referencia = "V", .descricao = "Serviço", .controla_stock = 0});
    // Made composite by an UPDATE after creation; like the service, it must stay out of the stock
    // list.
    pool().executar("UPDATE artigos SET composto = 1 WHERE id = ?", kit);
    gravar_stock(pool(), a, loja2, 10);
    gravar_stock(pool(), a, 1, 2);
    // Adds an order of type NE with one line for article A. An empty store leaves the document
    // without one.
    auto encomenda = [&](std::optional<int64_t> loja, double q, const std::string& estado) {
        const int64_t d = inserir_documento(pool(), {.tipo = "NE", .estado = estado, .armazem_id = loja});
        inserir_linha(pool(), d, {.artigo_id = a, .quantidade = q});
    };
    encomenda(loja2, 3, "N");
    encomenda(loja2, 4, "A");         // cancelled: not reserved
    encomenda(std::nullopt, 1, "N");  // no store: store 1
    encomenda(loja3, 6, "N");         // no stock row there: counted nowhere
    const std::string k = chave({"api.stock"});

    json p = obter("/api/v1/stock", k);
    EXPECT_EQ(ids(p["dados"]), (std::vector<int64_t>{a, sem}));
    const json& s = p["dados"][0];
    // 2 in store 1 plus 10 in store 2 make 12. Reserved are 3 in store 2 and the 1 without a
    // store, so 4, and 12 - 4 leaves 8 available. The 6 ordered in store 3 are not in the sum.
    EXPECT_EQ(s["quantidade"], 12);
    EXPECT_EQ(s["reservado"], 4);
    EXPECT_EQ(s["disponivel"], 8);
    EXPECT_FALSE(s.contains("custo_medio"));
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(s["armazens"].size(), 2u);
    EXPECT_EQ(s["armazens"][0]["armazem_id"], 1);
    EXPECT_EQ(s["armazens"][0]["reservado"], 1);
    EXPECT_EQ(s["armazens"][1]["armazem"], "Loja 2");
    EXPECT_EQ(s["armazens"][1]["reservado"], 3);
    EXPECT_EQ(s["armazens"][1]["disponivel"], 7);
    // An article without any stock row is still listed, with no stores and zero available.
    EXPECT_EQ(p["dados"][1]["armazens"], json::array());
    EXPECT_EQ(p["dados"][1]["disponivel"], 0);

    // Filtering by store does not drop S, which has no stock there. S also shows up under
    // abaixo_minimo although this test gives it no minimum.
    const std::pair<std::string, std::vector<int64_t>> casos[] = {
        {"armazem_id=" + std::to_string(loja2), {a, sem}},
        {"abaixo_minimo=1", {sem}},                    // 12 in all stores, minimum 5
        {"abaixo_minimo=1&armazem_id=1", {a, sem}},    // 2 in store 1
        {"artigo_id=" + std::to_string(kit), {}},      // a kit is never listed
        {"artigo_id=" + std::to_string(servico), {}},  // nor a service
        {"q=arr", {a}},
        {"desde_id=" + std::to_string(a), {sem}},
    };
    for (const auto& [consulta, esperados] : casos)
        EXPECT_EQ(ids(obter("/api/v1/stock?" + consulta, k)["dados"]), esperados) << consulta;
    // The store filter narrows the totals too, not just the list of stores: 10 instead of 12.
    json loja = obter("/api/v1/stock?armazem_id=" + std::to_string(loja2), k)["dados"][0];
    EXPECT_EQ(loja["quantidade"], 10);
    EXPECT_EQ(loja["armazens"].size(), 1u);
    EXPECT_EQ(obter("/api/v1/stock?limite=1", chave({"api.stock", "api.custos"}))["dados"][0]["custo_medio"],
              90);
    EXPECT_EQ(erro("/api/v1/stock?abaixo_minimo=1&artigo_id=x", k),
              "400 pedido_invalido O parâmetro «artigo_id» tem de ser um número.");
}

TEST_F(LeituraApi, DiarioDeMovimentos) {
    const int64_t a = criar_artigo(pool(), {.referencia = "A", .descricao = "Arroz"});
    const int64_t b = criar_artigo(pool(), {.referencia = "B", .descricao = "Feijão"});
    // m1 falls one second before 1 November, so a filter that starts on that day must leave it out
    // by the narrowest margin.
    const int64_t m1 = inserir_movimento(pool(), a, 1, 5, 5, "2026-10-31T23:59:59", 100);
    const int64_t m2 = inserir_movimento(pool(), a, 1, -1, 4, "2026-11-01T08:00:00", 100);
    const int64_t m3 = inserir_movimento(pool(), b, 1, 2, 2, "2026-11-01T12:30:00", 50);
    const std::string k = chave({"api.stock"});
    // A date alone starts at midnight. With a time, here without seconds, 12:00 keeps m3 from
    // 12:30 and drops m2 from 08:00. An unknown store gives an empty list, and desde_id with a
    // limit pages as in the article list.
    const std::pair<std::string, std::vector<int64_t>> casos[] = {
        {"", {m1, m2, m3}},
        {"de=2026-11-01", {m2, m3}},
        {"de=2026-11-01+12:00", {m3}},
        {"artigo_id=" + std::to_string(a), {m1, m2}},
        {"armazem_id=2", {}},
        {"desde_id=" + std::to_string(m1) + "&limite=1", {m2}},
    };
    for (const auto& [consulta, esperados] : casos)
        EXPECT_EQ(ids(obter("/api/v1/stock/movimentos?" + consulta, k)["dados"]), esperados) << consulta;
    json p = obter("/api/v1/stock/movimentos?limite=1", k);
    EXPECT_EQ(p["dados"][0]["descricao"], "Arroz");
    EXPECT_FALSE(tem_membro(p, "custo"));
    EXPECT_EQ(
        obter("/api/v1/stock/movimentos?limite=1", chave({"api.stock", "api.custos"}))["dados"][0]["custo"],
        100);
    EXPECT_EQ(erro("/api/v1/stock/movimentos?de=amanha", k).substr(0, 20), "400 pedido_invalido ");
}

TEST_F(LeituraApi, ClientesEFornecedores) {
    // Type A counts as both customer and supplier. The first UPDATE has no WHERE, so entity 1,
    // which was there before the insert, also gets the October date and stays out of the
    // alterado_desde cases.
    pool().obter()->executar_lote(
        "INSERT INTO entidades (id, tipo, nome, nif, telefone, email, ativo) VALUES "
        "(7, 'C', 'Cliente Sete', '999999999', '923000111', NULL, 1), "
        "(8, 'A', 'Ambos', '5000000008', NULL, 'ambos@exemplo.ao', 1), "
        "(9, 'F', 'Fornecedor', '5000000009', NULL, NULL, 1), "
        "(10, 'C', 'Antigo', '999999999', NULL, NULL, 0);"
        "UPDATE entidades SET alterado_em = '2026-10-01T00:00:00';"
        "UPDATE entidades SET alterado_em = '2026-11-02T00:00:00' WHERE id IN (8, 10);");
    // The later invoice goes in first, so the pending list can only start with 1 March if it is
    // sorted by date and not by id.
    inserir_documento(
        pool(), {.entidade_id = 7, .total = 1000, .valor_pendente = 1000, .data_emissao = "2026-03-02"});
    inserir_documento(pool(),
                      {.entidade_id = 7, .total = 500, .valor_pendente = 500, .data_emissao = "2026-03-01"});
    // A cancelled document with 900 pending. It must count neither in the balance, 1000 + 500 =
    // 1500, nor among the two pending documents.
    inserir_documento(pool(), {.entidade_id = 7, .estado = "A", .total = 900, .valor_pendente = 900});
    const std::string k = chave({"api.entidades"});

    // Entity 1 has the same tax number as entities 7 and 10, so the nif filter returns several
    // rows. As with articles, alterado_desde includes the inactive entity 10 unless inativos=0 is
    // given.
    const std::pair<std::string, std::vector<int64_t>> casos[] = {
        {"/clientes", {1, 7, 8}},
        {"/fornecedores", {8, 9}},
        {"/clientes?nif=999999999", {1, 7}},
        {"/clientes?nif=999999999&inativos=1", {1, 7, 10}},
        {"/clientes?q=9999", {1, 7}},
        {"/clientes?q=923", {7}},
        {"/fornecedores?q=exemplo.ao", {8}},
        {"/clientes?q=Ambos", {8}},
        {"/clientes?alterado_desde=2026-11-01", {8, 10}},
        {"/clientes?alterado_desde=2026-11-01&inativos=0", {8}},
        {"/clientes?limite=1&desde_id=1", {7}},
    };
    for (const auto& [alvo, esperados] : casos)
        EXPECT_EQ(ids(obter("/api/v1" + alvo, k)["dados"]), esperados) << alvo;

    json c = obter("/api/v1/clientes/7", k);
    EXPECT_EQ(c["saldo"], 1500);
    EXPECT_EQ(c["ativo"], true);
    EXPECT_EQ(c["estado"], false);
    // An entity of type A can be read through either path and keeps its own type in the reply.
    EXPECT_EQ(obter("/api/v1/fornecedores/8", k)["tipo"], "A");
    EXPECT_EQ(obter("/api/v1/clientes/10", k)["ativo"], false);

    json pend = obter("/api/v1/clientes/7/pendentes", k);
    ASSERT_EQ(pend["dados"].size(), 2u);
    EXPECT_EQ(pend["dados"][0]["data_emissao"], "2026-03-01");
    // An existing supplier with nothing pending gets an empty list; the 404 is for an entity that
    // is not of the kind named in the path.
    EXPECT_EQ(obter("/api/v1/fornecedores/9/pendentes", k), (json{{"dados", json::array()}}));

    const std::pair<std::string, std::string> recusas[] = {
        {"/fornecedores/7", "404 nao_encontrado O fornecedor 7 não existe."},
        {"/fornecedores/7/pendentes", "404 nao_encontrado O fornecedor 7 não existe."},
        {"/clientes/9", "404 nao_encontrado O cliente 9 não existe."},
        {"/clientes/0", "404 nao_encontrado Identificador inválido: 0"},
        {"/clientes/x/pendentes", "404 nao_encontrado Identificador inválido: x"},
        {"/clientes?alterado_desde=x",
         "400 pedido_invalido O parâmetro «alterado_desde» tem de ser uma data "
         "AAAA-MM-DD (ou AAAA-MM-DDTHH:MM:SS)."},
    };
    for (const auto& [alvo, esperado] : recusas)
        EXPECT_EQ(erro("/api/v1" + alvo, k), esperado) << alvo;
}

TEST_F(LeituraApi, ListaDeDocumentos) {
    const int64_t art = criar_artigo(pool(), {.referencia = "A", .descricao = "Arroz"});
    const int64_t fr = inserir_documento(pool(), {.tipo = "FR", .total = 1140, .data_emissao = "2026-11-01"});
    const int64_t ft = inserir_documento(pool(), {.tipo = "FT", .total = 2280, .data_emissao = "2026-11-30"});
    const int64_t nc = inserir_documento(pool(), {.tipo = "NC", .estado = "A", .data_emissao = "2026-12-01"});
    // The trailing underscore is needed: "or" is an operator in C++ and cannot name a variable.
    const int64_t or_ = inserir_documento(pool(), {.tipo = "OR", .data_emissao = "2026-10-31"});
    inserir_linha(pool(), ft, {.artigo_id = art, .quantidade = 2, .total = 2280});
    inserir_linha(pool(), ft, {.artigo_id = art, .quantidade = 1, .total = 0, .descricao = "Oferta"});
    // Without WHERE, so each line inserted so far costs 700; it has to run after the lines are in.
    pool().executar("UPDATE documento_linhas SET custo = 700");
    pool().executar(
        "INSERT INTO documento_pagamentos (documento_id, modo_codigo, valor) VALUES (?, 'NU', 1140)", fr);
    pool().executar("UPDATE documentos SET referencia = 'Enc-7' WHERE id = ?", fr);
    const std::string k = chave({"api.documentos"});
    // The highest id is that of the key just made, so no other key may be created between the two
    // lines. Invoice ft is then marked as issued through it.
    const int64_t chave_id = *pool().valor<int64_t>("SELECT MAX(id) FROM api_chaves");
    pool().executar("UPDATE documentos SET api_chave_id = ? WHERE id = ?", chave_id, ft);

    // Types may come in lower case with spaces after the comma, but must be whole: F matches
    // neither FR nor FT. The time in "de" is dropped, so fr, dated that same day, stays, and the
    // "ate" day is included. desta_chave=0 means no filter. The reference is trimmed but compared
    // with its case.
    const std::pair<std::string, std::vector<int64_t>> casos[] = {
        {"", {fr, ft, nc, or_}},
        {"tipo=fr,+ft", {fr, ft}},
        {"tipo=F", {}},
        {"de=2026-11-01T08:00:00&ate=2026-11-30", {fr, ft}},
        {"estado=a", {nc}},
        {"desta_chave=1", {ft}},
        {"desta_chave=0", {fr, ft, nc, or_}},
        {"referencia=Enc-7", {fr}},
        {"referencia=+Enc-7+", {fr}},
        {"referencia=enc-7", {}},
        {"limite=1&desde_id=" + std::to_string(fr), {ft}},
    };
    for (const auto& [consulta, esperados] : casos)
        EXPECT_EQ(ids(obter("/api/v1/documentos?" + consulta, k)["dados"]), esperados) << consulta;

    json p = obter("/api/v1/documentos?linhas=1&tipo=FR,FT", k);
    EXPECT_FALSE(p["dados"][0].contains("custo"));
    EXPECT_EQ(p["dados"][0]["linhas"], json::array());
    // The outer braces make an array of one payment. The extra parentheses keep the macro from
    // splitting its argument at the commas.
    EXPECT_EQ(p["dados"][0]["pagamentos"], (json{{{"modo_codigo", "NU"}, {"valor", 1140}}}));
    EXPECT_EQ(p["dados"][0]["tipo_descricao"].is_string(), true);
    EXPECT_EQ(p["dados"][0]["utilizador"], "Ana");
    ASSERT_EQ(p["dados"][1]["linhas"].size(), 2u);
    EXPECT_EQ(p["dados"][1]["linhas"][1]["descricao"], "Oferta");
    EXPECT_EQ(p["dados"][1]["pagamentos"], json::array());
    EXPECT_FALSE(tem_membro(p, "custo"));
    // Lines are sent only on request, so the plain list must not have the member at all, not even
    // empty.
    EXPECT_FALSE(obter("/api/v1/documentos", k)["dados"][0].contains("linhas"));
    json com = obter("/api/v1/documentos?linhas=1&tipo=FT", chave({"api.documentos", "api.custos"}));
    EXPECT_EQ(com["dados"][0]["linhas"][0]["custo"], 700);

    // limite is reported although armazem_id stands first in the query: the order is that in which
    // the endpoint reads the parameters, not that of the URL.
    const std::pair<std::string, std::string> recusas[] = {
        {"/documentos/0", "404 nao_encontrado Identificador inválido: 0"},
        {"/documentos/999", "404 nao_encontrado Registo não encontrado."},
        {"/documentos?de=ontem",
         "400 pedido_invalido O parâmetro «de» tem de ser uma data AAAA-MM-DD (ou "
         "AAAA-MM-DDTHH:MM:SS)."},
        {"/documentos?armazem_id=x&limite=y",
         "400 pedido_invalido O parâmetro «limite» tem de ser um número."},
    };
    for (const auto& [alvo, esperado] : recusas)
        EXPECT_EQ(erro("/api/v1" + alvo, k), esperado) << alvo;
}

// A signed invoice whose user row is gone (deleted by another program) stays in the list and is read whole,
// its user shown by its number.
TEST_F(LeituraApi, DocumentoDeUtilizadorApagadoFicaNaLista) {
    pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (2, 'Rui', 'rui', 'x', "
        "'ADMIN')");
    const int64_t arroz = produto("Arroz");
    // The article has no stock entry in this test, so it is allowed to go negative before a unit
    // is invoiced.
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    // Made before user 2's session is entered, since chave() ends by going back to the
    // administrator.
    const std::string k = chave({"api.documentos"});
    // The invoice must be issued by user 2, the one whose row is then deleted.
    entrar(e(), sessao_administrador(2));
    const int64_t ft = emitir(
        {{"tipo", "FT"}, {"entidade_id", cliente()}, {"linhas", {linha(arroz, 1)}}})["documento"]["id"];
    entrar(e(), sessao_administrador());
    // Deleted on the installation's own files and not through the pool, as another program would
    // do it. ASSERT, because with the row still there the rest would prove nothing.
    ASSERT_EQ(teste::escrever_por_fora(inst.pasta(), "DELETE FROM utilizadores WHERE id = 2"), "");

    const json lista = obter("/api/v1/documentos", k)["dados"];
    EXPECT_EQ(ids(lista), std::vector<int64_t>{ft});
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["utilizador"], "Utilizador 2");
    EXPECT_EQ(obter("/api/v1/documentos/" + std::to_string(ft), k)["id"], ft);
}

TEST_F(LeituraApi, DocumentoInteiroENormaDaLoja) {
    const int64_t loja2 = criar_armazem(pool(), "Loja 2");
    const int64_t loja1 = inserir_documento(pool(), {.armazem_id = 1});
    const int64_t de2 = inserir_documento(pool(), {.armazem_id = loja2});
    const int64_t sem_loja = inserir_documento(pool(), {.armazem_id = std::nullopt});
    // The profile is ADMIN on purpose: what limits this user is the store on the row, whatever the
    // profile.
    pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil, ativo, armazem_id) VALUES "
        "(40, 'Loja Dois', 'loja2', 'x', 'ADMIN', 1, ?)",
        loja2);
    // The key acts in the name of user 40 and so takes on that user's store; k, of the
    // administrator, sees the documents of both stores.
    const std::string k2 = chave({"api.documentos"}, 40);
    const std::string k = chave({"api.documentos"});

    json d = obter("/api/v1/documentos/" + std::to_string(loja1), k);
    EXPECT_EQ(d["id"], loja1);
    EXPECT_TRUE(d["linhas"].is_array());
    EXPECT_TRUE(d["resumo_iva"].is_array());
    EXPECT_FALSE(d.contains("empresa"));
    EXPECT_FALSE(d.contains("custos_adicionais"));
    EXPECT_EQ(ids(obter("/api/v1/documentos", k)["dados"]), (std::vector<int64_t>{loja1, de2, sem_loja}));

    // A document of another store read by id is refused with a message, whereas the list just
    // leaves it out. One without a store is open to both keys.
    EXPECT_EQ(erro("/api/v1/documentos/" + std::to_string(loja1), k2),
              "422 validacao Este documento é de outra loja.");
    EXPECT_EQ(obter("/api/v1/documentos/" + std::to_string(de2), k2)["id"], de2);
    EXPECT_EQ(obter("/api/v1/documentos/" + std::to_string(sem_loja), k2)["id"], sem_loja);
    EXPECT_EQ(ids(obter("/api/v1/documentos", k2)["dados"]), (std::vector<int64_t>{de2, sem_loja}));
    // Asking for store 1 does not widen what the key can see: the filter and the user's store
    // apply together, which leaves nothing.
    EXPECT_EQ(ids(obter("/api/v1/documentos?armazem_id=1", k2)["dados"]), (std::vector<int64_t>{}));
}

TEST_F(LeituraApi, RelatoriosESaft) {
    pool().executar("INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Posto 2', 1)");
    const std::string k = chave({"relatorios.ver"}, 1, 2);
    // Left without "ate" so that the cases can append the rest of the query; used as it is, it
    // tests the missing end of the period.
    const std::string vendas = "/api/v1/relatorios/vendas?de=2026-11-01";

    // A badly written date is reported before the missing end of the period. Values of agrupar,
    // canal and situacao must match exactly, so "Balcao" is refused. A year out of range gives
    // 422, not the 400 of a malformed parameter. The last case has valid dates but a key without
    // the SAF-T permission.
    const std::pair<std::string, std::string> recusas[] = {
        {vendas, "400 pedido_invalido Indique o período: de=AAAA-MM-DD&ate=AAAA-MM-DD."},
        {"/api/v1/relatorios/vendas?ate=2026-11-30",
         "400 pedido_invalido Indique o período: "
         "de=AAAA-MM-DD&ate=AAAA-MM-DD."},
        {"/api/v1/relatorios/vendas?de=01-11-2026",
         "400 pedido_invalido O parâmetro «de» tem de ser uma data AAAA-MM-DD (ou AAAA-MM-DDTHH:MM:SS)."},
        {vendas + "&ate=2026-11-30&agrupar=semana",
         "400 pedido_invalido agrupar tem de ser um de: dia, mes, artigo, familia, operador, cliente, "
         "pagamento, vendedor, posto, armazem, mes_posto, mes_armazem, documento, iva, iva_dia, iva_familia, "
         "artigo_operador, artigo_entidade."},
        {vendas + "&ate=2026-11-30&canal=loja", "400 pedido_invalido canal tem de ser «api» ou «balcao»."},
        {vendas + "&ate=2026-11-30&canal=Balcao", "400 pedido_invalido canal tem de ser «api» ou «balcao»."},
        {vendas + "&ate=2026-11-30&limite=x",
         "400 pedido_invalido O parâmetro «limite» tem de ser um número."},
        {"/api/v1/relatorios/stock?situacao=vendas",
         "400 pedido_invalido situacao tem de ser uma de: existencias, ruptura, minimo, excesso, parado, "
         "validade, precos, previsao."},
        {"/api/v1/relatorios/sintese?ano=1800", "422 validacao Ano inválido."},
        {"/api/v1/saft?de=2026-01-01&ate=2026-01-31",
         "403 sem_permissao Sem permissão: «Exportar o SAF-T» "
         "(sistema.saft). Dê-a à chave e ao utilizador em nome "
         "de quem ela age."},
    };
    for (const auto& [alvo, esperado] : recusas)
        EXPECT_EQ(erro(alvo, k), esperado) << alvo;

    // A time on the start date is accepted and cut off. The reply repeats the filters used; the
    // store is missing because none was asked for, even though the key's station has one.
    json v = obter(vendas + "T00:00:00&ate=2026-11-30&canal=api&posto_id=2", k);
    EXPECT_EQ(v["de"], "2026-11-01");
    EXPECT_EQ(v["ate"], "2026-11-30");
    EXPECT_EQ(v["agrupar"], "dia");
    EXPECT_EQ(v["canal"], "api");
    EXPECT_EQ(v["posto_id"], 2);
    EXPECT_FALSE(v.contains("armazem_id"));

    // Sales by day of a whole year, cut by `limite`.
    for (int dia = 1; dia <= 3; ++dia) {
        const int64_t d = inserir_documento(
            pool(), {.tipo = "FR", .total = 1000, .data_emissao = "2026-05-0" + std::to_string(dia)});
        inserir_linha(pool(), d, {.total = 1000});
    }
    const std::string ano = "/api/v1/relatorios/vendas?de=2026-01-01&ate=2026-12-31";
    const size_t todos = obter(ano, k)["dados"].size();
    EXPECT_GE(todos, 3u);
    // A limit of 0 is raised to 1, so the reply holds one row, not none and not the full list.
    EXPECT_EQ(obter(ano + "&limite=0", k)["dados"].size(), 1u);
    EXPECT_EQ(obter(ano + "&limite=2", k)["dados"].size(), 2u);
    // A limit above the number of rows changes nothing.
    EXPECT_EQ(obter(ano + "&limite=5000", k)["dados"].size(), todos);
    // Profit would give the cost away, so it is held back from a key without api.custos.
    EXPECT_FALSE(tem_membro(obter(ano + "&agrupar=artigo", k), "lucro"));

    // Without "ano" the summary is for the current year, the first four characters of today's ISO
    // date.
    EXPECT_EQ(obter("/api/v1/relatorios/sintese", k)["ano"], std::stoi(hoje_iso().substr(0, 4)));
    EXPECT_EQ(obter("/api/v1/relatorios/sintese?ano=2025", k)["ano"], 2025);

    // Puts an article with an average cost in stock, so that custo_medio has a row to appear in;
    // without it, its absence from the report would show nothing.
    gravar_stock(pool(), criar_artigo(pool(), {.referencia = "A", .descricao = "Arroz", .custo_medio = 90}),
                 1, 5);
    json s = obter("/api/v1/relatorios/stock", k);
    EXPECT_EQ(s["situacao"], "existencias");
    // No store was asked for: the report is for store 1, which is also the store of the key's
    // station.
    EXPECT_EQ(s["armazem_id"], 1);
    EXPECT_FALSE(tem_membro(s, "custo_medio"));
    EXPECT_TRUE(tem_membro(obter("/api/v1/relatorios/stock", chave({"relatorios.ver", "api.custos"})),
                           "custo_medio"));

    const std::string ks = chave({"sistema.saft"});
    // The checks go in a fixed order: first that both dates are there, then the type, then that
    // the period does not end before it starts. The first case breaks two of these rules and gets
    // the message for the dates.
    const std::pair<std::string, std::string> saft[] = {
        {"/api/v1/saft?ate=2026-01-31&tipo=iva",
         "400 pedido_invalido Indique o período: "
         "de=AAAA-MM-DD&ate=AAAA-MM-DD."},
        {"/api/v1/saft?de=2026-01-01&ate=2026-01-31&tipo=iva",
         "422 validacao Tipo de SAF-T inválido (facturacao, estado ou aquisicao)."},
        {"/api/v1/saft?de=2026-02-01&ate=2026-01-31", "422 validacao Período inválido."},
    };
    for (const auto& [alvo, esperado] : saft)
        EXPECT_EQ(erro(alvo, ks), esperado) << alvo;
    // Each kind is produced for a month without documents and must still be a whole file. The time
    // on the end date is dropped, as the date in the file name shows.
    for (const char* tipo : {"facturacao", "estado", "aquisicao"}) {
        RespostaApi r =
            get(std::string("/api/v1/saft?de=2026-01-01&ate=2026-01-31T10:00:00&tipo=") + tipo, ks);
        ASSERT_EQ(r.estado, 200) << tipo << " " << r.corpo;
        EXPECT_EQ(r.tipo, "application/xml; charset=utf-8");
        std::string disposicao;
        for (const auto& [nome, valor] : r.cabecalhos)
            if (nome == "Content-Disposition") disposicao = valor;
        // rfind with position 0 looks at the start of the string only, so this means "begins
        // with".
        EXPECT_EQ(disposicao.rfind("attachment; filename=\"SAFT_AO_", 0), 0u) << tipo;
        EXPECT_NE(disposicao.find("2026-01-01_2026-01-31.xml\""), std::string::npos);
        // Compares two booleans: ESTADO must be in the file name for that kind and absent for the
        // other two.
        EXPECT_EQ(disposicao.find("ESTADO") != std::string::npos, std::string(tipo) == "estado");
        EXPECT_NE(r.corpo.find("<AuditFile"), std::string::npos);
        // Checks the whole body against the schema, so that a file which merely has the right root
        // element does not pass.
        EXPECT_EQ(teste::erros_do_esquema(r.corpo), "") << tipo;
    }
}
