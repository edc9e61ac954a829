// The integration API's write endpoints, through the whole request pipeline in process: the document issue
// (its body checks, customer, lines, origin document, supervisor refusals and replay protection, overlapping
// requests included), the cancellation, and the article, customer and supplier saves.
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <set>
#include <thread>

#include "api/apoio_chaves.hpp"
#include "api/escrita.hpp"
#include "api/http.hpp"
#include "api/pipeline.hpp"
#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/api/enderecos.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;

namespace {

// A decoded reply. `erro()` indexes `corpo` as a const object, where nlohmann's operator[] needs
// the key to exist, so call it on an error reply; its one-line text lets a test compare status,
// code and message at once.
struct Resposta {
    int estado = 0;
    json corpo;
    std::map<std::string, std::string> cabecalhos;
    // "status codigo mensagem" of an error reply.
    std::string erro() const {
        return std::to_string(estado) + " " + corpo["erro"]["codigo"].get<std::string>() + " " +
               corpo["erro"]["mensagem"].get<std::string>();
    }
};

// Fixture behind the endpoint tests. googletest builds a new fixture object for each TEST_F, so
// each test starts from its own installation, with the seed of SetUp and nothing left by another
// test. Requests go in through `pedir`, and `contar` then reads the same database to show what
// was, or was not, written.
class EscritaApi : public ::testing::Test {
  protected:
    void SetUp() override {
        // OR IGNORE leaves company 1 as it is when the installation already has that row, instead
        // of failing on the duplicate id.
        pool().executar(
            "INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Empresa Teste', '5000000000')");
        teste::criar_utilizadores_api(pool());
        // Rice at 10000 without VAT (14 %), sold also in a box of 12.
        arroz = teste::criar_artigo(
            pool(), {.referencia = "ARZ", .descricao = "Arroz", .permite_negativo = 1, .preco1 = 10000});
        pool().executar("UPDATE artigos SET custo = 7000, custo_medio = 7000 WHERE id = ?", arroz);
        // The pack code is what turns boxes into units: a line sold by 5601234000012 has its
        // quantity multiplied by 12, so 2 boxes are stored as 24 units.
        pool().executar(
            "INSERT INTO artigo_codigos (artigo_id, codigo, descricao, quantidade) VALUES (?, "
            "'5601234000012', "
            "'Caixa', 12)",
            arroz);
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }

    // A key of the administrator with these codes; its text.
    std::string chave(const std::vector<std::string>& permissoes) {
        // The key acts for user 1, so a test can change the limits in force by updating that row
        // of `utilizadores`. The limit per minute is 0 because some tests send more than twenty
        // requests on one key, and a throttled reply would take the place of the answer they
        // expect.
        json k = teste::criar_chave(
            e(), {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", permissoes}, {"limite_minuto", 0}});
        // Overwritten at each call, so it holds the id of the newest key. A test that compares
        // `chave_id` must do so before it makes another key.
        chave_id = k["id"];
        return k["chave"];
    }

    // Runs one request in process, with the body as raw text. This overload is for bodies that are
    // malformed, empty or laid out in a particular way; the json overload below ends here too.
    Resposta pedir(const std::string& metodo, const std::string& caminho, const std::string& k,
                   const std::string& corpo = "", const std::string& idem = "") {
        PedidoApi p;
        p.metodo = metodo;
        p.caminho = caminho;
        p.caminho_registo = caminho;
        // Header names are put in lower case by hand, the form in which `ler_cabeca_pedido` also
        // gives them, because no HTTP head is parsed on this path.
        p.cabecalhos["x-api-key"] = k;
        // An empty `idem` sends no header at all, so such a request has no replay protection and
        // can be repeated to issue a second document.
        if (!idem.empty()) p.cabecalhos["idempotency-key"] = idem;
        p.corpo = corpo;
        const RespostaApi r = processar_pedido_api(e(), p, *ler_endereco_ip("127.0.0.1")).resposta;
        // The parse throws when the reply is not JSON, which fails the test at once, so `pedir`
        // also requires that errors are answered in JSON.
        Resposta out{r.estado, json::parse(r.corpo), {}};
        for (const auto& [nome, valor] : r.cabecalhos)
            out.cabecalhos[nome] = valor;
        return out;
    }
    // Serialises the body and hands it to the text overload. A bare string literal as body would
    // fit both overloads equally well and not compile, which is why callers write
    // std::string("[]") or std::string().
    Resposta pedir(const std::string& metodo, const std::string& caminho, const std::string& k,
                   const json& corpo, const std::string& idem = "") {
        return pedir(metodo, caminho, k, corpo.dump(), idem);
    }

    // A sale of `quantidade` boxes at 11400 with VAT each, paid in cash.
    static json venda_em_caixas(double quantidade) {
        // The price is that of one unit, not of a box: 2 boxes are 24 units, and 24 × 11400 =
        // 273600, the fixed payment. The payment therefore matches a quantity of 2 and no other.
        // The type is written " fr " so that each sale also goes through the trimming and
        // upper-casing of the type.
        return {
            {"tipo", " fr "},
            {"linhas",
             {{{"codigo_barras", "5601234000012"}, {"quantidade", quantidade}, {"preco_com_iva", 11400}}}},
            {"pagamentos", {{{"modo", "NU"}, {"valor", 273600}}}}};
    }
    // The result is dereferenced unchecked, so the query has to give one value that is not NULL.
    // COUNT(*) does so even on an empty table; MAX needs at least one row.
    int64_t contar(const std::string& sql) { return *pool().valor<int64_t>(sql); }

    teste::Instalacao inst;
    int64_t arroz = 0;
    int64_t chave_id = 0;
};

// Depth-first search through objects and arrays, stopping at the first hit. It looks for the name,
// not the value, so a member that is present but null counts as found; that is what a check for
// leaked fields needs.
bool tem_membro_em_profundidade(const json& v, const std::string& nome) {
    if (v.is_object()) {
        if (v.contains(nome)) return true;
        for (const auto& [k, x] : v.items())
            if (tem_membro_em_profundidade(x, nome)) return true;
    } else if (v.is_array()) {
        for (const auto& x : v)
            if (tem_membro_em_profundidade(x, nome)) return true;
    }
    // Reached by a text, number or null, and by a container where neither it nor its children had
    // the name.
    return false;
}

}  // namespace

// One header value is used in turn for a new document, a different body, the same body in another
// layout, an invalid body and another key. The order matters: the later replies depend on the row
// the first request recorded.
TEST_F(EscritaApi, DocumentoPorCodigoDeEmbalagemEReenvioComAMesmaChave) {
    const std::string k = chave({"vendas.fatura_recibo"});
    json corpo = venda_em_caixas(2);
    // Neither member may have an effect: the document is issued as usual in spite of the PIN, and
    // the count on `doc_manual` below shows that the manual number was not stored.
    corpo["autorizacao_pin"] = "1234";
    corpo["manual"] = {{"numero", "1"}};
    const Resposta r = pedir("POST", "/api/v1/documentos", k, corpo, "pedido-1");
    // ASSERT rather than EXPECT, because the lines below read the id and the headers of a created
    // document and make no sense on an error reply.
    ASSERT_EQ(r.estado, 201) << r.corpo;
    const int64_t id = r.corpo["id"];
    EXPECT_EQ(r.cabecalhos.at("Location"), "/api/v1/documentos/" + std::to_string(id));
    EXPECT_EQ(r.corpo["tipo_codigo"], "FR");
    EXPECT_EQ(r.corpo["api_chave_id"], chave_id);
    EXPECT_EQ(r.corpo["linhas"][0]["quantidade"], 24.0);
    // The price sent was 11400 with 14 % VAT, and 11400 / 1.14 = 10000. The total closes the
    // circle: 24 × 10000 = 240000, plus 33600 of VAT, is 273600.
    EXPECT_EQ(r.corpo["linhas"][0]["preco_unitario"], 10000);
    EXPECT_EQ(r.corpo["total"], 273600);
    // The key has no `api.custos`, so the cost members must be absent at every level of the reply,
    // inside the lines as well as at the top.
    for (const char* custo : {"custo", "custo_medio", "valor_custo", "lucro", "margem", "custos_adicionais"})
        EXPECT_FALSE(tem_membro_em_profundidade(r.corpo, custo)) << custo;
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos WHERE doc_manual IS NOT NULL"), 0);

    // The same header value again with another body is refused, nothing issued: the first document is not
    // what this body asks for.
    json outro = venda_em_caixas(5);
    // Type and quantity are both valid, so the refusal can come only from the header value having
    // been used with another body. The blanks around "pedido-1" show that the value is trimmed
    // before it is looked up.
    outro["tipo"] = "FR";
    EXPECT_EQ(
        pedir("POST", "/api/v1/documentos", k, outro, "  pedido-1 ").erro(),
        "422 idempotencia Esta Idempotency-Key já foi usada com outro pedido. Use uma chave nova para um "
        "documento diferente.");
    // The same body, written with other blanks, gets the first document.
    const Resposta de_novo =
        pedir("POST", "/api/v1/documentos", k, "  " + corpo.dump(2) + "\n", "  pedido-1 ");
    // A replay answers 200, not 201, with the same Location and id as the first reply. The body
    // was sent indented and padded, so the comparison with the recorded request cannot be byte for
    // byte.
    ASSERT_EQ(de_novo.estado, 200) << de_novo.corpo;
    EXPECT_EQ(de_novo.cabecalhos.at("Idempotent-Replayed"), "true");
    EXPECT_EQ(de_novo.cabecalhos.at("Location"), "/api/v1/documentos/" + std::to_string(id));
    EXPECT_EQ(de_novo.corpo["id"], id);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 1);

    // A body that fails its checks is refused even with a used value; another key's value is its own.
    EXPECT_EQ(pedir("POST", "/api/v1/documentos", k, json{{"tipo", "RA"}}, "pedido-1").erro(),
              "422 validacao O tipo de documento RA não se emite pela API.");
    const std::string outra = chave({"vendas.fatura_recibo"});
    EXPECT_EQ(pedir("POST", "/api/v1/documentos", outra, venda_em_caixas(2), "pedido-1").estado, 201);
    // One row for each key that issued a document. The replay and the two refusals added none.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM api_idempotencia"), 2);
}

// A value that is not UTF-8 is refused as it came, not made into another text that could match a used one.
TEST_F(EscritaApi, IdempotencyKeyQueNaoEUtf8ERecusada) {
    const std::string k = chave({"vendas.fatura_recibo"});
    // Built by hand because `pedir` takes the header value as text and has no way to fill
    // `cabecalhos_nao_utf8`, on which this refusal rests.
    PedidoApi p;
    p.metodo = "POST";
    p.caminho = p.caminho_registo = "/api/v1/documentos";
    p.cabecalhos["x-api-key"] = k;
    p.corpo = venda_em_caixas(2).dump();
    // The literal is split after \xfe because a hex escape takes in all the hex digits that
    // follow, and the "b" of the value is one of them.
    auto lida = ler_cabeca_pedido(
        "POST /api/v1/documentos HTTP/1.1\r\nHost: x\r\nIdempotency-Key: a\xff\xfe"
        "b\r\nX: \xc3\xa9");
    ASSERT_TRUE(std::holds_alternative<CabecaLida>(lida));
    const CabecaLida& c = std::get<CabecaLida>(lida);
    EXPECT_EQ(c.cabecalhos_nao_utf8, std::set<std::string>{"idempotency-key"});  // "é" is UTF-8
    // Both the raw value and the set of names are carried over from the parsed head, as the
    // refusal needs the pipeline to know which header was not valid UTF-8.
    p.cabecalhos["idempotency-key"] = c.cabecalhos.at("idempotency-key");
    p.cabecalhos_nao_utf8 = c.cabecalhos_nao_utf8;
    const RespostaApi r = processar_pedido_api(e(), p, *ler_endereco_ip("127.0.0.1")).resposta;
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(json::parse(r.corpo)["erro"]["mensagem"], "A Idempotency-Key tem de ser texto UTF-8 válido.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 0);
}

// Ten threads send the same body with the same value. One must create the document and the other
// nine must get it back as a replay, whichever thread comes first.
TEST_F(EscritaApi, PedidosSobrepostosComAMesmaChaveEmitemUmSoDocumento) {
    const std::string k = chave({"vendas.fatura_recibo"});
    // Sized before the threads start: each thread writes its own element and the vector never
    // grows, so the results need no lock of their own.
    std::vector<Resposta> respostas(10);
    {
        // The issue waits on the documents lock while the ten requests start, so they overlap.
        std::unique_lock bloqueio(e().bloqueio_documentos);
        // Declared before the threads, as they use it by reference. Locals are destroyed in
        // reverse order, so the jthreads are joined while the latch and the lock still exist.
        std::latch prontos(10);
        std::vector<std::jthread> fios;
        for (size_t i = 0; i < respostas.size(); ++i)
            fios.emplace_back([&, i] {
                // Counted before the request is sent, so the latch shows that a thread is running
                // and not how far its request has come. The totals below hold for either order of
                // arrival.
                prontos.count_down();
                respostas[i] = pedir("POST", "/api/v1/documentos", k, venda_em_caixas(2), "paralelo");
            });
        prontos.wait();
        // Must be released here and not left to the end of the block. The jthreads are destroyed,
        // and so joined, before `bloqueio` is, and would wait for ever on a lock this thread still
        // held.
        bloqueio.unlock();
    }
    // Read after the block, when the threads have been joined. 1 created and 9 repeated add up to
    // the ten replies, so none of them was an error.
    int criados = 0, repetidos = 0;
    for (const Resposta& r : respostas) {
        if (r.estado == 201) ++criados;
        if (r.estado == 200 && r.cabecalhos.at("Idempotent-Replayed") == "true") ++repetidos;
        EXPECT_EQ(r.corpo["id"], respostas[0].corpo["id"]);
    }
    EXPECT_EQ(criados, 1);
    EXPECT_EQ(repetidos, 9);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 1);
    EXPECT_EQ(contar("SELECT MAX(numero) FROM documentos"), 1);
}

// The value recorded by another request after this one looked it up (here by a trigger on the customer this
// request creates, between its look-up and its issue): the issue is rolled back, number included, and the
// request answers with the other request's document.
TEST_F(EscritaApi, ValorGravadoEntreAConsultaEAEmissaoDaOutroDocumento) {
    const std::string k = chave({"vendas.fatura_recibo", "clientes"});
    // Sent without a header value, so that the value "corrida" is still free when the second
    // request looks it up. This document is the one the trigger will name as the other request's.
    const Resposta primeiro = pedir("POST", "/api/v1/documentos", k, venda_em_caixas(2));
    ASSERT_EQ(primeiro.estado, 201) << primeiro.corpo;
    const int64_t id = primeiro.corpo["id"];
    // The ids are written into the text because SQLite does not accept bound parameters inside
    // CREATE TRIGGER.
    pool().executar(
        "CREATE TRIGGER outro_pedido AFTER INSERT ON entidades BEGIN INSERT INTO api_idempotencia "
        "(chave_id, idem, documento_id) VALUES (" +
        std::to_string(chave_id) + ", 'corrida', " + std::to_string(id) + "); END");
    json corpo = venda_em_caixas(2);
    // A NIF that is not yet on file is needed: creating the customer is the insert that fires the
    // trigger. With a known customer nothing would collide and a second document would be issued.
    corpo["cliente"] = {{"nif", "5417000099"}, {"nome", "Cliente Novo"}};
    const Resposta r = pedir("POST", "/api/v1/documentos", k, corpo, "corrida");
    ASSERT_EQ(r.estado, 200) << r.corpo;
    EXPECT_EQ(r.cabecalhos.at("Idempotent-Replayed"), "true");
    EXPECT_EQ(r.corpo["id"], id);
    // Still one document: the second was undone when its row in `api_idempotencia` met the one
    // already there.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 1);
    // The customer made for it stays; the next document takes number 2.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM entidades WHERE nif = '5417000099' AND tipo = 'C'"), 1);
    pool().executar("DROP TRIGGER outro_pedido");
    EXPECT_EQ(pedir("POST", "/api/v1/documentos", k, venda_em_caixas(2)).corpo["numero"], 2);
}

TEST_F(EscritaApi, DocumentoRecusadoAntesDeEmitir) {
    const std::string k = chave({"vendas.fatura_recibo"});
    // Wraps one line in an otherwise minimal receipt invoice, so that the line is the part of the
    // body under test.
    const auto linha = [](json l) { return json{{"tipo", "FR"}, {"linhas", {std::move(l)}}}; };
    json muitas = json::array();
    // One line more than the limit of 2000.
    for (int i = 0; i < 2001; ++i)
        muitas.push_back({{"artigo_id", 1}, {"quantidade", 1}});
    // One refused request. An empty `idem` means that no header is sent, as in `pedir`.
    struct Caso {
        json corpo;
        std::string idem;
        std::string erro;
    };
    // Each body passes the checks that come before the one it aims at, so the texts also fix their
    // order: type before permission, permission before the form of the body. Quantity is limited
    // by size, not sign: -10000001 is refused, while -2 passes and the refusal falls on the price.
    // A reference decides before a barcode, so an unknown «XYZ» is refused beside a valid barcode.
    // The value of 97 "x" plus "ção" has 100 characters but 102 bytes.
    const std::vector<Caso> casos = {
        {json::object(), "",
         "422 validacao Indique o tipo do documento (ex.: FR, FT, PP; ver GET /api/v1/tabelas)."},
        {{{"tipo", 5}},
         "",
         "422 validacao Indique o tipo do documento (ex.: FR, FT, PP; ver GET /api/v1/tabelas)."},
        {{{"tipo", "vrc"}}, "", "422 validacao O tipo de documento VRC não se emite pela API."},
        {{{"tipo", "FT"}},
         "",
         "403 sem_permissao Sem permissão: «Emitir Factura (FT) e Guia de Transporte (GT)» (vendas.fatura). "
         "Dê-a "
         "à chave e ao utilizador em nome de quem ela age."},
        {{{"tipo", "FR"}, {"linhas", "x"}}, "", "422 validacao «linhas» tem de ser uma lista."},
        {{{"tipo", "FR"}, {"linhas", muitas}}, "", "422 validacao No máximo 2000 linhas por documento."},
        {linha({{"artigo_id", 1}, {"quantidade", "2"}}), "",
         "422 validacao Linha 1: quantidade inválida (um número até 10 000 000)."},
        {linha({{"artigo_id", 1}, {"quantidade", -10000001}}), "",
         "422 validacao Linha 1: quantidade inválida (um número até 10 000 000)."},
        {linha({{"artigo_id", 1}, {"quantidade", 1}, {"preco_unitario", -1}}), "",
         "422 validacao Linha 1: preco_unitario inválido (cêntimos, não negativo)."},
        {linha({{"artigo_id", 1}, {"quantidade", -2}, {"preco_com_iva", 600000000000000}}), "",
         "422 validacao Linha 1: preco_com_iva inválido (cêntimos, não negativo)."},
        {linha({{"artigo_id", 1}, {"quantidade", 1}, {"desconto_pct", 100.5}}), "",
         "422 validacao Linha 1: desconto_pct tem de estar entre 0 e 100."},
        {{{"tipo", "FR"}, {"pagamentos", {{"valor", 1}}}},
         "",
         "422 validacao «pagamentos» tem de ser uma lista."},
        {{{"tipo", "FR"}, {"retencoes", {{{"percentagem", 101}}}}},
         "",
         "422 validacao Valores inválidos em «retencoes»."},
        {{{"tipo", "FR"}, {"desconto_global_pct", 101}},
         "",
         "422 validacao Valor ou desconto global inválido."},
        {{{"tipo", "FR"}, {"cambio", 1e10}}, "", "422 validacao Câmbio inválido."},
        {{{"tipo", "FR"}},
         std::string(101, 'x'),
         "400 pedido_invalido A Idempotency-Key tem no máximo 100 caracteres."},
        // 100 characters (not bytes) pass on to the next check.
        {{{"tipo", "FR"}, {"cliente", "x"}},
         std::string(97, 'x') + "ção",
         "422 validacao «cliente» tem de ser um objecto {nif, nome, …}."},
        {{{"tipo", "FR"}, {"cliente", {{"nif", "5417000099"}, {"nome", "Novo"}}}},
         "",
         "403 sem_permissao Sem permissão: «Criar e alterar clientes» (clientes). Dê-a à chave e ao "
         "utilizador em "
         "nome de quem ela age."},
        {linha({{"quantidade", 1}}), "",
         "422 validacao Linha 1 sem artigo: indique artigo_id, referencia ou codigo_barras."},
        {linha({{"referencia", " XYZ "}, {"codigo_barras", "5601234000012"}, {"quantidade", 1}}), "",
         "422 validacao Linha 1: nenhum artigo activo com a referência «XYZ»."},
        {linha({{"codigo_barras", " 999 "}, {"quantidade", 1}}), "",
         "422 validacao Linha 1: nenhum artigo activo com o código de barras «999»."},
        {linha({{"artigo_id", 1}, {"quantidade", 1}, {"preco_unitario", 1}, {"preco_com_iva", 1}}), "",
         "422 validacao Linha 1: indique preco_unitario ou preco_com_iva, não os dois."},
        {linha({{"artigo_id", 999}, {"quantidade", 1}, {"preco_com_iva", 1}}), "",
         "422 validacao Linha 1: artigo não encontrado."},
        // A box of 12 takes a million boxes over the quantity limit.
        {linha({{"codigo_barras", "5601234000012"}, {"quantidade", 1000000}}), "",
         "422 validacao Linha 1: quantidade inválida (um número até 10 000 000)."},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the body is printed to tell which
    // one it was.
    for (const Caso& c : casos)
        EXPECT_EQ(pedir("POST", "/api/v1/documentos", k, c.corpo, c.idem).erro(), c.erro) << c.corpo;
    // With the permission to create customers, a new NIF still needs the name.
    const std::string kc = chave({"vendas.fatura_recibo", "clientes"});
    // The NIF comes with blanks and is quoted without them, so it is trimmed before the search.
    EXPECT_EQ(
        pedir("POST", "/api/v1/documentos", kc, json{{"tipo", "FR"}, {"cliente", {{"nif", " 5417000099 "}}}})
            .erro(),
        "422 validacao O cliente com o NIF 5417000099 não existe: indique também cliente.nome para o criar.");
    // The cases ran one after another on the same database, so these two counts cover the whole
    // table: no refusal left a document or a half-made customer behind.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM entidades WHERE nif = '5417000099'"), 0);
}

TEST_F(EscritaApi, ClienteDoDocumentoPeloNif) {
    const std::string k = chave({"vendas.fatura_recibo", "clientes"});
    // Two records share one NIF on purpose. Number 40, a supplier only, comes first, so a search
    // by NIF alone could return it; a sale has to find 41, which is also a customer.
    pool().executar(
        "INSERT INTO entidades (id, tipo, nome, nif) VALUES (40, 'F', 'Só fornecedor', '5417000040'), "
        "(41, 'A', 'Cliente e fornecedor', '5417000040')");
    // Issues a sale and returns a copy of the customer id it was given. Null leaves `cliente` out
    // of the body. EXPECT is used because ASSERT returns without a value, which does not compile
    // in a function that returns one.
    const auto cliente_de = [&](const json& cliente) {
        json corpo = venda_em_caixas(2);
        if (!cliente.is_null()) corpo["cliente"] = cliente;
        const Resposta r = pedir("POST", "/api/v1/documentos", k, corpo);
        EXPECT_EQ(r.estado, 201) << r.corpo;
        return r.corpo["entidade_id"];
    };
    // An empty NIF gives the same result as no customer at all: the sale goes to record 1.
    EXPECT_EQ(cliente_de(json{{"nif", ""}}), 1);
    EXPECT_EQ(cliente_de(nullptr), 1);
    EXPECT_EQ(cliente_de(json{{"nif", " 5417000040 "}}), 41);
    // Null for `email` is accepted like a field not given; it does not stop the customer from
    // being created.
    const json novo = cliente_de(
        json{{"nif", "5417000077"}, {"nome", "Loja Nova"}, {"telefone", "923000000"}, {"email", nullptr}});
    EXPECT_EQ(
        pool().linhas("SELECT tipo, nome, nif, telefone FROM entidades WHERE id = ?", novo.get<int64_t>()),
        (json{{{"tipo", "C"}, {"nome", "Loja Nova"}, {"nif", "5417000077"}, {"telefone", "923000000"}}}));
    // `entidade_id` wins over `cliente`, which then is never read.
    json corpo = venda_em_caixas(2);
    // A plain text as `cliente` is refused when it is looked at, as one of the cases in
    // DocumentoRecusadoAntesDeEmitir shows. Success here therefore proves that the check is
    // skipped.
    corpo["entidade_id"] = 41;
    corpo["cliente"] = "ignorado";
    EXPECT_EQ(pedir("POST", "/api/v1/documentos", k, corpo).corpo["entidade_id"], 41);
}

TEST_F(EscritaApi, DescontoAcimaDoLimiteSemPinDeSupervisor) {
    // The limit belongs to the user and not to the key. The key holds `pos.desconto`, so what
    // remains to refuse a discount of 10 % is this limit of 5 %.
    pool().executar("UPDATE utilizadores SET limite_desconto = 5 WHERE id = 1");
    const std::string k = chave({"vendas.fatura_recibo", "pos.desconto"});
    // The payment is exact, so it gives no other ground for refusal: 10000 less 10 % is 9000, and
    // with 14 % VAT 10260. The PIN is sent to show that it does not lift the limit.
    json corpo = {{"tipo", "FR"},
                  {"linhas", {{{"referencia", "ARZ"}, {"quantidade", 1}, {"desconto_pct", 10}}}},
                  {"pagamentos", {{{"modo", "NU"}, {"valor", 10260}}}},
                  {"autorizacao_pin", "0000"}};
    EXPECT_EQ(
        pedir("POST", "/api/v1/documentos", k, corpo).erro(),
        "403 sem_permissao O desconto (10.00%) excede o seu limite. Pela API não há PIN de supervisor: é "
        "preciso um limite de desconto maior no utilizador da chave.");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos"), 0);
}

// Needs no installation: the translation is a plain function from an error to a reply. It replaces
// the request for a PIN, which an API caller cannot meet, with the permission that would allow the
// operation.
TEST(EscritaApiSupervisor, TraducaoDasRecusasQuePedemPin) {
    struct Caso {
        std::string mensagem;
        std::string traduzida;
    };
    const std::string sem_pin = ". Pela API não há PIN de supervisor: é preciso ";
    for (const Caso& c : std::vector<Caso>{
             {"Limite de crédito excedido (100,00 Kz): é necessária a autorização de um supervisor (PIN).",
              "Limite de crédito excedido (100,00 Kz)" + sem_pin +
                  "«Vender acima do limite de crédito do cliente» (vendas.limite_credito)."},
             {"Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN).",
              "Alteração de preço ou desconto" + sem_pin +
                  "«Vender com preço diferente do da ficha» (pos.alterar_preco) ou «Vender com desconto» "
                  "(pos.desconto)."},
         }) {
        auto r = traduzir_erro_supervisor(erro_msg(c.mensagem));
        // ASSERT, because the result is empty for an error that is not translated and is
        // dereferenced next.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->estado, 403);
        EXPECT_EQ(json::parse(r->corpo)["erro"]["mensagem"], c.traduzida);
    }
    // Two errors that must stay untranslated. The first mentions a PIN but does not ask for a
    // supervisor. The second has the marker text but is a database error, so the kind of error
    // counts as well as its words.
    EXPECT_FALSE(traduzir_erro_supervisor(erro_msg("PIN de autorização inválido.")));
    EXPECT_FALSE(traduzir_erro_supervisor(Erro::db("supervisor (PIN)")));
}

TEST_F(EscritaApi, NotaDeCreditoSegueODocumentoDeOrigem) {
    pool().executar("INSERT INTO entidades (id, tipo, nome, nif) VALUES (50, 'C', 'Cliente', '5417000050')");
    // The origin is issued with a key of wide permissions, the credit notes with one that has
    // `vendas.nota_credito` alone. The refusals below thus come from the narrow key and not from
    // the invoice.
    const std::string completa =
        chave({"vendas.fatura", "vendas.nota_credito", "pos.desconto", "pos.alterar_preco"});
    const Resposta ft =
        pedir("POST", "/api/v1/documentos", completa,
              json{{"tipo", "FT"},
                   {"entidade_id", 50},
                   {"linhas", {{{"artigo_id", arroz}, {"quantidade", 2}, {"descricao", "Arroz"}}}}});
    ASSERT_EQ(ft.estado, 201) << ft.corpo;
    // Changed after the invoice, so that the two possible sources of a price differ: 10000 on the
    // origin, 12000 on the article. A credit note that took the article's price would show it.
    pool().executar("UPDATE artigos SET preco1 = 12000 WHERE id = ?", arroz);
    const int64_t outro =
        teste::criar_artigo(pool(), {.referencia = "FEI", .descricao = "Feijão", .preco1 = 500});

    const std::string k = chave({"vendas.nota_credito"});
    // Sends a credit note of one line against the invoice. `extra` is merged into the top level of
    // the body, where it adds members or replaces those already there.
    const auto nc = [&](json linha, json extra = json::object()) {
        json corpo = {{"tipo", "NC"},
                      {"entidade_id", 50},
                      {"doc_origem_id", ft.corpo["id"]},
                      {"motivo", "Devolução"},
                      {"linhas", {std::move(linha)}}};
        corpo.update(extra);
        return pedir("POST", "/api/v1/documentos", k, corpo);
    };
    // The origin line has no discount, so even 5 % is more than the customer was given. Likewise
    // 9000 below differs from the 10000 invoiced.
    EXPECT_EQ(
        nc({{"artigo_id", arroz}, {"quantidade", 1}, {"desconto_pct", 5}}).erro(),
        "403 sem_permissao Linha 1: desconto maior do que no documento de origem. Dê à chave «Vender com "
        "desconto» (pos.desconto).");
    EXPECT_EQ(
        nc({{"artigo_id", arroz}, {"quantidade", 1}, {"preco_unitario", 9000}}).erro(),
        "403 sem_permissao Linha 1: preço diferente do documento de origem. Omita o preço ou dê à chave "
        "«Vender com preço diferente do da ficha» (pos.alterar_preco).");
    EXPECT_EQ(nc({{"artigo_id", outro}, {"quantidade", 1}}).erro(),
              "422 validacao Linha 1: o artigo não está no documento de origem.");
    // A global discount has no counterpart on an origin line to be compared with, so the
    // permission itself is asked for.
    EXPECT_EQ(nc({{"artigo_id", arroz}, {"quantidade", 1}}, {{"desconto_global_pct", 2}}).erro(),
              "403 sem_permissao Sem permissão: «Vender com desconto» (pos.desconto). Dê-a à chave e ao "
              "utilizador em nome de quem ela age.");

    // Without a price or discount it takes the origin's (10000, not the article's 12000 of today), and the
    // origin's store.
    const Resposta r =
        nc({{"artigo_id", arroz}, {"quantidade", 1}, {"preco_unitario", 10000}, {"desconto_pct", 0}});
    ASSERT_EQ(r.estado, 201) << r.corpo;
    // The second unit of the two invoiced. The refused attempts above used up none, or this note
    // would have nothing left to credit.
    const Resposta sem_preco = nc({{"artigo_id", arroz}, {"quantidade", 1}});
    ASSERT_EQ(sem_preco.estado, 201) << sem_preco.corpo;
    EXPECT_EQ(sem_preco.corpo["linhas"][0]["preco_unitario"], 10000);
    EXPECT_EQ(sem_preco.corpo["armazem_id"], ft.corpo["armazem_id"]);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM documentos WHERE tipo_codigo = 'NC'"), 2);
}

// Rice on two lines of an invoice, one at full price and ten at 50 %: a credit note of the article without a
// price or discount takes back what the customer paid, not the first line's price; every unit comes to the
// invoice, and a return in two parts adds up to it.
TEST_F(EscritaApi, NotaDeCreditoDeUmArtigoEmDuasLinhasAoQueFoiPago) {
    pool().executar("INSERT INTO entidades (id, tipo, nome, nif) VALUES (50, 'C', 'Cliente', '5417000050')");
    const Resposta ft = pedir("POST", "/api/v1/documentos", chave({"vendas.fatura", "pos.desconto"}),
                              json{{"tipo", "FT"},
                                   {"entidade_id", 50},
                                   {"linhas",
                                    {{{"artigo_id", arroz}, {"quantidade", 1}},
                                     {{"artigo_id", arroz}, {"quantidade", 10}, {"desconto_pct", 50}}}}});
    ASSERT_EQ(ft.estado, 201) << ft.corpo;
    // 1 × 10000 plus 10 × 5000 is 60000, and 14 % VAT adds 8400.
    EXPECT_EQ(ft.corpo["total"], 68400);

    const std::string k = chave({"vendas.nota_credito"});
    const auto nc = [&](json linha) {
        return pedir("POST", "/api/v1/documentos", k,
                     json{{"tipo", "NC"},
                          {"entidade_id", 50},
                          {"doc_origem_id", ft.corpo["id"]},
                          {"motivo", "Devolução"},
                          {"linhas", json::array({std::move(linha)})}});
    };
    // Eleven units in one line have to draw on both invoice lines. At the first line's price alone
    // they would come to 11 × 11400 = 125400, far more than was paid.
    const Resposta tudo = nc({{"artigo_id", arroz}, {"quantidade", 11}});
    ASSERT_EQ(tudo.estado, 201) << tudo.corpo;
    EXPECT_EQ(tudo.corpo["total"], 68400);
    const std::string anular =
        "/api/v1/documentos/" + std::to_string(tudo.corpo["id"].get<int64_t>()) + "/anular";
    // Cancelling the full credit note gives the eleven units back to the invoice; without it the
    // two partial returns below would have nothing to credit. It takes a separate key, as `k` has
    // no `documentos.anular`.
    ASSERT_EQ(
        pedir("POST", anular, chave({"documentos.anular"}), json{{"motivo", "Devolvido por engano"}}).estado,
        200);

    // Five, then the six left: their share of what was paid, then what is left of it.
    const Resposta cinco = nc({{"artigo_id", arroz}, {"quantidade", 5}});
    ASSERT_EQ(cinco.estado, 201) << cinco.corpo;
    // 68400 × 5 / 11 = 31090.9, rounded to 31091.
    EXPECT_EQ(cinco.corpo["total"], 31091);
    const Resposta resto = nc({{"artigo_id", arroz}, {"quantidade", 6}});
    ASSERT_EQ(resto.estado, 201) << resto.corpo;
    // The last part is the remainder, 37309, so that the rounding of the first part is not lost or
    // counted twice.
    EXPECT_EQ(resto.corpo["total"], 68400 - 31091);
}

// A line that started from its price with VAT (an article written so, in a shop whose prices exclude VAT) is
// credited at that price: the whole of it comes to what it cost, and a price with VAT given is held to it.
TEST_F(EscritaApi, NotaDeCreditoDeUmaLinhaComPrecoComIva) {
    pool().executar("INSERT INTO entidades (id, tipo, nome, nif) VALUES (50, 'C', 'Cliente', '5417000050')");
    // The numbers are picked so that rounding shows. 35000 / 1.14 = 30701.75, stored as 30702;
    // twelve of those with VAT come to 420003, whereas twelve at the price with VAT come to
    // 420000.
    pool().executar(
        "UPDATE artigos SET preco1 = 30702, pvp1 = 35000, niveis_com_iva = 1, controla_stock = 0 WHERE id = "
        "?",
        arroz);
    // The same line serves the invoice and the credit note, and carries no price, so both totals
    // come from what is stored.
    const json doze = {{"artigo_id", arroz}, {"quantidade", 12}};
    const Resposta ft = pedir("POST", "/api/v1/documentos", chave({"vendas.fatura"}),
                              json{{"tipo", "FT"}, {"entidade_id", 50}, {"linhas", {doze}}});
    ASSERT_EQ(ft.estado, 201) << ft.corpo;
    EXPECT_EQ(ft.corpo["total"], 420000);

    const std::string k = chave({"vendas.nota_credito"});
    const auto nc = [&](const json& linha) {
        return pedir("POST", "/api/v1/documentos", k,
                     json{{"tipo", "NC"},
                          {"entidade_id", 50},
                          {"doc_origem_id", ft.corpo["id"]},
                          {"motivo", "Devolução"},
                          {"linhas", {linha}}});
    };
    // 36000 against the 35000 of the origin. A price given with VAT is compared with the origin's
    // price with VAT, so it is no way round the permission.
    EXPECT_EQ(
        nc({{"artigo_id", arroz}, {"quantidade", 12}, {"pvp_unitario", 36000}}).erro(),
        "403 sem_permissao Linha 1: preço diferente do documento de origem. Omita o preço ou dê à chave "
        "«Vender com preço diferente do da ficha» (pos.alterar_preco).");
    const Resposta tudo = nc(doze);
    ASSERT_EQ(tudo.estado, 201) << tudo.corpo;
    // Equal to the invoice to the cent; working from the rounded net price would credit 3 cents
    // too many.
    EXPECT_EQ(tudo.corpo["total"], 420000);
}

// The refusals come before the one successful cancellation, on the same document, so its success
// also shows that none of them changed the state.
TEST_F(EscritaApi, Anulacao) {
    const std::string k = chave({"vendas.fatura_recibo", "documentos.anular"});
    const Resposta fr = pedir("POST", "/api/v1/documentos", k, venda_em_caixas(2));
    ASSERT_EQ(fr.estado, 201) << fr.corpo;
    const std::string caminho =
        "/api/v1/documentos/" + std::to_string(fr.corpo["id"].get<int64_t>()) + "/anular";

    const std::string sem = chave({"vendas.fatura_recibo"});
    // The body is not valid JSON, yet the reply is about the permission: a key without it is
    // turned away before its body is read.
    EXPECT_EQ(pedir("POST", caminho, sem, std::string("{")).erro(),
              "403 sem_permissao Sem permissão: «Anular documentos» (documentos.anular). Dê-a à chave e ao "
              "utilizador em nome de quem ela age.");
    EXPECT_EQ(pedir("POST", "/api/v1/documentos/abc/anular", k, std::string()).erro(),
              "404 nao_encontrado Identificador inválido: abc");
    // Valid JSON of the wrong kind. The empty body below is not treated as malformed but as an
    // object without a reason, and gets the message about the reason.
    EXPECT_EQ(pedir("POST", caminho, k, std::string("[]")).erro(),
              "400 pedido_invalido O corpo do pedido tem de ser um objecto JSON.");
    EXPECT_EQ(pedir("POST", caminho, k, std::string()).erro(),
              "422 validacao Indique o motivo da anulação, com pelo menos 5 caracteres visíveis.");
    EXPECT_EQ(pedir("POST", caminho, k, json{{"motivo", 5}}).erro(),
              "422 validacao Indique o motivo da anulação, com pelo menos 5 caracteres visíveis.");

    const Resposta r = pedir("POST", caminho, k, json{{"motivo", "Erro de digitação"}});
    ASSERT_EQ(r.estado, 200) << r.corpo;
    EXPECT_EQ(r.corpo["estado"], "A");
    EXPECT_EQ(r.corpo["id"], fr.corpo["id"]);
    EXPECT_FALSE(tem_membro_em_profundidade(r.corpo, "custo"));
    // The reason is long enough to be valid, so the refusal comes from the state of the document:
    // a cancellation cannot be repeated.
    EXPECT_EQ(pedir("POST", caminho, k, json{{"motivo", "Outra vez"}}).erro(),
              "422 validacao O documento já está anulado.");
}

// Follows one article through creation and partial changes, comparing the reply with the stored
// row where the two may differ.
TEST_F(EscritaApi, ArtigoComPrecoComIvaEAlteracaoParcial) {
    const std::string k = chave({"artigos.criar", "artigos.editar"});
    const Resposta r =
        pedir("POST", "/api/v1/artigos", k,
              json{{"descricao", "Feijão"}, {"taxa_iva_id", 1}, {"preco1_iva", 11400}, {"custo", 5000}});
    ASSERT_EQ(r.estado, 201) << r.corpo;
    const int64_t id = r.corpo["id"];
    EXPECT_EQ(r.cabecalhos.at("Location"), "/api/v1/artigos/" + std::to_string(id));
    // Only the price with VAT was sent; the net price is derived from it and the rate: 11400 /
    // 1.14 = 10000.
    EXPECT_EQ(r.corpo["preco1"], 10000);
    EXPECT_EQ(r.corpo["preco1_iva"], 11400);
    // The cost is accepted and stored but not given back, because seeing costs takes `api.custos`.
    // The query two lines down finds the 5000 in the table.
    EXPECT_FALSE(r.corpo.contains("custo"));
    EXPECT_FALSE(r.corpo.contains("custo_medio"));
    EXPECT_EQ(pool().valor<int64_t>("SELECT preco1 FROM artigos WHERE id = ?", id), 10000);
    EXPECT_EQ(pool().valor<int64_t>("SELECT custo FROM artigos WHERE id = ?", id), 5000);

    // Only the description changes, also on an article with sector data stored.
    pool().executar("UPDATE artigos SET atributos = '{\"cor\":\"azul\"}', preco2 = 9000 WHERE id = ?", id);
    // PUT behaves like PATCH here: a field left out keeps its value and is not reset.
    for (const char* metodo : {"PATCH", "PUT"}) {
        const Resposta p = pedir(metodo, "/api/v1/artigos/" + std::to_string(id), k,
                                 json{{"descricao", std::string("Feijão ") + metodo}});
        ASSERT_EQ(p.estado, 200) << p.corpo;
        EXPECT_EQ(p.corpo["descricao"], std::string("Feijão ") + metodo);
        EXPECT_EQ(p.corpo["preco1"], 10000);
        EXPECT_EQ(p.corpo["preco2"], 9000);
        EXPECT_EQ(p.corpo["taxa_iva_id"], 1);
        EXPECT_EQ(p.corpo["atributos"], (json{{"cor", "azul"}}));
        // Location goes with a created article and not with a changed one.
        EXPECT_EQ(p.cabecalhos.count("Location"), 0u);
    }
    // The caller cannot see the cost, so a change that wiped it would go unnoticed in the replies;
    // hence the look at the table.
    EXPECT_EQ(pool().valor<int64_t>("SELECT custo FROM artigos WHERE id = ?", id), 5000);

    // A key that sees costs gets them.
    const std::string custos = chave({"artigos.editar", "api.custos"});
    // 5700 / 1.14 = 5000, which replaces the 9000 set above. The 5000 of the cost is the value
    // from the creation, equal by coincidence.
    const Resposta c =
        pedir("PATCH", "/api/v1/artigos/" + std::to_string(id), custos, json{{"preco2_iva", 5700}});
    ASSERT_EQ(c.estado, 200) << c.corpo;
    EXPECT_EQ(c.corpo["custo"], 5000);
    EXPECT_EQ(c.corpo["preco2"], 5000);
}

TEST_F(EscritaApi, ArtigoRecusado) {
    const std::string k = chave({"artigos.criar", "artigos.editar"});
    struct Caso {
        std::string metodo;
        std::string caminho;
        json corpo;
        std::string erro;
    };
    // The smallest body the table starts from. It is valid by itself, so the error of a case comes
    // from what the case adds or replaces.
    const json base = {{"descricao", "X"}, {"taxa_iva_id", 1}, {"preco1", 100}};
    const auto com = [&](json extra) {
        json c = base;
        c.update(extra);
        return c;
    };
    // Merging can add or replace a member but not take one out, so the body without a price is
    // made by erasing it.
    json sem_preco = base;
    sem_preco.erase("preco1");
    // A null still counts as given, so preco3 null beside preco3_iva is a conflict. Unknown fields
    // are listed in alphabetical order, not in the order sent. The cost of 10000000000001 is one
    // cent over the limit. Id 999 is well formed but has no article, whereas 0 is refused as an
    // identifier.
    const std::vector<Caso> casos = {
        {"POST", "/api/v1/artigos", com({{"preco", 1}, {"cor", 2}}),
         "400 campo_desconhecido Campo(s) desconhecido(s): cor, preco."},
        {"POST", "/api/v1/artigos", com({{"preco1_iva", 114}}),
         "422 validacao Indique preco1 ou preco1_iva, não os dois."},
        {"POST", "/api/v1/artigos", com({{"preco3", nullptr}, {"preco3_iva", 114}}),
         "422 validacao Indique preco3 ou preco3_iva, não os dois."},
        {"POST", "/api/v1/artigos", sem_preco,
         "422 validacao Indique o preço: preco1 (sem IVA) ou preco1_iva (com IVA), em cêntimos."},
        {"POST", "/api/v1/artigos", com({{"custo", 10000000000001}}),
         "422 validacao custo inválido (cêntimos, não negativo, até 100 mil milhões de Kz)."},
        {"POST", "/api/v1/artigos", com({{"preco4_iva", "100"}}),
         "422 validacao preco4_iva inválido (cêntimos, não negativo, até 100 mil milhões de Kz)."},
        {"POST", "/api/v1/artigos", com({{"promo_desconto", 100.5}}),
         "422 validacao Quantidade mínima/máxima ou desconto da promoção inválido."},
        {"POST", "/api/v1/artigos", com({{"qtd_minima", -1}}),
         "422 validacao Quantidade mínima/máxima ou desconto da promoção inválido."},
        {"POST", "/api/v1/artigos", com({{"taxa_iva_id", "1"}}),
         "422 validacao Indique a taxa de IVA (taxa_iva_id; ver GET /api/v1/tabelas)."},
        {"POST", "/api/v1/artigos", com({{"taxa_iva_id", 999}}), "422 validacao Taxa de IVA inválida: 999."},
        {"PATCH", "/api/v1/artigos/999", json{{"descricao", "Y"}},
         "404 nao_encontrado O artigo 999 não existe."},
        {"PUT", "/api/v1/artigos/0", json::object(), "404 nao_encontrado Identificador inválido: 0"},
        {"POST", "/api/v1/artigos", com({{"descricao", " "}}),
         "422 validacao A descrição do artigo é obrigatória."},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(pedir(c.metodo, c.caminho, k, c.corpo).erro(), c.erro) << c.metodo << " " << c.corpo;
    // The cost limit itself is accepted.
    EXPECT_EQ(pedir("POST", "/api/v1/artigos", k, com({{"custo", 10000000000000}})).estado, 201);
    // The rice of SetUp and the article just created, so none of the refused requests saved a row.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM artigos"), 2);
}

TEST_F(EscritaApi, ClientesEFornecedores) {
    const std::string k = chave({"clientes", "fornecedores"});
    // The discount of 100 is the upper bound and is accepted; 101 is refused in the cases at the
    // end.
    const Resposta r = pedir("POST", "/api/v1/clientes", k,
                             json{{"nome", "Loja Central"},
                                  {"nif", "5417000123"},
                                  {"telefone", "923111222"},
                                  {"desconto", 100},
                                  {"limite_credito", 500000}});
    ASSERT_EQ(r.estado, 201) << r.corpo;
    const int64_t id = r.corpo["id"];
    EXPECT_EQ(r.cabecalhos.at("Location"), "/api/v1/clientes/" + std::to_string(id));
    // No type was sent, so the customer endpoint filled in «C» by itself. A null type is not the
    // same as none and is refused below.
    EXPECT_EQ(r.corpo["tipo"], "C");
    EXPECT_EQ(r.corpo["ativo"], true);
    EXPECT_EQ(r.corpo["estado"], false);

    // Only the phone changes.
    const Resposta p =
        pedir("PATCH", "/api/v1/clientes/" + std::to_string(id), k, json{{"telefone", "923999999"}});
    ASSERT_EQ(p.estado, 200) << p.corpo;
    // Compared with the reply to the creation, so that a field lost or reset by the partial change
    // shows up by name.
    for (const char* campo : {"nome", "nif", "desconto", "limite_credito", "tipo", "estado"})
        EXPECT_EQ(p.corpo[campo], r.corpo[campo]) << campo;
    EXPECT_EQ(p.corpo["telefone"], "923999999");

    // A supplier is not a customer; one of both sides is either.
    pool().executar(
        "INSERT INTO entidades (id, tipo, nome, nif) VALUES (7, 'F', 'Fornecedor', '5417000007'), "
        "(8, 'A', 'Ambos', '5417000008')");
    // Record 7 exists, but as a supplier only, and the customer endpoint answers as if it did not.
    EXPECT_EQ(pedir("PUT", "/api/v1/clientes/7", k, json{{"nome", "X"}}).erro(),
              "404 nao_encontrado O cliente 7 não existe.");
    const Resposta ambos = pedir("PUT", "/api/v1/clientes/8", k, json{{"localidade", "Huambo"}});
    ASSERT_EQ(ambos.estado, 200) << ambos.corpo;
    // Editing a record of both sides through the customer endpoint must not narrow it to «C», or
    // it would vanish from the suppliers.
    EXPECT_EQ(ambos.corpo["tipo"], "A");
    EXPECT_EQ(ambos.corpo["localidade"], "Huambo");
    // The type can be given at creation, as «A» or as the letter of the endpoint's own side; «C»
    // is refused for a supplier below.
    const Resposta f = pedir("POST", "/api/v1/fornecedores", k, json{{"nome", "Armazém Sul"}, {"tipo", "A"}});
    ASSERT_EQ(f.estado, 201) << f.corpo;
    EXPECT_EQ(f.cabecalhos.at("Location"),
              "/api/v1/fornecedores/" + std::to_string(f.corpo["id"].get<int64_t>()));
    EXPECT_EQ(f.corpo["tipo"], "A");

    struct Caso {
        std::string metodo;
        std::string caminho;
        json corpo;
        std::string erro;
    };
    // The bodies have a name, so the refusal is about the other field or, in the last case, about
    // an id that is not on file.
    for (const Caso& c : std::vector<Caso>{
             {"POST", "/api/v1/fornecedores", json{{"nome", "X"}, {"tipo", "C"}},
              "422 validacao O tipo tem de ser «F» ou «A» (cliente e fornecedor)."},
             {"POST", "/api/v1/clientes", json{{"nome", "X"}, {"tipo", nullptr}},
              "422 validacao O tipo tem de ser «C» ou «A» (cliente e fornecedor)."},
             {"POST", "/api/v1/clientes", json{{"nome", "X"}, {"desconto", 101}},
              "422 validacao limite_credito (cêntimos) ou desconto (0 a 100) inválido."},
             {"POST", "/api/v1/clientes", json{{"nome", "X"}, {"limite_credito", -1}},
              "422 validacao limite_credito (cêntimos) ou desconto (0 a 100) inválido."},
             {"POST", "/api/v1/clientes", json{{"nome", "X"}, {"morada", "Rua 1"}},
              "400 campo_desconhecido Campo(s) desconhecido(s): morada."},
             {"PATCH", "/api/v1/fornecedores/999", json{{"nome", "X"}},
              "404 nao_encontrado O fornecedor 999 não existe."},
         })
        EXPECT_EQ(pedir(c.metodo, c.caminho, k, c.corpo).erro(), c.erro) << c.caminho << " " << c.corpo;
}
