// The signing-key methods through the method layer: "agt.importarChave", "agt.guardarCertificado",
// "agt.info".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agt/apoio_agt.hpp"
#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/segredos.hpp"

using namespace vormali;
using teste::chamar;
using teste::erro_de;
using teste::Instalacao;
using teste::pem_rsa_teste;
using ::testing::StartsWith;

namespace {

constexpr const char* kChaveInvalida =
    "Chave inválida. Use um ficheiro PEM com a chave privada RSA (BEGIN PRIVATE KEY ou BEGIN RSA PRIVATE "
    "KEY).";

std::string tamanho_errado(int bits) {
    return "A chave tem " + std::to_string(bits) +
           " bits; a chave que assina os documentos tem de ter exactamente 1024 bits.";
}

class AgtMetodos : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(inst.estado(), teste::sessao_teste({"sistema.certificacao"}, 7)); }
    json chaves() { return inst.pool().linhas("SELECT chave_publica, origem FROM agt_chaves ORDER BY id"); }
    int64_t auditoria_agt() {
        return *inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'AGT_CHAVE'");
    }
    Instalacao inst;
};

}  // namespace

TEST_F(AgtMetodos, InfoNumaInstalacaoNova) {
    json info = chamar(inst.estado(), "agt.info");
    EXPECT_THAT(info["chave_publica"].get<std::string>(), StartsWith("-----BEGIN PUBLIC KEY-----"));
    EXPECT_EQ(info["certificado"], "");
    EXPECT_TRUE(info["certificado_anterior"].is_null());
    EXPECT_TRUE(info["chave_importada_em"].is_null());
    EXPECT_EQ(info["chave_origem"], "DESENVOLVIMENTO");
    EXPECT_EQ(info["versao_chave"], "0");
    EXPECT_EQ(info.size(), 6u);
    EXPECT_EQ(chaves(),
              json::array({{{"chave_publica", info["chave_publica"]}, {"origem", "DESENVOLVIMENTO"}}}));
    EXPECT_EQ(carregar_chave_assinatura(inst.pool()).bits(), 1024);
}

TEST_F(AgtMetodos, ImportarPkcs1SubstituiEGuardaEmPkcs8) {
    Estado& e = inst.estado();
    json antes = chamar(e, "agt.info");
    std::string pem = pem_rsa_teste(1024, "type-specific");

    json r = chamar(e, "agt.importarChave", {{"pem", "\n\n  " + pem + "  \n"}});
    std::string publica = r["chave_publica"];
    EXPECT_NE(publica, antes["chave_publica"]);
    EXPECT_THAT(*ler_segredo(inst.pool(), kAgtChavePrivada), StartsWith("-----BEGIN PRIVATE KEY-----"));
    EXPECT_TRUE(esta_cifrado(*config_ler(inst.pool(), kAgtChavePrivada)));
    ChaveRsa k = carregar_chave_assinatura(inst.pool());
    EXPECT_EQ(k.bits(), 1024);
    EXPECT_EQ(k.pem_publica(), publica);

    // The development key keeps its row (origin of its first recording); no "ANTERIOR" row is added.
    json esperado = json::array({{{"chave_publica", antes["chave_publica"]}, {"origem", "DESENVOLVIMENTO"}},
                                 {{"chave_publica", publica}, {"origem", "IMPORTADA"}}});
    EXPECT_EQ(chaves(), esperado);
    auto audit = inst.pool().linhas("SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'AGT_CHAVE'");
    EXPECT_EQ(audit,
              json::array({{{"utilizador_id", 7}, {"detalhe", "Chave privada do produtor carregada"}}}));

    json info = chamar(e, "agt.info");
    EXPECT_EQ(info["chave_origem"], "IMPORTADA");
    EXPECT_EQ(info["chave_publica"], publica);
    EXPECT_EQ(info["chave_importada_em"], config_ler(inst.pool(), kAgtChaveImportadaEm).value());

    // The same key again: still one "IMPORTADA" row.
    chamar(e, "agt.importarChave", {{"pem", pem}});
    EXPECT_EQ(chaves(), esperado);
    EXPECT_EQ(auditoria_agt(), 2);
}

TEST_F(AgtMetodos, ChaveSubstituidaAindaNaoRegistadaFicaComoAnterior) {
    Estado& e = inst.estado();
    std::string primeira = pem_rsa_teste(1024, "PrivateKeyInfo");
    guardar_segredo(inst.pool(), kAgtChavePrivada, primeira);  // a key whose public key was never recorded
    std::string publica_primeira = ler_pem_pkcs8(primeira)->pem_publica();
    json r = chamar(e, "agt.importarChave", {{"pem", pem_rsa_teste(1024, "PrivateKeyInfo")}});
    EXPECT_EQ(chaves(), json::array({{{"chave_publica", publica_primeira}, {"origem", "ANTERIOR"}},
                                     {{"chave_publica", r["chave_publica"]}, {"origem", "IMPORTADA"}}}));
}

TEST_F(AgtMetodos, ImportacaoRecusadaNaoMudaNada) {
    Estado& e = inst.estado();
    json antes = chamar(e, "agt.info");
    auto guardado = config_ler(inst.pool(), kAgtChavePrivada);
    struct Caso {
        const char* nome;
        std::string pem;
        std::string erro;
    } casos[] = {
        // The documents' key is exactly 1024 bits: a larger one would give signatures the SAF-T files
        // cannot hold.
        {"512 bits PKCS#1", pem_rsa_teste(512, "type-specific"), tamanho_errado(512)},
        {"1016 bits", pem_rsa_teste(1016, "PrivateKeyInfo"), tamanho_errado(1016)},
        {"1032 bits", pem_rsa_teste(1032, "PrivateKeyInfo"), tamanho_errado(1032)},
        {"2048 bits PKCS#1", pem_rsa_teste(2048, "type-specific"), tamanho_errado(2048)},
        {"chave pública", pem_rsa_teste(2048, "SubjectPublicKeyInfo"), kChaveInvalida},
        {"cifrada", pem_rsa_teste(1024, "EncryptedPrivateKeyInfo", "frase"), kChaveInvalida},
        {"texto", "olá", kChaveInvalida},
    };
    for (const auto& c : casos)
        EXPECT_EQ(erro_de(e, "agt.importarChave", {{"pem", c.pem}}), c.erro) << c.nome;
    EXPECT_EQ(config_ler(inst.pool(), kAgtChavePrivada), guardado);
    EXPECT_FALSE(config_ler(inst.pool(), kAgtChaveImportadaEm));
    EXPECT_EQ(chaves().size(), 1u);
    EXPECT_EQ(auditoria_agt(), 0);
    EXPECT_EQ(chamar(e, "agt.info"), antes);
}

TEST_F(AgtMetodos, CertificadoEVersao) {
    Estado& e = inst.estado();
    EXPECT_EQ(chamar(e, "agt.guardarCertificado", {{"certificado", "  321/AGT/2026 "}}), nullptr);
    EXPECT_EQ(config_ler(inst.pool(), kAgtNumeroCertificado), "321/AGT/2026");
    json info = chamar(e, "agt.info");
    EXPECT_EQ(info["certificado"], "321/AGT/2026");
    EXPECT_EQ(info["versao_chave"], "1");
    chamar(e, "agt.guardarCertificado", {{"certificado", ""}});
    EXPECT_EQ(config_ler(inst.pool(), kAgtNumeroCertificado), "");
    info = chamar(e, "agt.info");
    EXPECT_EQ(info["certificado"], "");
    EXPECT_EQ(info["versao_chave"], "0");
}

TEST_F(AgtMetodos, PermissaoESessao) {
    Estado& e = inst.estado();
    teste::entrar(e, teste::sessao_teste({"sistema.configuracoes"}));
    for (const char* m : {"agt.info", "agt.importarChave", "agt.guardarCertificado"})
        EXPECT_EQ(erro_de(e, m, {{"pem", "x"}, {"certificado", "1"}}), "Sem permissão para esta operação.")
            << m;
    teste::sair(e);
    EXPECT_EQ(erro_de(e, "agt.info"), "Sessão inválida. Inicie sessão novamente.");
    EXPECT_FALSE(config_ler(inst.pool(), kAgtChavePrivada));  // nothing generated for a refused call
}
