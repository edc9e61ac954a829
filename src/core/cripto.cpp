// OpenSSL wrappers.
#include "core/cripto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vormali {

namespace {

// Wraps OpenSSL digests, keyed digests, random bytes and AES-256-GCM, and adds Base64 coding, a
// UTF-8 check and a comparison of byte strings. A failed digest, random draw or encryption ends
// the process here, so callers never go on with a half-made result; malformed input to the
// decoders and to decryption gives an empty optional instead. Inputs are mostly string views used
// as raw bytes, so zero bytes count as data. Nothing is kept between calls except a decoding table
// and the fetched cipher, each built on first use.
[[noreturn]] void falha_interna(const char* o_que) {
    std::fprintf(stderr, "Falha interna: %s\n", o_que);
    std::abort();
}

Bytes resumo(const EVP_MD* md, std::string_view dados) {
    Bytes saida(EVP_MD_get_size(md));
    unsigned int n = 0;
    if (EVP_Digest(dados.data(), dados.size(), saida.data(), &n, md, nullptr) != 1) falha_interna("resumo");
    saida.resize(n);
    return saida;
}

Bytes hmac(const EVP_MD* md, std::string_view chave, std::string_view dados) {
    // Sized for the largest digest OpenSSL supports, then cut to the length reported: 20 bytes for
    // SHA-1, 32 for SHA-256.
    Bytes saida(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (!HMAC(md, chave.data(), static_cast<int>(chave.size()),
              reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), saida.data(), &n))
        falha_interna("hmac");
    saida.resize(n);
    return saida;
}

// Deleter for the `unique_ptr` around a cipher context, so that the early returns in decryption
// free it too.
struct LibertaCtx {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valor_base64(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Bytes sha1(std::string_view d) {
    return resumo(EVP_sha1(), d);
}
Bytes sha256(std::string_view d) {
    return resumo(EVP_sha256(), d);
}
Bytes sha384(std::string_view d) {
    return resumo(EVP_sha384(), d);
}
Bytes hmac_sha1(std::string_view k, std::string_view d) {
    return hmac(EVP_sha1(), k, d);
}
Bytes hmac_sha256(std::string_view k, std::string_view d) {
    return hmac(EVP_sha256(), k, d);
}

Bytes bytes_aleatorios(size_t n) {
    Bytes b(n);
    // A failed generator ends the process, because the buffer would otherwise go out as zeros and
    // pass for random bytes. A request for zero bytes skips the generator.
    if (n > 0 && RAND_bytes(b.data(), static_cast<int>(n)) != 1)
        falha_interna("gerador aleatório do sistema");
    return b;
}

std::string base64_codificar(std::string_view dados) {
    std::string s;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    s.reserve((dados.size() + 2) / 3 * 4);
    size_t i = 0;
    // The step through `unsigned char` matters: where `char` is signed, a byte such as 0xFF would
    // widen to 0xFFFFFFFF and spill into its neighbours' bits.
    auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(dados[k])); };
    for (; i + 3 <= dados.size(); i += 3) {
        uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        s += kAlfabeto[(v >> 18) & 63];
        s += kAlfabeto[(v >> 12) & 63];
        s += kAlfabeto[(v >> 6) & 63];
        s += kAlfabeto[v & 63];
    }
    size_t resto = dados.size() - i;
    if (resto == 1) {
        // One byte left: "A" (0x41) becomes 0x410000, whose top two groups of six bits are 16 and
        // 16, giving "QQ" before the padding.
        uint32_t v = byte(i) << 16;
        s += kAlfabeto[(v >> 18) & 63];
        s += kAlfabeto[(v >> 12) & 63];
        s += "==";
    } else if (resto == 2) {
        uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
        s += kAlfabeto[(v >> 18) & 63];
        s += kAlfabeto[(v >> 12) & 63];
        s += kAlfabeto[(v >> 6) & 63];
        s += '=';
    }
    return s;
}

std::string base64url_codificar(std::string_view dados) {
    std::string s = base64_codificar(dados);
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    for (char& c : s) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return s;
}

// Accepts one spelling only for each byte string: full groups of four, padding only at the very
// end, no spaces or line breaks, and unused bits at zero. The empty text decodes to no bytes.
std::optional<Bytes> base64_decodificar_estrito(std::string_view t) {
    // One table lookup per character: envelopes of the station protocol are decoded on every message.
    static const std::array<int8_t, 256> valores = [] {
        std::array<int8_t, 256> v{};
        v.fill(-1);
        for (int c = 0; c < 256; ++c)
            v[static_cast<size_t>(c)] = static_cast<int8_t>(valor_base64(static_cast<unsigned char>(c)));
        return v;
    }();
    if (t.size() % 4 != 0) return std::nullopt;
    Bytes saida(t.size() / 4 * 3);
    size_t o = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        const bool ultimo = i + 4 == t.size();
        int v[4];
        int enchimento = 0;
        for (int k = 0; k < 4; ++k) {
            unsigned char c = static_cast<unsigned char>(t[i + k]);
            // Padding counts only in the last two places of the last group; elsewhere "=" falls
            // through to the table, which holds -1 for it.
            if (c == '=' && ultimo && k >= 2) {
                v[k] = 0;
                ++enchimento;
                continue;
            }
            if (enchimento > 0) return std::nullopt;  // data after padding
            v[k] = valores[c];
            if (v[k] < 0) return std::nullopt;
        }
        uint32_t bloco = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        // Three bytes come from a full group, two with one "=" and one with two.
        saida[o++] = static_cast<uint8_t>(bloco >> 16);
        if (enchimento < 2) saida[o++] = static_cast<uint8_t>(bloco >> 8);
        if (enchimento < 1) saida[o++] = static_cast<uint8_t>(bloco);
        // Bits that the padding leaves unused must be zero.
        if (enchimento == 1 && (v[2] & 0x3) != 0) return std::nullopt;
        // "QQ==" passes, since 16 & 0xf is 0, and gives 0x41; "QR==" would give the same byte but
        // is refused, since 17 & 0xf is 1.
        if (enchimento == 2 && (v[1] & 0xf) != 0) return std::nullopt;
    }
    saida.resize(o);
    return saida;
}

// Decodes unpadded text, with the caller choosing the characters for 62 and 63, so one routine
// serves both the standard and the URL alphabet.
std::optional<Bytes> base64_sem_enchimento(std::string_view s, char c62, char c63, bool estrito) {
    // A single character beyond full groups carries six bits, too few for a byte, so no valid
    // encoding has that length.
    if (s.size() % 4 == 1) return std::nullopt;
    Bytes r;
    r.reserve(s.size() * 3 / 4);
    uint32_t acumulado = 0;
    int bits = 0;
    for (char ch : s) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == c62)
            v = 62;
        else if (ch == c63)
            v = 63;
        else
            return std::nullopt;
        // Older bits shift out at the top of the 32-bit value without harm: at most 12 bits are
        // pending at once, and `bits` says how many of the low ones still count.
        acumulado = (acumulado << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r.push_back(static_cast<uint8_t>((acumulado >> bits) & 0xff));
        }
    }
    // Two or four bits may be left over at the end. "QR" leaves 0001: refused when `estrito`,
    // otherwise dropped, giving 0x41.
    if (estrito && bits > 0 && (acumulado & ((1u << bits) - 1)) != 0) return std::nullopt;
    return r;
}

namespace {

// AES-256-GCM fetched once: OpenSSL 3 otherwise looks the algorithm up again at every initialisation, which
// costs more than sealing a short message.
const EVP_CIPHER* cifra_aes_gcm() {
    // The static is initialised once even when threads race here, and is kept for the life of the
    // process. If the fetch gives null, the built-in cipher object is used instead.
    static EVP_CIPHER* buscada = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return buscada ? buscada : EVP_aes_256_gcm();
}

}  // namespace

// Returns the ciphertext followed by its 16-byte tag; 5 bytes of plain text give 21. The nonce is
// not part of the result, so the caller must keep it for decryption, and must not use it twice
// with the same key, which would break GCM.
Bytes aes_gcm_cifrar(const Bytes& chave, const Bytes& nonce, std::string_view aad, std::string_view claro) {
    if (chave.size() != 32) falha_interna("chave AES-256");
    std::unique_ptr<EVP_CIPHER_CTX, LibertaCtx> ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    Bytes saida(claro.size() + 16);
    // The order is fixed: choose the cipher, set the nonce length, then give key and nonce, since
    // the length must be known before the nonce is read. The associated data follow, with a null
    // output because they are authenticated but not encrypted, and the plain text comes last.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cifra_aes_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
            1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, chave.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), saida.data(), &n, reinterpret_cast<const unsigned char*>(claro.data()),
                          static_cast<int>(claro.size())) != 1)
        falha_interna("cifrar");
    int fim = 0;
    // The tag exists only after the final call. GCM adds no padding block, so it goes directly
    // after the `claro.size()` bytes of ciphertext.
    if (EVP_EncryptFinal_ex(ctx.get(), saida.data() + n, &fim) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, saida.data() + claro.size()) != 1)
        falha_interna("cifrar");
    return saida;
}

std::optional<Bytes> aes_gcm_decifrar(const Bytes& chave, const Bytes& nonce, std::string_view aad,
                                      std::string_view cifrado) {
    if (chave.size() != 32) falha_interna("chave AES-256");
    // Too short to hold even the tag; without this test the subtraction below would wrap round to
    // a huge size.
    if (cifrado.size() < 16) return std::nullopt;
    size_t n_dados = cifrado.size() - 16;
    std::unique_ptr<EVP_CIPHER_CTX, LibertaCtx> ctx(EVP_CIPHER_CTX_new());
    Bytes saida(n_dados + 16);
    int n = 0;
    Bytes tag(cifrado.end() - 16, cifrado.end());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cifra_aes_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
            1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, chave.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), saida.data(), &n, reinterpret_cast<const unsigned char*>(cifrado.data()),
                          static_cast<int>(n_dados)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1)
        return std::nullopt;
    int fim = 0;
    // The tag is checked here, against key, nonce, associated data and ciphertext together. Until
    // this succeeds the bytes in `saida` are unverified, so a mismatch returns none of them.
    if (EVP_DecryptFinal_ex(ctx.get(), saida.data() + n, &fim) != 1) return std::nullopt;
    saida.resize(n_dados);
    return saida;
}

// Decodes each sequence in full, since a correct pattern of lead and continuation bytes is not
// enough. The empty text is valid.
bool utf8_valido(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // Eight plain ASCII bytes at a time: most texts are mostly ASCII.
        if (s.size() - i >= 8) {
            uint64_t oito;
            // Copied with `memcpy` because the position need not be aligned for a 64-bit read. The
            // mask tests the top bit of all eight bytes at once, whatever the byte order.
            std::memcpy(&oito, s.data() + i, 8);
            if ((oito & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            n = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            n = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // `n` counts the continuation bytes, so `i + n` is the last index of the sequence and must
        // lie inside the text.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes C3 A9 give 0xE9,
        // which needs two bytes and passes; C0 80 gives 0, which fits in one byte, and fails.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n + 1;
    }
    return true;
}

bool iguais_tempo_constante(std::string_view a, std::string_view b) {
    // `CRYPTO_memcmp` reads the same number of bytes from both sides, so the lengths must match
    // first. Only the contents are compared in constant time; a difference in length returns at
    // once.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vormali
