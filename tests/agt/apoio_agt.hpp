// Test support for the signing key: RSA keys of chosen sizes written in the PEM forms an operator may bring.
#pragma once

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <string>

namespace vormali::teste {

// A new RSA key of `bits` written as PEM with the given structure: "PrivateKeyInfo" (PKCS#8),
// "type-specific" (PKCS#1) or "SubjectPublicKeyInfo" (its public key). With `frase`, the private key is
// encrypted with AES-256-CBC under that passphrase.
inline std::string pem_rsa_teste(int bits, const char* estrutura, const char* frase = nullptr,
                                 const char* tipo = "RSA") {
    EVP_PKEY* k = std::string(tipo) == "RSA" ? EVP_RSA_gen(static_cast<unsigned>(bits))
                                             : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!k) throw std::runtime_error("falha ao gerar a chave de teste");
    int selecao = std::string(estrutura) == "SubjectPublicKeyInfo" ? OSSL_KEYMGMT_SELECT_PUBLIC_KEY
                                                                   : OSSL_KEYMGMT_SELECT_KEYPAIR;
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(k, selecao, "PEM", estrutura, nullptr);
    if (frase) {
        OSSL_ENCODER_CTX_set_cipher(ctx, "AES-256-CBC", nullptr);
        OSSL_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char*>(frase),
                                        std::string(frase).size());
    }
    BIO* bio = BIO_new(BIO_s_mem());
    if (!ctx || !OSSL_ENCODER_to_bio(ctx, bio))
        throw std::runtime_error("falha ao escrever a chave de teste");
    char* p = nullptr;
    long n = BIO_get_mem_data(bio, &p);
    std::string r(p, static_cast<size_t>(n));
    BIO_free(bio);
    OSSL_ENCODER_CTX_free(ctx);
    EVP_PKEY_free(k);
    return r;
}

}  // namespace vormali::teste
