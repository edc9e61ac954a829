// The document-signing key: OpenSSL 3 key generation, PEM reading and writing (OSSL_DECODER / OSSL_ENCODER,
// never prompting for a passphrase), the stored key and its archive of public keys.
#include "agt/chave.hpp"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/execucao.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// The last OpenSSL error of this thread as text (the queue is emptied), or `omissao` when there is none.
std::string erro_openssl(std::string_view omissao) {
    unsigned long codigo = ERR_peek_last_error();
    std::string texto;
    if (codigo != 0) {
        char buf[256];
        ERR_error_string_n(codigo, buf, sizeof buf);
        texto = buf;
    } else {
        texto = std::string(omissao);
    }
    ERR_clear_error();
    return texto;
}

// Refuses every passphrase request, so reading an encrypted key fails instead of prompting.
int sem_frase_passe(char*, size_t, size_t*, const OSSL_PARAM[], void*) {
    return 0;
}

struct LibertarBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct LibertarDecoder {
    void operator()(OSSL_DECODER_CTX* c) const { OSSL_DECODER_CTX_free(c); }
};
struct LibertarEncoder {
    void operator()(OSSL_ENCODER_CTX* c) const { OSSL_ENCODER_CTX_free(c); }
};
struct LibertarPkeyCtx {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct LibertarMdCtx {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Reads one unencrypted RSA private key of the given PEM structure ("PrivateKeyInfo" for PKCS#8,
// "type-specific" for PKCS#1).
std::optional<ChaveRsa> ler_pem(std::string_view pem, const char* estrutura, const char* rotulo,
                                std::string* erro) {
    ERR_clear_error();
    auto falhar = [&](std::string_view omissao) -> std::optional<ChaveRsa> {
        std::string t = erro_openssl(omissao);
        if (erro) *erro = t;
        return std::nullopt;
    };
    // The PEM label must be the expected one: the decoders also accept neighbouring forms.
    std::string inicio = std::string("-----BEGIN ") + rotulo + "-----";
    std::string texto = aparar(pem);
    if (texto.find(inicio) == std::string::npos) return falhar(std::string("falta a linha ") + inicio);
    EVP_PKEY* chave = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, LibertarDecoder> ctx(OSSL_DECODER_CTX_new_for_pkey(
        &chave, "PEM", estrutura, "RSA", OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr, nullptr));
    if (!ctx) return falhar("leitor de PEM indisponível");
    if (!OSSL_DECODER_CTX_set_passphrase_cb(ctx.get(), sem_frase_passe, nullptr))
        return falhar("leitor de PEM indisponível");
    const auto* dados = reinterpret_cast<const unsigned char*>(texto.data());
    size_t tamanho = texto.size();
    if (!OSSL_DECODER_from_data(ctx.get(), &dados, &tamanho) || chave == nullptr) {
        if (chave) EVP_PKEY_free(chave);
        return falhar("não contém uma chave privada RSA legível");
    }
    if (!EVP_PKEY_is_a(chave, "RSA")) {
        EVP_PKEY_free(chave);
        return falhar("não é uma chave RSA");
    }
    ERR_clear_error();
    return ChaveRsa(chave);
}

std::string codificar(EVP_PKEY* chave, int selecao, const char* estrutura) {
    ERR_clear_error();
    std::unique_ptr<OSSL_ENCODER_CTX, LibertarEncoder> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(chave, selecao, "PEM", estrutura, nullptr));
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0)
        throw Erro::msg("Não foi possível escrever a chave em PEM: " +
                        erro_openssl("codificador indisponível"));
    std::unique_ptr<BIO, LibertarBio> bio(BIO_new(BIO_s_mem()));
    if (!bio || !OSSL_ENCODER_to_bio(ctx.get(), bio.get()))
        throw Erro::msg("Não foi possível escrever a chave em PEM: " + erro_openssl("falha do codificador"));
    char* p = nullptr;
    long n = BIO_get_mem_data(bio.get(), &p);
    return std::string(p, static_cast<size_t>(n));
}

// Runs the key generation on the runtime's blocking threads; the calling thread waits for it. A generation
// error gets its prefix; any other failure of the task passes with its own text.
ChaveRsa gerar_como_trabalho_bloqueante() {
    auto gerar = []() -> std::optional<ChaveRsa> {
        try {
            return gerar_chave_rsa();
        } catch (const Erro& e) {
            throw Erro::msg("Falha ao gerar chave RSA: " + e.texto());
        }
    };
    // Already on a blocking thread: waiting for another one could starve the pool.
    if (nome_fio_atual() == kNomeBloqueantes) return *gerar();
    auto futuro = execucao().em_bloqueio(gerar);
    try {
        return *futuro.get();
    } catch (...) {
        throw erro_de_excecao(std::current_exception());
    }
}

// The key read last, by its stored (enciphered) text: signing reads the key for every document, and the
// same stored text always gives the same key.
std::mutex mutex_cache;
std::optional<std::pair<std::string, ChaveRsa>> cache;  // GUARDED_BY(mutex_cache)

constexpr const char* kInserirChavePublica =
    "INSERT OR IGNORE INTO agt_chaves (chave_publica, origem) VALUES (?, ?)";

}  // namespace

ChaveRsa::ChaveRsa(evp_pkey_st* chave) : chave_(chave, [](evp_pkey_st* k) { EVP_PKEY_free(k); }) {}

int ChaveRsa::bits() const {
    return EVP_PKEY_get_bits(chave_.get());
}

std::string ChaveRsa::pem_pkcs8() const {
    return codificar(chave_.get(), OSSL_KEYMGMT_SELECT_KEYPAIR, "PrivateKeyInfo");
}

std::string ChaveRsa::pem_publica() const {
    return codificar(chave_.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "SubjectPublicKeyInfo");
}

Bytes ChaveRsa::assinar_sha1(std::string_view dados) const {
    ERR_clear_error();
    std::unique_ptr<EVP_MD_CTX, LibertarMdCtx> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    size_t tamanho = 0;
    if (!ctx ||
        EVP_DigestSignInit_ex(ctx.get(), &pctx, "SHA1", nullptr, nullptr, chave_.get(), nullptr) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &tamanho, reinterpret_cast<const unsigned char*>(dados.data()),
                       dados.size()) != 1)
        throw Erro::msg("Falha ao assinar: " + erro_openssl("assinatura indisponível"));
    Bytes assinatura(tamanho);
    if (EVP_DigestSign(ctx.get(), assinatura.data(), &tamanho,
                       reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) != 1)
        throw Erro::msg("Falha ao assinar: " + erro_openssl("assinatura recusada"));
    assinatura.resize(tamanho);
    return assinatura;
}

ChaveRsa gerar_chave_rsa() {
    ERR_clear_error();
    std::unique_ptr<EVP_PKEY_CTX, LibertarPkeyCtx> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    unsigned int bits = 1024, primos = 2, expoente = 65537;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &bits),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_PRIMES, &primos),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &expoente),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* chave = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 ||
        EVP_PKEY_generate(ctx.get(), &chave) != 1 || chave == nullptr)
        throw Erro::msg(erro_openssl("gerador RSA indisponível"));
    return ChaveRsa(chave);
}

std::optional<ChaveRsa> ler_pem_pkcs8(std::string_view pem, std::string* erro) {
    return ler_pem(pem, "PrivateKeyInfo", "PRIVATE KEY", erro);
}

std::optional<ChaveRsa> ler_pem_pkcs1(std::string_view pem, std::string* erro) {
    return ler_pem(pem, "type-specific", "RSA PRIVATE KEY", erro);
}

Erro erro_chave_agt(std::string_view texto_leitor) {
    return Erro::msg("Chave AGT inválida: " + std::string(texto_leitor));
}

ChaveRsa carregar_chave_assinatura(Pool& pool) {
    // The stored value is read as the secret-setting reader does (a failed read is thrown as it came), but
    // the decision on a value that cannot be deciphered is taken here.
    std::optional<std::string> guardado = config_ler(pool, kAgtChavePrivada);
    // The key of a stored value this installation can read; none for one it cannot decipher (enciphered on
    // another installation: a restored copy). A development key is then replaced; an imported one must be
    // imported again, never silently swapped for a key the tax authority does not know.
    auto ler_guardada = [&pool](const std::string& valor) -> std::optional<ChaveRsa> {
        {
            std::lock_guard<std::mutex> l(mutex_cache);
            if (cache && cache->first == valor) return cache->second;
        }
        Decifrado pem = decifrar(valor);  // without the installation key: throws, nothing is touched
        if (!pem.texto) {
            if (config_ler(pool, kAgtChaveImportadaEm))
                throw Erro::msg(
                    "A chave AGT importada não pode ser lida nesta instalação (cópia restaurada de outra "
                    "máquina). Volte a importar o ficheiro PEM da chave privada.");
            return std::nullopt;
        }
        std::string erro;
        auto chave = ler_pem_pkcs8(*pem.texto, &erro);
        if (!chave) throw erro_chave_agt(erro);
        std::lock_guard<std::mutex> l(mutex_cache);
        cache.emplace(valor, *chave);
        return chave;
    };
    if (guardado)
        if (auto chave = ler_guardada(*guardado)) return *chave;

    // A new key, made before this function takes the write lock (a prime search; its callers load the key
    // before their first write, so that no lock is held while it is made), then stored in one write
    // transaction with everything the replacement changes: the unreadable key's audit row, the key version
    // moved past the documents of the old key, the new key and its public key. In a call that transaction is
    // the call's (the sale's): a crash keeps all of it or none.
    ChaveRsa nova = gerar_como_trabalho_bloqueante();
    const std::string pkcs8 = nova.pem_pkcs8();
    const std::string publica = nova.pem_publica();
    Transacao tx = iniciar_transacao(pool);
    Conexao& c = tx.conexao();
    // Another caller may have stored a key while this one was made: a key it can read stands.
    if (auto agora = config_ler(c, kAgtChavePrivada); agora != guardado) {
        guardado = std::move(agora);
        if (guardado)
            if (auto chave = ler_guardada(*guardado)) return *chave;
    }
    if (guardado) {
        registar_auditoria_simples(
            c, std::nullopt, "AGT_CHAVE",
            "Chave de desenvolvimento ilegível nesta máquina (cópia restaurada): gerada uma nova");
        avancar_versao_chave_se_usada(c);
    }
    guardar_segredo_tx(c, kAgtChavePrivada, pkcs8);
    c.executar(kInserirChavePublica, publica, "DESENVOLVIMENTO");
    tx.confirmar();
    return nova;
}

std::optional<std::string> publica_da_chave_guardada(Conexao& c) {
    auto guardado = config_ler(c, kAgtChavePrivada);
    if (!guardado) return std::nullopt;
    Decifrado d = decifrar(*guardado);
    if (!d.texto) return std::nullopt;
    auto chave = ler_pem_pkcs8(*d.texto);
    if (!chave) return std::nullopt;
    return chave->pem_publica();
}

void arquivar_chave_atual(Conexao& tx, std::string_view origem) {
    if (auto publica = publica_da_chave_guardada(tx)) tx.executar(kInserirChavePublica, *publica, origem);
}

void avancar_versao_chave_se_usada(Conexao& c) {
    auto guardada = config_ler(c, kAgtVersaoChave);
    std::string atual = guardada ? aparar(*guardada) : std::string();
    if (atual.empty()) atual = "1";
    if (!c.valor<int64_t>("SELECT 1 FROM documentos WHERE hash_versao = ? AND importado = 0 LIMIT 1", atual))
        return;
    // Past the current version and past every number a document shows, so the new one was never used.
    int64_t n = 0;
    std::from_chars(atual.data(), atual.data() + atual.size(), n);
    const int64_t maior = c.valor<int64_t>(
                               "SELECT COALESCE(MAX(CAST(hash_versao AS INTEGER)), 0) FROM documentos WHERE "
                               "importado = 0")
                              .value_or(0);
    config_guardar(c, kAgtVersaoChave, std::to_string(std::max(n, maior) + 1));
}

std::string agt_numero_certificado(Pool& pool) {
    auto v = config_ler(pool, kAgtNumeroCertificado);
    return v ? aparar(*v) : std::string();
}

std::string agt_numero_certificado(Conexao& c) {
    auto v = config_ler(c, kAgtNumeroCertificado);
    return v ? aparar(*v) : std::string();
}

std::string versao_chave_agt(Pool& pool) {
    return versao_chave_agt(*pool.obter());
}

std::string versao_chave_agt(Conexao& c) {
    std::string certificado = agt_numero_certificado(c);
    if (certificado.empty() || certificado == "0") return "0";
    auto v = config_ler(c, kAgtVersaoChave);
    std::string versao = v ? aparar(*v) : std::string();
    return versao.empty() ? "1" : versao;
}

std::optional<ChaveEVersao> chave_e_versao(Conexao& c) {
    std::optional<std::string> guardado = config_ler(c, kAgtChavePrivada);
    if (!guardado) return std::nullopt;
    std::optional<ChaveRsa> chave;
    {
        std::lock_guard<std::mutex> l(mutex_cache);
        if (cache && cache->first == *guardado) chave = cache->second;
    }
    if (!chave) {
        Decifrado pem = decifrar(*guardado);
        if (!pem.texto) return std::nullopt;
        std::string erro;
        chave = ler_pem_pkcs8(*pem.texto, &erro);
        if (!chave) throw erro_chave_agt(erro);
        std::lock_guard<std::mutex> l(mutex_cache);
        cache.emplace(*guardado, *chave);
    }
    return ChaveEVersao{*chave, versao_chave_agt(c)};
}

std::string assinar_sha1_base64(const ChaveRsa& chave, std::string_view texto) {
    return base64_codificar(chave.assinar_sha1(texto));
}

}  // namespace vormali
