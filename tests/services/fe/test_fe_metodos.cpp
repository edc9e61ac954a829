// The e-invoicing methods through the method layer, against the stand-in of the service: a series asked of
// the service numbering the next invoice-receipt, sent, judged and then refused cancellation; the series
// methods' replies and failures; correcting, resending and listing the queue; the permission of each method.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/texto.hpp"
#include "services/fe/apoio_fe.hpp"
#include "services/stock/apoio_stock.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;
using ::testing::ElementsAre;

namespace {

// Unlike FeFila, this fixture does not switch e-invoicing on: a test that needs the queue to run
// calls teste::ligar_fe itself. The series methods, corrections and listings below work without
// it; fe.processar then answers only that it is off.
class FeMetodos : public ::testing::Test {
  protected:
    Estado& e() { return f.e(); }
    Pool& pool() { return f.pool(); }
    // Queue rows as the test states them: (documento_id, estado, request_id).
    void fila(std::initializer_list<std::tuple<int64_t, const char*, const char*>> linhas) {
        // Every row starts with the same error text and 3 attempts, and with no environment, so a
        // row that was kept can be told from one created later, which has 0 attempts. A null
        // request number is turned into nullopt first, because a std::string cannot be built from
        // a null pointer.
        for (const auto& [id, estado, pedido] : linhas)
            pool().executar(
                "INSERT INTO fe_envios (documento_id, estado, request_id, erros, tentativas) VALUES (?, ?, "
                "?, "
                "'[\"E01 Falha\"]', 3)",
                id, estado, pedido ? std::optional<std::string>(pedido) : std::nullopt);
    }
    // Gives null when the document has no row in the queue, which lets a test compare "never
    // queued" like any other value.
    json envio(int64_t id) {
        return pool()
            .linha(
                "SELECT estado, request_id, erros, tentativas, corrige, ambiente FROM fe_envios WHERE "
                "documento_id = ?",
                id)
            .value_or(json());
    }
    std::size_t chamadas() { return f.agt->chamadas().size(); }

    teste::FeComServico f;
};

}  // namespace

// Walks one document through the whole path: series, issue, submission, verdict, refused
// cancellation. Each step depends on what the one before it stored.
TEST_F(FeMetodos, SerieDaAgtNumeraAFacturaQueSeguePelaFila) {
    teste::ligar_fe(pool(), hoje_iso());
    // The year asked for is the current one, because the document issued below names no date and
    // the new series only runs from 1 January to 31 December of that year.
    const int64_t ano = std::stoll(hoje_iso().substr(0, 4));
    f.agt->roteirizar(teste::resposta_json(200, {{"seriesFEResult", {{"seriesCode", "FRA"}}}}));
    EXPECT_EQ(chamar(e(), "fe.solicitarSerie", {{"tipo", "FR"}, {"ano", ano}}),
              (json{{"resultado", {{"seriesCode", "FRA"}}}, {"serie", "FRA"}}));
    // The service returns only the code; the description and both dates are derived from the year
    // in the request. With padrao at 1, the next FR that names no series is numbered in this one.
    EXPECT_EQ(pool().linha("SELECT descricao, data_inicio, data_fim, padrao, fe_agt, ativa FROM series WHERE "
                           "tipo_codigo = 'FR' AND serie = 'FRA'"),
              (json{{"descricao", "Série AGT " + std::to_string(ano)},
                    {"data_inicio", std::to_string(ano) + "-01-01"},
                    {"data_fim", std::to_string(ano) + "-12-31"},
                    {"padrao", 1},
                    {"fe_agt", 1},
                    {"ativa", 1}}));

    // The payment below must cover the total with tax: 10000 plus 1400 gives the 11400 paid.
    const int64_t servico = teste::criar_artigo(
        pool(),
        {.referencia = "CONS", .descricao = "Consulta", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    // No series is given, so the number FR FRA/1 proves that the default just set was used and
    // that its count starts at 1.
    const json doc = chamar(e(), "documentos.emitir",
                            {{"tipo", "FR"},
                             {"linhas", json::array({{{"artigo_id", servico}, {"quantidade", 1}}})},
                             {"pagamentos", json::array({{{"modo", "NU"}, {"valor", 11400}}})}});
    EXPECT_EQ(doc["documento"]["numero_doc"], "FR FRA/1");
    const int64_t id = doc["documento"]["id"];
    // The state is already reported as pending here, before any run of the queue has taken place.
    EXPECT_EQ(chamar(e(), "documentos.obter", {{"id", id}})["fe"],
              (json{{"estado", "PENDENTE"}, {"nif", "5000111222"}}));

    EXPECT_EQ(chamar(e(), "fe.processar"),
              (json{{"ativo", true},
                    {"avisos", json::array()},
                    {"contagem", json::array({{{"estado", "VALIDO"}, {"n", 1}}})},
                    {"enviados", 1},
                    {"validados", 1}}));
    const auto enviadas = f.agt->chamadas();
    // The three calls are the series request, the submission and the status query, in that order,
    // which is why the document is looked for at index 1.
    ASSERT_EQ(enviadas.size(), 3u);
    EXPECT_THAT(enviadas[1].falhas, ::testing::IsEmpty());
    EXPECT_EQ(enviadas[1].envelope["documents"][0]["documentNo"], "FR FRA/1");
    EXPECT_EQ(chamar(e(), "documentos.obter", {{"id", id}})["fe"]["estado"], "VALIDO");
    // It is the communicated state that blocks the cancellation. A document the service rejected
    // can still be cancelled, as the queue tests show.
    EXPECT_EQ(erro_de(e(), "documentos.anular", {{"id", id}, {"motivo", "Engano"}}),
              "Este documento foi comunicado à AGT (facturação electrónica) e não pode ser anulado só no "
              "Vormali. Corrija-o com uma nota de crédito, que também é comunicada.");
}

TEST_F(FeMetodos, SolicitarSerie) {
    // Type FT has an active default A and an inactive B, and FR has a default of its own. This
    // shows that moving the default stays within one type and that an inactive series can come
    // back.
    pool().executar(
        "INSERT INTO series (tipo_codigo, serie, descricao, data_inicio, padrao, ativa) VALUES ('FT', 'A', "
        "'Loja', '2024-01-01', 1, 1), ('FT', 'B', 'Antiga', '2023-01-01', 0, 0), ('FR', 'A', 'Balcão', NULL, "
        "1, 1)");
    auto serie = [this](const char* codigo) {
        return pool()
            .linha(
                "SELECT descricao, data_inicio, data_fim, padrao, fe_agt, ativa FROM series WHERE "
                "tipo_codigo "
                "= 'FT' AND serie = ?",
                codigo)
            .value_or(json());
    };
    f.agt->roteirizar(teste::resposta_json(200, {{"seriesFEResult", {{"seriesCode", "FT25C"}, {"x", 1}}}}));
    EXPECT_EQ(
        chamar(e(), "fe.solicitarSerie", {{"tipo", "FT"}, {"ano", 2025}, {"contingencia", true}})["serie"],
        "FT25C");
    // The contingencia flag has two effects: the indicator "C" in the request, and the suffix in
    // the stored description checked next.
    EXPECT_EQ(f.agt->chamadas().back().envelope["seriesContingencyIndicator"], "C");
    EXPECT_EQ(serie("FT25C"), (json{{"descricao", "Série AGT 2025 (contingência)"},
                                    {"data_inicio", "2025-01-01"},
                                    {"data_fim", "2025-12-31"},
                                    {"padrao", 1},
                                    {"fe_agt", 1},
                                    {"ativa", 1}}));
    // Only one series of a type may be the default, so making FT25C the default takes the mark
    // from A.
    EXPECT_EQ(serie("A")["padrao"], 0);
    EXPECT_EQ(*pool().valor<int64_t>("SELECT padrao FROM series WHERE tipo_codigo = 'FR'"), 1);  // other type

    // A code already there is reactivated and made the default, its description and dates kept.
    f.agt->roteirizar(teste::resposta_json(200, {{"seriesFEResult", {{"seriesCode", "B"}}}}));
    EXPECT_EQ(chamar(e(), "fe.solicitarSerie", {{"tipo", "FT"}, {"ano", 2026}}),
              (json{{"resultado", {{"seriesCode", "B"}}}, {"serie", "B"}}));
    EXPECT_EQ(serie("B"), (json{{"descricao", "Antiga"},
                                {"data_inicio", "2023-01-01"},
                                {"data_fim", nullptr},
                                {"padrao", 1},
                                {"fe_agt", 1},
                                {"ativa", 1}}));
    // The default moved again, this time to a series that already existed, so FT25C loses it just
    // as A did.
    EXPECT_EQ(serie("FT25C")["padrao"], 0);

    // Refusals: a type that is not communicated fails before any call; the service's refusals.
    const std::size_t antes = chamadas();
    // The type is compared exactly as given: lower case or a leading space is refused like the
    // uncommunicated GT, with no trimming or change of case.
    for (const char* tipo : {"GT", "ft", " FT"})
        EXPECT_EQ(erro_de(e(), "fe.solicitarSerie", {{"tipo", tipo}, {"ano", 2026}}),
                  "Esse tipo de documento não é comunicado à AGT.");
    // The count must not move, since these refusals come before any request. A request sent here
    // would also have shifted the scripted replies that follow.
    EXPECT_EQ(chamadas(), antes);
    struct Caso {
        teste::Resposta resposta;
        std::string erro;
    };
    // Two failures are kept apart. With no code in text form (an error list, the number 7, a body
    // that is not JSON) the message gives the HTTP status, plus the problems joined by "; " if
    // there are some. A code that is text but breaks the form, even an empty one, is quoted back;
    // 21 letters is one over the limit.
    for (const Caso& c : std::vector<Caso>{
             {teste::resposta_json(400, {{"errorList",
                                          {{{"idError", "E10"}, {"descriptionError", "Ano"}},
                                           {{"idError", "E11"}, {"descriptionError", "Tipo"}}}}}),
              "A AGT não criou a série (HTTP 400): E10 Ano; E11 Tipo"},
             {teste::resposta_json(200, {{"seriesFEResult", {{"seriesCode", 7}}}}),
              "A AGT não criou a série (HTTP 200)"},
             {teste::resposta_http(502, "<html>"), "A AGT não criou a série (HTTP 502)"},
             // A code without a series code's form would enter every document number: nothing is stored.
             {teste::resposta_json(200, {{"seriesFEResult", {{"seriesCode", "nc 26/1"}}}}),
              "A AGT devolveu um código de série inválido («nc 26/1»): a série só pode ter letras "
              "maiúsculas, "
              "números e hífen (até 20 caracteres). Nada foi guardado."},
             {teste::resposta_json(200, {{"seriesFEResult", {{"seriesCode", ""}}}}),
              "A AGT devolveu um código de série inválido («»): a série só pode ter letras maiúsculas, "
              "números e hífen (até 20 caracteres). Nada foi guardado."},
             {teste::resposta_json(200, {{"seriesFEResult", {{"seriesCode", std::string(21, 'A')}}}}),
              "A AGT devolveu um código de série inválido («" + std::string(21, 'A') +
                  "»): a série só pode ter letras maiúsculas, números e hífen (até 20 caracteres). Nada foi "
                  "guardado."}}) {
        f.agt->roteirizar(c.resposta);
        EXPECT_EQ(erro_de(e(), "fe.solicitarSerie", {{"tipo", "NC"}, {"ano", 2026}}), c.erro);
    }
    // No NC series was stored beforehand, so a count of zero covers all the refused replies at
    // once.
    EXPECT_EQ(*pool().valor<int64_t>("SELECT COUNT(*) FROM series WHERE tipo_codigo = 'NC'"), 0);
}

TEST_F(FeMetodos, ListarSeries) {
    const json lista = json::array({{{"seriesCode", "FT1"}}});
    struct Caso {
        teste::Resposta resposta;
        json esperado;
    };
    // The list is looked for inside seriesListResult first, which is why the first case ignores
    // the outer 1, then under seriesInfo, then under the spelling seriresInfo. What is found is
    // returned as it is, even a plain text; a reply with none of them, or one that is not an
    // object, gives an empty list.
    for (const Caso& c : std::vector<Caso>{
             {teste::resposta_json(200, {{"seriesListResult", {{"seriesInfo", lista}}}, {"seriesInfo", 1}}),
              lista},
             {teste::resposta_json(200, {{"seriesInfo", "texto"}}), "texto"},
             {teste::resposta_json(200, {{"seriresInfo", lista}}), lista},
             {teste::resposta_json(200, {{"seriesListResult", json::array()}}), json::array()},
             {teste::resposta_json(200, json::array({1})), json::array()}}) {
        f.agt->roteirizar(c.resposta);
        EXPECT_EQ(chamar(e(), "fe.listarSeries"), c.esperado);
    }
    // The stand-in's own list, made of the series it handed out.
    chamar(e(), "fe.solicitarSerie", {{"tipo", "RC"}, {"ano", 2026}});
    EXPECT_EQ(chamar(e(), "fe.listarSeries"), json::array({{{"documentType", "RC"},
                                                            {"establishmentNumber", "SEDE"},
                                                            {"seriesCode", "RC2026E1"},
                                                            {"seriesYear", 2026}}}));
    // Problems may also come under requestErrorList, with errorCode and errorDescription as field
    // names, and they are worded like those of errorList. Without a readable problem only the
    // status remains, as in the 503 below.
    f.agt->roteirizar(teste::resposta_json(
        500,
        {{"requestErrorList", json::array({{{"errorCode", "R1"}, {"errorDescription", "Indisponível"}}})}}));
    EXPECT_EQ(erro_de(e(), "fe.listarSeries"), "A AGT respondeu HTTP 500: R1 Indisponível");
    f.agt->roteirizar(teste::resposta_http(503));
    EXPECT_EQ(erro_de(e(), "fe.listarSeries"), "A AGT respondeu HTTP 503");
}

TEST_F(FeMetodos, CorrigirReenviarEListar) {
    const int64_t d = teste::criar_documentos_fe(pool(), 6);  // FT T/1 .. FT T/6
    // The document numbers below are written by hand or built from the ids, so FT T/1 must be the
    // document with id 1.
    ASSERT_EQ(d, 1);
    // The sixth document gets no row on purpose: it stands for one that has never entered the
    // queue.
    fila({{d, "INVALIDO", nullptr},
          {d + 1, "ENVIADO", "P7"},
          {d + 2, "VALIDO", "P1"},
          {d + 3, "INVALIDO", "P1"},
          {d + 4, "PENDENTE", nullptr}});
    config_guardar(pool(), "fe.ambiente", "prod");  // the stored text, not the normalised environment

    // Correcting: only a rejected document, by another document found by its trimmed number.
    const std::string nao_rejeitado = "Só os documentos rejeitados pela AGT se corrigem.";
    // The rejected document is looked up by its queue row, so one that exists but was never queued
    // is "not found", while a row in another state gets the message about rejected documents.
    EXPECT_EQ(erro_de(e(), "fe.corrigir", {{"rejeitado_id", d + 5}, {"numero_novo", "FT T/1"}}),
              "Registo não encontrado.");
    EXPECT_EQ(erro_de(e(), "fe.corrigir", {{"rejeitado_id", d + 1}, {"numero_novo", "FT T/6"}}),
              nao_rejeitado);
    EXPECT_EQ(erro_de(e(), "fe.corrigir", {{"rejeitado_id", d}, {"numero_novo", " FT T/99 "}}),
              "O documento FT T/99 não existe.");
    EXPECT_EQ(erro_de(e(), "fe.corrigir", {{"rejeitado_id", d}, {"numero_novo", "FT T/1"}}),
              "A correcção tem de ser um documento novo, com outro número.");
    // A null `antes` means that the new document has no row yet.
    struct Caso {
        int64_t novo;
        json antes;
        json depois;
    };
    const json ambiente_fila = nullptr;  // rows of `fila` carry none
    // What happens depends on the state of the new document's row. With no row, one is created as
    // pending with the configured environment and 0 attempts. A rejected row returns to pending
    // and keeps its 3 attempts. Valid and sent rows keep their state and only gain `corrige`, the
    // number of the rejected document.
    for (const Caso& c : std::vector<Caso>{
             {d + 5,
              nullptr,
              {{"estado", "PENDENTE"}, {"corrige", "FT T/1"}, {"ambiente", "prod"}, {"tentativas", 0}}},
             {d + 3,
              "INVALIDO",
              {{"estado", "PENDENTE"},
               {"corrige", "FT T/1"},
               {"ambiente", ambiente_fila},
               {"tentativas", 3}}},
             {d + 2,
              "VALIDO",
              {{"estado", "VALIDO"}, {"corrige", "FT T/1"}, {"ambiente", ambiente_fila}, {"tentativas", 3}}},
             {d + 1,
              "ENVIADO",
              {{"estado", "ENVIADO"},
               {"corrige", "FT T/1"},
               {"ambiente", ambiente_fila},
               {"tentativas", 3}}}}) {
        EXPECT_EQ(envio(c.novo).is_null() ? json() : envio(c.novo)["estado"], c.antes);
        EXPECT_TRUE(chamar(e(), "fe.corrigir",
                           {{"rejeitado_id", d}, {"numero_novo", "  FT T/" + std::to_string(c.novo) + "\t"}})
                        .is_null());
        json l = envio(c.novo);
        l.erase("erros");
        l.erase("request_id");
        EXPECT_EQ(l, c.depois) << c.novo;
    }
    // Being corrected does not change the rejected row, which is why the loop could name the same
    // document four times.
    EXPECT_EQ(envio(d)["estado"], "INVALIDO");

    // Resending: a sent or pending document goes back without its request number, keeping its history.
    EXPECT_TRUE(chamar(e(), "fe.reenviar", {{"documento_id", d + 1}}).is_null());
    // The request number P7 is gone, so the document is treated as unsent, while the errors,
    // attempts and link to the corrected document stay.
    EXPECT_EQ(envio(d + 1), (json{{"estado", "PENDENTE"},
                                  {"request_id", nullptr},
                                  {"erros", R"(["E01 Falha"])"},
                                  {"tentativas", 3},
                                  {"corrige", "FT T/1"},
                                  {"ambiente", nullptr}}));
    EXPECT_TRUE(chamar(e(), "fe.reenviar", {{"documento_id", d + 4}}).is_null());
    // A rejected row, a valid row and a document without a row all get the same refusal.
    for (int64_t id : {d, d + 2, d + 99})
        EXPECT_EQ(
            erro_de(e(), "fe.reenviar", {{"documento_id", id}}),
            "Só se reenviam documentos pendentes. Um documento rejeitado corrige-se com um documento novo "
            "(«Corrigir»).");

    // Listing: newest document first, filtered by state when one is given.
    auto ids = [this](const json& params) {
        std::vector<int64_t> r;
        for (const json& l : chamar(e(), "fe.envios", params))
            r.push_back(l["documento_id"]);
        return r;
    };
    // Document d + 3 was also rejected at first, but naming it as a correction made it pending, so
    // only d is left.
    EXPECT_THAT(ids({{"estado", "INVALIDO"}}), ElementsAre(d));
    EXPECT_THAT(ids({{"estado", ""}}), ElementsAre(d + 5, d + 4, d + 3, d + 2, d + 1, d));
    // Calling without parameters equals an empty state: neither filters.
    EXPECT_EQ(ids(nullptr), ids({{"estado", ""}}));
    const json primeira = chamar(e(), "fe.envios", {{"estado", "VALIDO"}}).at(0);
    for (const char* coluna : {"id", "documento_id", "estado", "request_id", "erros", "tentativas", "corrige",
                               "ambiente", "criado_em", "enviado_em", "verificado_em", "numero_doc",
                               "data_emissao", "entidade_nome", "total", "estado_doc"})
        EXPECT_TRUE(primeira.contains(coluna)) << coluna;
    EXPECT_EQ(primeira["numero_doc"], "FT T/" + std::to_string(d + 2));
    // This is the state of the document itself, separate from `estado`, which is that of its queue
    // row.
    EXPECT_EQ(primeira["estado_doc"], "N");
    EXPECT_EQ(primeira["total"], 114);
}

TEST_F(FeMetodos, PermissoesEDesligada) {
    EXPECT_EQ(chamar(e(), "fe.processar"), (json{{"ativo", false}}));
    teste::entrar(e(), teste::sessao_teste({"relatorios.ver"}));
    EXPECT_EQ(chamar(e(), "fe.envios"), json::array());
    // This refusal text becomes the reference for the other methods, so it must not be empty or
    // the comparisons below would prove little.
    const std::string sem_permissao = erro_de(e(), "fe.processar");
    EXPECT_FALSE(sem_permissao.empty());
    // Nothing is stored in this test, yet correcting and resending report the missing permission
    // and not a missing record: the permission is checked first.
    for (const auto& [metodo, params] : std::vector<std::pair<std::string, json>>{
             {"fe.listarSeries", nullptr},
             {"fe.solicitarSerie", {{"tipo", "FT"}, {"ano", 2026}}},
             {"fe.corrigir", {{"rejeitado_id", 1}, {"numero_novo", "X"}}},
             {"fe.reenviar", {{"documento_id", 1}}}})
        EXPECT_EQ(erro_de(e(), metodo, params), sem_permissao) << metodo;
    // The two permissions are independent: the one for running e-invoicing does not open the
    // listing, just as the one for reports opens nothing else here.
    teste::entrar(e(), teste::sessao_teste({"sistema.fe"}));
    EXPECT_EQ(erro_de(e(), "fe.envios"), sem_permissao);
    EXPECT_EQ(chamadas(), 0u);
}
