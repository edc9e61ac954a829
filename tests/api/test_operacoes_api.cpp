// The handlers' shared operations, the reply of each kind of error, and the OpenAPI document served byte for
// byte with the structure the route table gives it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/cliente_api.hpp"
#include "api/despacho.hpp"
#include "api/openapi.hpp"
#include "api/pipeline.hpp"
#include "api/rotas.hpp"
#include "apoio/caminhos.hpp"

using namespace vormali;

namespace {

// The refusal a piece of work throws, as "status codigo mensagem", or "".
template <class F>
std::string recusa(F f) {
    // Just RecusaApi is caught, so another kind of exception reaches the test framework and fails
    // the test. An empty string therefore means the work was accepted.
    try {
        f();
    } catch (const RecusaApi& r) {
        json j = json::parse(r.resposta.corpo);
        return std::to_string(r.resposta.estado) + " " + j["erro"]["codigo"].get<std::string>() + " " +
               j["erro"]["mensagem"].get<std::string>();
    }
    return "";
}

}  // namespace

TEST(OperacoesApi, CorpoIdentificadorEPermissao) {
    EXPECT_EQ(ler_corpo_json(" \t \r\n"), json::object());
    EXPECT_EQ(ler_corpo_json(""), json::object());
    EXPECT_EQ(ler_corpo_json(R"({"a":1})"), (json{{"a", 1}}));
    EXPECT_EQ(recusa([] { ler_corpo_json("[]"); }),
              "400 pedido_invalido O corpo do pedido tem de ser um objecto JSON.");
    EXPECT_EQ(recusa([] { ler_corpo_json("{"); }).rfind("400 pedido_invalido JSON inválido: ", 0), 0u);
    // A member written twice is refused, not settled by its last value.
    EXPECT_EQ(recusa([] { ler_corpo_json(R"({"linhas":[{"preco":1,"preco":0}]})"); }),
              "400 pedido_invalido JSON inválido: duplicate field `preco`");
    // 70 arrays properly closed are well-formed JSON, yet the reply is the one for invalid JSON
    // and not the one "[]" gets: the depth itself is refused while parsing.
    std::string fundo(70, '[');
    EXPECT_EQ(recusa([&] {
                  ler_corpo_json(fundo + std::string(70, ']'));
              }).rfind("400 pedido_invalido JSON inválido: ", 0),
              0u);

    // A leading plus is accepted and the largest signed 64-bit id still fits. Zero, negatives,
    // trailing letters, a lone sign, empty text and overflow get 404 and not 400, with the text as
    // it was sent at the end of the message.
    EXPECT_EQ(ler_id_caminho("+12"), 12);
    EXPECT_EQ(ler_id_caminho("9223372036854775807"), INT64_MAX);
    for (const char* s : {"0", "-3", "12a", "", "99999999999999999999", "+"})
        EXPECT_EQ(recusa([&] { ler_id_caminho(s); }),
                  std::string("404 nao_encontrado Identificador inválido: ") + s)
            << s;

    EXPECT_EQ(recusa([] { exigir_permissao_api({"api.entidades"}, "clientes"); }),
              "403 sem_permissao Sem permissão: «Criar e alterar clientes» (clientes). Dê-a à chave e ao "
              "utilizador em "
              "nome de quem ela age.");
    EXPECT_EQ(recusa([] { exigir_permissao_api({}, "outra.coisa"); }),
              "403 sem_permissao Sem permissão: «outra.coisa» (outra.coisa). Dê-a à chave e ao utilizador em "
              "nome de "
              "quem ela age.");
    EXPECT_EQ(recusa([] { exigir_permissao_api({"clientes"}, "clientes"); }), "");
}

TEST(OperacoesApi, NumerosCamposEFiltro) {
    // Zero and the limit itself pass, and null passes as a value not given. Text and booleans fail
    // even where they could be read as numbers.
    const std::pair<json, bool> valores[] = {
        {100, true},  {0, true},       {100.0001, false}, {-1, false},
        {"5", false}, {nullptr, true}, {true, false},     {json::array(), false}};
    for (const auto& [v, ok] : valores)
        EXPECT_EQ(valor_numerico_valido(&v, 100), ok) << v.dump();
    EXPECT_TRUE(valor_numerico_valido(nullptr, 100));

    // The names come out in alphabetical order, although b was written first.
    EXPECT_EQ(recusa([] {
                  recusar_campos_desconhecidos(json{{"b", 1}, {"a", 2}, {"nome", 3}}, {"nome"});
              }),
              "400 campo_desconhecido Campo(s) desconhecido(s): a, b.");
    EXPECT_EQ(recusa([] { recusar_campos_desconhecidos(json{{"nome", 3}}, {"nome"}); }), "");

    // In the listed fields 0 becomes false and 2 becomes true. The text "1" is left as it is, and
    // nome keeps its 1 because it is not in the list.
    json o = {{"ativo", 0}, {"composto", 2}, {"nome", 1}, {"controla_stock", "1"}};
    campos_booleanos(o, {"ativo", "composto", "controla_stock"});
    EXPECT_EQ(o, (json{{"ativo", false}, {"composto", true}, {"nome", 1}, {"controla_stock", "1"}}));

    auto pedido = [](std::string q) {
        PedidoApi p;
        p.consulta = ler_parametros_consulta(q);
        return p;
    };
    // The ids arrive as text in the query and leave as numbers; canal stays text and has to match
    // one of two values exactly, so Balcao with a capital is refused.
    EXPECT_EQ(filtro_relatorio_api(pedido("posto_id=2&armazem_id=3&canal=api")),
              (json{{"armazem_id", 3}, {"canal", "api"}, {"posto_id", 2}}));
    EXPECT_EQ(filtro_relatorio_api(pedido("")), json::object());
    EXPECT_EQ(recusa([&] { filtro_relatorio_api(pedido("canal=Balcao")); }),
              "400 pedido_invalido canal tem de ser «api» ou «balcao».");
    EXPECT_EQ(recusa([&] { filtro_relatorio_api(pedido("posto_id=x")); }),
              "400 pedido_invalido O parâmetro «posto_id» tem de ser um número.");
}

TEST(OperacoesApi, RespostaDeCadaErro) {
    // mensagem is what the caller reads and registado what is kept for the request log. They
    // differ for database and migration failures, whose detail would otherwise be sent out in the
    // 500 reply.
    struct Caso {
        Erro erro;
        int status;
        std::string codigo, mensagem, registado;
    };
    const Caso casos[] = {
        {Erro::msg("Mês inválido."), 422, "validacao", "Mês inválido.", "Mês inválido."},
        {Erro::nao_autenticado(), 401, "nao_autenticado", "Chave de API em falta ou inválida.",
         "Chave de API em falta ou inválida."},
        {Erro::sem_permissao(), 403, "sem_permissao",
         "A chave (ou o utilizador em nome de quem age) não tem permissão para esta operação.",
         "A chave (ou o utilizador em nome de quem age) não tem permissão para esta operação."},
        {Erro::nao_encontrado(), 404, "nao_encontrado", "Registo não encontrado.", "Registo não encontrado."},
        {Erro::db("no such table: x"), 500, "erro_interno",
         "Erro interno do Vormali. O pormenor fica no registo de pedidos da API.",
         erro_texto(Erro::db("no such table: x"))},
        {Erro::migracao("m"), 500, "erro_interno",
         "Erro interno do Vormali. O pormenor fica no registo de pedidos da API.",
         erro_texto(Erro::migracao("m"))},
        {Erro::json("missing field `x`"), 400, "pedido_invalido", "Parâmetros inválidos: missing field `x`",
         "Parâmetros inválidos: missing field `x`"},
    };
    for (const Caso& c : casos) {
        RespostaApi r = resposta_do_erro(c.erro);
        EXPECT_EQ(r.estado, c.status) << c.codigo;
        EXPECT_EQ(json::parse(r.corpo), (json{{"erro", {{"codigo", c.codigo}, {"mensagem", c.mensagem}}}}));
        EXPECT_EQ(r.erro, c.registado) << c.codigo;
    }
}

TEST(OpenApi, DocumentoServidoTalComoEstaNoRepositorio) {
    // Binary mode, so that no line ending is translated before the byte comparison.
    std::ifstream f(std::string(VORMALI_FONTES) + "/src/api/openapi.json", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    // A file that cannot be opened gives an empty string, which would equal an empty document; the
    // test stops here instead.
    ASSERT_FALSE(ss.str().empty());
    EXPECT_EQ(documento_openapi(), ss.str());
    teste::RespostaBruta r = teste::get_api(teste::servidor_api_teste().porta, "/api/v1/openapi.json");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.corpo, ss.str());
    EXPECT_EQ(r.cabecalho("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(r.cabecalho("X-Vormali-Pedido"));

    json doc = json::parse(documento_openapi());
    EXPECT_EQ(doc["openapi"], "3.0.3");
    EXPECT_EQ(doc["info"]["title"], "API do Vormali");
    EXPECT_EQ(doc["paths"].size(), 23u);
    size_t operacoes = 0;
    // Each member of a path counts as an operation, so one shared by its methods, such as a
    // path-level parameters list, would raise the total.
    for (const auto& [caminho, ops] : doc["paths"].items())
        operacoes += ops.size();
    EXPECT_EQ(operacoes, 33u);
    for (const RotaApi& rota : rotas_api()) {
        std::string metodo(rota.metodo);
        // The document writes methods in lower case and the route table in capitals. The cast is
        // needed because tolower is undefined for a negative char.
        for (char& c : metodo)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const json* op = nullptr;
        auto p = doc["paths"].find(std::string(rota.caminho));
        if (p != doc["paths"].end() && p->contains(metodo)) op = &(*p)[metodo];
        // Stops the test, as the checks below dereference op.
        ASSERT_TRUE(op) << rota.metodo << " " << rota.caminho;
        // For this route the document holds a longer text, so it is searched for the FR entry and
        // not compared whole with the table.
        if (rota.caminho == "/documentos" && rota.metodo == "POST")
            EXPECT_NE((*op)["x-permissao"].get<std::string>().find("FR vendas.fatura_recibo"),
                      std::string::npos);
        else
            EXPECT_EQ((*op)["x-permissao"], rota.permissao) << rota.caminho;
        // In OpenAPI an empty security list on an operation lifts the document's general
        // requirement, so it must be present and empty for the routes that need no key, and for no
        // others.
        EXPECT_EQ(op->contains("security") && (*op)["security"].empty(), !rota.chave) << rota.caminho;
    }
}
