// The company record and lookup-table stages of the import: the bank accounts, logo and certificate of the
// company row, VAT rates, exemption reasons, units, families, subfamilies and warehouses found again by their
// natural keys.
#include <gtest/gtest.h>

#include "core/cripto.hpp"
#include "services/importar/etapas.hpp"
#include "services/importar/fixture_importacao.hpp"

using namespace vormali;
using teste::Exportacao;

// The footer must hold "process", then a number marker, then a digit straight after it. The result
// is in lower case and stops where the number stops: "31/AGT/2019." loses its full stop,
// "123/AGT/2020, obrigado" ends at the comma, and "45/AGT/2021/" loses the last slash.
TEST(ImportarEmpresa, NumeroDoCertificadoNoRodape) {
    const std::pair<const char*, std::optional<std::string>> casos[] = {
        {"Processado por programa válido n.º: 31/AGT/2019.", "31/agt/2019"},
        {"Documento processado por computador nº 123/AGT/2020, obrigado", "123/agt/2020"},
        {"PROCESSADO POR PROGRAMA VALIDADO N° 45/AGT/2021/", "45/agt/2021"},
        {"Processado por programa no. 7", "7"},
        {"Programa válido n.º 31/AGT/2019", std::nullopt},            // no "process"
        {"Processado por programa válido n.º AGT/31", std::nullopt},  // letters after the marker
        {"Processado por programa válido", std::nullopt},             // no marker
        {"", std::nullopt},
    };
    // nullopt and an empty text are different results here, so a footer without a number must give
    // no value at all.
    for (const auto& [rodape, esperado] : casos)
        EXPECT_EQ(numero_certificado_texto(rodape), esperado) << rodape;
}

// The kind of picture is told by its first bytes, and the size must stay below 1000000 bytes:
// 999999 passes and 1000000 does not.
TEST(ImportarEmpresa, LogoPngOuJpegAbaixoDeUmMilhao) {
    auto png = [](size_t n) {
        BytesOrigem b(n, 0);
        const uint8_t cab[] = {0x89, 0x50, 0x4E, 0x47};
        // The copy stops at n, so png(3) holds just 89 50 4E and nothing is written past the end
        // of a short buffer.
        std::copy(cab, cab + std::min<size_t>(4, n), b.begin());
        return b;
    };
    EXPECT_TRUE(logo_data_url(png(999999)).has_value());
    EXPECT_FALSE(logo_data_url(png(1000000)).has_value());
    EXPECT_FALSE(logo_data_url(png(3)).has_value());  // too short to carry the PNG mark
    // Four bytes are enough for a PNG and encode to eight characters with two of padding; the JPEG
    // below needs three bytes, which encode to "/9j/" without padding.
    EXPECT_EQ(logo_data_url(png(4)), "data:image/png;base64,iVBORw==");
    EXPECT_EQ(logo_data_url(BytesOrigem{0xFF, 0xD8, 0xFF}), "data:image/jpeg;base64,/9j/");
    // Long enough for either mark but matching neither, so it is refused for its content and not
    // for its length.
    EXPECT_FALSE(logo_data_url(BytesOrigem{'G', 'I', 'F', '8'}).has_value());
    EXPECT_FALSE(logo_data_url(BytesOrigem{}).has_value());
}

// Columns come in numbered groups, and a group gives an account only when its bank has a name. An
// empty first group leaves no gap in the list, and a missing account number becomes null while a
// missing IBAN becomes an empty text.
TEST(ImportarEmpresa, ContasBancarias) {
    LinhaOrigem so_segundo = {{"banco_2", std::string("BAI")}, {"conta_2", std::string("123")}};
    EXPECT_EQ(bancos_empresa(so_segundo), json::parse(R"([{"banco":"BAI","conta":"123","iban":""}])"));
    // banco_3 is present but null, which counts the same as a column that is not there.
    LinhaOrigem sem_conta = {
        {"banco_1", std::string("BFA")}, {"iban_1", std::string("AO06")}, {"banco_3", Nulo{}}};
    EXPECT_EQ(bancos_empresa(sem_conta), json::parse(R"([{"banco":"BFA","conta":null,"iban":"AO06"}])"));
    EXPECT_EQ(bancos_empresa(LinhaOrigem{{"conta_1", std::string("9")}}), json::array());
}

class ImportarReferencia : public teste::ImportacaoTeste {};

// Both imports write the same company row, so what the second one expects includes values left by
// the first; their order matters.
TEST_F(ImportarReferencia, EmpresaSoMudaOQueAOrigemDa) {
    inst.pool().executar(
        "INSERT INTO empresa (id, nome, nif, email, bancos) VALUES (1, 'Nova', '5000000000', 'a@b.ao', "
        "'[]')");
    // The length is given because these are raw bytes; they are the same four as in the logo test,
    // hence "iVBORw==" in the stored address.
    const std::string png = base64_codificar(std::string("\x89PNG", 4));
    json r = importar(Exportacao().tabela("tbzconfigCompany",
                                          {"NomeCompany", "NIF", "Telenone", "Rodape", "Logo", "Banco_2"},
                                          {json{"Loja Antiga",
                                                " 5417000000 ",
                                                "923000000",
                                                "Processado por programa válido n.º: 31/AGT/2019.",
                                                {{"b64", png}},
                                                "BAI"}}));
    // The NIF is stored without the blanks around it, and the lone Banco_2 becomes the first
    // account of the list.
    EXPECT_EQ(linhas("SELECT nome, nif, telefone, email, bancos, logo FROM empresa"),
              (std::vector<std::string>{"Loja Antiga|5417000000|923000000|a@b.ao|"
                                        "[{\"banco\":\"BAI\",\"conta\":null,\"iban\":\"\"}]|"
                                        "data:image/png;base64,iVBORw=="}));
    EXPECT_EQ(coluna1("SELECT valor FROM config WHERE chave = 'agt.certificado_anterior'"),
              std::vector<std::string>{"31/agt/2019"});
    EXPECT_EQ(r["avisos"], json({"Certificado AGT do SARDUP (31/agt/2019) guardado como referência. Não foi "
                                 "activado no sistema novo: o certificado pertence ao produtor e ao programa "
                                 "certificado."}));
    EXPECT_EQ(teste::ImportacaoTeste::contagem(r, "Empresa"), 1);

    // A logo as text is not a picture; columns the source lacks keep their values; a certificate column wins
    // over the footer.
    importar(Exportacao().tabela("tbEmpresa", {"Email", "Logo", "NumCertificado", "Rodape"},
                                 {json{"loja@x.ao", png, "99/AGT/2024", "processado n.º 1/AGT"}}));
    EXPECT_EQ(linhas("SELECT nome, email, logo FROM empresa"),
              (std::vector<std::string>{"Loja Antiga|loja@x.ao|data:image/png;base64,iVBORw=="}));
    // The column's number keeps its capitals, unlike one taken from the footer, and replaces the
    // 31/agt/2019 stored by the first import.
    EXPECT_EQ(coluna1("SELECT valor FROM config WHERE chave = 'agt.certificado_anterior'"),
              std::vector<std::string>{"99/AGT/2024"});
}

TEST_F(ImportarReferencia, TabelasEncontradasPelaChaveNatural) {
    // Each call builds a fresh export, so the second run below imports exactly the same source as
    // the first.
    const auto exp = [] {
        return Exportacao()
            .tabela("tbzconfigTaxasIva", {"Id", "Taxa", "Descricao"},
                    {json{1, 6.5, nullptr}, json{2, 14.00005, nullptr}, json{3, "0", nullptr},
                     json{4, 20, nullptr}, json{5, -2, "Estranha"}, json{nullptr, 7, nullptr}})
            .tabela("tbzconfigTaxaMotivoIsencao", {"Codigo", "Descricao"},
                    {json{"m10", "outra"}, json{"ISE", "x"}, json{"mx1", nullptr}})
            .tabela(
                "tbArtigosUnidade", {"IdUnidade", "Descricao", "Abreviatura"},
                {json{1, "Quilograma", nullptr}, json{2, "Caixa grande", "cx"}, json{3, nullptr, nullptr}})
            .tabela("tbArtigosFamilia", {"IdFamilia", "Descricao"},
                    {json{7, "Serviços Gerais"}, json{8, "geral"}})
            .tabela("tbArtigosSubFamilia", {"Id", "IdFamilia", "Descricao"},
                    {json{1, 99, "Perdida"}, json{2, 7, nullptr}})
            .tabela("tbzconfigArmazem", {"IdArmazem", "NomeArmazem"},
                    {json{1, "principal"}, json{2, "Loja 2"}});
    };
    // With the company stage off, the only count left is the stock one, at 0: the lookup tables
    // report no counts of their own.
    json r = importar(exp(), {{"empresa", false}});
    EXPECT_EQ(r["contagens"], json::parse(R"([{"conjunto":"Existências de stock","registos":0}])"));
    // The database starts with five rates, so ids above 5 are the new ones. Of six source rows
    // three are added: 14.00005 and the text "0" add nothing, nor does the 7 without an id. A
    // missing description is made from the rate, as in "IVA 6.5%".
    EXPECT_EQ(linhas("SELECT id, codigo, descricao, percentagem FROM taxas_iva WHERE id > 5"),
              (std::vector<std::string>{"6|RED|IVA 6.5%|6.5", "7|NOR|IVA 20%|20.0", "8|RED|Estranha|-2.0"}));
    // "m10" meets the existing M10, whose own text stands against "outra". "ISE" is not written,
    // and "mx1" is stored in capitals with the code as the source wrote it for its description.
    EXPECT_EQ(coluna1("SELECT codigo || ':' || descricao FROM motivos_isencao WHERE codigo IN ('M10', 'MX1', "
                      "'ISE')"),
              (std::vector<std::string>{"M10:Isento nos termos da alínea a) do nº1 do artigo 12.º do CIVA",
                                        "MX1:mx1"}));
    // "Quilograma" without abbreviation is matched only as "QUI": it does not meet the kilogram unit "KG".
    EXPECT_EQ(linhas("SELECT descricao, abreviatura FROM unidades WHERE abreviatura IN ('QUI', 'UNI', 'cx')"),
              (std::vector<std::string>{"Quilograma|QUI", "Unidade|UNI"}));
    // The abbreviation is stored in capitals, which is why 'cx' found nothing in the query above.
    EXPECT_EQ(contar("unidades WHERE abreviatura = 'CX'"), 1);
    // "geral" meets "Geral" whatever the case, so only one family is added, and it takes id 2
    // although the source calls it 7.
    EXPECT_EQ(coluna1("SELECT descricao FROM familias ORDER BY id"),
              (std::vector<std::string>{"Geral", "Serviços Gerais"}));
    // Family 99 is not in the source, so its subfamily falls to family 1; source family 7 is
    // translated to 2. A missing description is made from the source id.
    EXPECT_EQ(linhas("SELECT familia_id, descricao FROM subfamilias WHERE id > 1"),
              (std::vector<std::string>{"1|Perdida", "2|Subfamília 2"}));
    EXPECT_EQ(coluna1("SELECT nome FROM armazens ORDER BY id"),
              (std::vector<std::string>{"Principal", "Loja 2"}));

    // A second run finds every row again.
    const auto antes = linhas(
        "SELECT (SELECT COUNT(*) FROM taxas_iva), (SELECT COUNT(*) FROM unidades), "
        "(SELECT COUNT(*) FROM familias), (SELECT COUNT(*) FROM subfamilias), "
        "(SELECT COUNT(*) FROM armazens), (SELECT COUNT(*) FROM motivos_isencao)");
    // Names made up for missing texts, such as "Subfamília 2", must come out the same on each run,
    // or this one would add rows.
    importar(exp(), {{"empresa", false}});
    EXPECT_EQ(linhas("SELECT (SELECT COUNT(*) FROM taxas_iva), (SELECT COUNT(*) FROM unidades), "
                     "(SELECT COUNT(*) FROM familias), (SELECT COUNT(*) FROM subfamilias), "
                     "(SELECT COUNT(*) FROM armazens), (SELECT COUNT(*) FROM motivos_isencao)"),
              antes);
}
