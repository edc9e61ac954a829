// The SAF-T files: the writer's text, the request checks, the invoicing, State and acquisitions files of a
// period checked against the official schema and line by line, and the writing into the exports folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "agt/apoio_agt.hpp"
#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/relogio.hpp"
#include "services/documentos/apoio_documentos.hpp"
#include "services/documentos/assinatura.hpp"
#include "services/saft/apoio_saft.hpp"
#include "services/saft/aquisicoes.hpp"
#include "services/saft/escritor.hpp"
#include "services/saft/facturacao.hpp"
#include "substitutos/ambiente.hpp"

namespace vormali {
namespace {

using teste::chamar;
using teste::SaftTeste;
using ::testing::HasSubstr;
using ::testing::Not;

int ocorrencias(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (size_t i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1))
        ++n;
    return n;
}

// The `<tag>` block that holds the first occurrence of `dentro` (the first such block when it is empty).
std::string bloco(const std::string& xml, const std::string& tag, const std::string& dentro = "") {
    size_t a = 0;
    if (!dentro.empty()) {
        const size_t d = xml.find(dentro);
        if (d == std::string::npos) return "";
        a = xml.rfind("<" + tag + ">", d);
    } else {
        a = xml.find("<" + tag + ">");
    }
    if (a == std::string::npos) return "";
    const size_t b = xml.find("</" + tag + ">", a);
    return xml.substr(a, b == std::string::npos ? std::string::npos : b - a + tag.size() + 3);
}

TEST(EscritorSaft, UmElementoPorLinhaComAsCincoEntidadesESemCaracteresDeControlo) {
    std::string texto;
    EscritorSaft w([&](std::string_view b) { texto += b; });
    w.abrir("Header");
    w.elemento("CompanyName", "A & B <\"Lda\"> d'Ouro\r\nfim\tok\x01");
    w.elemento("BusinessName", "");
    w.elemento("City", "Luanda — Ingombota");
    w.abrir("TaxTable");
    w.fechar();
    w.fechar();
    w.abrir("MasterFiles");
    w.terminar();
    EXPECT_EQ(texto,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<AuditFile xmlns=\"urn:OECD:StandardAuditFile-Tax:AO_1.01_01\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "  <Header>\n"
              "    <CompanyName>A &amp; B &lt;&quot;Lda&quot;&gt; d&apos;Ouro\nfim\tok</CompanyName>\n"
              "    <BusinessName></BusinessName>\n"
              "    <City>Luanda — Ingombota</City>\n"
              "    <TaxTable>\n"
              "    </TaxTable>\n"
              "  </Header>\n"
              "  <MasterFiles>\n"
              "  </MasterFiles>\n"
              "</AuditFile>\n");
    EXPECT_EQ(w.bytes(), texto.size());
}

TEST(EscritorSaft, AFalhaDoDestinoSaiDaChamadaQueEscrevia) {
    int chamadas = 0;
    EscritorSaft w([&](std::string_view) {
        ++chamadas;
        throw std::runtime_error("disco cheio");
    });
    // The writer buffers: the sink is reached, and fails, once enough text is written.
    EXPECT_THROW(
        {
            for (int i = 0; i < 10000; ++i)
                w.elemento("Description", "texto de uma linha qualquer");
            w.terminar();
        },
        std::runtime_error);
    EXPECT_EQ(chamadas, 1);
}

TEST_F(SaftTeste, PedidosRecusadosAntesDeQualquerFicheiro) {
    const std::string msg = "Período inválido.";
    struct Caso {
        std::string de, ate;
    };
    for (const Caso& c : {Caso{ano + "-12-31", ano + "-01-01"}, Caso{ano + "-03-31", ano + "-03-01"},
                          Caso{ano + "-02-30", ano + "-03-01"}, Caso{ano + "-1-01", ano + "-12-31"},
                          Caso{ano + "-01-01", ano + "-12-31T00:00"}, Caso{"", ano + "-12-31"},
                          Caso{"../../x", ano + "-12-31"}})
        for (const char* m : {"saft.exportar", "saft.exportarEstado", "saft.exportarCompras"})
            EXPECT_EQ(teste::erro_de(e(), m, {{"de", c.de}, {"ate", c.ate}}), msg)
                << m << " " << c.de << " " << c.ate;

    // A file covers one fiscal year: a period across the turn of a year is refused, the year's end offered.
    const std::string seguinte = std::to_string(std::stoi(ano) + 1);
    for (const char* m : {"saft.exportar", "saft.exportarEstado", "saft.exportarCompras"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"de", ano + "-12-01"}, {"ate", seguinte + "-01-31"}}),
                  "Um ficheiro SAF-T cobre um só ano fiscal: o período não pode passar de " + ano + " para " +
                      seguinte + ". Exporte até 31/12/" + ano + " e o resto noutro ficheiro.")
            << m;

    // A company NIF stored before the NIF rule (or by an import) would give a file the schema refuses (its
    // TaxRegistrationNumber has 10 to 15 characters), or a name that is a path: every file is refused with
    // the warning that says where to correct it, which the company's record also carries for the home screen.
    for (const char* nif : {"123", "../5000", "999999999", "5000 000 000", "500000000a"}) {
        pool().executar("UPDATE empresa SET nif = ?", nif);
        const std::string aviso =
            "O NIF da empresa (" + std::string(nif) +
            ") não é válido: em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI (9 algarismos, 2 "
            "letras e 3 algarismos). Corrija-o em Empresa → Dados da empresa; até lá, os ficheiros SAF-T não "
            "podem ser exportados.";
        for (const char* m : {"saft.exportar", "saft.exportarEstado", "saft.exportarCompras"})
            EXPECT_EQ(teste::erro_de(e(), m, {{"de", de}, {"ate", ate}}), aviso) << m << " " << nif;
        EXPECT_EQ(chamar(e(), "empresa.obter")["aviso_nif"], aviso);
    }
    pool().executar("UPDATE empresa SET nif = '5000000000'");
    EXPECT_EQ(chamar(e(), "empresa.obter")["aviso_nif"], nullptr);

    // Without the permission, every method refuses; a missing field is the reader's error.
    teste::entrar(e(), teste::sessao_teste({"vendas.fatura"}));
    for (const char* m : {"saft.exportar", "saft.exportarEstado", "saft.exportarCompras"})
        EXPECT_EQ(teste::erro_de(e(), m, {{"de", de}, {"ate", ate}}), "Sem permissão para esta operação.")
            << m;
    teste::entrar(e(), teste::sessao_administrador());
    EXPECT_THAT(teste::erro_de(e(), "saft.exportar", {{"de", de}}), HasSubstr("missing field `ate`"));
    EXPECT_TRUE(teste::nomes_na_pasta(exportacoes).empty());

    // One day is a period; the parameters may come as an array of the two dates.
    const json r = teste::chamar(e(), "saft.exportar", json::array({de, de}));
    EXPECT_EQ(r["ficheiro"], (exportacoes / ("SAFT_AO_5000000000_" + de + "_" + de + ".xml")).string());

    // The identity card's form is a NIF too: its file passes the schema.
    pool().executar("UPDATE empresa SET nif = '001234567LA041'");
    EXPECT_EQ(chamar(e(), "empresa.obter")["aviso_nif"], nullptr);
    const json bi = exportar("saft.exportar");
    EXPECT_EQ(bi["ficheiro"], (exportacoes / ("SAFT_AO_001234567LA041_" + de + "_" + ate + ".xml")).string());
    EXPECT_EQ(teste::erros_do_esquema(teste::ler_ficheiro(bi["ficheiro"].get<std::string>())), "");
}

TEST_F(SaftTeste, PeriodoVazioDaTresFicheirosValidos) {
    const json f = exportar("saft.exportar");
    EXPECT_EQ(f,
              (json{{"bytes", f["bytes"]},
                    {"documentos_trabalho", 0},
                    {"facturas", 0},
                    {"ficheiro", (exportacoes / ("SAFT_AO_5000000000_" + de + "_" + ate + ".xml")).string()},
                    {"guias", 0},
                    {"recibos", 0}}));
    const std::string xml = teste::ler_ficheiro(f["ficheiro"].get<std::string>());
    EXPECT_EQ(f["bytes"], xml.size());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    EXPECT_THAT(xml, Not(HasSubstr("MovementOfGoods")));
    EXPECT_THAT(xml, Not(HasSubstr("<Customer>")));
    EXPECT_EQ(ocorrencias(xml, "<NumberOfEntries>0</NumberOfEntries>"), 3);
    EXPECT_EQ(ocorrencias(xml, "<TaxTableEntry>"), 5);
    EXPECT_THAT(xml, HasSubstr("    <SoftwareValidationNumber>0</SoftwareValidationNumber>\n"));
    // A company address that is NULL or empty is "Desconhecido" (an empty one would not pass the schema).
    EXPECT_THAT(xml, HasSubstr("      <AddressDetail>Desconhecido</AddressDetail>\n"
                               "      <City>Desconhecido</City>\n"
                               "      <Country>AO</Country>\n"));

    const json estado = exportar("saft.exportarEstado");
    EXPECT_EQ(estado["ficheiro"],
              (exportacoes / ("SAFT_AO_ESTADO_5000000000_" + de + "_" + ate + ".xml")).string());
    const std::string xml_estado = teste::ler_ficheiro(estado["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml_estado), "");
    EXPECT_THAT(xml_estado, HasSubstr("    <TaxAccountingBasis>E</TaxAccountingBasis>\n"));

    const json compras = exportar("saft.exportarCompras");
    const std::string caminho =
        (exportacoes / ("SAFT_AO_AQUISICAO_5000000000_" + de + "_" + ate + ".xml")).string();
    EXPECT_EQ(compras, (json{{"bytes", compras["bytes"]},
                             {"documentos", 0},
                             {"ficheiro", caminho},
                             {"fornecedores", 0},
                             {"sem_assinatura", 0},
                             {"total_iva", 0},
                             {"total_liquido", 0}}));
    const std::string xml_compras = teste::ler_ficheiro(caminho);
    EXPECT_EQ(compras["bytes"], xml_compras.size());
    EXPECT_EQ(teste::erros_do_esquema(xml_compras), "");
    EXPECT_THAT(
        xml_compras,
        HasSubstr(
            "    <PurchaseInvoices>\n      <NumberOfEntries>0</NumberOfEntries>\n    </PurchaseInvoices>\n"));
    EXPECT_THAT(xml_compras, HasSubstr("    <TaxAccountingBasis>A</TaxAccountingBasis>\n"));
    EXPECT_EQ(teste::nomes_na_pasta(exportacoes).size(), 3u);
}

TEST_F(SaftTeste, PeriodoComCadaTipoDeDocumentoValidaNoEsquemaELinhaALinha) {
    preencher(true);
    pool().executar("UPDATE empresa SET endereco = '', localidade = 'Luanda', telefone = ''");
    const json f = exportar("saft.exportar");
    EXPECT_EQ(f["facturas"], 6);  // FT, FR, cancelled FR, NC, the PP's FT, AF
    EXPECT_EQ(f["guias"], 1);
    EXPECT_EQ(f["documentos_trabalho"], 1);
    EXPECT_EQ(f["recibos"], 1);
    const std::string xml = teste::ler_ficheiro(f["ficheiro"].get<std::string>());
    EXPECT_EQ(f["bytes"], xml.size());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");

    EXPECT_THAT(xml, HasSubstr("\n    <TaxAccountingBasis>F</TaxAccountingBasis>\n"));
    EXPECT_THAT(xml, HasSubstr("<TaxPercentage>14.00</TaxPercentage>"));
    EXPECT_THAT(xml,
                HasSubstr("      <AddressDetail>Desconhecido</AddressDetail>\n      <City>Luanda</City>\n"));
    EXPECT_THAT(xml, Not(HasSubstr("<Telephone>")));
    EXPECT_THAT(xml, HasSubstr("      <CompanyName>Cliente &amp; Filhos</CompanyName>\n"));

    // Sales: the cancelled FR counts as an entry, not in the totals; the credit note is the debit side.
    const auto liquido = [](const json& d) { return d["total_liquido"].get<int64_t>(); };
    const std::string vendas = bloco(xml, "SalesInvoices");
    EXPECT_THAT(vendas,
                HasSubstr("      <NumberOfEntries>6</NumberOfEntries>\n      <TotalDebit>" +
                          formatar_centimos(liquido(nc)) + "</TotalDebit>\n      <TotalCredit>" +
                          formatar_centimos(liquido(ft) + liquido(fr_pago) + liquido(ft_pp) + liquido(af)) +
                          "</TotalCredit>\n"));
    const std::string anulado =
        bloco(xml, "Invoice", "<InvoiceNo>" + fr_anulado["numero_doc"].get<std::string>());
    EXPECT_THAT(anulado,
                HasSubstr("          <InvoiceStatus>A</InvoiceStatus>\n          <InvoiceStatusDate>" +
                          *pool().valor<std::string>("SELECT anulado_em FROM documentos WHERE id = ?",
                                                     fr_anulado["id"]) +
                          "</InvoiceStatusDate>\n          <Reason>" +
                          std::string("Erro de digitação no preço unitário e na quantidad") +
                          "</Reason>\n          <SourceID>ana</SourceID>\n"
                          "          <SourceBilling>P</SourceBilling>\n"));
    // The FT on account: its exempt line with the reason the emission gave it, no payment rows; the FR: its
    // cash payment.
    const std::string factura =
        bloco(xml, "Invoice", "<InvoiceNo>" + ft["numero_doc"].get<std::string>() + "<");
    EXPECT_THAT(factura,
                HasSubstr("            <TaxPercentage>0.00</TaxPercentage>\n          </Tax>\n"
                          "          <TaxExemptionReason>IVA – Regime Simplificado</TaxExemptionReason>\n"
                          "          <TaxExemptionCode>M00</TaxExemptionCode>\n"
                          "          <SettlementAmount>0.00</SettlementAmount>\n"));
    EXPECT_THAT(factura,
                HasSubstr("          <Quantity>2</Quantity>\n          <UnitOfMeasure>UN</UnitOfMeasure>\n"
                          "          <UnitPrice>10.000000</UnitPrice>\n"));
    EXPECT_THAT(factura, Not(HasSubstr("<Payment>")));
    EXPECT_EQ(ocorrencias(factura, "<CreditAmount>"), 2);
    EXPECT_THAT(bloco(xml, "Invoice", "<InvoiceNo>" + fr_pago["numero_doc"].get<std::string>()),
                HasSubstr("          <Payment>\n            <PaymentMechanism>NU</PaymentMechanism>\n"
                          "            <PaymentAmount>11.40</PaymentAmount>\n"));
    const std::string nota = bloco(xml, "Invoice", "<InvoiceNo>" + nc["numero_doc"].get<std::string>());
    EXPECT_THAT(
        nota,
        HasSubstr("          <References>\n            <Reference>" + ft["numero_doc"].get<std::string>() +
                  "</Reference>\n            <Reason>Devolução</Reason>\n          </References>\n"));
    EXPECT_THAT(nota, HasSubstr("<DebitAmount>10.00</DebitAmount>"));
    EXPECT_THAT(bloco(xml, "Invoice", "<InvoiceNo>" + af["numero_doc"].get<std::string>()),
                HasSubstr("<SelfBillingIndicator>1</SelfBillingIndicator>"));

    // The guide with its transport record, the invoiced pro-forma, the receipt with its withholding.
    const std::string guias = bloco(xml, "MovementOfGoods");
    EXPECT_THAT(guias, HasSubstr("      <NumberOfMovementLines>1</NumberOfMovementLines>\n"
                                 "      <TotalQuantityIssued>4</TotalQuantityIssued>\n"));
    EXPECT_THAT(guias, HasSubstr("        <ShipTo>\n          <Address>\n"
                                 "            <AddressDetail>Loja do Cliente</AddressDetail>\n"));
    EXPECT_THAT(guias, HasSubstr("<AddressDetail>Armazém Central</AddressDetail>"));
    EXPECT_THAT(guias, HasSubstr("        <MovementStartTime>" + de + "T08:30:00</MovementStartTime>\n"));
    EXPECT_THAT(guias, Not(HasSubstr("TaxPointDate")));
    const std::string trabalho = bloco(xml, "WorkingDocuments");
    EXPECT_THAT(trabalho, HasSubstr("<WorkStatus>F</WorkStatus>"));
    EXPECT_THAT(trabalho, HasSubstr("<TotalCredit>" + formatar_centimos(liquido(pp)) + "</TotalCredit>"));
    const std::string recibos = bloco(xml, "Payments");
    EXPECT_THAT(recibos, HasSubstr("<TotalCredit>" + formatar_centimos(rc["total"].get<int64_t>()) +
                                   "</TotalCredit>"));
    EXPECT_THAT(recibos, HasSubstr("          <LineNumber>1</LineNumber>\n          <SourceDocumentID>\n"
                                   "            <OriginatingON>" +
                                   ft_pp["numero_doc"].get<std::string>() + "</OriginatingON>\n"));
    EXPECT_THAT(
        recibos,
        HasSubstr("        <WithholdingTax>\n          <WithholdingTaxType>IRT</WithholdingTaxType>\n"));
    // Customers: the final consumer (the FRs), the customer, the supplier of the AF; each once.
    EXPECT_EQ(ocorrencias(xml, "<Customer>"), 3);
    EXPECT_EQ(ocorrencias(xml, "<ProductCode>Arroz</ProductCode>\n      <ProductDescription>"), 1);

    // The State's file holds only the documents issued to State customers.
    const json estado = exportar("saft.exportarEstado");
    EXPECT_EQ(estado["facturas"], 3);
    EXPECT_EQ(estado["guias"], 1);
    EXPECT_EQ(estado["documentos_trabalho"], 1);
    EXPECT_EQ(estado["recibos"], 1);
    const std::string xml_estado = teste::ler_ficheiro(estado["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml_estado), "");
    EXPECT_EQ(ocorrencias(xml_estado, "<Customer>"), 1);
    EXPECT_THAT(xml_estado, Not(HasSubstr(fr_pago["numero_doc"].get<std::string>())));

    // Acquisitions: the purchases with their deductions, currency, references and self-billing.
    const json compras = exportar("saft.exportarCompras");
    EXPECT_EQ(compras["documentos"], 3);
    EXPECT_EQ(compras["fornecedores"], 1);
    EXPECT_EQ(compras["sem_assinatura"], 1);  // the VNC; never the AF
    EXPECT_EQ(compras["total_liquido"], liquido(fc) + liquido(vnc) + liquido(af));
    const std::string xml_compras = teste::ler_ficheiro(compras["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml_compras), "");
    const std::string fc_xml = bloco(xml_compras, "Invoice", "<InvoiceNo>FT EXT/77");
    EXPECT_THAT(fc_xml, HasSubstr("        <Hash>AbCd</Hash>\n"));
    EXPECT_THAT(fc_xml, HasSubstr("        <InvoiceDate>" + de +
                                  "</InvoiceDate>\n        <PurchaseType>FT</PurchaseType>\n"));
    EXPECT_LT(fc_xml.find("<DeductibleTaxType>IMPT</DeductibleTaxType>"),
              fc_xml.find("<DeductibleTaxType>SCE</DeductibleTaxType>"));
    EXPECT_THAT(fc_xml, HasSubstr("            <CurrencyCode>USD</CurrencyCode>\n"));
    EXPECT_THAT(fc_xml, HasSubstr("            <ExchangeRate>415.250000</ExchangeRate>\n"));
    EXPECT_THAT(
        bloco(xml_compras, "Invoice", "<InvoiceNo>NC EXT/5"),
        HasSubstr(
            "        <References>\n          <Reference>FT EXT/77</Reference>\n          <InvoiceDate>" + de +
            "</InvoiceDate>\n        </References>\n        <Hash>0</Hash>\n"));
    EXPECT_THAT(bloco(xml_compras, "Invoice", "<InvoiceNo>" + af["numero_doc"].get<std::string>()),
                HasSubstr("        <Hash>" + af["hash_controlo"].get<std::string>() + "</Hash>\n"));
    EXPECT_THAT(bloco(xml_compras, "Supplier"), HasSubstr("<SelfBillingIndicator>1</SelfBillingIndicator>"));

    // The integration API's form is the same text, in memory.
    const FicheiroSaft memoria = saft_facturacao(e(), de, ate, false);
    EXPECT_EQ(memoria.nome, "SAFT_AO_5000000000_" + de + "_" + ate + ".xml");
    EXPECT_EQ(memoria.xml, xml);
    EXPECT_EQ(saft_aquisicoes(e(), de, ate).xml, xml_compras);
}

TEST_F(SaftTeste, CadaChaveDeAssinaturaTemASuaVersaoNoHashControl) {
    // Signed, the key replaced, signed again: each document keeps the version of the key that signed it and
    // verifies with that key's public key only. Before a certificate number the version is "0", and a key
    // replaced while its version signed nothing keeps it.
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const auto publica = [&] { return chamar(e(), "agt.info")["chave_publica"].get<std::string>(); };
    const auto importar = [&] {
        chamar(e(), "agt.importarChave", {{"pem", teste::pem_rsa_teste(1024, "PrivateKeyInfo")}});
    };

    const json sem_certificado = emitir(fr(json::array({linha(arroz, 1)}), 1140))["documento"];
    importar();
    EXPECT_FALSE(config_ler(pool(), "agt.versao_chave"));
    chamar(e(), "agt.guardarCertificado", {{"certificado", "123/AGT/2026"}});
    const std::string primeira = publica();
    const json antes = emitir(fr(json::array({linha(arroz, 2)}), 2280))["documento"];
    importar();
    const std::string segunda = publica();
    const json depois = emitir(fr(json::array({linha(arroz, 3)}), 3420))["documento"];
    EXPECT_EQ(sem_certificado["hash_versao"], "0");
    EXPECT_EQ(antes["hash_versao"], "1");
    EXPECT_EQ(depois["hash_versao"], "2");
    EXPECT_EQ(chamar(e(), "agt.info")["versao_chave"], "2");

    const auto texto = [](const json& d, const json& anterior) {
        return mensagem_a_assinar(d["data_emissao"].get<std::string>(), d["data_hora"].get<std::string>(),
                                  d["numero_doc"].get<std::string>(), d["total"].get<int64_t>(),
                                  anterior["hash"].get<std::string>());
    };
    const std::string texto_antes = texto(antes, sem_certificado), texto_depois = texto(depois, antes);
    EXPECT_EQ(teste::verificar_com_openssl(inst.pasta(), primeira, texto_antes, antes["hash"]),
              "Verified OK\n");
    EXPECT_NE(teste::verificar_com_openssl(inst.pasta(), segunda, texto_antes, antes["hash"]),
              "Verified OK\n");
    EXPECT_EQ(teste::verificar_com_openssl(inst.pasta(), segunda, texto_depois, depois["hash"]),
              "Verified OK\n");
    EXPECT_NE(teste::verificar_com_openssl(inst.pasta(), primeira, texto_depois, depois["hash"]),
              "Verified OK\n");
    EXPECT_EQ(chamar(e(), "agt.verificarIntegridade")["ok"], true);

    const std::string xml = teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    for (const auto& [d, controlo] : {std::pair{sem_certificado, "0"}, {antes, "1"}, {depois, "2"}})
        EXPECT_THAT(bloco(xml, "Invoice", "<InvoiceNo>" + d["numero_doc"].get<std::string>() + "<"),
                    HasSubstr("        <HashControl>" + std::string(controlo) + "</HashControl>\n"))
            << controlo;
}

TEST_F(SaftTeste, AnuladoPorOutroUtilizadorClientesEstrangeirosEConsumidorFinal) {
    // The status of a cancelled invoice is dated and signed by its cancellation, made later by another user;
    // a foreign customer keeps its country, one imported with a code off the schema's list shows
    // "Desconhecido", and the generic customer has the schema's name. The file passes the schema.
    pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (2, 'Rui', 'rui', 'x', "
        "'ADMIN')");
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const int64_t luso = chamar(e(), "entidades.guardar",
                                {{"nome", "Luso Lda"}, {"nif", "PT501234567"}, {"pais", "PT"}})["id"];
    pool().executar("INSERT INTO entidades (tipo, nome, nif, pais) VALUES ('C', 'Importado', '123', 'UK')");
    const int64_t importado = *pool().valor<int64_t>("SELECT MAX(id) FROM entidades");

    emitir(fr(json::array({linha(arroz, 1)}), 1140));  // the final consumer's
    const json normal =
        emitir({{"tipo", "FT"}, {"entidade_id", luso}, {"linhas", {linha(arroz, 1)}}})["documento"];
    const json anulada =
        emitir({{"tipo", "FT"}, {"entidade_id", importado}, {"linhas", {linha(arroz, 2)}}})["documento"];
    const Instante depois = agora() + std::chrono::hours(3);
    definir_relogio([depois] { return depois; });
    teste::entrar(e(), teste::sessao_administrador(2));
    chamar(e(), "documentos.anular", {{"id", anulada["id"]}, {"motivo", "Cliente errado"}});
    definir_relogio({});
    teste::entrar(e(), teste::sessao_administrador());
    const json guardado =
        *pool().linha("SELECT anulado_em, anulado_por FROM documentos WHERE id = ?", anulada["id"]);
    EXPECT_EQ(guardado["anulado_por"], 2);
    EXPECT_NE(guardado["anulado_em"], anulada["data_hora"]);

    const std::string xml = teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    const std::string estado_anulada =
        bloco(bloco(xml, "Invoice", "<InvoiceNo>" + anulada["numero_doc"].get<std::string>() + "<"),
              "DocumentStatus");
    EXPECT_EQ(estado_anulada,
              "<DocumentStatus>\n          <InvoiceStatus>A</InvoiceStatus>\n"
              "          <InvoiceStatusDate>" +
                  guardado["anulado_em"].get<std::string>() +
                  "</InvoiceStatusDate>\n          <Reason>Cliente errado</Reason>\n"
                  "          <SourceID>rui</SourceID>\n          <SourceBilling>P</SourceBilling>\n"
                  "        </DocumentStatus>");
    // The document itself stays the issuer's; a normal one keeps its issue as its status.
    EXPECT_THAT(bloco(xml, "Invoice", "<InvoiceNo>" + anulada["numero_doc"].get<std::string>() + "<"),
                HasSubstr("        <SourceID>ana</SourceID>\n"));
    EXPECT_THAT(bloco(xml, "Invoice", "<InvoiceNo>" + normal["numero_doc"].get<std::string>() + "<"),
                HasSubstr("<InvoiceStatusDate>" + normal["data_hora"].get<std::string>() +
                          "</InvoiceStatusDate>\n          <SourceID>ana</SourceID>\n"));

    const auto cliente = [&](int64_t id) {
        return bloco(xml, "Customer", "<CustomerID>" + std::to_string(id) + "</CustomerID>");
    };
    EXPECT_THAT(cliente(1), HasSubstr("      <CompanyName>Consumidor final</CompanyName>\n"));
    EXPECT_THAT(cliente(1), HasSubstr("      <CustomerTaxID>999999999</CustomerTaxID>\n"));
    EXPECT_THAT(cliente(luso), HasSubstr("        <Country>PT</Country>\n"));
    EXPECT_THAT(cliente(importado), HasSubstr("        <Country>Desconhecido</Country>\n"));
    EXPECT_EQ(chamar(e(), "entidades.obter", {{"id", 1}})["nome"], "Consumidor Final");  // screens unchanged
}

// The State's file of a period lists the documents issued to the State then: un-marking the customer later
// takes none of its signed invoices out of that file, and marking one later adds none issued before. The
// document keeps the mark it was issued with; nothing changes it afterwards.
TEST_F(SaftTeste, FicheiroDoEstadoSegueOsDocumentosENaoAMarcaDeHoje) {
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const auto guardar = [&](int64_t id, bool estado) {
        chamar(e(), "entidades.guardar",
               {{"id", id}, {"nome", "Ministério"}, {"nif", "5000999888"}, {"estado", estado}});
    };
    const int64_t ministerio = chamar(
        e(), "entidades.guardar", {{"nome", "Ministério"}, {"nif", "5000999888"}, {"estado", true}})["id"];
    const auto factura = [&] {
        return emitir({{"tipo", "FT"},
                       {"entidade_id", ministerio},
                       {"linhas", {linha(arroz, 1)}}})["documento"]["numero_doc"]
            .get<std::string>();
    };
    const std::string do_estado = factura();
    guardar(ministerio, false);
    const std::string depois = factura();

    const auto ficheiro_do_estado = [&] {
        const json r = exportar("saft.exportarEstado");
        const std::string xml = teste::ler_ficheiro(r["ficheiro"].get<std::string>());
        EXPECT_EQ(teste::erros_do_esquema(xml), "");
        EXPECT_EQ(r["facturas"], 1);
        EXPECT_THAT(xml, HasSubstr("<InvoiceNo>" + do_estado + "</InvoiceNo>"));
        EXPECT_THAT(xml, Not(HasSubstr("<InvoiceNo>" + depois + "</InvoiceNo>")));
        EXPECT_EQ(ocorrencias(xml, "<Customer>"), 1);
    };
    ficheiro_do_estado();
    guardar(ministerio, true);
    ficheiro_do_estado();
    EXPECT_EQ(teste::erros_do_esquema(
                  teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>())),
              "");

    EXPECT_THAT(
        teste::texto_erro([&] {
            pool().executar("UPDATE documentos SET entidade_estado = 0 WHERE numero_doc = ?", do_estado);
        }),
        HasSubstr("a indicação de cliente do Estado é a do momento da emissão e não pode ser alterada"));
    EXPECT_THAT(teste::texto_erro([&] {
                    pool().executar("UPDATE documentos SET entidade_estado = 1 WHERE numero_doc = ?", depois);
                }),
                HasSubstr("não pode ser alterada"));
}

// A credit note, a debit note and a receipt go where the invoice they correct or settle went, whatever the
// customer's mark says when they are issued: into the State's file after a State body was un-marked, out of
// it after a customer was marked. A receipt that also settles an invoice of the other side is the State's.
TEST_F(SaftTeste, CorreccoesERecibosSeguemASuaFacturaNoFicheiroDoEstado) {
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const auto guardar = [&](std::optional<int64_t> id, const std::string& nome, const std::string& nif,
                             bool estado) {
        json p = {{"nome", nome}, {"nif", nif}, {"estado", estado}};
        if (id) p["id"] = *id;
        return chamar(e(), "entidades.guardar", p)["id"].get<int64_t>();
    };
    const int64_t ministerio = guardar({}, "Ministério", "5000999888", true);
    const int64_t loja = guardar({}, "Loja Privada", "5000111222", false);
    const auto numero = [&](const json& params) {
        return emitir(params)["documento"]["numero_doc"].get<std::string>();
    };
    const auto factura = [&](int64_t cliente) {
        return emitir({{"tipo", "FT"}, {"entidade_id", cliente}, {"linhas", {linha(arroz, 3)}}})["documento"];
    };
    const auto nota = [&](const std::string& tipo, int64_t cliente, const json& origem) {
        return numero({{"tipo", tipo},
                       {"entidade_id", cliente},
                       {"doc_origem_id", origem["id"]},
                       {"motivo", "Acerto de quantidade"},
                       {"linhas", {linha(arroz, 1)}}});
    };
    const auto recibo = [&](int64_t cliente, const json& liquidar, int64_t valor) {
        return numero({{"tipo", "RC"},
                       {"entidade_id", cliente},
                       {"liquidar", liquidar},
                       {"pagamentos", {{{"modo", "NU"}, {"valor", valor}}}}});
    };

    // Issued to the State, corrected and paid after the mark was taken off.
    const json do_estado = factura(ministerio);
    guardar(ministerio, "Ministério", "5000999888", false);
    const json depois = factura(ministerio);
    const std::string nc_estado = nota("NC", ministerio, do_estado);
    const std::string nd_estado = nota("ND", ministerio, do_estado);
    const std::string rc_estado =
        recibo(ministerio, {{{"documento_id", do_estado["id"]}, {"valor", 1000}}}, 1000);
    const std::string rc_misto = recibo(ministerio,
                                        {{{"documento_id", do_estado["id"]}, {"valor", 500}},
                                         {{"documento_id", depois["id"]}, {"valor", 500}}},
                                        1000);
    // Issued to a private customer, corrected and paid after it was marked as a State body.
    const json privada = factura(loja);
    guardar(loja, "Loja Privada", "5000111222", true);
    const std::string nc_privada = nota("NC", loja, privada);
    const std::string rc_privada = recibo(loja, {{{"documento_id", privada["id"]}, {"valor", 1000}}}, 1000);

    const auto ficheiro_do_estado = [&] {
        const json r = exportar("saft.exportarEstado");
        const std::string xml = teste::ler_ficheiro(r["ficheiro"].get<std::string>());
        EXPECT_EQ(teste::erros_do_esquema(xml), "");
        EXPECT_EQ(r["facturas"], 3);
        EXPECT_EQ(r["recibos"], 2);
        const auto tem = [&](const std::string& tag, const std::string& n) {
            return ocorrencias(xml, "<" + tag + ">" + n + "</" + tag + ">") == 1;
        };
        for (const std::string& n : {do_estado["numero_doc"].get<std::string>(), nc_estado, nd_estado})
            EXPECT_TRUE(tem("InvoiceNo", n)) << n;
        for (const std::string& n : {rc_estado, rc_misto})
            EXPECT_TRUE(tem("PaymentRefNo", n)) << n;
        for (const std::string& n :
             {depois["numero_doc"].get<std::string>(), privada["numero_doc"].get<std::string>(), nc_privada})
            EXPECT_FALSE(tem("InvoiceNo", n)) << n;
        EXPECT_FALSE(tem("PaymentRefNo", rc_privada));
        EXPECT_EQ(ocorrencias(xml, "<Customer>"), 1);
    };
    ficheiro_do_estado();
    // The marks put back as they were change none of it.
    guardar(ministerio, "Ministério", "5000999888", true);
    guardar(loja, "Loja Privada", "5000111222", false);
    ficheiro_do_estado();

    const json todos = exportar("saft.exportar");
    EXPECT_EQ(todos["facturas"], 6);
    EXPECT_EQ(todos["recibos"], 3);
}

TEST_F(SaftTeste, FacturadoDepoisPorOutroUtilizadorTemADataEOAutorDaFactura) {
    // A quotation and a transport guide issued by ana, invoiced three hours later by rui: their status "F" is
    // dated and signed by the invoice that set it, not by their own issue; a second invoice of the same
    // quotation, later still, changes nothing. The file passes the schema.
    pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (2, 'Rui', 'rui', 'x', "
        "'ADMIN')");
    const int64_t cli = cliente();
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const json pp =
        emitir({{"tipo", "PP"}, {"entidade_id", cli}, {"linhas", {linha(arroz, 1)}}})["documento"];
    const json gt =
        emitir({{"tipo", "GT"}, {"entidade_id", cli}, {"linhas", {linha(arroz, 2)}}})["documento"];
    const auto facturar = [&](const json& origem, int64_t utilizador, int horas) {
        const Instante depois = agora() + std::chrono::hours(horas);
        definir_relogio([depois] { return depois; });
        teste::entrar(e(), teste::sessao_administrador(utilizador));
        const json ft = emitir({{"tipo", "FT"},
                                {"entidade_id", cli},
                                {"doc_origem_id", origem["id"]},
                                {"linhas", {linha(arroz, 1)}}})["documento"];
        definir_relogio({});
        teste::entrar(e(), teste::sessao_administrador());
        return ft;
    };
    const json ft_pp = facturar(pp, 2, 3);
    const json ft_gt = facturar(gt, 2, 3);
    facturar(pp, 1, 5);
    ASSERT_NE(ft_pp["data_hora"], pp["data_hora"]);

    const std::string xml = teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    const auto estado = [&](const char* tag, const json& d) {
        return bloco(bloco(xml, tag, "<DocumentNumber>" + d["numero_doc"].get<std::string>() + "<"),
                     "DocumentStatus");
    };
    EXPECT_EQ(estado("WorkDocument", pp),
              "<DocumentStatus>\n          <WorkStatus>F</WorkStatus>\n          <WorkStatusDate>" +
                  ft_pp["data_hora"].get<std::string>() +
                  "</WorkStatusDate>\n          <SourceID>rui</SourceID>\n"
                  "          <SourceBilling>P</SourceBilling>\n        </DocumentStatus>");
    EXPECT_EQ(
        estado("StockMovement", gt),
        "<DocumentStatus>\n          <MovementStatus>F</MovementStatus>\n          <MovementStatusDate>" +
            ft_gt["data_hora"].get<std::string>() +
            "</MovementStatusDate>\n          <SourceID>rui</SourceID>\n"
            "          <SourceBilling>P</SourceBilling>\n        </DocumentStatus>");
    // The documents themselves stay their issuer's.
    EXPECT_THAT(bloco(xml, "WorkDocument", "<DocumentNumber>" + pp["numero_doc"].get<std::string>() + "<"),
                HasSubstr("        <SourceID>ana</SourceID>\n        <SystemEntryDate>" +
                          pp["data_hora"].get<std::string>() + "</SystemEntryDate>\n"));
}

TEST_F(SaftTeste, ProformaFacturadaAnuladaEFacturadaDeNovoSegueAFacturaEmVigor) {
    // A pro-forma invoiced by rui, whose invoice ana cancels: the pro-forma is open again ("N", dated and
    // signed by its own issue). A guide made from it later by rui leaves it so; invoiced again by ana, its
    // status is dated and signed by that second invoice. Each file passes the schema.
    pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (2, 'Rui', 'rui', 'x', "
        "'ADMIN')");
    const int64_t cli = cliente();
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const json pp =
        emitir({{"tipo", "PP"}, {"entidade_id", cli}, {"linhas", {linha(arroz, 1)}}})["documento"];
    const auto mais_tarde = [&](int64_t utilizador, int minutos, const auto& fazer) {
        const Instante depois = agora() + std::chrono::minutes(minutos);
        definir_relogio([depois] { return depois; });
        teste::entrar(e(), teste::sessao_administrador(utilizador));
        json r = fazer();
        definir_relogio({});
        teste::entrar(e(), teste::sessao_administrador());
        return r;
    };
    const auto derivado = [&](const char* tipo) {
        return emitir({{"tipo", tipo},
                       {"entidade_id", cli},
                       {"doc_origem_id", pp["id"]},
                       {"linhas", {linha(arroz, 1)}}})["documento"];
    };
    const auto estado_pp = [&] {
        const std::string xml = teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>());
        EXPECT_EQ(teste::erros_do_esquema(xml), "");
        return bloco(
            bloco(xml, "WorkDocument", "<DocumentNumber>" + pp["numero_doc"].get<std::string>() + "<"),
            "DocumentStatus");
    };
    const auto bloco_estado = [](const char* estado, const json& data, const char* quem) {
        return "<DocumentStatus>\n          <WorkStatus>" + std::string(estado) +
               "</WorkStatus>\n          <WorkStatusDate>" + data.get<std::string>() +
               "</WorkStatusDate>\n          <SourceID>" + quem +
               "</SourceID>\n          <SourceBilling>P</SourceBilling>\n        </DocumentStatus>";
    };

    const json ft1 = mais_tarde(2, 180, [&] { return derivado("FT"); });
    mais_tarde(1, 240, [&] {
        return chamar(e(), "documentos.anular", {{"id", ft1["id"]}, {"motivo", "Preço errado"}});
    });
    EXPECT_EQ(pool().valor<std::string>("SELECT estado FROM documentos WHERE id = ?", pp["id"]), "N");
    EXPECT_EQ(estado_pp(), bloco_estado("N", pp["data_hora"], "ana"));

    mais_tarde(2, 300, [&] { return derivado("GT"); });
    EXPECT_EQ(estado_pp(), bloco_estado("N", pp["data_hora"], "ana"));
    const json ft2 = mais_tarde(1, 360, [&] { return derivado("FT"); });
    ASSERT_NE(ft2["data_hora"], ft1["data_hora"]);
    EXPECT_EQ(estado_pp(), bloco_estado("F", ft2["data_hora"], "ana"));
}

// The user of a document is a row another program may remove (a database editor leaves foreign keys off): the
// files never leave the document out for it, and name the user by the id it had. Written while the program
// runs, by a second connection on its database.
TEST_F(SaftTeste, UtilizadorApagadoNaoTiraDocumentosDosFicheiros) {
    pool().executar(
        "INSERT INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (2, 'Rui', 'rui', 'x', "
        "'ADMIN')");
    const int64_t cli = cliente();
    const int64_t arroz = produto("Arroz");
    const int64_t forn = fornecedor("Importadora");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    teste::entrar(e(), teste::sessao_administrador(2));
    const json ft =
        emitir({{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", {linha(arroz, 1)}}})["documento"];
    const json anulada = emitir(fr(json::array({linha(arroz, 1)}), 1140))["documento"];
    chamar(e(), "documentos.anular", {{"id", anulada["id"]}, {"motivo", "Cliente errado"}});
    const json pp =
        emitir({{"tipo", "PP"}, {"entidade_id", cli}, {"linhas", {linha(arroz, 1)}}})["documento"];
    emitir(
        {{"tipo", "FT"}, {"entidade_id", cli}, {"doc_origem_id", pp["id"]}, {"linhas", {linha(arroz, 1)}}});
    const json gt =
        emitir({{"tipo", "GT"}, {"entidade_id", cli}, {"linhas", {linha(arroz, 1)}}})["documento"];
    const json fc = emitir({{"tipo", "FC"},
                            {"entidade_id", forn},
                            {"doc_externo", "FT EXT/9"},
                            {"linhas", {linha(arroz, 2)}}})["documento"];
    teste::entrar(e(), teste::sessao_administrador());

    ASSERT_EQ(teste::escrever_por_fora(inst.pasta(), "DELETE FROM utilizadores WHERE id = 2"), "");

    const json f = exportar("saft.exportar");
    EXPECT_EQ(f["facturas"], 3);
    EXPECT_EQ(f["documentos_trabalho"], 1);
    EXPECT_EQ(f["guias"], 1);
    const std::string xml = teste::ler_ficheiro(f["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    // The block of the document numbered as `d` in the section element `tag`.
    const auto documento = [&](const char* tag, const char* numero_tag, const json& d) {
        return bloco(xml, tag,
                     std::string("<") + numero_tag + ">" + d["numero_doc"].get<std::string>() + "<");
    };
    EXPECT_THAT(documento("Invoice", "InvoiceNo", ft),
                HasSubstr("        <SourceID>Utilizador 2</SourceID>\n"));
    EXPECT_THAT(bloco(documento("Invoice", "InvoiceNo", anulada), "DocumentStatus"),
                HasSubstr("<Reason>Cliente errado</Reason>\n          <SourceID>Utilizador 2</SourceID>\n"));
    // Invoiced by an invoice of the same user: the status is dated and signed by that invoice.
    EXPECT_THAT(bloco(documento("WorkDocument", "DocumentNumber", pp), "DocumentStatus"),
                HasSubstr("<WorkStatus>F</WorkStatus>"));
    EXPECT_THAT(bloco(documento("WorkDocument", "DocumentNumber", pp), "DocumentStatus"),
                HasSubstr("<SourceID>Utilizador 2</SourceID>"));
    EXPECT_THAT(documento("StockMovement", "DocumentNumber", gt),
                HasSubstr("        <SourceID>Utilizador 2</SourceID>\n"));

    const json compras = exportar("saft.exportarCompras");
    EXPECT_EQ(compras["documentos"], 1);
    const std::string xml_compras = teste::ler_ficheiro(compras["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml_compras), "");
    EXPECT_THAT(bloco(xml_compras, "Invoice", "<InvoiceNo>" + fc["doc_externo"].get<std::string>() + "<"),
                HasSubstr("      <SourceID>Utilizador 2</SourceID>\n"));
}

// A cancelled document that another program wrote with an empty reason (the protections guard changes, not
// inserts) still gives a valid file: its reason is "Anulado".
TEST_F(SaftTeste, AnuladoSemMotivoEscritoPorOutroProgramaTemMotivoAnulado) {
    const int64_t arroz = produto("Arroz");
    pool().executar("UPDATE artigos SET permite_negativo = 1");
    const json doc = emitir(fr(json::array({linha(arroz, 1)}), 1140))["documento"];
    const std::string id = std::to_string(doc["id"].get<int64_t>());
    pool().obter()->executar_lote(
        "CREATE TEMP TABLE d AS SELECT * FROM documentos WHERE id = " + id +
        "; UPDATE d SET id = 500, serie = 'X', numero = 1, numero_doc = 'FR X/1', estado = 'A', "
        "motivo_anulacao = ''; INSERT INTO documentos SELECT * FROM d; CREATE TEMP TABLE l AS SELECT * FROM "
        "documento_linhas WHERE documento_id = " +
        id +
        "; UPDATE l SET id = id + 500, documento_id = 500; INSERT INTO documento_linhas SELECT * FROM l; "
        "DROP TABLE d; DROP TABLE l");
    const json f = exportar("saft.exportar");
    EXPECT_EQ(f["facturas"], 2);
    const std::string xml = teste::ler_ficheiro(f["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    EXPECT_THAT(bloco(bloco(xml, "Invoice", "<InvoiceNo>FR X/1<"), "DocumentStatus"),
                HasSubstr("<InvoiceStatus>A</InvoiceStatus>"));
    EXPECT_THAT(bloco(bloco(xml, "Invoice", "<InvoiceNo>FR X/1<"), "DocumentStatus"),
                HasSubstr("<Reason>Anulado</Reason>"));
}

TEST_F(SaftTeste, GuiasSemTransporteCertificadoEOrigemDesconhecida) {
    // Two guides of one day: one without its transport record, one whose loading date has no time; a document
    // signed before key versions existed, with a certificate number configured; an unknown origin letter.
    pool().executar("INSERT INTO config (chave, valor) VALUES ('agt.numero_certificado', ' 123/AGT/2026 ')");
    const int64_t g1 = teste::criar_documento(pool(), "GT", "GT T/1");
    const int64_t g2 = teste::criar_documento(pool(), "GT", "GT T/2");
    pool().executar("UPDATE documentos SET transporte = ?, origem = 'X' WHERE id = ?",
                    R"({"carga_data":"2025-01-01","descarga_local":""})", g2);
    pool().executar("UPDATE documentos SET hash = ? WHERE id IN (?, ?)", std::string(172, 'A'), g1, g2);
    const int64_t arroz = produto("Arroz");
    teste::criar_linha(pool(), g1, arroz, 2.5);
    teste::criar_linha(pool(), g2, arroz, 1);
    de = ate = "2025-01-01";
    const std::string xml = teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    EXPECT_THAT(xml, HasSubstr("    <SoftwareValidationNumber>123/AGT/2026</SoftwareValidationNumber>\n"));
    EXPECT_THAT(xml, HasSubstr("      <NumberOfMovementLines>2</NumberOfMovementLines>\n"
                               "      <TotalQuantityIssued>3.5</TotalQuantityIssued>\n"));
    for (const std::string numero : {"GT T/1", "GT T/2"}) {
        const std::string guia = bloco(xml, "StockMovement", "<DocumentNumber>" + numero + "<");
        EXPECT_EQ(ocorrencias(guia, "<AddressDetail>Desconhecido</AddressDetail>"), 2) << numero;
        EXPECT_THAT(guia, HasSubstr("        <HashControl>1</HashControl>\n")) << numero;
        EXPECT_THAT(guia, HasSubstr("        <MovementStartTime>2025-01-01T10:00:00</MovementStartTime>\n"))
            << numero;
        EXPECT_THAT(guia, HasSubstr("          <SourceBilling>P</SourceBilling>\n")) << numero;
    }
}

TEST_F(SaftTeste, UmaFalhaNaoDeixaFicheiroNemTemporario) {
    // Where the exports folder should be, a file; where the file should be, a folder: the message names the
    // final path, and the system's reason in Portuguese (it was "Not a directory").
    std::filesystem::remove_all(exportacoes);
    teste::escrever_ficheiro(exportacoes, "x");
    const std::string caminho = (exportacoes / ("SAFT_AO_5000000000_" + de + "_" + ate + ".xml")).string();
    EXPECT_EQ(teste::erro_de(e(), "saft.exportar", {{"de", de}, {"ate", ate}}),
              "Não foi possível gravar " + caminho + ": não é uma pasta");
    std::filesystem::remove(exportacoes);
    std::filesystem::create_directories(caminho);
    EXPECT_EQ(teste::erro_de(e(), "saft.exportar", {{"de", de}, {"ate", ate}}),
              "Não foi possível gravar " + caminho + ": é uma pasta");
    std::filesystem::remove(caminho);

    // A build that fails halfway leaves the earlier file as it was and no temporary file beside it.
    const std::string antes = teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>());
    const int64_t doc = teste::criar_documento(pool(), "FT", "FT X/1");
    pool().executar("UPDATE documentos SET data_emissao = ? WHERE id = ?", ano + "-1", doc);
    EXPECT_THAT(teste::erro_de(e(), "saft.exportar", {{"de", de}, {"ate", ate}}),
                HasSubstr("Data de emissão inválida no documento"));
    EXPECT_EQ(teste::nomes_na_pasta(exportacoes),
              std::vector<std::string>{"SAFT_AO_5000000000_" + de + "_" + ate + ".xml"});
    EXPECT_EQ(teste::ler_ficheiro(caminho), antes);
}

// A new installation keeps its prices without VAT. An article written at 350,00 with VAT costs 4 200,00 for
// 12 units on an invoice, an invoice-receipt paid with exactly that and a credit note of the whole invoice;
// the file carries those lines as they are (net amount, unit price from it) and passes the schema.
TEST_F(SaftTeste, DozeUnidadesDeUmPrecoEscritoComIvaNumaLojaSemIvaNosPrecos) {
    ASSERT_FALSE(pool().valor<std::string>("SELECT valor FROM config WHERE chave = 'vendas.precos_com_iva'"));
    const int64_t cli = cliente();
    const int64_t oleo = chamar(e(), "artigos.guardar",
                                {{"descricao", "Óleo de soja 1 L"},
                                 {"taxa_iva_id", 1},
                                 {"preco1", 0},
                                 {"pvp1", 35000},
                                 {"controla_stock", false}})["id"];
    const json doze = {{"artigo_id", oleo}, {"quantidade", 12}};

    const json ft = emitir({{"tipo", "FT"}, {"entidade_id", cli}, {"linhas", {doze}}})["documento"];
    EXPECT_EQ(ft["total"], 420000);
    EXPECT_EQ(ft["total_iva"], 51579);
    EXPECT_EQ(ft["total_liquido"], 368421);
    const json fr_doze = emitir(fr(json::array({doze}), 420000))["documento"];
    EXPECT_EQ(fr_doze["total"], 420000);
    EXPECT_EQ(fr_doze["troco"], 0);
    const json nc = emitir({{"tipo", "NC"},
                            {"entidade_id", cli},
                            {"doc_origem_id", ft["id"]},
                            {"motivo", "Devolução"},
                            {"linhas", {doze}}})["documento"];
    EXPECT_EQ(nc["total"], 420000);
    auto c = pool().obter();
    EXPECT_THAT(teste::linhas_texto(*c, "SELECT preco_unitario, pvp_unitario, total FROM documento_linhas"),
                ::testing::Each("30702|35000|420000"));

    const std::string xml = teste::ler_ficheiro(exportar("saft.exportar")["ficheiro"].get<std::string>());
    EXPECT_EQ(teste::erros_do_esquema(xml), "");
    const std::string factura = bloco(xml, "Invoice", "<InvoiceNo>" + ft["numero_doc"].get<std::string>());
    EXPECT_THAT(factura, HasSubstr("<UnitPrice>307.017500</UnitPrice>"));
    EXPECT_THAT(factura, HasSubstr("<CreditAmount>3684.21</CreditAmount>"));
    EXPECT_THAT(factura, HasSubstr("<TaxPayable>515.79</TaxPayable>"));
    EXPECT_THAT(factura, HasSubstr("<GrossTotal>4200.00</GrossTotal>"));
    const std::string nota = bloco(xml, "Invoice", "<InvoiceNo>" + nc["numero_doc"].get<std::string>());
    EXPECT_THAT(nota, HasSubstr("<DebitAmount>3684.21</DebitAmount>"));
}

// The month's SAF-T from the program itself, on a desktop without ~/Downloads ("No such file or directory")
// and on one whose download folder the user-dirs setting names in Portuguese: the file is written into the
// user's download folder, made when missing, and passes the schema.
TEST(SaftNaPastaDoUtilizador, SemDownloadsENaPastaDoAmbienteDeTrabalho) {
    struct Caso {
        const char* nome;
        const char* user_dirs;  // ~/.config/user-dirs.dirs; null: none
        const char* pasta;      // in the home folder
    };
    const Caso casos[] = {
        {"sem ~/Downloads", nullptr, "Downloads"},
        {"transferências do ambiente de trabalho", "XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n",
         "Transferências"},
    };
    for (const Caso& c : casos) {
        teste::PastaTemporaria p;
        const std::filesystem::path casa = p / "ana";
        std::filesystem::create_directories(casa / ".config");
        std::filesystem::create_directories(p / "dados");
        if (c.user_dirs) teste::escrever_ficheiro(casa / ".config" / "user-dirs.dirs", c.user_dirs);
        teste::Ambiente ambiente({"HOME", "XDG_CONFIG_HOME"});
        ambiente.definir("HOME", casa.string());
        const auto r = teste::chamadas_consola(
            p / "dados",
            {teste::pedido("setup.inicializar",
                           {{"empresa", {{"nome", "Papelaria Kianda"}, {"nif", "5417000000"}}},
                            {"admin", {{"nome", "Ana"}, {"login", "ana"}, {"senha", "Kianda.2026"}}}}),
             teste::pedido_login("ana", "Kianda.2026"),
             teste::pedido("saft.exportar", {{"de", "2026-01-01"}, {"ate", "2026-01-31"}})});
        ASSERT_EQ(r.size(), 3u) << c.nome;
        const auto ficheiro = casa / c.pasta / "SAFT_AO_5417000000_2026-01-01_2026-01-31.xml";
        ASSERT_TRUE(r[2].contains("ok")) << c.nome << ": " << r[2].dump();
        ASSERT_EQ(r[2]["ok"]["ficheiro"], ficheiro.string()) << c.nome;
        EXPECT_EQ(teste::erros_do_esquema(teste::ler_ficheiro(ficheiro)), "") << c.nome;
    }
}

}  // namespace
}  // namespace vormali
