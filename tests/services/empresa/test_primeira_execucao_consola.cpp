// A new installation's first run, driven through `vormali --consola` as an operator's script would: set-up,
// sign-in of the administrator, the development key, and the import of the producer's key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "agt/apoio_agt.hpp"
#include "apoio/apoio.hpp"
#include "core/db.hpp"

using namespace vormali;
using teste::PastaTemporaria;

namespace {

// Sends nine requests in order through the console to an empty data folder, checks the replies by
// position and then opens the database left behind. The order matters: setup creates the
// administrator who signs in, the key methods follow the sign-in, and "agt.info" is asked before
// and after the import to see the key change. Setup and key import are both sent twice, the second
// time to be refused. This helper measures a public key in PEM form and returns 0 for text it
// cannot read, so a bad key fails a comparison with 1024 instead of crashing.
int bits_da_chave_publica(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // The BIO reads straight from the string's memory, so `pem` must outlive it. The key holds its
    // own data, which is why the BIO can be freed before the key is used.
    EVP_PKEY* k = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!k) return 0;
    int bits = EVP_PKEY_get_bits(k);
    EVP_PKEY_free(k);
    return bits;
}

}  // namespace

TEST(PrimeiraExecucaoConsola, ConfigurarEntrarEImportarAChave) {
    PastaTemporaria dados;
    json inicializar = {{"empresa", {{"nome", "Mercearia Luanda"}, {"nif", "5000111222"}}},
                        {"admin", {{"nome", "Administrador"}, {"login", "admin"}, {"senha", "segredo-1"}}},
                        {"ramo", "supermercado"},
                        {"cores", {{"paleta", "floresta"}}},
                        {"modo", "loja"},
                        {"base",
                         {{"familias", {"Bebidas"}},
                          {"artigos",
                           {{{"referencia", "agua-1"},
                             {"descricao", "Água 1,5 L"},
                             {"familia", "Bebidas"},
                             {"preco", 15000},
                             {"tipo", "P"}}}}}}};
    // "type-specific" asks OpenSSL for the traditional RSA form of the private key, PKCS#1, so the
    // import is tried with that format.
    std::string pkcs1_1024 = teste::pem_rsa_teste(1024, "type-specific");
    std::vector<json> pedidos = {
        {{"method", "setup.estado"}, {"params", nullptr}},
        {{"method", "setup.inicializar"}, {"params", inicializar}},
        {{"method", "setup.inicializar"}, {"params", inicializar}},
        {{"method", "auth.login"}, {"params", {{"login", "admin"}, {"senha", "segredo-1"}}}},
        {{"method", "agt.info"}, {"params", nullptr}},
        {{"method", "agt.importarChave"}, {"params", {{"pem", pkcs1_1024}}}},
        {{"method", "agt.info"}, {"params", nullptr}},
        {{"method", "agt.importarChave"}, {"params", {{"pem", teste::pem_rsa_teste(512, "type-specific")}}}},
        {{"method", "setup.estado"}, {"params", nullptr}},
    };
    auto r = teste::chamadas_consola(dados.caminho(), pedidos);
    // The replies are matched by index from here on; with one missing, the rest would be compared
    // with the wrong request.
    ASSERT_EQ(r.size(), pedidos.size());

    EXPECT_EQ(r[0], json({{"ok", {{"inicializado", false}, {"empresa", nullptr}, {"cores", nullptr}}}}));
    EXPECT_EQ(r[1], json({{"ok", nullptr}}));
    EXPECT_EQ(r[2], json({{"erro", "O sistema já foi inicializado."}}));
    // Stops here with the reply printed, since reading fields out of an error reply would fail
    // with a less helpful JSON exception.
    ASSERT_TRUE(r[3].contains("ok")) << r[3];
    EXPECT_EQ(r[3]["ok"]["login"], "admin");
    EXPECT_EQ(r[3]["ok"]["perfil"], "ADMIN");

    ASSERT_TRUE(r[4].contains("ok")) << r[4];
    std::string desenvolvimento = r[4]["ok"]["chave_publica"];
    // The installation already has a key of the required length before anything is imported.
    EXPECT_EQ(bits_da_chave_publica(desenvolvimento), 1024);
    EXPECT_EQ(r[4]["ok"]["chave_origem"], "DESENVOLVIMENTO");

    ASSERT_TRUE(r[5].contains("ok")) << r[5];
    std::string importada = r[5]["ok"]["chave_publica"];
    EXPECT_EQ(bits_da_chave_publica(importada), 1024);
    EXPECT_NE(importada, desenvolvimento);
    // The imported key is now the one reported, and the 512-bit attempt that follows is refused by
    // its length.
    EXPECT_EQ(r[6]["ok"]["chave_publica"], importada);
    EXPECT_EQ(r[6]["ok"]["chave_origem"], "IMPORTADA");
    EXPECT_EQ(r[7],
              json({{"erro",
                     "A chave tem 512 bits; a chave que assina os documentos tem de ter exactamente 1024 "
                     "bits."}}));
    EXPECT_EQ(
        r[8]["ok"],
        json({{"inicializado", true}, {"empresa", "Mercearia Luanda"}, {"cores", {{"paleta", "floresta"}}}}));

    auto pool = abrir_base_dados(dados / "sardup.db");
    // Importing adds a row and keeps the development key; the refused key has left no row.
    EXPECT_EQ(pool->linhas("SELECT chave_publica, origem FROM agt_chaves ORDER BY id"),
              json::array({{{"chave_publica", desenvolvimento}, {"origem", "DESENVOLVIMENTO"}},
                           {{"chave_publica", importada}, {"origem", "IMPORTADA"}}}));
    EXPECT_EQ(pool->valor<std::string>("SELECT referencia FROM artigos WHERE preco1 = 15000"), "AGUA-1");
}
