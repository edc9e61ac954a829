// Minisign public keys and signatures, checked with libsodium: a signature is accepted only in the prehashed
// form ("ED": Ed25519 over the BLAKE2b-512 hash of the file) with its global signature over the trusted
// comment; the older form over the file itself ("Ed") is refused.
#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"
#include "services/atualizacao/atualizacao.hpp"

namespace vormali {

namespace {

constexpr const char* kCodificacaoInvalida = "os dados minisign não estão bem codificados";
constexpr const char* kAlgoritmoInvalido = "algoritmo de assinatura não suportado";
// One message for a different key id, the refused older form and a failed check of either
// signature, so the user reads the same refusal in each case.
constexpr const char* kNaoConfere =
    "A assinatura do pacote não confere com a chave pública: actualização recusada.";
// The final blank belongs to the prefix: it is cut off with it and is not part of the signed
// comment.
constexpr std::string_view kPrefixoComentario = "trusted comment: ";

// Thrown by the readers below and caught in this file, where it becomes either false or an `Erro`
// with its own wording. The pointer refers to a constant text, so nothing has to be freed.
struct FalhaMinisign {
    const char* descricao;
};

// The decoded key line: 42 bytes made of 2 for the algorithm, 8 for the key id and 32 for the
// Ed25519 key. The algorithm is checked while reading and not kept.
struct ChaveMinisign {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 32> chave{};
};

// The signature line decodes to 74 bytes (2 + 8 + 64); `global` comes from a line of its own and
// `comentario` is kept without its prefix.
struct AssinaturaMinisign {
    std::array<unsigned char, 2> algoritmo{};
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 64> assinatura{};
    std::string comentario;
    std::array<unsigned char, 64> global{};
};

// The lines of a text split at line feeds, a carriage return before each dropped.
std::vector<std::string> linhas(std::string_view t) {
    std::vector<std::string> r;
    size_t ini = 0;
    // The `<=` lets a text that ends in a line feed give one last empty line, and an empty text
    // give one empty line, so the result is never empty.
    while (ini <= t.size()) {
        size_t fim = t.find('\n', ini);
        std::string_view l = t.substr(ini, fim == std::string_view::npos ? t.size() - ini : fim - ini);
        if (fim != std::string_view::npos && !l.empty() && l.back() == '\r') l.remove_suffix(1);
        r.emplace_back(l);
        if (fim == std::string_view::npos) break;
        ini = fim + 1;
    }
    return r;
}

// Demands the exact length, which is what keeps the fixed offsets of the copies in `ler_chave` and
// `ler_assinatura` inside the buffer.
Bytes base64_de_tamanho(std::string_view t, size_t tamanho) {
    auto b = base64_decodificar_estrito(t);
    if (!b || b->size() != tamanho) throw FalhaMinisign{kCodificacaoInvalida};
    return *b;
}

// Accepts a whole key file, where the key is the second line, or the key line alone.
ChaveMinisign ler_chave(std::string_view texto) {
    const std::string n = normalizar_texto_minisign(texto);
    std::string linha;
    if (n.find("untrusted comment") != std::string::npos) {
        auto l = linhas(n);
        if (l.size() < 2) throw FalhaMinisign{kCodificacaoInvalida};
        linha = aparar(l[1]);
    } else {
        linha = aparar(n);
    }
    Bytes b = base64_de_tamanho(linha, 42);
    if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D')) throw FalhaMinisign{kAlgoritmoInvalido};
    ChaveMinisign k;
    std::memcpy(k.id.data(), b.data() + 2, 8);
    std::memcpy(k.chave.data(), b.data() + 10, 32);
    return k;
}

// The four lines are, in order, the untrusted comment, the signature, the trusted comment and the
// global signature. The first is skipped unread, as nothing signs it.
AssinaturaMinisign ler_assinatura(std::string_view texto) {
    auto l = linhas(normalizar_texto_minisign(texto));
    if (l.size() < 4) throw FalhaMinisign{kCodificacaoInvalida};
    Bytes s = base64_de_tamanho(l[1], 74);
    if (l[2].size() < kPrefixoComentario.size() || !l[2].starts_with(kPrefixoComentario))
        throw FalhaMinisign{kCodificacaoInvalida};
    Bytes g = base64_de_tamanho(l[3], 64);
    // Both forms are readable here; `verificar_assinatura_pacote` refuses the older one, so it
    // ends as a failed check and not as a badly encoded file.
    if (s[0] != 'E' || (s[1] != 'd' && s[1] != 'D')) throw FalhaMinisign{kAlgoritmoInvalido};
    AssinaturaMinisign a;
    std::memcpy(a.algoritmo.data(), s.data(), 2);
    std::memcpy(a.id.data(), s.data() + 2, 8);
    std::memcpy(a.assinatura.data(), s.data() + 10, 64);
    a.comentario = l[2].substr(kPrefixoComentario.size());
    std::memcpy(a.global.data(), g.data(), 64);
    return a;
}

const unsigned char* dados(std::string_view t) {
    return reinterpret_cast<const unsigned char*>(t.data());
}

}  // namespace

// Brings a key or signature to its plain text. Text with an untrusted comment is already plain,
// and so is a bare key line, since "RW" is how the bytes "Ed" begin in base64. Otherwise the text
// may be the whole file encoded in base64 once more; if it does not decode to valid UTF-8, it is
// returned trimmed and the reader decides.
std::string normalizar_texto_minisign(std::string_view texto) {
    std::string t = aparar(texto);
    if (t.find("untrusted comment") != std::string::npos || t.starts_with("RW")) return t;
    auto b = base64_decodificar_estrito(t);
    if (b && utf8_valido(como_texto(*b))) return std::string(como_texto(*b));
    return t;
}

// Checks only the form of the key: encoding, length and algorithm letters.
bool chave_minisign_valida(std::string_view texto) {
    try {
        ler_chave(texto);
        return true;
    } catch (const FalhaMinisign&) {
        return false;
    }
}

// Returning without an exception is the only sign of success, so a caller must not use the package
// before this has returned.
void verificar_assinatura_pacote(std::string_view chave, std::string_view assinatura,
                                 std::string_view bytes) {
    ChaveMinisign k;
    try {
        k = ler_chave(chave);
    } catch (const FalhaMinisign& f) {
        throw Erro::msg(std::string("Chave pública de actualização inválida: ") + f.descricao);
    }
    AssinaturaMinisign a;
    try {
        a = ler_assinatura(assinatura);
    } catch (const FalhaMinisign& f) {
        throw Erro::msg(std::string("Assinatura do pacote inválida: ") + f.descricao);
    }
    // The key id tells whether the signature was made with this key at all; the second letter must
    // be "D", the prehashed form that the steps below compute.
    if (a.id != k.id || a.algoritmo[1] != 'D') throw Erro::msg(kNaoConfere);
    // libsodium returns 1 when it was already initialised, so only a negative value is a failure.
    if (sodium_init() < 0) throw Erro::msg(kNaoConfere);
    std::array<unsigned char, 64> resumo{};
    // The signature covers this 64-byte unkeyed hash and not the file, so output size and lack of
    // a key must stay as they are for signatures to match.
    crypto_generichash(resumo.data(), resumo.size(), dados(bytes), bytes.size(), nullptr, 0);
    if (crypto_sign_verify_detached(a.assinatura.data(), resumo.data(), resumo.size(), k.chave.data()) != 0)
        throw Erro::msg(kNaoConfere);
    // The global signature covers the 64 signature bytes followed directly by the trusted comment,
    // so a comment changed or moved from another signature fails even when the package itself
    // matches.
    std::string global(reinterpret_cast<const char*>(a.assinatura.data()), a.assinatura.size());
    global += a.comentario;
    if (crypto_sign_verify_detached(a.global.data(), dados(global), global.size(), k.chave.data()) != 0)
        throw Erro::msg(kNaoConfere);
}

}  // namespace vormali
