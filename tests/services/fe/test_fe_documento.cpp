// The e-invoice payload of a stored document: the number forms, the signed payload of an issued
// invoice-receipt, the members of invoices, credit notes and receipts built from stored rows, a batch of
// documents accepted by the stand-in of the service, which verifies every document signature, and the
// customer of each document described as the SAF-T file describes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "apoio/erros.hpp"
#include "services/documentos/apoio_emissao.hpp"
#include "services/fe/apoio_fe.hpp"
#include "services/fe/fe.hpp"
#include "services/saft/apoio_saft.hpp"
#include "services/saft/facturacao.hpp"

using namespace vormali;
using teste::chaves_fe_teste;

namespace {

// Uses the fixed test keys directly, so a signature can be checked against the public half of the
// same taxpayer key.
ChavesFe chaves() {
    return ChavesFe{chaves_fe_teste().software, chaves_fe_teste().contribuinte};
}

// A stored document, as the columns the payload reads.
struct Doc {
    // Doubles as the document's number within series A.
    int64_t id = 0;
    std::string tipo = "FT";
    // Left empty, the number is built from type and id: a default document with id 1 becomes "FT
    // A/1".
    std::string numero_doc;
    // Without a value the column is NULL, and the document belongs to no registered customer.
    std::optional<int64_t> entidade_id;
    std::string entidade_nome = "Cliente";
    std::string entidade_nif = "5417000001";
    std::string data_hora = "2026-01-05 10:11:12.345";
    // Amounts are in cents: 1140 is sent as 11.4.
    int64_t total_liquido = 0, total_iva = 0, total = 0;
    std::optional<int64_t> doc_origem_id;
    std::optional<std::string> motivo;
    std::string moeda = "AOA";
    double cambio = 1;
    // The total in the document's own currency, also in hundredths. The payload gets its currency
    // block from this and not by converting `total`.
    std::optional<int64_t> total_moeda;
};

// One row of documento_linhas; the defaults describe a single unit at 14 %. The rate id and the
// percentage are independent fields, so a test can store a pair that disagrees.
struct Linha {
    std::optional<int64_t> artigo_id;
    double quantidade = 1;
    int64_t preco_unitario = 0, valor_liquido = 0, valor_desconto = 0, valor_iva = 0;
    int64_t taxa_iva_id = 1;
    double taxa_iva_pct = 14;
    // At 0 % a missing reason is sent as "M00"; at other rates no exemption code is sent.
    std::optional<std::string> motivo_isencao;
    std::optional<std::string> unidade;
    std::string descricao = "Artigo";
};

// Tests write rows straight into the tables with documento() and linha(), then build the payload
// with objeto(). Skipping the issuing service lets them store combinations it might not produce,
// such as a zero quantity or totals that do not add up. The configuration is read once in SetUp,
// so later changes to the stored settings do not reach `cfg`.
class FeDocumento : public ::testing::Test {
  protected:
    // The two articles differ in type, S and P, which decides the operation type of a line. The
    // two customers carry country values that are not plain upper-case two-letter codes: "pt" can
    // be normalised to "PT", "PRT" can not.
    void SetUp() override {
        cfg = carregar_config_fe(f.pool());
        f.pool().obter()->executar_lote(
            "INSERT INTO artigos (id, referencia, descricao, tipo, taxa_iva_id) VALUES "
            "(50, 'SRV', 'Serviço', 'S', 1), (51, 'PRD', 'Produto', 'P', 1);"
            "INSERT INTO entidades (id, tipo, nome, nif, pais) VALUES (60, 'C', 'Cliente AO', '5417000001', "
            "'pt'), "
            "(61, 'C', 'Cliente Longe', '123', 'PRT');");
    }
    Pool& pool() { return f.pool(); }
    // Stores the values as given, with no check that net, tax and total agree. The issue date is
    // fixed, and the optional fields go in as NULL when unset.
    void documento(const Doc& d) {
        pool().executar(
            "INSERT INTO documentos (id, tipo_codigo, serie, numero, numero_doc, data_emissao, data_hora, "
            "entidade_id, entidade_nome, entidade_nif, utilizador_id, total_liquido, total_iva, total, "
            "doc_origem_id, motivo, moeda, cambio, total_moeda) VALUES (?, ?, 'A', ?, ?, '2026-01-05', ?, ?, "
            "?, ?, "
            "1, ?, ?, ?, ?, ?, ?, ?, ?)",
            d.id, d.tipo, d.id, d.numero_doc.empty() ? d.tipo + " A/" + std::to_string(d.id) : d.numero_doc,
            d.data_hora, d.entidade_id, d.entidade_nome, d.entidade_nif, d.total_liquido, d.total_iva,
            d.total, d.doc_origem_id, d.motivo, d.moeda, d.cambio, d.total_moeda);
    }
    // The line number is the count of lines already stored for the document plus one, so the order
    // of the calls sets lineNumber in the payload. The line's own total is stored as 0, and the
    // expected payloads hold without it.
    void linha(int64_t doc, const Linha& l) {
        pool().executar(
            "INSERT INTO documento_linhas (documento_id, linha, artigo_id, referencia, descricao, "
            "quantidade, "
            "unidade, preco_unitario, valor_desconto, taxa_iva_id, taxa_iva_pct, motivo_isencao, "
            "valor_liquido, "
            "valor_iva, total) VALUES (?, (SELECT COUNT(*) + 1 FROM documento_linhas WHERE documento_id = "
            "?), ?, "
            "'REF', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
            doc, doc, l.artigo_id, l.descricao, l.quantidade, l.unidade, l.preco_unitario, l.valor_desconto,
            l.taxa_iva_id, l.taxa_iva_pct, l.motivo_isencao, l.valor_liquido, l.valor_iva);
    }
    // Keeps the JSON object and drops the document number that comes with it. `rejeitado` is the
    // number of a refused document that this one replaces.
    json objeto(int64_t id, const std::optional<std::string>& rejeitado = std::nullopt) {
        return documento_fe(pool(), cfg, chaves(), id, rejeitado).second;
    }

    teste::FeComServico f;
    ConfigFe cfg;
};

// For the case where the document has to come from the real issuing path instead of hand-written
// rows.
class FeDocumentoEmitido : public teste::EmissaoTeste {};

}  // namespace

TEST(FeNumeros, FormasDoDinheiroEDasQuantidades) {
    struct Caso {
        int64_t centimos;
        std::string texto;
    };
    // Trailing zeros are dropped, so 1550 gives "15.5" and 1500 gives "15". The sign has to
    // survive when the whole part is zero: -5 is "-0.05", although -5 / 100 is 0 in integer
    // division. 101 checks that the zero before the last digit is kept.
    for (const Caso& c : std::vector<Caso>{{1500, "15"},
                                           {-300, "-3"},
                                           {0, "0"},
                                           {1550, "15.5"},
                                           {1234, "12.34"},
                                           {-5, "-0.05"},
                                           {5, "0.05"},
                                           {-1550, "-15.5"},
                                           {101, "1.01"}}) {
        EXPECT_EQ(centimos_decimal(c.centimos), c.texto);
        // The JSON value must serialise to the same text, since that text is what gets signed and
        // sent.
        EXPECT_EQ(json_texto_fe(valor_fe(c.centimos)), c.texto);
    }
    // A whole amount has to be a JSON integer; as a floating-point value it could be written as
    // 15.0.
    EXPECT_TRUE(valor_fe(1500).is_number_integer());

    struct Quantidade {
        double x;
        std::string texto;
    };
    // Quantities are rounded to six decimals: a third becomes 0.333333 and 0.0000004 disappears
    // into 0, while 0.000001 just survives and is written with an exponent. NaN has no JSON form,
    // so it becomes 0.
    for (const Quantidade& q : std::vector<Quantidade>{{2, "2"},
                                                       {2.5, "2.5"},
                                                       {1.0 / 3, "0.333333"},
                                                       {14.0, "14"},
                                                       {0.000001, "1e-6"},
                                                       {0.0000004, "0"},
                                                       {830.5, "830.5"},
                                                       {-2.25, "-2.25"},
                                                       {std::nan(""), "0"}})
        EXPECT_EQ(json_texto_fe(quantidade_fe(q.x)), q.texto) << q.x;
}

TEST_F(FeDocumentoEmitido, FacturaReciboDeCemMaisIvaAssinada) {
    const int64_t artigo = teste::criar_artigo(
        pool(),
        {.referencia = "CONS", .descricao = "Consulta", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    // One unit at 10000 cents plus 14 % is 10000 + 1400 = 11400, the amount paid.
    const json doc = emitir(fr(json::array({linha(artigo, 1)}), 11400));
    const int64_t id = doc["documento"]["id"];
    const ConfigFe cfg = carregar_config_fe(pool());
    const auto [numero, o] = documento_fe(pool(), cfg, chaves(), id, std::nullopt);
    EXPECT_EQ(numero, doc["documento"]["numero_doc"]);
    std::string falha;
    // Verification hands back the signed text itself. It is compared as text because the order of
    // the members is part of what was signed, and comparing parsed objects would not show a change
    // of order.
    const auto payload =
        teste::verificar_jws(o["jwsDocumentSignature"], chaves_fe_teste().contribuinte.pem_publica(), falha);
    ASSERT_TRUE(payload) << falha;
    EXPECT_THAT(*payload,
                ::testing::StartsWith("{\"documentNo\":\"" + numero + "\",\"taxRegistrationNumber\":"));
    EXPECT_THAT(*payload, ::testing::EndsWith(
                              R"("documentTotals":{"taxPayable":14,"netTotal":100,"grossTotal":114}})"));
    EXPECT_EQ(o["documentTotals"], (json{{"taxPayable", 14}, {"netTotal", 100}, {"grossTotal", 114}}));
    EXPECT_EQ(o["documentType"], "FR");
    EXPECT_EQ(o["documentStatus"], "N");
    EXPECT_EQ(o["lines"][0]["creditAmount"], 100);
    EXPECT_EQ(o["lines"][0]["taxes"], (json{{{"taxCode", "NOR"},
                                             {"taxContribution", 14},
                                             {"taxCountryRegion", "AO"},
                                             {"taxPercentage", 14},
                                             {"taxType", "IVA"}}}));
    // Parts that do not apply are left out altogether, not sent as empty or null.
    EXPECT_FALSE(o.contains("withholdingTaxList"));
    EXPECT_FALSE(o.contains("rejectedDocumentNo"));
}

TEST_F(FeDocumento, FacturaComLinhasDeCadaForma) {
    // The customer's record has a name and a tax number, but the document's own copies are blank.
    // The payload then falls back to the generic name and number, not to the record, while the
    // country still comes from customer 60.
    documento({.id = 1,
               .entidade_id = 60,
               .entidade_nome = " ",
               .entidade_nif = "",
               .total_liquido = 1000,
               .total_iva = 140,
               .total = 1140});
    // 3 units at 4.00 less a 2.00 discount leave 10.00. So unitPriceBase is 4, unitPrice is 10 / 3
    // rounded to 3.33, and the tax is 1.40. The description of 210 characters is cut to 200.
    linha(1, {.artigo_id = 50,
              .quantidade = 3,
              .preco_unitario = 400,
              .valor_liquido = 1000,
              .valor_desconto = 200,
              .valor_iva = 140,
              .unidade = "H",
              .descricao = std::string(210, 'd')});
    // With a quantity of 0 the net amount can not be divided into a unit price, so the base price
    // is used for both. The line has no article, unit or exemption reason either, which brings in
    // the defaults "TB", "UN" and "M00".
    linha(1,
          {.quantidade = 0, .preco_unitario = 250, .valor_liquido = 0, .taxa_iva_id = 2, .taxa_iva_pct = 0});
    // Rate id 2 is the exempt one, but the line stores 14 %. The percentage on the line decides
    // the tax code. An empty unit is treated like a missing one.
    linha(1, {.artigo_id = 51,
              .preco_unitario = 10,
              .valor_liquido = 10,
              .taxa_iva_id = 2,
              .taxa_iva_pct = 14,
              .unidade = ""});
    linha(1, {.preco_unitario = 5,
              .valor_liquido = 5,
              .taxa_iva_id = 2,
              .taxa_iva_pct = 0,
              .motivo_isencao = "M02"});
    // Known codes are translated, IPU to "IP", and an unknown one falls into "OU". The second
    // description is longer than the 120 characters the payload keeps.
    pool().executar(
        "INSERT INTO documento_retencoes (documento_id, codigo, descricao, percentagem, base, valor) "
        "VALUES (1, 'IPU', 'Imposto predial', 15, 1000, 150), (1, 'XYZ', ?, 6.5, 1000, 65)",
        std::string(130, 'r'));
    const json o = objeto(1);
    EXPECT_EQ(o["customerTaxID"], "999999999");
    EXPECT_EQ(o["companyName"], "Consumidor final");
    EXPECT_EQ(o["customerCountry"], "PT");
    // The stored time loses its milliseconds and gets a "T" between date and hour.
    EXPECT_EQ(o["systemEntryDate"], "2026-01-05T10:11:12");
    EXPECT_EQ(o["documentDate"], "2026-01-05");
    const json& l = o["lines"];
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], (json{{"creditAmount", 10},
                          {"lineNumber", 1},
                          {"operationType", "SG"},
                          {"productCode", "REF"},
                          {"productDescription", std::string(200, 'd')},
                          {"quantity", 3},
                          {"settlementAmount", 2},
                          {"taxes",
                           {{{"taxCode", "NOR"},
                             {"taxContribution", 1.4},
                             {"taxCountryRegion", "AO"},
                             {"taxPercentage", 14},
                             {"taxType", "IVA"}}}},
                          {"unitOfMeasure", "H"},
                          {"unitPrice", 3.33},
                          {"unitPriceBase", 4}}));
    EXPECT_EQ(l[1]["unitPrice"], l[1]["unitPriceBase"]);
    EXPECT_EQ(l[1]["operationType"], "TB");
    EXPECT_EQ(l[1]["taxes"][0]["taxCode"], "ISE");
    EXPECT_EQ(l[1]["taxes"][0]["taxExemptionCode"], "M00");
    EXPECT_EQ(l[1]["unitOfMeasure"], "UN");
    EXPECT_EQ(l[2]["taxes"][0]["taxCode"], "NOR");  // 14 % with the ISE code of the rate table
    EXPECT_FALSE(l[2]["taxes"][0].contains("taxExemptionCode"));
    EXPECT_EQ(l[2]["operationType"], "TB");
    EXPECT_EQ(l[2]["unitOfMeasure"], "UN");
    EXPECT_EQ(l[3]["taxes"][0]["taxExemptionCode"], "M02");
    EXPECT_EQ(o["withholdingTaxList"], (json{{{"withholdingTaxAmount", 1.5},
                                              {"withholdingTaxDescription", "Imposto predial"},
                                              {"withholdingTaxType", "IP"}},
                                             {{"withholdingTaxAmount", 0.65},
                                              {"withholdingTaxDescription", std::string(120, 'r')},
                                              {"withholdingTaxType", "OU"}}}));
    EXPECT_FALSE(o["documentTotals"].contains("currency"));

    // The same stored document, now sent as the replacement of a refused one: the status changes
    // from "N" to "C" and the refused number is named.
    const json c = objeto(1, "FT A/9");
    EXPECT_EQ(c["documentStatus"], "C");
    EXPECT_EQ(c["rejectedDocumentNo"], "FT A/9");
}

TEST_F(FeDocumento, NotaDeCreditoNotaDeDebitoEMoedaEstrangeira) {
    // 10.00 in kwanza divided by 830.5 would be about 0.01, far from the 10.5 expected below, so
    // the payload must take total_moeda as stored.
    documento({.id = 1,
               .entidade_id = 61,
               .total_liquido = 1000,
               .total = 1000,
               .moeda = "USD",
               .cambio = 830.5,
               .total_moeda = 1050});
    documento({.id = 2,
               .tipo = "NC",
               .entidade_id = 61,
               .total_liquido = 500,
               .total = 500,
               .doc_origem_id = 1,
               .motivo = std::string(70, 'm')});
    // A kwanza document gets no currency block even when total_moeda is filled in.
    documento({.id = 3, .tipo = "ND", .total_liquido = 500, .total = 500, .moeda = "AOA", .total_moeda = 10});
    documento({.id = 4, .tipo = "NC", .total = 0, .moeda = "EUR"});
    for (int64_t d : {1, 2, 3})
        linha(d, {.preco_unitario = 500, .valor_liquido = 500});

    const json ft = objeto(1);
    EXPECT_EQ(ft["customerCountry"], "Desconhecido");  // "PRT" is not on the schema's list
    EXPECT_EQ(ft["documentTotals"]["currency"],
              (json{{"currencyAmount", 10.5}, {"currencyCode", "USD"}, {"exchangeRate", 830.5}}));
    const json nc = objeto(2);
    // A credit note puts its line amounts on the debit side; the invoice and the debit note use
    // the credit side.
    EXPECT_EQ(nc["lines"][0]["debitAmount"], 5);
    EXPECT_FALSE(nc["lines"][0].contains("creditAmount"));
    // The origin's number is looked up through doc_origem_id and repeated on the line. The reason
    // is cut from 70 characters to 60.
    EXPECT_EQ(nc["lines"][0]["referenceInfo"],
              (json{{"reason", std::string(60, 'm')}, {"reference", "FT A/1"}}));
    const json nd = objeto(3);
    EXPECT_EQ(nd["lines"][0]["creditAmount"], 5);
    EXPECT_FALSE(nd["lines"][0].contains("referenceInfo"));
    EXPECT_FALSE(nd["documentTotals"].contains("currency"));
    const json vazia = objeto(4);
    // A document type that carries lines keeps an empty array when it has none, unlike a receipt,
    // where the member is absent.
    EXPECT_EQ(vazia["lines"], json::array());
    EXPECT_FALSE(vazia["documentTotals"].contains("currency"));  // no amount in the currency
}

TEST_F(FeDocumento, ReciboLevaOsDocumentosQueLiquida) {
    documento({.id = 1, .total_liquido = 1000, .total_iva = 140, .total = 1140});
    documento({.id = 2, .numero_doc = "FT A/22", .total = 500});
    // The net and tax stored here do not match the total on purpose. A receipt reports no tax and
    // uses its total as both net and gross, so 1640 gives 16.4 twice and the 7 and 3 must not show
    // up. 1640 is also the sum of the two documents settled, 500 + 1140.
    documento({.id = 3, .tipo = "RC", .total_liquido = 7, .total_iva = 3, .total = 1640});
    linha(3, {.valor_liquido = 1});  // a receipt's lines are not sent
    pool().executar(
        "INSERT INTO recibo_documentos (recibo_id, documento_id, valor) VALUES (3, 2, 500), (3, 1, 1140)");
    const json o = objeto(3);
    EXPECT_FALSE(o.contains("lines"));
    EXPECT_EQ(o["documentTotals"], (json{{"taxPayable", 0}, {"netTotal", 16.4}, {"grossTotal", 16.4}}));
    EXPECT_EQ(
        o["paymentReceipt"],
        (json{{"sourceDocuments",
               {{{"creditAmount", 5},
                 {"lineNo", 1},
                 {"sourceDocumentID", {{"OriginatingON", "FT A/22"}, {"documentDate", "2026-01-05"}}}},
                {{"creditAmount", 11.4},
                 {"lineNo", 2},
                 {"sourceDocumentID", {{"OriginatingON", "FT A/1"}, {"documentDate", "2026-01-05"}}}}}}}));
    // The totals replaced for a receipt have to be in the signed text too, not just in the object
    // sent beside it.
    std::string falha;
    const auto payload =
        teste::verificar_jws(o["jwsDocumentSignature"], chaves_fe_teste().contribuinte.pem_publica(), falha);
    ASSERT_TRUE(payload) << falha;
    EXPECT_THAT(*payload, ::testing::EndsWith(
                              R"("documentTotals":{"taxPayable":0,"netTotal":16.4,"grossTotal":16.4}})"));

    // An unknown id raises the shared not-found error. The expected text is taken from that error
    // itself, so a change of wording does not break the test.
    EXPECT_EQ(teste::texto_erro([&] { objeto(99); }),
              teste::texto_erro([] { throw Erro::nao_encontrado(); }));
}

TEST_F(FeDocumento, LoteAceitePeloServico) {
    // The quotes in the name need the same escaping in the signed text and in the body, or the
    // signature would no longer match the document.
    documento({.id = 1,
               .entidade_id = 60,
               .entidade_nome = "Ana \"A\" Lda",
               .total_liquido = 1000,
               .total_iva = 140,
               .total = 1140});
    // The smallest quantity that is not rounded to 0. It is written with an exponent, a form the
    // service has to read back without a mismatch.
    linha(1, {.quantidade = 0.000001, .preco_unitario = 1000, .valor_liquido = 1000, .valor_iva = 140});
    // A negative total below one unit, so the minus sign has to survive in the signed totals: -5
    // becomes -0.05.
    documento({.id = 2, .tipo = "NC", .total_liquido = -5, .total = -5, .doc_origem_id = 1});
    linha(2, {.preco_unitario = 5, .valor_liquido = 5});
    // The envelope uses the keys read from the stored settings, while objeto() signed the
    // documents with the fixed test keys. The batch passes because both are the same keys.
    const ChavesFe k = chaves_fe(cfg);
    json docs = json::array({objeto(1), objeto(2)});
    const RespostaAgt r =
        chamar_agt(ConfigInternet{}, cfg, "registarFactura", envelope_registar_factura(cfg, k, docs));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.valor, (json{{"requestID", "PED-1"}}));
    const auto chamadas = f.agt->chamadas();
    // Both documents travel in a single call. The size is asserted first because the checks below
    // index into the list.
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_THAT(chamadas[0].falhas, ::testing::IsEmpty());
    EXPECT_THAT(chamadas[0].corpo, ::testing::HasSubstr(R"("quantity":1e-6)"));
    // Entries 1 and 2 of the signed payloads are the two documents, in the order they were put
    // into the batch.
    EXPECT_THAT(chamadas[0].payloads.at(1), ::testing::HasSubstr(R"("companyName":"Ana \"A\" Lda")"));
    EXPECT_THAT(
        chamadas[0].payloads.at(2),
        ::testing::EndsWith(R"("documentTotals":{"taxPayable":0,"netTotal":-0.05,"grossTotal":-0.05}})"));
}

// One rule for the two files the tax authority receives: the e-invoice names each document's customer as the
// SAF-T file of the period does. The generic customer is "Consumidor final" whatever its record says, and a
// country off the schema's list (as an import can leave it) is "Desconhecido", in a file valid against the
// schema and in a batch the stand-in of the service accepts.
TEST_F(FeDocumento, ClienteDescritoComoNoFicheiroSaft) {
    // "UK" has the two-letter shape of a country code but is not on the list, so checking the
    // length alone would let it through.
    pool().executar(
        "INSERT INTO entidades (id, tipo, nome, nif, pais) VALUES (62, 'C', 'Importado Lda', '5417000062', "
        "'UK')");
    // Customer 1 is the generic one. Renaming its record shows that neither output takes the name
    // from there.
    pool().executar("UPDATE entidades SET nome = 'Balcão' WHERE id = 1");
    const int64_t artigo = teste::criar_artigo(
        pool(),
        {.referencia = "CONS", .descricao = "Consulta", .tipo = "S", .controla_stock = 0, .preco1 = 10000});
    std::vector<int64_t> ids;
    // No customer, one whose country needs normalising, and one whose country is not accepted. The
    // first leaves entidade_id out of the request, so the issuing service has to choose.
    for (std::optional<int64_t> cliente :
         {std::optional<int64_t>(), std::optional<int64_t>(60), std::optional<int64_t>(62)}) {
        json fr = {{"tipo", "FR"},
                   {"linhas", {{{"artigo_id", artigo}, {"quantidade", 1}}}},
                   {"pagamentos", {{{"modo", "NU"}, {"valor", 11400}}}}};
        if (cliente) fr["entidade_id"] = *cliente;
        ids.push_back(teste::chamar(f.e(), "documentos.emitir", fr)["documento"]["id"]);
    }
    // The documents are issued with today's date, so the period covers the whole current year.
    const std::string ano = hoje_iso().substr(0, 4);
    const FicheiroSaft saft = saft_facturacao(f.e(), ano + "-01-01", ano + "-12-31", false);
    EXPECT_EQ(teste::erros_do_esquema(saft.xml), "");
    // Each Customer entry of the file: its id, name and country.
    std::map<int64_t, std::pair<std::string, std::string>> clientes;
    // [\s\S] is used because a dot does not match line breaks in this regex syntax. The lazy form
    // stops at the nearest closing match, so the name and the country come from the same customer
    // entry.
    const std::regex entrada(
        R"(<Customer>\s*<CustomerID>(\d+)</CustomerID>[\s\S]*?<CompanyName>([^<]*)</CompanyName>)"
        R"([\s\S]*?<Country>([^<]*)</Country>)");
    for (auto it = std::sregex_iterator(saft.xml.begin(), saft.xml.end(), entrada);
         it != std::sregex_iterator(); ++it)
        clientes[std::stoll((*it)[1])] = {(*it)[2], (*it)[3]};
    // Checked before the lookups, because operator[] on a map would quietly add an empty entry for
    // a missing customer.
    ASSERT_EQ(clientes.size(), 3u) << saft.xml;
    EXPECT_EQ(clientes[1], (std::pair<std::string, std::string>{"Consumidor final", "AO"}));
    EXPECT_EQ(clientes[60], (std::pair<std::string, std::string>{"Cliente AO", "PT"}));  // stored "pt"
    EXPECT_EQ(clientes[62], (std::pair<std::string, std::string>{"Importado Lda", "Desconhecido"}));

    json docs = json::array();
    for (int64_t id : ids) {
        const json o = objeto(id);
        // A document without a customer counts as customer 1, the id under which the SAF-T file
        // lists the generic customer.
        const int64_t cliente =
            pool().valor<int64_t>("SELECT COALESCE(entidade_id, 1) FROM documentos WHERE id = ?", id).value();
        // Compared with what was read from the XML and not with fixed text, so a change made to
        // one of the two outputs alone fails here.
        EXPECT_EQ(o["companyName"], clientes[cliente].first) << cliente;
        EXPECT_EQ(o["customerCountry"], clientes[cliente].second) << cliente;
        docs.push_back(o);
    }
    const ChavesFe k = chaves_fe(cfg);
    // Agreement between the two outputs is not enough: the same objects must also be accepted by
    // the service, including the one whose country is "Desconhecido".
    const RespostaAgt r =
        chamar_agt(ConfigInternet{}, cfg, "registarFactura", envelope_registar_factura(cfg, k, docs));
    EXPECT_EQ(r.status, 200) << r.valor.dump();
    const auto chamadas = f.agt->chamadas();
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_THAT(chamadas[0].falhas, ::testing::IsEmpty());
}
