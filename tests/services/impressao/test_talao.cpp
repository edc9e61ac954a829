// The document receipt: golden byte files of six documents at 32, 42 and 48 columns (each with a readable
// dump beside it in tests/fixtures/impressao), the layout's edge cases, and the article table, where no
// amount is ever cut.
//
// To rewrite the golden files after a deliberate change of layout, run the tests with
// VORMALI_REGENERAR_FIXTURES=1 and read every changed dump before committing it.
#include "apoio/caminhos.hpp"
#include "services/impressao/talao.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "core/cripto.hpp"
#include "core/utf8.hpp"
#include "services/impressao/apoio_impressao.hpp"
#include "services/impressao/formatacao.hpp"

namespace vormali {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using teste_impressao::despejo_escpos;
using teste_impressao::ler_ficheiro;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kFixtures = fs::path(VORMALI_FONTES) / "tests" / "fixtures" / "impressao";

ConfigEscpos config(unsigned colunas, bool acentos = true, bool cortar = true) {
    ConfigEscpos c;
    c.colunas = colunas;
    c.acentos = acentos;
    c.cortar = cortar;
    return c;
}

std::string talao(const json& doc, unsigned colunas = 42, std::string_view rotulo = "Original") {
    return despejo_escpos(talao_escpos(config(colunas), doc, rotulo).bytes);
}

// The dump's text lines, commands removed.
std::vector<std::string> linhas_de_texto(const std::string& despejo) {
    std::vector<std::string> r;
    std::istringstream in(despejo);
    for (std::string l; std::getline(in, l);) {
        std::string t;
        bool comando = false;
        for (char c : l) {
            if (c == '[') comando = true;
            if (!comando) t += c;
            if (c == ']') comando = false;
        }
        if (!t.empty() && t.back() == '|') t.pop_back();
        r.push_back(t);
    }
    return r;
}

// --- Golden files ------------------------------------------------------------------------------------------

struct Dourado {
    const char* nome;
    const char* rotulo;
    bool acentos;
    bool cortar;
    bool logotipo;
};

const Dourado kDourados[] = {
    {"fr_numerario", "Original", true, true, false},  // FR paid in cash with change, VAT summary, QR, points
    {"nc_motivo", "Duplicado", true, true, false},    // credit note with its reason and points taken back
    {"rc", "Original", true, true, false},  // receipt of two invoices, imported from the earlier system
    {"pp_fe_bancos", "Original", true, true, false},  // proforma with the QR code and the bank IBANs
    {"fr_usd", "Original", true, true, true},         // paid partly in US dollars, with a logo of two bands
    {"ft_anulada", "2.ª via (Original)", false, false, false},  // annulled invoice, no accents, no cut
};

TEST(TalaoDourado, BytesIguaisAosFicheiros) {
    const bool regenerar = std::getenv("VORMALI_REGENERAR_FIXTURES") != nullptr;
    for (const Dourado& d : kDourados) {
        const json doc = json::parse(ler_ficheiro(kFixtures / (std::string(d.nome) + ".json")));
        ASSERT_TRUE(doc.is_object()) << d.nome;
        for (unsigned colunas : {32u, 42u, 48u}) {
            ConfigEscpos c = config(colunas, d.acentos, d.cortar);
            if (d.logotipo) {
                std::string raster;
                for (int i = 0; i < 130; ++i)
                    raster += static_cast<char>(i % 2 ? 0x3c : 0xc3);
                c.logo = LogoEscpos{1, 130, raster};
            }
            const std::string bytes = talao_escpos(c, doc, d.rotulo).bytes;
            const std::string despejo = despejo_escpos(bytes);
            const fs::path base = kFixtures / (std::string(d.nome) + "-" + std::to_string(colunas));
            if (regenerar) {
                teste::escrever_ficheiro(base.string() + ".bin", bytes);
                teste::escrever_ficheiro(base.string() + ".txt", despejo);
            }
            EXPECT_EQ(despejo, ler_ficheiro(base.string() + ".txt")) << base;
            EXPECT_TRUE(bytes == ler_ficheiro(base.string() + ".bin")) << base;
        }
    }
}

// --- Layout ----------------------------------------------------------------------------------------------

json documento_minimo(json documento, json resto = json::object()) {
    json d = std::move(resto);
    d["documento"] = std::move(documento);
    return d;
}

TEST(Talao, SemEmpresa) {
    const auto l = linhas_de_texto(talao(documento_minimo({{"classe", "VENDA"}})));
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "");  // the bold name line, empty
    EXPECT_EQ(l[1], "NIF:");
    EXPECT_EQ(l[2], "Luanda - Angola");
    const std::string d = talao(documento_minimo({}));
    EXPECT_THAT(d, HasSubstr("[centro][negrito]|\n[normal]NIF:|\nLuanda - Angola|\n"));
}

TEST(Talao, CabecalhoDaEmpresa) {
    json empresa = {
        {"nome", "Loja"}, {"designacao_comercial", "Loja"}, {"provincia", "Benguela"}, {"telefone", " "}};
    std::string d = talao(documento_minimo({}, {{"empresa", empresa}}));
    EXPECT_THAT(d, HasSubstr("[negrito]Loja|\n[normal]NIF:|\nBenguela - Angola|\n"));  // same name: no repeat
    empresa["designacao_comercial"] = "Loja Central";
    empresa["localidade"] = "Lobito";
    empresa["telefone"] = "222 000 111";
    d = talao(documento_minimo({}, {{"empresa", empresa}}));
    EXPECT_THAT(d, HasSubstr("[normal]Loja Central|\nTel.: 222 000 111|\nNIF:|\nLobito - Angola|\n"));
}

TEST(Talao, RotulosDasVias) {
    const json doc = documento_minimo({{"numero_doc", "FR A/1"}, {"tipo_desc", "Factura/Recibo"}});
    const std::string numero = "FR A/1" + std::string(42 - 6 - 14, ' ') + "Factura/Recibo|\n";
    std::string d = talao(doc, 42, "Duplicado");
    EXPECT_THAT(d, HasSubstr(numero + "[normal]" + std::string(33, ' ') + "Duplicado|\n"));
    EXPECT_THAT(d, Not(HasSubstr("2.ª via")));
    d = talao(doc, 42, "2.ª via (Duplicado)");
    EXPECT_THAT(d,
                HasSubstr("Luanda - Angola|\n|\n[negrito]2.ª via em conformidade com o original|\n[normal]"));
    EXPECT_THAT(d, HasSubstr(numero + "[normal]Data:"));
    d = talao(doc, 42, "Original");
    EXPECT_THAT(d, HasSubstr(numero + "[normal]Data:"));
    EXPECT_THAT(d, Not(HasSubstr("2.ª via")));
}

TEST(Talao, DataHoraClienteEVencimento) {
    json doc = documento_minimo({{"data_emissao", "2025-03-07"},
                                 {"data_hora", "2025-03-07T09:05:00"},
                                 {"entidade_nome", "Consumidor Final"},
                                 {"entidade_nif", "999999999"},
                                 {"classe", "PROFORMA"},
                                 {"data_vencimento", "2025-03-07"}});
    std::string d = talao(doc);
    EXPECT_THAT(d, HasSubstr("Data: 07/03/2025" + std::string(42 - 16 - 11, ' ') + "Hora: 09:05|\n"));
    EXPECT_THAT(d, HasSubstr("Cliente : Consumidor Final|\nNIF : Consumidor Final|\n"));
    EXPECT_THAT(d, Not(HasSubstr("Válido")));
    doc["documento"]["data_vencimento"] = "2025-04-06";
    EXPECT_THAT(talao(doc), HasSubstr("Válido até: 06/04/2025|\n"));
    doc["documento"]["classe"] = "VENDA";
    EXPECT_THAT(talao(doc), HasSubstr("Vencimento: 06/04/2025|\n"));
    doc["documento"]["classe"] = "RECIBO";
    EXPECT_THAT(talao(doc), Not(HasSubstr("06/04/2025")));
    // A text without a 10-byte beginning differs from one with it; with neither, nothing is printed.
    doc["documento"]["classe"] = "VENDA";
    doc["documento"]["data_vencimento"] = "amanhã";
    EXPECT_THAT(talao(doc), HasSubstr("Vencimento: amanhã|\n"));
    doc["documento"]["data_emissao"] = "hoje";
    EXPECT_THAT(talao(doc), Not(HasSubstr("Vencimento")));

    doc["documento"]["data_hora"] = "";
    EXPECT_THAT(talao(doc),
                HasSubstr("Data: hoje" + std::string(26, ' ') + "Hora: |\n"));  // "Hora: " and nothing
    doc["documento"]["data_hora"] = "2025-03-07T09:0é";  // the cut after the minutes would split "é"
    EXPECT_THAT(talao(doc), HasSubstr("Hora: |\n"));
}

TEST(Talao, AvisosEAnulacao) {
    for (const char* classe : {"RECIBO", "PAGAMENTO", "PROFORMA", "TRANSPORTE"})
        EXPECT_THAT(talao(documento_minimo({{"classe", classe}})),
                    HasSubstr("[centro]Este documento não serve de factura|\n[esquerda]"))
            << classe;
    EXPECT_THAT(talao(documento_minimo({{"classe", "VENDA"}})), Not(HasSubstr("não serve de factura")));
    const std::string d = talao(documento_minimo({{"classe", "TRANSPORTE"}, {"estado", "A"}}));
    EXPECT_THAT(d, HasSubstr("não serve de factura|\n[esquerda][centro][negrito]*** DOCUMENTO ANULADO ***|\n"
                             "[normal][esquerda]|\n[negrito]Descrição"));
}

TEST(Talao, TabelaDeArtigos) {
    const json linhas = {{{"descricao", "Pão"},
                          {"quantidade", 3},
                          {"preco_unitario", 5000},
                          {"desconto_pct", 0},
                          {"taxa_iva_pct", 14},
                          {"total", 17100}},
                         {{"descricao", "Queijo"},
                          {"unidade", "kg"},
                          {"quantidade", 0.25},
                          {"preco_unitario", 800000},
                          {"desconto_pct", 10},
                          {"taxa_iva_pct", 0},
                          {"motivo_isencao", "M04"},
                          {"total", 180000}},
                         {{"descricao", "Outro"}, {"motivo_isencao", "M99"}},
                         // The reason's text as the document's reading gives it from the table of reasons.
                         {{"descricao", "Livro"},
                          {"motivo_isencao", "M13"},
                          {"motivo_isencao_descricao",
                           "Isento nos termos da alínea d) do nº1 do artigo 12.º do "
                           "CIVA"}}};
    const std::string d = talao(documento_minimo({{"classe", "VENDA"}}, {{"linhas", linhas}}));
    EXPECT_THAT(d, HasSubstr("[negrito]Descrição|\nQtd  Un      P. Unit Desc% Taxa%     Valor|\n[normal]" +
                             std::string(42, '-') + "|\n"));
    EXPECT_THAT(d, HasSubstr("Pão|\n3    un        50,00     0   14%    171,00|\n"));
    EXPECT_THAT(
        d, HasSubstr(
               "Queijo|\n0,25 kg     8.000,00   10%    0%  1.800,00|\nM04 IVA - Regime de Não Sujeição|\n"));
    EXPECT_THAT(d, HasSubstr("Outro|\n0    un         0,00     0    0%      0,00|\nM99 Isento|\n"));
    EXPECT_THAT(d,
                HasSubstr("Livro|\n0    un         0,00     0    0%      0,00|\nM13 Isento nos termos da "));
    EXPECT_THAT(talao(documento_minimo({{"classe", "VENDA"}}, {{"linhas", linhas}}), 32),
                HasSubstr("Qtd Un  P. Unit Des Tax    Valor|\n"));
}

TEST(Talao, TotaisEmTamanhoDuplo) {
    const json doc = documento_minimo({{"total", 123456}, {"moeda", "USD"}});
    for (unsigned colunas : {42u, 43u})
        EXPECT_THAT(talao_escpos(config(colunas), doc, "Original").bytes,
                    HasSubstr("\x1b\x45\x01\x1d\x21\x11Total (USD)  1.234,56\n\x1d\x21\x00\x1b\x45\x00"s));
    EXPECT_THAT(talao(documento_minimo({})), HasSubstr("Total (AOA)      0,00|\n"));
}

TEST(Talao, Pagamentos) {
    // Cash of 4.000,00 with 1.000,00 of change: the cash line shows what was handed over.
    json doc = documento_minimo(
        {{"valor_entregue", 500000}, {"troco", 100000}},
        {{"pagamentos",
          {{{"modo_codigo", "NU"}, {"descricao", "Numerário"}, {"valor", 400000}, {"moeda", nullptr}},
           {{"modo_codigo", "MB"}, {"descricao", "Multicaixa"}, {"valor", 2500}}}}});
    std::string d = talao(doc);
    EXPECT_THAT(
        d, HasSubstr("Valor Entregue" + std::string(20, ' ') + "5.000,00|\nTroco" + std::string(29, ' ') +
                     "1.000,00|\n" + std::string(42, '-') + "|\n[centro]Modo de Pagamento|\n[esquerda]" +
                     std::string(42, '-') + "|\nNumerário" + std::string(25, ' ') + "5.000,00|\nMultic"));

    // USD 10,00 at 850 with 10.000,00 handed over and a cash payment.
    doc = documento_minimo(
        {{"valor_entregue", 1000000}},
        {{"pagamentos",
          {{{"modo_codigo", "NU"}, {"descricao", "Numerário"}, {"valor", 150000}, {"moeda", nullptr}},
           {{"modo_codigo", "NU"},
            {"valor", 850000},
            {"moeda", "USD"},
            {"valor_moeda", 1000},
            {"cambio", 850}}}}});
    d = talao(doc);
    EXPECT_THAT(d, HasSubstr("Numerário" + std::string(25, ' ') + "1.500,00|\nNumerario USD 10,00" +
                             std::string(15, ' ') + "8.500,00|\ncambio 850.00 Kz/USD|\n"));

    // A rate that makes the product overflow saturates instead of wrapping around.
    doc["pagamentos"][1]["cambio"] = 1e300;
    EXPECT_THAT(talao(doc), HasSubstr("92.233.720.368.547.758,07|\n"));
}

// A sale whose customer withholds tax pays the total less the withholding: the receipt says what was kept
// back and what was to pay, so that the cash handed over is not read as short of the total.
TEST(Talao, RetencaoEValorAPagar) {
    json doc = documento_minimo(
        {{"total", 213921}, {"total_retencao", 12197}, {"valor_entregue", 201724}, {"troco", 0}},
        {{"retencoes",
          {{{"codigo", "II"},
            {"descricao", "Imposto Industrial"},
            {"percentagem", 6.5},
            {"base", 187650},
            {"valor", 12197}}}},
         {"pagamentos",
          {{{"modo_codigo", "NU"}, {"descricao", "Numerário"}, {"valor", 201724}, {"moeda", nullptr}}}}});
    EXPECT_THAT(talao(doc),
                HasSubstr("2.139,21|\n[GS ! 00 tamanho normal][normal]Retenção II (6,5%)" +
                          std::string(17, ' ') + "-121,97|\n[negrito]Total a pagar" + std::string(21, ' ') +
                          "2.017,24|\n[normal]Valor Entregue" + std::string(20, ' ') + "2.017,24|\n"));
    EXPECT_THAT(talao(doc), HasSubstr("Numerário" + std::string(25, ' ') + "2.017,24|\n"));

    // Two withholdings, one line each; a document read without its list still says the whole of it.
    doc["retencoes"].push_back(
        {{"codigo", "IS"}, {"descricao", "Imposto de Selo"}, {"percentagem", 1}, {"valor", 1877}});
    doc["documento"]["total_retencao"] = 14074;
    EXPECT_THAT(talao(doc),
                HasSubstr("-121,97|\nRetenção IS (1%)" + std::string(20, ' ') +
                          "-18,77|\n[negrito]Total a pagar" + std::string(21, ' ') + "1.998,47|\n"));
    doc.erase("retencoes");
    EXPECT_THAT(talao(doc), HasSubstr("[normal]Retenção na fonte" + std::string(18, ' ') +
                                      "-140,74|\n[negrito]Total a pagar"));

    // Without a withholding neither line is printed.
    doc["documento"]["total_retencao"] = 0;
    EXPECT_THAT(talao(doc), Not(HasSubstr("Retenção")));
    EXPECT_THAT(talao(doc), Not(HasSubstr("a pagar")));
}

TEST(Talao, Fidelizacao) {
    json doc = documento_minimo({}, {{"fidelizacao", {{"ganhos", 0}, {"gastos", 0}, {"saldo", 50}}}});
    EXPECT_THAT(talao(doc), Not(HasSubstr("Fidelização")));
    doc["fidelizacao"] = {{"ganhos", 7}, {"gastos", 3}, {"saldo", -2}};
    std::string d = talao(doc);
    EXPECT_THAT(d, HasSubstr("Pontos ganhos" + std::string(27, ' ') + "+7|\nPontos usados" +
                             std::string(27, ' ') + "-3|\nSaldo de pontos" + std::string(25, ' ') + "-2|\n"));
    doc["documento"]["credito"] = 1;
    d = talao(doc);
    EXPECT_THAT(d, HasSubstr("Pontos devolvidos"));
    EXPECT_THAT(d, HasSubstr("Pontos retirados"));
}

TEST(Talao, ResumoDeImposto) {
    const json resumo = {{{"taxa", 14}, {"base", 390000}, {"iva", 54600}},
                         {{"taxa", 0}, {"motivo_isencao", "M00"}, {"base", 45000}, {"iva", 0}}};
    std::string d = talao(documento_minimo({{"classe", "VENDA"}}, {{"resumo_iva", resumo}}));
    // Three columns of 14, 14 and 14 characters at 42 columns.
    EXPECT_THAT(d, HasSubstr("Taxa            Incidência   Total Imposto|\n"
                             "14%              3.900,00           546,00|\n"
                             "0% M00            450,00              0,00|\n"));
    EXPECT_THAT(talao(documento_minimo({{"classe", "RECIBO"}}, {{"resumo_iva", resumo}})),
                Not(HasSubstr("Resumo")));
}

TEST(Talao, CodigoQrEEstadoFe) {
    json doc = documento_minimo({{"numero_doc", "FR A/12"}, {"classe", "VENDA"}},
                                {{"fe", {{"nif", "5417123456"}, {"estado", "PENDENTE"}}}});
    const std::string endereco = url_consulta_fe("5417123456", "FR A/12");
    ASSERT_THAT(endereco, HasSubstr("document=FR%20A/12"));
    const std::string bytes = talao_escpos(config(42), doc, "Original").bytes;
    std::string esperado = "\x1d\x28\x6b\x04\x00\x31\x41\x32\x00\x1d\x28\x6b\x03\x00\x31\x43\x06"s +
                           "\x1d\x28\x6b\x03\x00\x31\x45\x31\x1d\x28\x6b"s;
    esperado += static_cast<char>(endereco.size() + 3);
    esperado +=
        "\x00\x31\x50\x30"s + endereco + "\x1d\x28\x6b\x03\x00\x31\x51\x30\nDocumento comunicado \x85 AGT\n"s;
    EXPECT_THAT(bytes, HasSubstr(esperado));
    doc["fe"]["estado"] = "VALIDO";
    EXPECT_THAT(talao(doc), HasSubstr("Documento validado pela AGT"));
    doc["fe"] = "sim";
    EXPECT_THAT(talao(doc), Not(HasSubstr("AGT")));
}

TEST(Talao, FimDoTalao) {
    json empresa = {
        {"certificado", "123"},
        {"rodape", "Volte sempre"},
        {"bancos", {{{"banco", "BAI"}, {"iban", "AO06 1"}}, {{"banco", "BFA"}, {"iban", "AO06 2"}}}}};
    json doc = documento_minimo({{"classe", "PROFORMA"},
                                 {"hash_controlo", "Ab3F"},
                                 {"utilizador", "Ana"},
                                 {"texto_rodape", "Obrigado"}},
                                {{"empresa", empresa}});
    EXPECT_THAT(talao(doc),
                HasSubstr("Ab3F-Processado por programa válido n.º|\n123/AGT|\n[esquerda]Operador: Ana|\n"
                          "[centro]BAI: AO06 1|\nBFA: AO06 2|\nObrigado|\nVolte sempre|\n"
                          "* OBRIGADO VOLTE SEMPRE *|\n[esquerda][ESC d 4 avançar][GS V 1 corte]"));
    doc["documento"]["classe"] = "VENDA";
    const std::string d = talao(doc);
    EXPECT_THAT(d, Not(HasSubstr("BAI")));
    EXPECT_THAT(
        d, HasSubstr("[centro]Os bens e/ou serviços foram colocados à|\ndisposição do adquirente na data e "
                     "local|\ndo documento.|\n"));
    EXPECT_THAT(talao_escpos(config(42, true, false), doc, "Original").bytes, Not(HasSubstr("\x1d\x56\x01")));
}

TEST(Talao, LogotipoEmBandasDe128Linhas) {
    ConfigEscpos c = config(42);
    c.logo = LogoEscpos{2, 300, std::string(600, '\x0f')};
    const std::string bytes = talao_escpos(c, documento_minimo({}), "Original").bytes;
    const std::string esperado = "\x1b\x61\x01\x1d\x76\x30\x00\x02\x00\x80\x00"s + std::string(256, '\x0f') +
                                 "\x1d\x76\x30\x00\x02\x00\x80\x00"s + std::string(256, '\x0f') +
                                 "\x1d\x76\x30\x00\x02\x00\x2c\x00"s + std::string(88, '\x0f') +
                                 "\x1b\x61\x00"s;
    EXPECT_EQ(bytes.substr(8, esperado.size()), esperado);
}

// --- Amounts are never cut ---------------------------------------------------------------------------------

TEST(LinhaArtigo, De42ColunasEmDianteComoAsColunasFixas) {
    EXPECT_EQ(colunas_linha_artigo(42, {"1", "un", "5.000,00", "0", "14%", "5.700,00"}),
              std::vector<std::string>{"1    un     5.000,00     0   14%  5.700,00"});
    // Byte for byte the fixed columns, even where they cut.
    EXPECT_EQ(
        colunas_linha_artigo(42, {"1234,5678", "caixa", "5.000.000,00", "12,5%", "14%", "5.700.000,00"}),
        std::vector<std::string>{"1234 cai  5.000.000, 12,5%   14%5.700.000,"});
    EXPECT_EQ(colunas_linha_artigo(64, {"1", "un", "1,00", "0", "14%", "1,14"})[0].size(), 64u);
}

TEST(LinhaArtigo, AbaixoDe42NenhumNumeroECortado) {
    // At 32 columns the unit price of 5.000,00 stays whole: the unit gives way.
    EXPECT_EQ(colunas_linha_artigo(32, {"1", "un", "5.000,00", "0", "14%", "5.700,00"}),
              std::vector<std::string>{"1   u  5.000,00   0 14% 5.700,00"});
    // Numbers that fit print as the fixed columns.
    EXPECT_EQ(colunas_linha_artigo(32, {"2", "un", "500,00", "0", "14%", "1.140,00"}),
              std::vector<std::string>{"2   un   500,00   0 14% 1.140,00"});
    // Too wide even without the unit: the row wraps, each number whole and flush right.
    EXPECT_EQ(colunas_linha_artigo(32, {"1", "un", "250.000,00", "0", "14%", "285.000,00"}),
              (std::vector<std::string>{"1   un  250.000,00", "                0 14% 285.000,00"}));
    // The header is words: cut as the fixed columns cut it.
    EXPECT_EQ(cabecalho_linha_artigo(32), "Qtd Un  P. Unit Des Tax    Valor");
}

TEST(LinhaArtigo, TodasAsLargurasGuardamOsNumerosInteiros) {
    const std::vector<CelulasArtigo> casos = {
        {"1", "un", "5.000,00", "0", "14%", "5.700,00"},
        {"12,345", "caixa", "12.345,67", "12,5%", "14%", "138.888,88"},
        {"1000", "kg", "99.999.999,99", "100%", "0%", "0,00"},
        {"3", "", "0,50", "0", "7%", "1,61"},
        {"-2", "un", "1.500,00", "0", "14%", "-3.420,00"},
        {"1", "un", "92.233.720.368.547.758,07", "0", "14%", "-92.233.720.368.547.758,08"},
    };
    for (unsigned w = 24; w < 42; ++w) {
        for (const auto& c : casos) {
            const auto linhas = colunas_linha_artigo(w, c);
            std::string junto;
            for (const auto& l : linhas) {
                EXPECT_LE(contar_caracteres(l), w) << w << " " << l;
                junto += l + "\n";
            }
            // Every number appears whole, in order; one wider than the paper runs on over line ends.
            std::string seguido;
            for (char ch : junto)
                if (ch != '\n') seguido += ch;
            size_t desde = 0;
            for (size_t i : {0, 2, 3, 4, 5}) {
                const size_t p = seguido.find(c[i], desde);
                EXPECT_NE(p, std::string::npos) << "largura " << w << ": " << c[i] << " em\n" << junto;
                if (p != std::string::npos) desde = p + c[i].size();
            }
        }
    }
}

TEST(LinhaArtigo, OMaiorValorA32Colunas) {
    const int64_t maximo = std::numeric_limits<int64_t>::max();
    const std::string texto = dinheiro_texto(maximo);
    ASSERT_EQ(texto, "92.233.720.368.547.758,07");
    const json doc = documento_minimo(
        {{"classe", "VENDA"}, {"total", maximo}, {"total_bruto", maximo}, {"total_iva", maximo}},
        {{"linhas",
          {{{"descricao", "Tudo"},
            {"quantidade", 1},
            {"preco_unitario", maximo},
            {"taxa_iva_pct", 14},
            {"total", maximo}}}},
         {"resumo_iva", {{{"taxa", 14}, {"base", maximo}, {"iva", maximo}}}}});
    const auto linhas = linhas_de_texto(talao(doc, 32));
    size_t vezes = 0;
    for (const auto& l : linhas) {
        EXPECT_LE(contar_caracteres(l), 32u) << l;
        if (l.find(texto) != std::string::npos) ++vezes;
        // Nowhere a cut piece of it: every "92.233" on the receipt is the whole amount.
        if (l.find("92.233") != std::string::npos) {
            EXPECT_THAT(l, HasSubstr(texto));
        }
    }
    // Unit price, line value, "Total sem Imposto", "Total Imposto", the grand total, the summary's base and
    // VAT.
    EXPECT_EQ(vezes, 7u);
}

TEST(Talao, ResumoQueNaoCabeMantemOsValores) {
    // At 32 columns a base of a million kwanza is wider than its column.
    const json resumo = {{{"taxa", 14}, {"base", 123456789}, {"iva", 17283950}}};
    const auto l =
        linhas_de_texto(talao(documento_minimo({{"classe", "VENDA"}}, {{"resumo_iva", resumo}}), 32));
    EXPECT_THAT(l, ::testing::Contains("14%      1.234.567,89 172.839,50"));
    // Rows that fit keep the three columns.
    const json pequeno = {{{"taxa", 14}, {"base", 390000}, {"iva", 54600}}};
    EXPECT_THAT(
        linhas_de_texto(talao(documento_minimo({{"classe", "VENDA"}}, {{"resumo_iva", pequeno}}), 32)),
        ::testing::Contains("14%        3.900,00       546,00"));
}

TEST(Talao, TotalLargoDemaisParaTamanhoDuplo) {
    const json doc = documento_minimo({{"total", 1000000000000}});  // 10.000.000.000,00: 17 characters
    const std::string bytes = talao_escpos(config(32), doc, "Original").bytes;
    EXPECT_THAT(bytes, HasSubstr("\x1b\x45\x01Total (AOA)    10.000.000.000,00\n\x1b\x45\x00"s));
    EXPECT_THAT(talao_escpos(config(32), documento_minimo({{"total", 100000000000}}), "Original").bytes,
                HasSubstr("\x1d\x21\x11\x31.000.000.000,00\n\x1d\x21\x00"s));
}

}  // namespace
}  // namespace vormali
