// The company record through the method layer: "empresa.guardar" and "empresa.obter".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;
using teste::Instalacao;

namespace {

// Exercises the company record by method name and then reads the stored row with SQL, so that both
// the answer and what was written are checked. The fixture signs an administrator in on a new
// installation before the test body runs; a test that needs other rights replaces that session.
// The record is the single row with id 1, and `linha` dereferences the query's result, so the row
// must exist when it is called. The tests cover defaults and whole-row replacement, the checks
// that refuse a save before it writes, and who may read or save.
class Empresa : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(inst.estado(), teste::sessao_administrador()); }
    json linha() { return *inst.pool().linha("SELECT * FROM empresa WHERE id = 1"); }
    Instalacao inst;
};

// Compared with the whole error text, so a change of wording in the service has to be made here
// too.
constexpr const char* kObrigatorios = "Nome e NIF da empresa são obrigatórios.";
constexpr const char* kLogo = "O logótipo deve ser PNG ou JPEG com menos de 1 MB.";

}  // namespace

TEST_F(Empresa, GuardarAparaNomeENifESubstituiALinhaInteira) {
    Estado& e = inst.estado();
    json bancos = json::array({{{"banco", "BAI"}, {"conta", "123"}, {"iban", "AO06 0040"}}});
    EXPECT_EQ(chamar(e, "empresa.guardar",
                     {{"nome", "  Loja Central \t"},
                      {"nif", " 5000000000 "},
                      {"email", "a@b.ao"},
                      {"bancos", bancos},
                      {"telefone", ""},
                      {"logo", ""},
                      {"extra", 1}}),
              nullptr);
    json l = linha();
    EXPECT_EQ(l["nome"], "Loja Central");
    EXPECT_EQ(l["nif"], "5000000000");
    // The regime was not sent and takes its default. An empty string that is sent counts as a
    // value and is stored as such, as the second save below shows.
    EXPECT_EQ(l["regime_iva"], "GERAL");
    EXPECT_EQ(l["moeda"], "AOA");
    EXPECT_EQ(l["telefone"], "");
    EXPECT_EQ(l["logo"], "");
    // The column holds the bank accounts as JSON text; "empresa.obter" parses it back into an
    // array.
    EXPECT_EQ(l["bancos"], bancos.dump());

    json obtido = chamar(e, "empresa.obter");
    EXPECT_EQ(obtido["bancos"], bancos);
    EXPECT_EQ(obtido["certificado"], "");
    // With nothing configured the two certificate fields differ: the current one is an empty
    // string, the earlier one null.
    EXPECT_TRUE(obtido["certificado_anterior"].is_null());

    inst.pool().executar("UPDATE empresa SET moeda = 'USD'");
    // Email and banks are left out on purpose: what a save does not carry becomes NULL, so a
    // caller has to send the complete record every time.
    chamar(e, "empresa.guardar", {{"nome", "Loja"}, {"nif", "5000000001"}, {"regime_iva", ""}});
    l = linha();
    EXPECT_EQ(l["regime_iva"], "");
    EXPECT_TRUE(l["email"].is_null());
    EXPECT_TRUE(l["bancos"].is_null());
    EXPECT_EQ(l["moeda"], "USD");  // never written here
    // The second save replaced row 1 instead of adding another.
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM empresa"), 1);
}

TEST_F(Empresa, ValidacaoDoNomeNifELogotipo) {
    Estado& e = inst.estado();
    // The size limit counts the whole text, this 22-character prefix included: 1,399,978 filler
    // characters bring it to 1,400,000, which is accepted, and one more is refused.
    std::string png = "data:image/png;base64,";
    struct Caso {
        const char* nome;
        json params;
        std::string erro;  // empty: accepted
    } casos[] = {
        {"nif em branco", {{"nome", "X"}, {"nif", "   "}}, kObrigatorios},
        {"nome vazio antes do logo", {{"nome", ""}, {"nif", "5000000001"}, {"logo", "gif"}}, kObrigatorios},
        {"gif", {{"nome", "X"}, {"nif", "5000000001"}, {"logo", "data:image/gif;base64,R0lG"}}, kLogo},
        {"maiúsculas", {{"nome", "X"}, {"nif", "5000000001"}, {"logo", "DATA:image/png;base64,"}}, kLogo},
        {"png vazio", {{"nome", "X"}, {"nif", "5000000001"}, {"logo", png}}, ""},
        {"jpeg", {{"nome", "X"}, {"nif", "5000000001"}, {"logo", "data:image/jpeg;base64,/9j/"}}, ""},
        {"1 400 000 bytes",
         {{"nome", "X"}, {"nif", "5000000001"}, {"logo", png + std::string(1'400'000 - png.size(), 'A')}},
         ""},
        {"1 400 001 bytes",
         {{"nome", "X"}, {"nif", "5000000001"}, {"logo", png + std::string(1'400'001 - png.size(), 'A')}},
         kLogo},
    };
    for (const auto& c : casos) {
        // Starting from an empty table, a count of 0 proves that a refused save wrote nothing, and
        // an accepted one cannot be confused with the row of an earlier case.
        inst.pool().executar("DELETE FROM empresa");
        if (c.erro.empty()) {
            EXPECT_NO_THROW(chamar(e, "empresa.guardar", c.params)) << c.nome;
            EXPECT_EQ(linha()["logo"], c.params["logo"]) << c.nome;
        } else {
            EXPECT_EQ(erro_de(e, "empresa.guardar", c.params), c.erro) << c.nome;
            EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM empresa"), 0) << c.nome;
        }
    }
    // With no parameters the missing name is reported first; once it is there, the missing NIF.
    EXPECT_THAT(erro_de(e, "empresa.guardar"), ::testing::HasSubstr("nome"));
    EXPECT_THAT(erro_de(e, "empresa.guardar", {{"nome", "X"}}), ::testing::HasSubstr("nif"));
}

TEST_F(Empresa, NifDaEmpresaSegueARegraAngolana) {
    // Normalised and held to the rule customers' numbers follow, with their message; the final consumer's
    // number is no company's (the SAF-T files need at least ten characters).
    Estado& e = inst.estado();
    // The text that follows the refused number in the message. The number is quoted after
    // normalising: "999 999 999" appears as 999999999.
    const std::string regra =
        "). Em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI: 9 algarismos, 2 letras e 3 "
        "algarismos (ex.: 001234567LA041).";
    struct Caso {
        const char* nif;
        std::string guardado;  // empty: refused with the message naming `recusado`
        std::string recusado;
    } casos[] = {
        {" 5417-000.000 ", "5417000000", ""},
        {"001234567-la041", "001234567LA041", ""},
        {"123", "", "123"},
        {"12", "", "12"},
        {"541700000", "", "541700000"},
        {"999 999 999", "", "999999999"},
    };
    // Blanks, hyphens and dots are removed and letters put in upper case before the check, so
    // "001234567-la041" is stored as 001234567LA041.
    for (const auto& c : casos) {
        inst.pool().executar("DELETE FROM empresa");
        if (c.recusado.empty()) {
            EXPECT_NO_THROW(chamar(e, "empresa.guardar", {{"nome", "X"}, {"nif", c.nif}})) << c.nif;
            EXPECT_EQ(linha()["nif"], c.guardado) << c.nif;
        } else {
            EXPECT_EQ(erro_de(e, "empresa.guardar", {{"nome", "X"}, {"nif", c.nif}}),
                      "NIF inválido (" + c.recusado + regra)
                << c.nif;
            EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM empresa"), 0) << c.nif;
        }
    }

    // A company stored with a bad number before the rule still opens, and is saved once the number is right.
    inst.pool().executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Antiga', '123')");
    EXPECT_EQ(chamar(e, "empresa.obter")["nif"], "123");
    // Sending back the stored number unchanged does not exempt it from the rule.
    EXPECT_EQ(erro_de(e, "empresa.guardar", {{"nome", "Antiga"}, {"nif", "123"}}),
              "NIF inválido (123" + regra);
    chamar(e, "empresa.guardar", {{"nome", "Antiga"}, {"nif", "5417000000"}});
    EXPECT_EQ(linha()["nif"], "5417000000");
}

TEST_F(Empresa, ObterSemEmpresaCertificadosEPermissoes) {
    Estado& e = inst.estado();
    // Before the company exists the answer is null, not an error.
    EXPECT_EQ(chamar(e, "empresa.obter"), nullptr);
    // The blanks around both values are deliberate: the current certificate is returned trimmed,
    // the earlier one exactly as stored.
    config_guardar(inst.pool(), "agt.numero_certificado", " 123/AGT/2026 ");
    config_guardar(inst.pool(), "agt.certificado_anterior", " 77/AGT ");
    chamar(e, "empresa.guardar", {{"nome", "X"}, {"nif", "5000000001"}});
    // Text that does not parse as JSON comes back as a plain string, so a damaged column does not
    // stop the record from opening.
    inst.pool().executar("UPDATE empresa SET bancos = 'não é json'");
    json o = chamar(e, "empresa.obter");
    EXPECT_EQ(o["certificado"], "123/AGT/2026");
    EXPECT_EQ(o["certificado_anterior"], " 77/AGT ");
    EXPECT_EQ(o["bancos"], "não é json");
    EXPECT_EQ(o["id"], 1);

    // This session lacks the right to change the company; reading needs a session but not that
    // right.
    teste::entrar(e, teste::sessao_teste({"vendas.ver"}));
    EXPECT_NO_THROW(chamar(e, "empresa.obter"));
    EXPECT_EQ(erro_de(e, "empresa.guardar", {{"nome", "Y"}, {"nif", "5000000002"}}),
              "Sem permissão para esta operação.");
    teste::sair(e);
    EXPECT_EQ(erro_de(e, "empresa.obter"), "Sessão inválida. Inicie sessão novamente.");
    // The refused save left the name as it was.
    EXPECT_EQ(linha()["nome"], "X");
}
