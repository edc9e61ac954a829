// The texts of a document sent by e-mail or shared in a chat: the HTML body of a fixture against its golden
// file (tests/fixtures/partilha), the plain text and its chat variant, the loyalty line, the verification
// address, percent-encoding, HTML escaping and the phone rule of chat links.
#include "apoio/caminhos.hpp"
#include "services/partilha/documento.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "apoio/apoio.hpp"

namespace vormali {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(VORMALI_FONTES) / "tests" / "fixtures" / "partilha";

json fixture() {
    return json::parse(teste::ler_ficheiro(kFixtures / "documento.json"));
}

TEST(PartilhaDocumento, HtmlDaFixturaIgualAoFicheiroConferido) {
    const std::string html = html_documento(fixture());
    // The golden file holds the one line with a line feed after it, for the editor's sake.
    EXPECT_EQ(html + "\n", teste::ler_ficheiro(kFixtures / "documento.html"));
    EXPECT_EQ(html.find('\n'), std::string::npos);
}

TEST(PartilhaDocumento, HtmlSemDadosOpcionais) {
    json doc = fixture();
    doc["documento"]["doc_origem"] = "";
    doc["documento"]["total_desconto"] = 0;
    doc["documento"]["troco"] = 0;
    doc["documento"]["hash_controlo"] = "";
    doc["documento"]["moeda"] = "USD";
    doc["empresa"]["rodape"] = "";
    doc["resumo_iva"] = json::array();
    doc["fidelizacao"] = nullptr;
    doc.erase("fe");
    const std::string html = html_documento(doc);
    for (const char* ausente : {"Documento de origem", "Descontos", "Troco", "Processado por", "AGT", "★",
                                "Taxa", "Obrigado pela visita"})
        EXPECT_EQ(html.find(ausente), std::string::npos) << ausente;
    EXPECT_NE(html.find(">Total (USD)<"), std::string::npos);
    EXPECT_TRUE(html.ends_with("facturação.</div></div></div></body></html>"));
}

TEST(PartilhaDocumento, ResumoDoIvaComOTextoDoMotivoDeIsencao) {
    // The text the document's reading carries from the table of reasons; without it, the code alone (or the
    // text of the three codes always known).
    json doc = fixture();
    doc["resumo_iva"] = {
        {{"taxa", 0},
         {"motivo_isencao", "M13"},
         {"motivo_isencao_descricao", "Isento nos termos da alínea d) do nº1 do artigo 12.º do CIVA"},
         {"base", 1000},
         {"iva", 0}},
        {{"taxa", 0}, {"motivo_isencao", "M31"}, {"base", 500}, {"iva", 0}}};
    const std::string html = html_documento(doc);
    EXPECT_NE(html.find("0% M13 – Isento nos termos da alínea d) do nº1 do artigo 12.º do CIVA<"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("0% M31<"), std::string::npos);
}

TEST(PartilhaDocumento, TextoDoEmailEDaConversa) {
    const json doc = fixture();
    EXPECT_EQ(
        texto_documento(doc, false),
        "Kianda & Filhos\n"
        "Factura-Recibo FR KI2026/15 · 01/03/2026\n"
        "Cliente: Maria \"Mana\" Costa · NIF 004567890LA041\n"
        "\n"
        "2 × Arroz 5kg · 1.539,00 Kz\n"
        "2,5 × Óleo 'Fula' 1L · 1.710,00 Kz\n"
        "1 × Saco de compras · 0,00 Kz\n"
        "\n"
        "Total: 3.249,00 Kz (IVA 399,00 Kz)\n"
        "Pago: Numerário 3.051,00 Kz · Multicaixa 249,00 Kz\n"
        "Troco: 51,00 Kz\n"
        "Pontos de fidelização: ganhos +32 · saldo 140\n"
        "\n"
        "AbCd-Processado por programa válido n.º 123/AGT\n"
        "Consultar na AGT: https://portaldocontribuinte.minfin.gov.ao/facturacao-eletronica/consultar-fe?"
        "emissor=5000123456&document=FR%20KI2026/15\n"
        "Obrigado pela preferência!");

    // The final consumer has no customer line; a withholding shows what is left to pay; 20 lines in a chat
    // show 15 and say how many more.
    json c = doc;
    c["documento"]["entidade_id"] = 1;
    c["documento"]["total_retencao"] = 24900;
    c["linhas"] = json::array();
    for (int i = 1; i <= 20; ++i)
        c["linhas"].push_back(
            {{"descricao", "Artigo " + std::to_string(i)}, {"quantidade", 1}, {"total", 100}});
    const std::string conversa = texto_documento(c, true);
    EXPECT_TRUE(
        conversa.starts_with("*Kianda & Filhos*\nFactura-Recibo FR KI2026/15 · 01/03/2026\n\n1 × Artigo 1"))
        << conversa;
    EXPECT_NE(
        conversa.find("1 × Artigo 15 · 1,00 Kz\n… e mais 5 linha(s)\n\n*Total: 3.249,00 Kz* (IVA 399,00 Kz)\n"
                      "Retenção na fonte: 249,00 Kz · a pagar 3.000,00 Kz\n"),
        std::string::npos)
        << conversa;
    EXPECT_EQ(conversa.find("Artigo 16"), std::string::npos);
    const std::string email = texto_documento(c, false);
    EXPECT_NE(email.find("1 × Artigo 20 · 1,00 Kz\n\nTotal:"), std::string::npos);
}

TEST(PartilhaDocumento, LinhaDeFidelizacao) {
    struct Caso {
        json fidelizacao;
        int credito;
        std::optional<std::string> linha;
    };
    const Caso casos[] = {
        {{{"ganhos", 12}, {"gastos", 0}, {"saldo", 40}}, 0, "Pontos de fidelização: ganhos +12 · saldo 40"},
        {{{"ganhos", 0}, {"gastos", 30}, {"saldo", 10}}, 0, "Pontos de fidelização: usados 30 · saldo 10"},
        {{{"ganhos", 5}, {"gastos", 8}, {"saldo", -3}},
         1,
         "Pontos de fidelização: devolvidos +5 · retirados 8 · saldo -3"},
        {{{"ganhos", -4}, {"gastos", 0}, {"saldo", 2}}, 0, "Pontos de fidelização: saldo 2"},
        {{{"ganhos", 0}, {"gastos", 0}, {"saldo", 50}}, 0, std::nullopt},
        {{{"ganhos", 2.5}, {"saldo", 50}}, 0, std::nullopt},
        {nullptr, 0, std::nullopt},
    };
    for (const auto& c : casos) {
        const json doc = {{"documento", {{"credito", c.credito}}}, {"fidelizacao", c.fidelizacao}};
        EXPECT_EQ(linha_fidelizacao(doc), c.linha) << c.fidelizacao;
    }
}

TEST(PartilhaDocumento, EnderecoDeConsultaECodificacao) {
    EXPECT_EQ(
        endereco_consulta_agt({{"documento", {{"numero_doc", "FT A 2026/1"}}}, {"fe", {{"nif", "50 00&1"}}}}),
        "https://portaldocontribuinte.minfin.gov.ao/facturacao-eletronica/consultar-fe?emissor=50%2000%261"
        "&document=FT%20A%202026/1");
    EXPECT_EQ(endereco_consulta_agt({{"documento", {{"numero_doc", "FT 1"}}}, {"fe", nullptr}}),
              std::nullopt);
    EXPECT_EQ(endereco_consulta_agt({{"documento", {{"numero_doc", "FT 1"}}}}), std::nullopt);

    EXPECT_EQ(codificar_url("Az09-._~ +/*ã\n"), "Az09-._~%20%2B%2F%2A%C3%A3%0A");
    EXPECT_EQ(escapar_html("a&b <c> \"d\" 'e' &amp;"),
              "a&amp;b &lt;c&gt; &quot;d&quot; &#39;e&#39; &amp;amp;");
}

TEST(PartilhaDocumento, RegraDoTelefone) {
    const std::pair<std::string, std::optional<std::string>> casos[] = {
        {"923 456 789", "244923456789"},
        {"+244 923 456 789", "244923456789"},
        {"00244923456789", "244923456789"},
        {"  923-456-789 ", "244923456789"},
        {"+923456789", std::nullopt},
        {" +923456789", std::nullopt},
        {"823456789", std::nullopt},
        {"0923456789", "0923456789"},
        {"+351 912 345 678", "351912345678"},
        {"1234567890123456", std::nullopt},
        {"123456789012345", "123456789012345"},
        {"00 923456789", "244923456789"},
        {"", std::nullopt},
        {"sem número", std::nullopt},
    };
    for (const auto& [texto, numero] : casos)
        EXPECT_EQ(telefone_whatsapp(texto), numero) << texto;
}

}  // namespace
}  // namespace vormali
