// Thin wrappers over OpenSSL for the primitives the program shares: digests, HMAC, the secure random source,
// Base64 (standard alphabet, strict decoding) and AES-256-GCM. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vormali {

using Bytes = std::vector<uint8_t>;

inline std::string_view como_texto(const Bytes& b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}
inline Bytes como_bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes sha1(std::string_view dados);
Bytes sha256(std::string_view dados);
Bytes sha384(std::string_view dados);
Bytes hmac_sha1(std::string_view chave, std::string_view dados);
Bytes hmac_sha256(std::string_view chave, std::string_view dados);

// Bytes from the system's secure random source; aborts the process when the source fails.
Bytes bytes_aleatorios(size_t n);

// Base64, standard alphabet with "=" padding.
std::string base64_codificar(std::string_view dados);
inline std::string base64_codificar(const Bytes& b) {
    return base64_codificar(como_texto(b));
}
// Base64 with the URL-safe alphabet ("-" and "_") and no padding (RFC 4648 section 5).
std::string base64url_codificar(std::string_view dados);
inline std::string base64url_codificar(const Bytes& b) {
    return base64url_codificar(como_texto(b));
}
// Strict Base64: standard alphabet, padding required, no white space, non-zero trailing bits refused.
std::optional<Bytes> base64_decodificar_estrito(std::string_view texto);
// Base64 without padding ("=" is refused) in the alphabet whose last two characters are `c62` and `c63`
// ('+' '/' standard, '-' '_' URL-safe); none on any other character or an impossible length. With `estrito`
// non-zero trailing bits are refused too, so that only the canonical text of some bytes decodes.
std::optional<Bytes> base64_sem_enchimento(std::string_view texto, char c62, char c63, bool estrito);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag appended to the ciphertext.
Bytes aes_gcm_cifrar(const Bytes& chave, const Bytes& nonce, std::string_view aad, std::string_view claro);
// Deciphers ciphertext||tag; none when authentication fails.
std::optional<Bytes> aes_gcm_decifrar(const Bytes& chave, const Bytes& nonce, std::string_view aad,
                                      std::string_view cifrado_com_tag);

// Whether the bytes are well-formed UTF-8.
bool utf8_valido(std::string_view s);

// Constant-time comparison of two byte strings of the same length.
bool iguais_tempo_constante(std::string_view a, std::string_view b);

}  // namespace vormali
