// The access service's key set, served locally.
#include "substitutos/servico_access.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "core/cripto.hpp"

namespace vormali::teste {

namespace {

// Gives a key's number as its big-endian bytes without leading zeros, in Base64url, the form a
// JSON key set uses: the exponent 65537 is the bytes 01 00 01, written "AQAB".
std::string bn_base64url(const EVP_PKEY* k, const char* nome) {
    // Starting from null makes OpenSSL allocate the number, which is then ours to free.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(k, nome, &bn) != 1) throw std::runtime_error("substituto: chave sem parâmetro");
    std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return base64url_codificar(bytes);
}

}  // namespace

ServicoAccess::ServicoAccess() {
    ac_.confiar();
    servidor_ = std::make_unique<ServidorHttp>(
        [this](const PedidoRecebido& p) {
            // Counted before the path and the status are looked at, so refused requests count too.
            ++pedidos_;
            if (p.alvo != "/cdn-cgi/access/certs") return resposta_http(404);
            if (estado_ != 200) return resposta_http(estado_);
            return resposta_json(200, conjunto());
        },
        &ac_);
}

ServicoAccess::~ServicoAccess() = default;

std::string ServicoAccess::dominio() const {
    return "localhost:" + std::to_string(servidor_->porta());
}

void ServicoAccess::acrescentar_chave(const std::string& kid, bool publicar) {
    // Generated before the lock is taken: making an RSA key is slow, and requests for the key set
    // need not wait for it.
    EVP_PKEY* k = EVP_RSA_gen(2048);
    if (!k) throw std::runtime_error("substituto: RSA");
    std::lock_guard l(mutex_);
    chaves_.push_back(Chave{kid, std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free), publicar});
}

// An unknown key id changes nothing; the next key set served includes a key published here.
void ServicoAccess::publicar(const std::string& kid) {
    std::lock_guard l(mutex_);
    for (Chave& c : chaves_)
        if (c.kid == kid) c.publicada = true;
}

json ServicoAccess::conjunto() const {
    std::lock_guard l(mutex_);
    json chaves = json::array();
    for (const Chave& c : chaves_)
        if (c.publicada)
            chaves.push_back({{"kty", "RSA"},
                              {"alg", "RS256"},
                              {"use", "sig"},
                              {"kid", c.kid},
                              {"n", bn_base64url(c.chave.get(), OSSL_PKEY_PARAM_RSA_N)},
                              {"e", bn_base64url(c.chave.get(), OSSL_PKEY_PARAM_RSA_E)}});
    return json{{"keys", chaves}};
}

// Signs with a published or unpublished key alike. `kid` only picks the key: the header goes out
// as given, so a token may name one key and be signed by another.
std::string ServicoAccess::assinar(const json& cabeca, const json& dados, const std::string& kid) const {
    // A shared copy keeps the key valid after the lock is released, even if acrescentar_chave()
    // makes the vector move its elements.
    std::shared_ptr<evp_pkey_st> chave;
    {
        std::lock_guard l(mutex_);
        for (const Chave& c : chaves_)
            if (c.kid == kid) chave = c.chave;
    }
    if (!chave) throw std::runtime_error("substituto: chave desconhecida");
    const std::string assinado = base64url_codificar(cabeca.dump()) + "." + base64url_codificar(dados.dump());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t n = 0;
    std::string assinatura;
    // The first EVP_DigestSign has no buffer and only reports the room needed, 256 bytes for a
    // 2048-bit key; the second writes the signature and sets its real length.
    if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, chave.get()) == 1 &&
        EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(assinado.data()),
                       assinado.size()) == 1) {
        assinatura.resize(n);
        EVP_DigestSign(md, reinterpret_cast<unsigned char*>(assinatura.data()), &n,
                       reinterpret_cast<const unsigned char*>(assinado.data()), assinado.size());
        assinatura.resize(n);
    }
    EVP_MD_CTX_free(md);
    return assinado + "." + base64url_codificar(assinatura);
}

}  // namespace vormali::teste
