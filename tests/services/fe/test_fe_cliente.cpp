// The tax authority's service client: the JWS checked with OpenSSL, the JSON forms the service receives, the
// shared envelope values, the error lists, and the four operations against the local stand-in of the service
// (credentials, signatures, addresses, and the replies it is scripted to give).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/erros.hpp"
#include "core/cripto.hpp"
#include "core/relogio.hpp"
#include "services/fe/apoio_fe.hpp"
#include "services/fe/fe.hpp"

using namespace vormali;
using teste::chaves_fe_teste;
using ::testing::MatchesRegex;

namespace {

ChavesFe chaves() {
    return ChavesFe{chaves_fe_teste().software, chaves_fe_teste().contribuinte};
}

// Settings that reach the stand-in.
ConfigFe config_para(const teste::ServicoFeTeste& agt) {
    ConfigFe c;
    c.nif = "5000111222";
    c.utilizador = "produtor";
    c.senha = "s3nha";
    c.numero_validacao = "123/AGT/2026";
    c.estabelecimento = "LOJA-2";
    c.endereco = agt.endereco();
    return c;
}

class FeCliente : public ::testing::Test {
  protected:
    FeCliente() {
        ac.confiar();
        agt = std::make_unique<teste::ServicoFeTeste>(ac, teste::Credenciais{"produtor", "s3nha"},
                                                      chaves_fe_teste().software.pem_publica(),
                                                      chaves_fe_teste().contribuinte.pem_publica());
        // The settings need the address of a running server, so they are filled in only after agt
        // exists.
        cfg = config_para(*agt);
    }
    // Runs even when an ASSERT ends the test early, so a clock replaced by one test cannot leak
    // into the next.
    void TearDown() override { definir_relogio({}); }

    teste::AutoridadeTeste ac;
    std::unique_ptr<teste::ServicoFeTeste> agt;
    ConfigFe cfg;
};

}  // namespace

TEST(FeJws, AssinaturaRs256VerificaComOpenSsl) {
    const std::string payload = R"({"documentNo":"FT A/1","x":"ção"})";
    const std::string jws = assinar_jws(chaves_fe_teste().contribuinte, payload);
    EXPECT_THAT(jws, ::testing::StartsWith("eyJ0eXAiOiJKT1NFIiwiYWxnIjoiUlMyNTYifQ."));
    EXPECT_THAT(jws, MatchesRegex("[A-Za-z0-9_.-]+"));  // Base64url, no padding
    // verificar_jws returns the payload when the signature holds. Otherwise it returns nothing and
    // puts the reason in falha.
    std::string falha;
    EXPECT_EQ(teste::verificar_jws(jws, chaves_fe_teste().contribuinte.pem_publica(), falha), payload)
        << falha;
    // The token is intact here and only the key is the wrong one, which shows that the signature
    // is really checked against the key given.
    EXPECT_FALSE(teste::verificar_jws(jws, chaves_fe_teste().software.pem_publica(), falha));
    EXPECT_EQ(falha, "assinatura RS256 inválida");
}

TEST(FeJson, LiteraisENumerosComoOServicoRecebe) {
    struct Caso {
        std::string texto, literal;
    };
    for (const Caso& c : std::vector<Caso>{{"simples", R"("simples")"},
                                           {"a\"b\\c", R"("a\"b\\c")"},
                                           {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
                                           {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
                                           {"Luanda – ção", R"("Luanda – ção")"},
                                           {"\xff\xfe", R"("")"}})
        EXPECT_EQ(json_compacto_fe(c.texto), c.literal) << c.texto;

    // Keys come out in alphabetical order at each level. valor_fe takes cêntimos and drops
    // trailing zeros: 1550 gives 15.5, -5 gives -0.05 and 1500 gives 15. quantidade_fe keeps six
    // decimals, so 1/3 becomes 0.333333.
    EXPECT_EQ(json_texto_fe(
                  json{{"z", quantidade_fe(0.000001)},
                       {"a", {valor_fe(1550), valor_fe(-5), valor_fe(1500), quantidade_fe(0.00001)}},
                       {"m", {{"q", quantidade_fe(1.0 / 3)}, {"t", "x\ny"}, {"b", true}, {"n", nullptr}}}}),
              R"({"a":[15.5,-0.05,15,0.00001],"m":{"b":true,"n":null,"q":0.333333,"t":"x\ny"},"z":1e-6})");
    // The form of a number depends on its size: 0.0000123 is written out in full, but 0.000009
    // turns into 9e-6 and 1e21 keeps its exponent. Whole values lose the ".0", so 100.0 is 100.
    EXPECT_EQ(json_texto_fe(json{{"r", {0.000009, 0.0000123, 1234.5, 1e21, -2.5e-7, 100.0}}}),
              R"({"r":[9e-6,0.0000123,1234.5,1e21,-2.5e-7,100]})");
    // Text that is not valid UTF-8 is refused with an error here, so no document holding it can be
    // serialised for signing or sending.
    EXPECT_THAT(teste::texto_erro([] {
                    json_texto_fe(json{{"x", "\xff"}});
                }),
                ::testing::StartsWith("Parâmetros inválidos: "));
}

TEST(FeValores, UuidEHoraUtcDoRelogio) {
    const std::string a = novo_uuid(), b = novo_uuid();
    // The fixed 4 marks a random (version 4) UUID, and the digit 8, 9, a or b that opens the
    // fourth group marks the standard variant.
    EXPECT_THAT(a, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    EXPECT_NE(a, b);
    // 2026-03-01T09:05:00Z
    definir_relogio([] { return Instante(std::chrono::seconds(1772355900)); });
    EXPECT_EQ(agora_utc(), "2026-03-01T09:05:00Z");
    const ChavesFe k = chaves();
    ConfigFe c;
    // Both envelopes are built at the same frozen instant with the same arguments, so the time
    // must match, while the UUID must still be new for each submission.
    const json e1 = envelope_obter_estado(c, k, "1");
    const json e2 = envelope_obter_estado(c, k, "1");
    // The real clock is put back before the checks because this test has no fixture whose TearDown
    // would do it.
    definir_relogio({});
    EXPECT_EQ(e1["submissionTimeStamp"], "2026-03-01T09:05:00Z");
    EXPECT_EQ(e2["submissionTimeStamp"], e1["submissionTimeStamp"]);
    EXPECT_NE(e2["submissionUUID"], e1["submissionUUID"]);
    EXPECT_EQ(tipos_fe(), (std::array<std::string_view, 6>{"'FT'", "'FR'", "'NC'", "'ND'", "'AF'", "'RC'"}));
}

TEST(FeErros, ListasDeErrosDoServico) {
    // Each entry tries one shape the service may send: both spellings of the code and description
    // fields, an empty code, a numeric code, a numeric document number, and an element that is not
    // an object.
    const json r = {{"requestErrorList", {{{"errorCode", "R1"}, {"errorDescription", "Pedido repetido"}}}},
                    {"errorList",
                     {{{"idError", "E01"}, {"descriptionError", "Falha"}},
                      {{"errorCode", ""}, {"errorDescription", "Só descrição"}},
                      {{"idError", 42}},
                      {{"idError", "E09"}, {"descriptionError", "Já registado"}, {"documentNo", "FT A/1"}},
                      {{"idError", "E02"}, {"errorCode", "ignorado"}, {"documentNo", 7}},
                      "não é objecto"}}};
    std::vector<std::pair<std::optional<std::string>, std::string>> lidos;
    for (const ErroAgt& e : erros_agt(r))
        lidos.emplace_back(e.documento, e.texto);
    // The entries of errorList come before those of requestErrorList, whatever their order in the
    // reply. idError wins over errorCode ("E02", not "ignorado"). An entry with no usable text,
    // such as the one whose code is the number 42, is dropped, while a documentNo that is not text
    // only loses its document.
    EXPECT_EQ(lidos, (decltype(lidos){{std::nullopt, "E01 Falha"},
                                      {std::nullopt, "Só descrição"},
                                      {"FT A/1", "E09 Já registado"},
                                      {std::nullopt, "E02"},
                                      {std::nullopt, "R1 Pedido repetido"}}));
    // A reply that is not an object, or a list field that is not a list, gives no errors and does
    // not throw.
    EXPECT_TRUE(erros_agt(json::array({r})).empty());
    EXPECT_TRUE(erros_agt(json{{"errorList", "texto"}}).empty());
}

TEST(FeEndereco, BaseDaOperacao) {
    ConfigFe c;
    EXPECT_EQ(endereco_base_fe(c), kEnderecoFeHomologacao);
    c.ambiente = "PROD";
    EXPECT_EQ(endereco_base_fe(c), kEnderecoFeProducao);
    // An address in the settings beats the environment, here still "PROD", and loses all its
    // trailing slashes, so that the operation name can be appended after a single one.
    c.endereco = "https://h.exemplo.ao/sigt/fe/v1///";
    EXPECT_EQ(endereco_base_fe(c), "https://h.exemplo.ao/sigt/fe/v1");
    EXPECT_THAT(kEnderecoFeProducao, MatchesRegex("https://[a-z.]+/sigt/fe/v1"));
    EXPECT_THAT(kEnderecoFeHomologacao, MatchesRegex("https://[a-z.]+/sigt/fe/v1"));
}

TEST_F(FeCliente, AsQuatroOperacoesChegamAssinadasEComCredenciais) {
    const ChavesFe k = chaves();
    cfg.endereco = agt->endereco("//");
    // The quotes and the accent must survive twice, in the signed payload and in the request body,
    // which are both checked further down.
    cfg.produto = "Caixa \"Rápida\"";
    const RespostaAgt series =
        chamar_agt(ConfigInternet{}, cfg, "listarSeries", envelope_listar_series(cfg, k));
    const RespostaAgt pedida = chamar_agt(ConfigInternet{}, cfg, "solicitarSerie",
                                          envelope_solicitar_serie(cfg, k, "FT", 2026, false));
    const RespostaAgt de_novo =
        chamar_agt(ConfigInternet{}, cfg, "listarSeries", envelope_listar_series(cfg, k));
    // The stand-in checks its signature and the customer the payload names below.
    json documento = {{"documentNo", "FT A/1"},
                      {"customerTaxID", "999999999"},
                      {"customerCountry", "AO"},
                      {"companyName", "Consumidor final"}};
    documento["documentTotals"] = {{"taxPayable", 14}, {"netTotal", 100}, {"grossTotal", 114}};
    // The payload is written out by hand because its key order matters to the text that is signed:
    // taxPayable comes before netTotal here, whereas json_texto_fe would sort the keys
    // alphabetically.
    documento["jwsDocumentSignature"] = assinar_jws(
        k.contribuinte,
        R"({"documentNo":"FT A/1","taxRegistrationNumber":"5000111222","customerTaxID":"999999999",)"
        R"("customerCountry":"AO","companyName":"Consumidor final",)"
        R"("documentTotals":{"taxPayable":14,"netTotal":100,"grossTotal":114}})");
    const RespostaAgt registo = chamar_agt(ConfigInternet{}, cfg, "registarFactura",
                                           envelope_registar_factura(cfg, k, json::array({documento})));
    const RespostaAgt estado =
        chamar_agt(ConfigInternet{}, cfg, "obterEstado", envelope_obter_estado(cfg, k, "PED-1"));

    const auto chamadas = agt->chamadas();
    // The indexes below follow the calls: 0 and 2 are listings, 1 the series request, 3 the
    // invoice registration and 4 the status query. An ASSERT is needed, as a shorter list would be
    // read out of bounds.
    ASSERT_EQ(chamadas.size(), 5u);
    for (const auto& c : chamadas) {
        EXPECT_THAT(c.falhas, ::testing::IsEmpty()) << c.operacao;
        EXPECT_EQ(c.autorizacao, "Basic cHJvZHV0b3I6czNuaGE=");
    }
    EXPECT_EQ(chamadas[0].operacao, "listarSeries");  // one "/" between the base and the name
    EXPECT_FALSE(chamadas[0].envelope.contains("submissionUUID"));
    EXPECT_EQ(chamadas[0].envelope["establishmentNumber"], "LOJA-2");
    // A registration carries no signature of its own at envelope level; the one on each document
    // takes its place. numberOfEntries is the size of the document array.
    EXPECT_FALSE(chamadas[3].envelope.contains("jwsSignature"));
    EXPECT_EQ(chamadas[3].envelope["numberOfEntries"], 1);
    EXPECT_EQ(chamadas[1].envelope["seriesContingencyIndicator"], "N");
    // Payload 0 is the software's and payload 1 the request's own. The year is sent as a number,
    // and the order of the keys is part of what is compared.
    EXPECT_EQ(
        chamadas[1].payloads.at(1),
        R"({"taxRegistrationNumber":"5000111222","establishmentNumber":"LOJA-2","seriesYear":2026,"documentType":"FT"})");
    // The version comes from the build's own macro, spliced between two raw literals, so a new
    // release does not break this check.
    EXPECT_EQ(chamadas[0].payloads.at(0),
              R"({"productId":"Caixa \"Rápida\"","productVersion":")" VORMALI_VERSAO
              R"(","softwareValidationNumber":"123/AGT/2026"})");
    EXPECT_THAT(chamadas[0].corpo, ::testing::HasSubstr(R"("productId":"Caixa \"Rápida\"")"));
    // The first space of the whole body must be the one inside the product name, five letters
    // after the start of "Caixa ". A space after any earlier colon or comma would be found first.
    EXPECT_EQ(chamadas[0].corpo.find(' '), chamadas[0].corpo.find("Caixa ") + 5);  // compact

    EXPECT_EQ(series.status, 200);
    EXPECT_EQ(series.valor, (json{{"seriesListResult", {{"seriesInfo", json::array()}}}}));
    EXPECT_EQ(pedida.valor["seriesFEResult"]["seriesCode"], "FT2026E1");
    EXPECT_EQ(de_novo.valor["seriesListResult"]["seriesInfo"][0]["seriesCode"], "FT2026E1");
    EXPECT_EQ(registo.valor, (json{{"requestID", "PED-1"}}));
    EXPECT_EQ(estado.valor["documentStatusList"],
              (json{{{"documentNo", "FT A/1"}, {"documentStatus", "V"}}}));
}

TEST_F(FeCliente, RespostasDeErroVoltamComOEstadoHttp) {
    const ChavesFe k = chaves();
    const std::string html = "<html>" + std::string(1984, 'x') + "ção</html>";  // 2 000 characters
    // Scripted replies are used up in the order they are queued, one per call, so the calls below
    // must keep this order: 400, 200 without a request id, 500, then 200 with invalid bytes.
    agt->roteirizar(teste::resposta_json(
        400, {{"errorList", {{{"idError", "E40"}, {"descriptionError", "NIF inválido"}}}}}));
    agt->roteirizar(teste::resposta_json(200, {{"outro", 1}}));
    agt->roteirizar(teste::resposta_http(500, html, {{"Content-Type", "text/html"}}));
    agt->roteirizar(teste::resposta_http(200, std::string("\xff\xfe ok", 5)));

    const RespostaAgt r400 =
        chamar_agt(ConfigInternet{}, cfg, "listarSeries", envelope_listar_series(cfg, k));
    EXPECT_EQ(r400.status, 400);
    ASSERT_EQ(erros_agt(r400.valor).size(), 1u);
    EXPECT_EQ(erros_agt(r400.valor)[0].texto, "E40 NIF inválido");
    const RespostaAgt sem_pedido = chamar_agt(ConfigInternet{}, cfg, "registarFactura",
                                              envelope_registar_factura(cfg, k, json::array()));
    EXPECT_EQ(sem_pedido.status, 200);
    // A 200 reply without requestID comes back unchanged and raises no error, so the caller has to
    // look for the field before using it.
    EXPECT_FALSE(sem_pedido.valor.contains("requestID"));
    const RespostaAgt r500 =
        chamar_agt(ConfigInternet{}, cfg, "obterEstado", envelope_obter_estado(cfg, k, "9"));
    EXPECT_EQ(r500.status, 500);
    // A body that is not JSON is returned under "text", cut to 500 characters. The first 500 are
    // "<html>" and 494 letters x, all ASCII, so substr counts the same as characters would.
    EXPECT_EQ(r500.valor, (json{{"text", html.substr(0, 500)}}));
    const RespostaAgt invalido =
        chamar_agt(ConfigInternet{}, cfg, "listarSeries", envelope_listar_series(cfg, k));
    // Each invalid byte is replaced by U+FFFD, written here as its three UTF-8 bytes, so the reply
    // can still be stored and shown as text.
    EXPECT_EQ(invalido.valor, (json{{"text", "\xEF\xBF\xBD\xEF\xBF\xBD ok"}}));

    // Credentials refused: 401 is an answer, not an error of the client.
    cfg.senha = "";
    const RespostaAgt r401 =
        chamar_agt(ConfigInternet{}, cfg, "listarSeries", envelope_listar_series(cfg, k));
    EXPECT_EQ(r401.status, 401);
    // The colon stays in the credentials even when the password is empty.
    EXPECT_EQ(agt->chamadas().back().autorizacao, "Basic " + base64_codificar(std::string("produtor:")));
}

TEST_F(FeCliente, NadaSeEnviaSemUtilizadorOuForaDeHttps) {
    const ChavesFe k = chaves();
    // The envelope is built once, outside the checked calls, so an error seen below can come only
    // from chamar_agt.
    const json env = envelope_listar_series(cfg, k);
    ConfigFe sem_utilizador = cfg;
    sem_utilizador.utilizador = "";
    EXPECT_EQ(teste::texto_erro([&] { chamar_agt(ConfigInternet{}, sem_utilizador, "listarSeries", env); }),
              "Faltam as credenciais da AGT para a Facturação Electrónica.");

    // This server would gladly answer 200 over plain HTTP. That it receives no request proves the
    // address is refused before a connection is made, not after a failed one.
    teste::ServidorHttp simples([](const teste::PedidoRecebido&) { return teste::resposta_json(200, {}); });
    for (const std::string& endereco :
         {simples.url("/sigt/fe/v1"), std::string("ftp://h/sigt/fe/v1"), std::string("localhost/sigt")}) {
        ConfigFe c = cfg;
        c.endereco = endereco;
        EXPECT_EQ(teste::texto_erro([&] { chamar_agt(ConfigInternet{}, c, "listarSeries", env); }),
                  "O endereço do serviço da AGT (fe.endereco) tem de começar por https://; nada foi enviado.")
            << endereco;
    }
    EXPECT_TRUE(simples.pedidos().empty());
    // Covers the call without a user too: its address was the valid one, so only the check on the
    // user kept it from arriving.
    EXPECT_TRUE(agt->chamadas().empty());

    ConfigFe fechado = cfg;
    fechado.endereco = "https://127.0.0.1:" + std::to_string(teste::porta_fechada()) + "/sigt/fe/v1";
    // With no server listening there is no status to return, so the failure surfaces as an error,
    // unlike the 400, 401 and 500 replies, which are returned as answers.
    EXPECT_FALSE(
        teste::texto_erro([&] { chamar_agt(ConfigInternet{}, fechado, "listarSeries", env); }).empty());
}
