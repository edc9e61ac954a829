// The station protocol: key derivation with its cache, envelopes and the request record.
#include "rede/protocolo.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "core/erro.hpp"
#include "core/pedido_json.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// The derived keys of a state.
struct CacheChavesRede {
    // The mutex covers only the map; the counter is atomic, so derivacoes_chave_rede reads it
    // without waiting. Entries are never removed: the map grows by one key for each distinct pair.
    std::mutex m;
    std::map<std::pair<std::string, std::string>, Bytes> chaves;  // GUARDED_BY(m)
    std::atomic<uint64_t> derivacoes{0};
};

// Missing, not text and not valid Base64 all give the same empty result, so abrir_envelope needs
// one test for each member.
std::optional<Bytes> membro_base64(const json& envelope, const char* nome) {
    auto it = envelope.find(nome);
    if (it == envelope.end() || !it->is_string()) return std::nullopt;
    return base64_decodificar_estrito(it->get_ref<const std::string&>());
}

}  // namespace

Bytes derivar_chave_rede_sem_cache(std::string_view chave, std::string_view sal) {
    const std::string limpa = aparar(chave);
    // The salt text is not trimmed, unlike the key: "abc" gives "vormali-rede:abc", and "abc "
    // gives another key.
    const std::string salgado = std::string(rotulo_chave) + std::string(sal);
    Bytes chave_derivada(32);
    // OpenSSL returns 1 on success. Anything else throws, so a buffer that was not filled never
    // serves as a key.
    if (PKCS5_PBKDF2_HMAC(limpa.data(), static_cast<int>(limpa.size()),
                          reinterpret_cast<const unsigned char*>(salgado.data()),
                          static_cast<int>(salgado.size()), kIteracoesChaveRede, EVP_sha256(),
                          static_cast<int>(chave_derivada.size()), chave_derivada.data()) != 1)
        throw Erro::msg("Não foi possível derivar a chave de rede.");
    return chave_derivada;
}

Bytes derivar_chave_rede(Estado& e, std::string_view chave, std::string_view sal) {
    auto& cache = e.parte<CacheChavesRede>();
    // The pair holds the trimmed key, so " k " and "k" share one entry instead of paying for two
    // derivations.
    std::pair<std::string, std::string> par{aparar(chave), std::string(sal)};
    {
        std::lock_guard l(cache.m);
        auto it = cache.chaves.find(par);
        // The copy is made while the lock is still held.
        if (it != cache.chaves.end()) return it->second;
    }
    // 100000 iterations take tens of milliseconds: computed outside the lock, so other pairs and cache hits
    // are not kept waiting. Two threads needing the same new pair may both compute it; the value is the same.
    Bytes chave_derivada = derivar_chave_rede_sem_cache(par.first, par.second);
    // Reached only when the derivation did not throw. Two threads deriving the same pair count
    // twice, so this can exceed the number of entries.
    cache.derivacoes.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard l(cache.m);
    cache.chaves[std::move(par)] = chave_derivada;
    return chave_derivada;
}

uint64_t derivacoes_chave_rede(Estado& e) {
    return e.parte<CacheChavesRede>().derivacoes.load(std::memory_order_relaxed);
}

json selar_envelope_com_nonce(const Bytes& chave, std::string_view rotulo, std::string_view claro,
                              const Bytes& nonce) {
    // The label is authenticated but does not travel in the envelope: the reader must supply the
    // same one, so a sealed request cannot be opened as a reply.
    Bytes cifrado = aes_gcm_cifrar(chave, nonce, rotulo, claro);
    return json{{"v", kProtocoloRede}, {"n", base64_codificar(nonce)}, {"c", base64_codificar(cifrado)}};
}

json selar_envelope(const Bytes& chave, std::string_view rotulo, std::string_view claro) {
    return selar_envelope_com_nonce(chave, rotulo, claro, bytes_aleatorios(kTamanhoNonceRede));
}

std::optional<std::string> abrir_envelope(const Bytes& chave, std::string_view rotulo, const json& envelope) {
    if (!envelope.is_object()) return std::nullopt;
    auto nonce = membro_base64(envelope, "n");
    if (!nonce || nonce->size() != kTamanhoNonceRede) return std::nullopt;
    auto cifrado = membro_base64(envelope, "c");
    // Exactly 16 bytes is the tag alone, an empty plaintext, and is let through; 15 cannot hold a
    // tag.
    if (!cifrado || cifrado->size() < kTamanhoTagRede) return std::nullopt;
    auto claro = aes_gcm_decifrar(chave, *nonce, rotulo, como_texto(*cifrado));
    if (!claro) return std::nullopt;
    return std::string(como_texto(*claro));
}

std::string texto_pedido(const Pedido& p) {
    json j{{"token", p.token},   {"posto", p.posto.valor},
           {"metodo", p.metodo}, {"params", p.params},
           {"t", p.t},           {"id", p.id}};
    // An absent optional is left out of the text, not written as null.
    if (p.descricao_posto) j["descricao_posto"] = *p.descricao_posto;
    if (p.aparelho) j["aparelho"] = *p.aparelho;
    // Invalid UTF-8 becomes the replacement character; the default handler would throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Pedido ler_pedido(std::string_view claro) {
    json valor = ler_json_pedido(claro, "o pedido");
    Pedido p = ler_registo<Pedido>(valor);
    // campos() does not list this member, so it is picked up by hand. A value that is not text
    // leaves it absent and the request is still read.
    if (valor.is_object())
        if (auto it = valor.find("aparelho"); it != valor.end() && it->is_string())
            p.aparelho = it->get<std::string>();
    return p;
}

json ler_resposta(std::string_view claro) {
    json valor = ler_json_pedido(claro, "a resposta", ChavesRepetidas::ultima);
    if (!valor.is_object()) throw Erro::json("a resposta não é um objecto");
    return valor;
}

std::string texto_posto_desconhecido(int64_t posto_id) {
    return "O posto " + std::to_string(posto_id) + " não existe neste servidor.";
}

std::string novo_id_pedido() {
    // URL-safe Base64's 64 characters in ASCII order.
    static constexpr std::string_view kOrdem =
        "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    std::string id(22, kOrdem[0]);
    // A clock before 1970 counts as 0; cast directly, a negative value would become a huge number.
    auto ms = static_cast<uint64_t>(std::max<int64_t>(agora_ms(), 0));
    // Six bits at a time, filled from the last place to the first, so the most significant digit
    // leads and text order is time order. For ms = 65, id[7] and id[6] both become '0' and the
    // rest stay '-': "------00".
    for (size_t i = 8; i-- > 0; ms >>= 6)
        id[i] = kOrdem[ms & 63];
    const Bytes acaso = bytes_aleatorios(14);
    // 256 is a multiple of 64, so the mask favours no character. The 14 bytes fill places 8 to 21
    // exactly.
    for (size_t i = 0; i < acaso.size(); ++i)
        id[8 + i] = kOrdem[acaso[i] & 63];
    return id;
}

int64_t agora_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(agora().time_since_epoch()).count();
}

}  // namespace vormali
