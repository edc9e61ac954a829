// The key that signs sales documents: an RSA private key kept as a secret setting ("agt.chave_privada",
// PKCS#8 PEM, enciphered with the installation key), the public keys that have ever signed (table
// `agt_chaves`, so older documents stay verifiable), the software certificate number and the key version
// written with each signed document. A new installation gets a 1024-bit development key on the first load; an
// imported key replaces it (see agt/metodos.hpp).
//
// Thread-safety: every function is safe to call from any thread. A `ChaveRsa` is immutable once made and may
// be shared: each signature uses its own OpenSSL context. PEM is always read without ever asking for a
// passphrase, so an encrypted key is simply refused.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"

struct evp_pkey_st;

namespace vormali {

// Settings of the signing key.
inline constexpr const char* kAgtChavePrivada = "agt.chave_privada";
inline constexpr const char* kAgtChaveImportadaEm = "agt.chave_importada_em";
inline constexpr const char* kAgtNumeroCertificado = "agt.numero_certificado";
inline constexpr const char* kAgtVersaoChave = "agt.versao_chave";
inline constexpr const char* kAgtCertificadoAnterior = "agt.certificado_anterior";

// The size of the key that signs documents: its Base64 signature (172 characters) is what the SAF-T files
// hold.
inline constexpr int kBitsChaveAssinatura = 1024;

// An RSA private key (shared, immutable).
class ChaveRsa {
  public:
    // Takes ownership of the key.
    explicit ChaveRsa(evp_pkey_st* chave);

    // Size of the modulus in bits.
    int bits() const;
    // The private key as PKCS#8 PEM ("PRIVATE KEY"), LF line endings. Throws Erro Msg on an encoder failure.
    std::string pem_pkcs8() const;
    // The public key as SubjectPublicKeyInfo PEM ("PUBLIC KEY"), LF line endings; the one encoder of every
    // row of `agt_chaves`, whose duplicates are found by the exact text. Throws Erro Msg.
    std::string pem_publica() const;
    // RSA PKCS#1 v1.5 signature of the SHA-1 digest of `dados`. Throws Erro Msg.
    Bytes assinar_sha1(std::string_view dados) const;

    evp_pkey_st* bruta() const { return chave_.get(); }

  private:
    std::shared_ptr<evp_pkey_st> chave_;
};

// A new RSA key: two primes, 1024-bit modulus, exponent 65537, from the secure random source. Slow (a prime
// search): call it as blocking work. Throws Erro Msg with OpenSSL's text.
ChaveRsa gerar_chave_rsa();

// Reads an unencrypted RSA private key in PKCS#8 PEM ("PRIVATE KEY"). None when it is not one; `erro`, when
// given, receives the reader's text.
std::optional<ChaveRsa> ler_pem_pkcs8(std::string_view pem, std::string* erro = nullptr);
// Reads an unencrypted RSA private key in PKCS#1 PEM ("RSA PRIVATE KEY").
std::optional<ChaveRsa> ler_pem_pkcs1(std::string_view pem, std::string* erro = nullptr);

// "Chave AGT inválida: " + the PEM reader's text.
Erro erro_chave_agt(std::string_view texto_leitor);

// The key documents are signed with, created (and its public key recorded as "DESENVOLVIMENTO") when the
// installation has none. A stored key that this installation cannot decipher is replaced by a new one only
// when no key was ever imported; an imported one fails with a message asking to import it again. A new key is
// made before the write lock is taken here and stored in one write transaction (in a call, the call's: it
// opens it when the call has not written yet) with its public key and, for a replacement, the "AGT_CHAVE"
// audit row and the key version; a key another caller stored meanwhile stands instead. A call loads the key
// before its first write, so that the key is made with no lock held. A failed read of the setting fails with
// that error and touches nothing. Throws Erro.
ChaveRsa carregar_chave_assinatura(Pool& pool);

// Inside the caller's write transaction: records the public key of the stored key with the given origin
// ("INSERT OR IGNORE"); does nothing when there is no stored key or it cannot be read. Throws Erro Db.
void arquivar_chave_atual(Conexao& tx, std::string_view origem);

// Inside the caller's transaction: the public key (as `ChaveRsa::pem_publica` writes it) of the stored key;
// none when there is none or it cannot be read here. Throws Erro Db.
std::optional<std::string> publica_da_chave_guardada(Conexao& c);

// On the caller's connection or transaction, when the signing key is being replaced by another: the key
// version (`agt.versao_chave`, "1" when absent) moves past every version a document of this installation
// already carries, so that documents of the new key never show the HashControl of the old one. A version no
// document carries yet stays. Throws Erro Db.
void avancar_versao_chave_se_usada(Conexao& c);

// The software certificate number, trimmed; "" when there is none. Throws Erro Db.
std::string agt_numero_certificado(Pool& pool);
std::string agt_numero_certificado(Conexao& c);
// The key version to record with a signed document: "0" without a certificate number (or with "0"), else
// the trimmed `agt.versao_chave`, or "1" when that is absent or blank. Throws Erro Db.
std::string versao_chave_agt(Pool& pool);
std::string versao_chave_agt(Conexao& c);

// The signing key and the version to record with what it signs.
struct ChaveEVersao {
    ChaveRsa chave;
    std::string versao;
};

// The stored signing key and its version, read on the caller's connection; inside a write transaction they
// are one state of the database, which another process replacing the key (a console, a second station's
// server) cannot split, so a document never carries the version of another key. Makes nothing: none when no
// key is stored or this installation cannot decipher it (load one first with `carregar_chave_assinatura`).
// Throws erro_chave_agt when the stored text is no key, Erro Db.
std::optional<ChaveEVersao> chave_e_versao(Conexao& c);

// The document signature: Base64 of the RSA SHA-1 PKCS#1 v1.5 signature of `texto` with `chave`.
std::string assinar_sha1_base64(const ChaveRsa& chave, std::string_view texto);

}  // namespace vormali
