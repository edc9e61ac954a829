// The document-signing key: generation, storage, replacement of an unreadable key, PEM reading and signing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "agt/apoio_agt.hpp"
#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "core/config.hpp"
#include "core/segredos.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using teste::Instalacao;
using teste::PastaTemporaria;
using teste::pem_rsa_teste;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

Erro erro_de(auto&& f) {
    try {
        f();
    } catch (const Erro& e) {
        return e;
    }
    return Erro::msg("(sem erro)");
}

json chaves(Pool& pool) {
    return pool.linhas("SELECT chave_publica, origem FROM agt_chaves ORDER BY id");
}

// Loads an installation key by its bytes, from a folder of its own.
void repor_chave_instalacao(const Bytes& chave) {
    PastaTemporaria p;
    teste::escrever_ficheiro(p / kFicheiroChave,
                             std::string_view(reinterpret_cast<const char*>(chave.data()), chave.size()));
    carregar_chave_instalacao(p.caminho());
}

// Stores `claro` enciphered with the key of another installation, as a database restored from elsewhere.
void guardar_cifrado_noutra_instalacao(Instalacao& inst, const std::string& chave, const std::string& claro) {
    Bytes desta = chave_mestra();
    repor_chave_instalacao(gerar_chave_mestra());
    std::string cifrado = cifrar(claro);
    repor_chave_instalacao(desta);
    config_guardar(inst.pool(), chave, cifrado);
}

bool verifica_sha1(const ChaveRsa& chave, const std::string& dados, const Bytes& assinatura) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit_ex(ctx, nullptr, "SHA1", nullptr, nullptr, chave.bruta(), nullptr) == 1 &&
              EVP_DigestVerify(ctx, assinatura.data(), assinatura.size(),
                               reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace

TEST(ChaveAssinatura, PrimeiraCargaGeraEGuardaCifradaASegundaDevolveAMesma) {
    Instalacao inst;
    ChaveRsa k = carregar_chave_assinatura(inst.pool());
    EXPECT_EQ(k.bits(), 1024);
    BIGNUM* e = nullptr;
    ASSERT_TRUE(EVP_PKEY_get_bn_param(k.bruta(), "e", &e));
    EXPECT_EQ(BN_get_word(e), 65537u);
    BN_free(e);

    auto guardado = config_ler(inst.pool(), kAgtChavePrivada);
    ASSERT_TRUE(guardado);
    EXPECT_TRUE(esta_cifrado(*guardado));
    EXPECT_THAT(*ler_segredo(inst.pool(), kAgtChavePrivada), StartsWith("-----BEGIN PRIVATE KEY-----\n"));
    json esperado = json::array({{{"chave_publica", k.pem_publica()}, {"origem", "DESENVOLVIMENTO"}}});
    EXPECT_EQ(chaves(inst.pool()), esperado);
    EXPECT_THAT(k.pem_publica(), StartsWith("-----BEGIN PUBLIC KEY-----\n"));

    ChaveRsa outra = carregar_chave_assinatura(inst.pool());
    EXPECT_EQ(outra.pem_pkcs8(), k.pem_pkcs8());
    EXPECT_EQ(config_ler(inst.pool(), kAgtChavePrivada), guardado);
    EXPECT_EQ(chaves(inst.pool()), esperado);
}

// The replacement is one commit of its own outside a call: the new key, its public key and the audit row.
TEST(ChaveAssinatura, ChaveDeDesenvolvimentoDeOutraInstalacaoESubstituida) {
    Instalacao inst;
    ChaveRsa antiga = carregar_chave_assinatura(inst.pool());
    guardar_cifrado_noutra_instalacao(inst, kAgtChavePrivada, antiga.pem_pkcs8());

    const uint64_t commits = inst.pool().confirmacoes();
    ChaveRsa nova = carregar_chave_assinatura(inst.pool());
    EXPECT_EQ(inst.pool().confirmacoes() - commits, 1u);
    EXPECT_NE(nova.pem_publica(), antiga.pem_publica());
    auto linhas = chaves(inst.pool());
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0]["chave_publica"], antiga.pem_publica());
    EXPECT_EQ(linhas[1]["chave_publica"], nova.pem_publica());
    EXPECT_EQ(linhas[1]["origem"], "DESENVOLVIMENTO");
    auto audit =
        inst.pool().linhas("SELECT utilizador_id, acao, detalhe FROM auditoria WHERE acao = 'AGT_CHAVE'");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_TRUE(audit[0]["utilizador_id"].is_null());
    EXPECT_EQ(audit[0]["detalhe"],
              "Chave de desenvolvimento ilegível nesta máquina (cópia restaurada): gerada uma nova");
    EXPECT_EQ(carregar_chave_assinatura(inst.pool()).pem_pkcs8(), nova.pem_pkcs8());
}

// The first sale on a copy from another installation replaces the unreadable development key in the sale's
// own transaction: the sale, the new key with its public key, its audit row and the key version moved past
// the old key's documents commit together, in at most two commits (the key's and the sale's).
class PrimeiraVendaNumaCopia : public teste::EmissaoTeste {};

TEST_F(PrimeiraVendaNumaCopia, ChaveSubstituidaNaTransacaoDaVenda) {
    config_guardar(pool(), kAgtNumeroCertificado, "123");
    const int64_t caneta = produto("Caneta");
    pool().executar("UPDATE artigos SET permite_negativo = 1 WHERE id = ?", caneta);
    emitir(fr(json::array({linha(caneta, 1)}), 1140));
    const ChaveRsa antiga = carregar_chave_assinatura(pool());
    guardar_cifrado_noutra_instalacao(inst, kAgtChavePrivada, antiga.pem_pkcs8());

    const uint64_t commits = pool().confirmacoes();
    const json venda = emitir(fr(json::array({linha(caneta, 2)}), 2280));
    EXPECT_LE(pool().confirmacoes() - commits, 2u);

    const ChaveRsa nova = carregar_chave_assinatura(pool());
    EXPECT_NE(nova.pem_publica(), antiga.pem_publica());
    EXPECT_EQ(chaves(pool()).back()["chave_publica"], nova.pem_publica());
    EXPECT_EQ(contar("SELECT COUNT(*) FROM auditoria WHERE acao = 'AGT_CHAVE' AND utilizador_id IS NULL"), 1);
    EXPECT_EQ(config_ler(pool(), kAgtVersaoChave), "2");
    EXPECT_EQ(venda["documento"]["hash_versao"], "2");
    // The sale before the copy was signed with the old key, the first one on the copy with the new.
    EXPECT_THAT(teste::falhas_da_cadeia(pool(), inst.pasta(), nova.pem_publica(), "FR", ano),
                ::testing::ElementsAre(::testing::StartsWith("FR " + ano + "/1: ")));
}

TEST(ChaveAssinatura, ChaveImportadaIlegivelPedeNovaImportacaoSemSubstituir) {
    Instalacao inst;
    std::string importada = pem_rsa_teste(2048, "PrivateKeyInfo");
    guardar_cifrado_noutra_instalacao(inst, kAgtChavePrivada, importada);
    config_guardar(inst.pool(), kAgtChaveImportadaEm, "2026-01-02T03:04:05");
    auto antes = config_ler(inst.pool(), kAgtChavePrivada);

    Erro e = erro_de([&] { carregar_chave_assinatura(inst.pool()); });
    EXPECT_EQ(e.tipo(), Erro::Tipo::Msg);
    EXPECT_THAT(e.texto(), HasSubstr("Volte a importar"));
    EXPECT_EQ(config_ler(inst.pool(), kAgtChavePrivada), antes);
    EXPECT_TRUE(chaves(inst.pool()).empty());
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE acao = 'AGT_CHAVE'"), 0);
}

TEST(ChaveAssinatura, LeituraFalhadaNaoApagaAChaveGuardada) {
    Instalacao inst;
    ChaveRsa k = carregar_chave_assinatura(inst.pool());
    guardar_segredo(inst.pool(), kAgtChavePrivada, k.pem_pkcs8());  // a stored text not read yet
    auto antes = config_ler(inst.pool(), kAgtChavePrivada);

    // Without the installation key the value cannot be deciphered, but it is not another installation's.
    Bytes desta = chave_mestra();
    teste::sem_chave_instalacao();
    Erro sem_chave = erro_de([&] { carregar_chave_assinatura(inst.pool()); });
    repor_chave_instalacao(desta);
    EXPECT_NE(sem_chave.texto(), "(sem erro)");
    EXPECT_EQ(config_ler(inst.pool(), kAgtChavePrivada), antes);

    // A failing database read is reported as it came.
    inst.pool().executar("ALTER TABLE config RENAME TO config_fora");
    Erro db = erro_de([&] { carregar_chave_assinatura(inst.pool()); });
    inst.pool().executar("ALTER TABLE config_fora RENAME TO config");
    EXPECT_EQ(db.tipo(), Erro::Tipo::Db);

    EXPECT_EQ(config_ler(inst.pool(), kAgtChavePrivada), antes);
    EXPECT_EQ(chaves(inst.pool()).size(), 1u);
    EXPECT_EQ(carregar_chave_assinatura(inst.pool()).pem_pkcs8(), k.pem_pkcs8());
}

TEST(ChaveAssinatura, TextoGuardadoQueNaoEChaveFalhaSemMudarNada) {
    Instalacao inst;
    config_guardar(inst.pool(), kAgtChavePrivada, "isto não é uma chave");
    Erro e = erro_de([&] { carregar_chave_assinatura(inst.pool()); });
    EXPECT_THAT(e.texto(), StartsWith("Chave AGT inválida: "));
    EXPECT_EQ(config_ler(inst.pool(), kAgtChavePrivada), "isto não é uma chave");
    EXPECT_TRUE(chaves(inst.pool()).empty());

    // A PKCS#1 key stored by hand is not the stored form either.
    guardar_segredo(inst.pool(), kAgtChavePrivada, pem_rsa_teste(1024, "type-specific"));
    EXPECT_THAT(erro_de([&] { carregar_chave_assinatura(inst.pool()); }).texto(),
                StartsWith("Chave AGT inválida: "));
}

TEST(ChaveAssinatura, LeitoresPem) {
    std::string erro;
    std::string pkcs1 = pem_rsa_teste(1024, "type-specific");
    std::string pkcs8 = pem_rsa_teste(1024, "PrivateKeyInfo");
    ASSERT_THAT(pkcs1, StartsWith("-----BEGIN RSA PRIVATE KEY-----"));

    EXPECT_TRUE(ler_pem_pkcs8("\n  \n" + pkcs8 + "\n\n  "));
    EXPECT_TRUE(ler_pem_pkcs1("  " + pkcs1 + "\n"));
    EXPECT_FALSE(ler_pem_pkcs8(pkcs1));
    EXPECT_FALSE(ler_pem_pkcs1(pkcs8));

    struct Caso {
        const char* nome;
        std::string pem;
    } recusados[] = {
        {"chave pública", pem_rsa_teste(1024, "SubjectPublicKeyInfo")},
        {"PKCS#8 cifrada", pem_rsa_teste(1024, "EncryptedPrivateKeyInfo", "segredo")},
        {"PKCS#1 cifrada", pem_rsa_teste(1024, "type-specific", "segredo")},
        {"chave EC", pem_rsa_teste(0, "PrivateKeyInfo", nullptr, "EC")},
        {"texto", "abc"},
        {"PEM truncado", pkcs8.substr(0, pkcs8.size() / 2)},
    };
    for (const auto& c : recusados) {
        erro.clear();
        EXPECT_FALSE(ler_pem_pkcs8(c.pem, &erro)) << c.nome;
        EXPECT_FALSE(erro.empty()) << c.nome;
        EXPECT_FALSE(ler_pem_pkcs1(c.pem)) << c.nome;
    }
    auto k = ler_pem_pkcs1(pkcs1);
    ASSERT_TRUE(k);
    // Reading back its PKCS#8 form gives the same key.
    EXPECT_EQ(ler_pem_pkcs8(k->pem_pkcs8())->pem_publica(), k->pem_publica());
}

TEST(ChaveAssinatura, AssinaturaSha1VerificavelComAChavePublica) {
    ChaveRsa k = gerar_chave_rsa();
    std::string texto = "2026-12-14;2026-12-14T09:00:00;FR V2026/1;1140.00;";
    Bytes a = k.assinar_sha1(texto);
    EXPECT_EQ(a.size(), 128u);
    EXPECT_TRUE(verifica_sha1(k, texto, a));
    EXPECT_FALSE(verifica_sha1(k, texto + "x", a));
    // PKCS#1 v1.5 is deterministic.
    EXPECT_EQ(assinar_sha1_base64(k, texto), base64_codificar(a));
    EXPECT_EQ(assinar_sha1_base64(k, texto).size(), 172u);
}

TEST(ChaveAssinatura, ArquivarChaveAtual) {
    Instalacao inst;
    {
        auto tx = iniciar_transacao(inst.pool());
        arquivar_chave_atual(tx.conexao(), "ANTERIOR");  // nothing stored
        tx.confirmar();
    }
    EXPECT_TRUE(chaves(inst.pool()).empty());

    ChaveRsa k = carregar_chave_assinatura(inst.pool());
    {
        auto tx = iniciar_transacao(inst.pool());
        arquivar_chave_atual(tx.conexao(), "ANTERIOR");  // already recorded: kept with its first origin
        tx.confirmar();
    }
    EXPECT_EQ(chaves(inst.pool()),
              json::array({{{"chave_publica", k.pem_publica()}, {"origem", "DESENVOLVIMENTO"}}}));

    inst.pool().executar("DELETE FROM agt_chaves");
    {
        auto tx = iniciar_transacao(inst.pool());
        arquivar_chave_atual(tx.conexao(), "ANTERIOR");
        tx.confirmar();
    }
    EXPECT_EQ(chaves(inst.pool()),
              json::array({{{"chave_publica", k.pem_publica()}, {"origem", "ANTERIOR"}}}));

    // An unreadable stored value is passed over.
    inst.pool().executar("DELETE FROM agt_chaves");
    guardar_cifrado_noutra_instalacao(inst, kAgtChavePrivada, k.pem_pkcs8());
    auto tx = iniciar_transacao(inst.pool());
    arquivar_chave_atual(tx.conexao(), "ANTERIOR");
    tx.confirmar();
    EXPECT_TRUE(chaves(inst.pool()).empty());
}

TEST(ChaveAssinatura, CertificadoEVersaoDaChave) {
    Instalacao inst;
    Pool& pool = inst.pool();
    EXPECT_EQ(agt_numero_certificado(pool), "");
    EXPECT_EQ(versao_chave_agt(pool), "0");

    struct Caso {
        std::optional<std::string> certificado, versao;
        const char* esperado;
    } casos[] = {
        {"", std::nullopt, "0"},      {"   ", "5", "0"},  {"0", "5", "0"},
        {" 123 ", std::nullopt, "1"}, {"123", "  ", "1"}, {"123", " 3 ", "3"},
    };
    for (const auto& c : casos) {
        pool.executar("DELETE FROM config WHERE chave IN ('agt.numero_certificado', 'agt.versao_chave')");
        if (c.certificado) config_guardar(pool, kAgtNumeroCertificado, *c.certificado);
        if (c.versao) config_guardar(pool, kAgtVersaoChave, *c.versao);
        EXPECT_EQ(versao_chave_agt(pool), c.esperado)
            << c.certificado.value_or("-") << "/" << c.versao.value_or("-");
    }
    config_guardar(pool, kAgtNumeroCertificado, " 123 ");
    EXPECT_EQ(agt_numero_certificado(pool), "123");
}
