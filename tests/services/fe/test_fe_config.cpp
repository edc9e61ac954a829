// The e-invoicing settings: the loader's defaults, the key reader and the key pair, "fe.guardar" (its checks
// before anything is written, the secrets enciphered and masked in the audit, `fe.desde` written once) and
// "fe.estado" (no secret returned, the standard endpoint whatever `fe.endereco` holds).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "apoio/documentos_inseridos.hpp"
#include "apoio/erros.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/fe/apoio_fe.hpp"
#include "services/fe/fe.hpp"

using namespace vormali;
using teste::chaves_fe_teste;

namespace {

const char* kChaveInvalida = "Chave privada inválida (PEM PKCS#8 ou PKCS#1).";
const char* kChaveCurta = "A chave RSA tem de ter pelo menos 2048 bits.";
const char* kMsgCredenciais = "Indique o utilizador e a senha dados pela AGT ao produtor do software.";
const char* kMsgValidacao =
    "Indique o número de validação (certificação) do software para a Facturação Electrónica.";
const char* kMsgChaves =
    "Carregue a chave do produtor do software e a chave do contribuinte emitida pela AGT.";

// Every test starts from a new installation that has a company and user 1 signed in as
// administrator. Tests of refused permissions replace that session by calling entrar again.
class FeConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        // The company's NIF is what carregar_config_fe reports, and the user row is the one audit
        // entries are attributed to. OR IGNORE keeps a row that is already there.
        pool().executar("INSERT OR IGNORE INTO empresa (id, nome, nif) VALUES (1, 'Empresa', '5000111222')");
        pool().executar(
            "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', "
            "'ana', "
            "'x', 'ADMIN')");
        teste::entrar(e(), teste::sessao_administrador());
    }
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    // Reads the raw setting, so a secret comes back enciphered; use ler_segredo to compare its
    // plain text.
    std::optional<std::string> guardado(const std::string& chave) { return config_ler(pool(), chave); }
    // The settings rows of the fe module, as "key|value", secrets shown as stored.
    std::vector<std::string> linhas_fe() {
        std::vector<std::string> r;
        for (const json& l :
             pool().linhas("SELECT chave, valor FROM config WHERE chave LIKE 'fe.%' ORDER BY chave"))
            r.push_back(l["chave"].get<std::string>() + "|" + l["valor"].get<std::string>());
        return r;
    }
    // A complete set of parameters that activation accepts. Entries in extra replace those with
    // the same name, and a null in extra sets the field to null without removing it.
    json ativar(json extra = json::object()) {
        json p = {{"ativo", true},
                  {"ambiente", "HML"},
                  {"estabelecimento", "SEDE"},
                  {"utilizador", "produtor"},
                  {"senha", "s3nha"},
                  {"numero_validacao", "123/AGT/2026"},
                  {"chave_software", chaves_fe_teste().software.pem_pkcs8()},
                  {"chave_contribuinte", chaves_fe_teste().contribuinte.pem_pkcs8()}};
        p.update(extra);
        return p;
    }

    teste::Instalacao inst;
};

}  // namespace

TEST_F(FeConfig, CarregarAplicaOsValoresPorOmissao) {
    // With nothing changed since installation, the missing password is an empty string while the
    // missing keys are empty optionals.
    ConfigFe c = carregar_config_fe(pool());
    EXPECT_EQ(c.nif, "5000111222");
    EXPECT_FALSE(c.ativo);
    EXPECT_EQ(c.ambiente, "HML");
    EXPECT_EQ(c.produto, "Vormali");
    EXPECT_EQ(c.estabelecimento, "SEDE");
    EXPECT_EQ(c.senha, "");
    EXPECT_FALSE(c.chave_software);
    EXPECT_FALSE(c.chave_contribuinte);
    EXPECT_EQ(c.endereco, "");

    // Values that are present but unusable: the environment is case sensitive, so "prod" falls
    // back to HML, and an empty product or establishment takes its default. Only "1" was seen to
    // switch the module on; "true" does not. An empty key counts as no key.
    config_guardar(pool(), "fe.ambiente", "prod");
    config_guardar(pool(), "fe.produto", "");
    config_guardar(pool(), "fe.estabelecimento", "");
    config_guardar(pool(), "fe.ativo", "true");
    config_guardar(pool(), "fe.chave_software", "");
    config_guardar(pool(), "fe.utilizador", " ana ");
    c = carregar_config_fe(pool());
    EXPECT_EQ(c.ambiente, "HML");
    EXPECT_EQ(c.produto, "Vormali");
    EXPECT_EQ(c.estabelecimento, "SEDE");
    EXPECT_FALSE(c.ativo);
    EXPECT_FALSE(c.chave_software);
    EXPECT_EQ(c.utilizador, " ana ");  // loaded as stored

    config_guardar(pool(), "fe.ambiente", "PROD");
    config_guardar(pool(), "fe.ativo", "1");
    guardar_segredo(pool(), "fe.senha", "x");
    c = carregar_config_fe(pool());
    EXPECT_EQ(c.ambiente, "PROD");
    EXPECT_TRUE(c.ativo);
    EXPECT_EQ(c.senha, "x");

    // Without a company row the NIF is empty and loading still succeeds.
    pool().executar("DELETE FROM empresa");
    EXPECT_EQ(carregar_config_fe(pool()).nif, "");
}

TEST_F(FeConfig, SegredoDeOutraInstalacaoFazFalharOCarregamento) {
    // The value has the form of an enciphered secret but cannot be deciphered here. Loading fails
    // and names the setting, so an unreadable key is not mistaken for one that was never given.
    config_guardar(pool(), "fe.chave_contribuinte", "qxs1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_THAT(teste::texto_erro([&] { carregar_config_fe(pool()); }),
                ::testing::StartsWith("O segredo «fe.chave_contribuinte» não pode ser lido nesta máquina ("));
}

TEST(FeChaves, LeituraDaChavePem) {
    const ChaveRsa& k = chaves_fe_teste().software;
    // Blank space around the PEM, as left by pasting, is tolerated. Comparing the public halves is
    // enough to show that the same key was read, whichever of the two PEM forms it came in.
    EXPECT_EQ(ler_chave_rsa_pem("\n  " + k.pem_pkcs8() + "\n\n").pem_publica(), k.pem_publica());
    EXPECT_EQ(ler_chave_rsa_pem(teste::pem_pkcs1(k)).pem_publica(), k.pem_publica());
    EXPECT_EQ(teste::texto_erro([] { ler_chave_rsa_pem("não é PEM"); }), kChaveInvalida);
    // A well-formed PEM that holds only the public half is refused with the same message as plain
    // rubbish, since nothing can be signed with it.
    EXPECT_EQ(teste::texto_erro([&] { ler_chave_rsa_pem(k.pem_publica()); }), kChaveInvalida);
    const ChaveRsa curta = gerar_chave_rsa();  // 1024 bits
    // This key parses correctly and fails only on its size, hence the different message, in PKCS#8
    // and in PKCS#1 alike.
    EXPECT_EQ(teste::texto_erro([&] { ler_chave_rsa_pem(curta.pem_pkcs8()); }), kChaveCurta);
    EXPECT_EQ(teste::texto_erro([&] { ler_chave_rsa_pem(teste::pem_pkcs1(curta)); }), kChaveCurta);
}

TEST(FeChaves, ParDeChavesPelaOrdemEFaltas) {
    const auto& k = chaves_fe_teste();
    ConfigFe c;
    // The settings are filled in one at a time to show the order of the checks: with both keys
    // missing, the producer's is the one reported, and the taxpayer's is mentioned only once the
    // first is there.
    EXPECT_EQ(teste::texto_erro([&] { chaves_fe(c); }),
              "Falta a chave privada do produtor do software (Facturação Electrónica).");
    c.chave_software = k.software.pem_pkcs8();
    EXPECT_EQ(teste::texto_erro([&] { chaves_fe(c); }),
              "Falta a chave privada do contribuinte emitida pela AGT (Facturação Electrónica).");
    c.chave_contribuinte = "lixo";
    EXPECT_EQ(teste::texto_erro([&] { chaves_fe(c); }), kChaveInvalida);
    c.chave_contribuinte = teste::pem_pkcs1(k.contribuinte);
    ChavesFe par = chaves_fe(c);
    EXPECT_EQ(par.software.pem_publica(), k.software.pem_publica());
    EXPECT_EQ(par.contribuinte.pem_publica(), k.contribuinte.pem_publica());
}

TEST_F(FeConfig, GuardarRecusaAntesDeEscreverQualquerCoisa) {
    // The installation already has some fe settings of its own, such as the product name, so the
    // comparison is with this snapshot and not with an empty list.
    const auto antes = linhas_fe();
    const ChaveRsa curta = gerar_chave_rsa();
    struct Caso {
        json params;
        std::string erro;
    };
    // The first three cases have "ativo" false: the environment and any key that is given are
    // checked even when the module stays off. The others start from valid activation parameters
    // and spoil one field each. A value made only of spaces counts as missing.
    const std::vector<Caso> casos = {
        {{{"ativo", false}, {"ambiente", "prod"}, {"estabelecimento", "SEDE"}},
         "Ambiente inválido (homologação ou produção)."},
        {{{"ativo", false}, {"ambiente", "HML"}, {"estabelecimento", "X"}, {"chave_software", "lixo"}},
         kChaveInvalida},
        {{{"ativo", false},
          {"ambiente", "HML"},
          {"estabelecimento", "X"},
          {"chave_contribuinte", curta.pem_pkcs8()}},
         kChaveCurta},
        {ativar({{"utilizador", "  "}}), kMsgCredenciais},
        {ativar({{"senha", ""}}), kMsgCredenciais},
        {ativar({{"numero_validacao", " "}}), kMsgValidacao},
        // the producer's key given, the taxpayer's neither given nor stored: not even the first is kept
        {ativar({{"chave_contribuinte", nullptr}}), kMsgChaves},
        {ativar({{"chave_software", "   "}}), kMsgChaves},
    };
    // The rows are compared after every case, so a refusal that comes after part of the settings
    // was written is caught at the case that caused it.
    for (const auto& c : casos) {
        EXPECT_EQ(teste::erro_de(e(), "fe.guardar", c.params), c.erro) << c.params.dump();
        EXPECT_EQ(linhas_fe(), antes) << c.params.dump();
    }
    // A refused change leaves no trace in the audit as a configuration change.
    EXPECT_EQ(pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'FE_CONFIG'"), 0);
    // A required parameter that is left out altogether is refused too, with a message that names
    // it.
    EXPECT_THAT(teste::erro_de(e(), "fe.guardar", {{"ativo", true}, {"ambiente", "HML"}}),
                ::testing::HasSubstr("estabelecimento"));

    // Being allowed to change the general settings does not open the e-invoicing ones, neither for
    // writing nor for reading. The expected text is taken from the error itself, so rewording it
    // does not break this check.
    teste::entrar(e(), teste::sessao_teste({"sistema.configuracoes"}));
    EXPECT_EQ(teste::erro_de(e(), "fe.guardar", ativar()),
              teste::texto_erro([] { throw Erro::sem_permissao(); }));
    EXPECT_EQ(teste::erro_de(e(), "fe.estado"), teste::texto_erro([] { throw Erro::sem_permissao(); }));
}

TEST_F(FeConfig, GuardarEscreveAparaEGuardaSegredosCifrados) {
    // With the module off, the keys may be missing. This call also sets up the rest of the test,
    // which relies on the password stored here.
    EXPECT_TRUE(teste::chamar(e(), "fe.guardar",
                              {{"ativo", false},
                               {"ambiente", "PROD"},
                               {"estabelecimento", "   "},
                               {"utilizador", " produtor "},
                               {"senha", " s3nha "},
                               {"numero_validacao", " 12 "},
                               {"produto", "  "}})
                    .is_null());
    EXPECT_EQ(guardado("fe.ambiente"), "PROD");
    // A blank establishment is replaced by the default, whereas a blank product leaves the stored
    // value alone.
    EXPECT_EQ(guardado("fe.estabelecimento"), "SEDE");
    EXPECT_EQ(guardado("fe.utilizador"), "produtor");
    EXPECT_EQ(guardado("fe.numero_validacao"), "12");
    EXPECT_EQ(guardado("fe.produto"), "Vormali");  // the migration's value, untouched
    EXPECT_EQ(guardado("fe.ativo"), "0");
    // The start date is set by the first activation, not by the first save.
    EXPECT_FALSE(guardado("fe.desde"));
    EXPECT_TRUE(esta_cifrado(*guardado("fe.senha")));
    // Unlike the user and the validation number, the password keeps its surrounding spaces, since
    // they may be part of it.
    EXPECT_EQ(ler_segredo(pool(), "fe.senha"), " s3nha ");

    // An empty password keeps the stored one, and activation accepts it.
    teste::chamar(e(), "fe.guardar", ativar({{"senha", ""}, {"produto", " Loja "}}));
    EXPECT_EQ(ler_segredo(pool(), "fe.senha"), " s3nha ");
    EXPECT_EQ(guardado("fe.produto"), "Loja");
    EXPECT_EQ(guardado("fe.ativo"), "1");
    // Activation stamps the current day, the date from which documents are to be communicated.
    EXPECT_EQ(guardado("fe.desde"), hoje_iso());
    EXPECT_TRUE(esta_cifrado(*guardado("fe.chave_software")));
    // Keys, unlike the password, are trimmed before they are stored, so the final line break of
    // the PEM is gone.
    EXPECT_EQ(ler_segredo(pool(), "fe.chave_contribuinte"),
              aparar(chaves_fe_teste().contribuinte.pem_pkcs8()));

    // With both keys stored, a later activation needs none given; `fe.desde` stays the first.
    config_guardar(pool(), "fe.desde", "2026-01-02");
    teste::chamar(e(), "fe.guardar", {{"ativo", false}, {"ambiente", "HML"}, {"estabelecimento", "SEDE"}});
    EXPECT_EQ(guardado("fe.desde"), "2026-01-02");
    // Neither the password nor the keys are sent, so this succeeds only because the stored ones
    // count. The user and validation number are given again.
    teste::chamar(e(), "fe.guardar",
                  {{"ativo", true},
                   {"ambiente", "HML"},
                   {"estabelecimento", "SEDE"},
                   {"utilizador", "produtor"},
                   {"numero_validacao", "1"}});
    EXPECT_EQ(guardado("fe.desde"), "2026-01-02");
    EXPECT_EQ(guardado("fe.ativo"), "1");

    // One entry for each of the four successful saves, in order, attributed to user 1. The text
    // gives the new state and the environment, so the first, saved with PROD, differs from the
    // third.
    EXPECT_EQ(teste::textos(*pool().obter(),
                            "SELECT utilizador_id || '|' || detalhe FROM auditoria WHERE acao = "
                            "'FE_CONFIG' ORDER BY id"),
              (std::vector<std::string>{
                  "1|Facturação electrónica desligada (PROD)", "1|Facturação electrónica ligada (HML)",
                  "1|Facturação electrónica desligada (HML)", "1|Facturação electrónica ligada (HML)"}));
}

TEST_F(FeConfig, AuditoriaEEstadoNuncaMostramSegredos) {
    teste::chamar(e(), "fe.guardar", ativar({{"senha", "senha-secreta"}}));
    // Trimmed like the stored form, so that a slice of it can be searched for in the reply below.
    const std::string pem = aparar(chaves_fe_teste().software.pem_pkcs8());
    const std::string cifrada = *guardado("fe.senha");
    // In SQL, joining text to NULL gives NULL, so without COALESCE a row with one empty column
    // would hide the content of the other two from the search.
    for (const json& l : pool().linhas("SELECT COALESCE(detalhe, '') || COALESCE(antes, '') || "
                                       "COALESCE(depois, '') AS t FROM auditoria")) {
        const std::string t = l["t"];
        EXPECT_EQ(t.find("senha-secreta"), std::string::npos) << t;
        EXPECT_EQ(t.find("PRIVATE KEY"), std::string::npos) << t;
        // Even the enciphered form must stay out of the audit: neither its prefix nor the exact
        // stored value may appear.
        EXPECT_EQ(t.find("qxs1:"), std::string::npos) << t;
        EXPECT_EQ(t.find(cifrada), std::string::npos) << t;
    }
    // The change record is there, with the secret settings masked.
    auto depois = pool().valor<std::string>(
        "SELECT depois FROM auditoria WHERE acao <> 'FE_CONFIG' AND depois LIKE '%fe.senha%' ORDER BY id "
        "DESC");
    ASSERT_TRUE(depois);
    EXPECT_THAT(*depois, ::testing::HasSubstr("fe.utilizador"));

    const json estado = teste::chamar(e(), "fe.estado");
    const std::string texto = estado.dump();
    EXPECT_EQ(texto.find("senha-secreta"), std::string::npos);
    EXPECT_EQ(texto.find("PRIVATE KEY"), std::string::npos);
    // The PEM header line takes 28 characters with its line break, so characters 40 to 79 lie
    // within the first 64-character line of the key body. The slice must not cross a line break,
    // because dump() would write that as \n and the search could never match.
    EXPECT_EQ(texto.find(pem.substr(40, 40)), std::string::npos);
    // For each secret the reply only tells whether one is stored.
    EXPECT_EQ(estado["senha"], true);
    EXPECT_EQ(estado["chave_software"], true);
    EXPECT_EQ(estado["chave_contribuinte"], true);
}

TEST_F(FeConfig, EstadoDeUmaInstalacaoNovaEDepois) {
    const json novo = teste::chamar(e(), "fe.estado");
    // The whole object is compared, so a field added to the reply later, perhaps one that shows
    // too much, has to be acknowledged here.
    EXPECT_EQ(novo, (json{{"ativo", false},
                          {"ambiente", "HML"},
                          {"desde", ""},
                          {"utilizador", ""},
                          {"senha", false},
                          {"numero_validacao", ""},
                          {"produto", "Vormali"},
                          {"versao", VORMALI_VERSAO},
                          {"estabelecimento", "SEDE"},
                          {"chave_software", false},
                          {"chave_contribuinte", false},
                          {"nif", "5000111222"},
                          {"do_produtor",
                           {{"utilizador", false},
                            {"senha", false},
                            {"numero_validacao", false},
                            {"chave_software", false}}},
                          {"endereco", kEnderecoFeHomologacao},
                          {"contagem", json::array()},
                          {"series_agt", json::array()}}));

    // This address is stored, yet the reply below must show the standard one for PROD.
    config_guardar(pool(), "fe.endereco", "https://outro.exemplo.ao/x");
    config_guardar(pool(), "fe.ambiente", "PROD");
    teste::inserir_documento(pool(), {.numero_doc = "FT A/1"});
    teste::inserir_documento(pool(), {.numero_doc = "FT A/2"});
    // Each of the two documents gets one pending submission, then the one with the lowest id
    // becomes valid, which gives one row for each state in the count.
    pool().executar("INSERT INTO fe_envios (documento_id, estado) SELECT id, 'PENDENTE' FROM documentos");
    pool().executar("UPDATE fe_envios SET estado = 'VALIDO' WHERE id = (SELECT MIN(id) FROM fe_envios)");
    // Of the two series, only the one with fe_agt = 1 may be listed; the local "FR" series is
    // there to be left out.
    pool().executar(
        "INSERT INTO series (tipo_codigo, serie, ativa, padrao, fe_agt) VALUES ('FT', 'FT2026E1', 1, 0, 1), "
        "('FR', 'LOCAL', 1, 1, 0)");
    const json depois = teste::chamar(e(), "fe.estado");
    EXPECT_EQ(depois["endereco"], kEnderecoFeProducao);
    EXPECT_EQ(depois["contagem"],
              (json{{{"estado", "PENDENTE"}, {"n", 1}}, {{"estado", "VALIDO"}, {"n", 1}}}));
    EXPECT_EQ(depois["series_agt"],
              (json{{{"tipo_codigo", "FT"}, {"serie", "FT2026E1"}, {"ativa", 1}, {"padrao", 0}}}));
}
