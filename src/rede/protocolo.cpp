// The station protocol: key derivation with its cache, envelopes and the request record.
#include "rede/protocolo.hpp"

#include <openssl/evp.h>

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

std::mutex g_mutex_chaves;
std::map<std::pair<std::string, std::string>, Bytes> g_chaves;  // GUARDED_BY(g_mutex_chaves)
std::atomic<uint64_t> g_derivacoes{0};

std::optional<Bytes> membro_base64(const json& envelope, const char* nome) {
    auto it = envelope.find(nome);
    if (it == envelope.end() || !it->is_string()) return std::nullopt;
    return base64_decodificar_estrito(it->get_ref<const std::string&>());
}

}  // namespace

Bytes derivar_chave_rede(std::string_view chave, std::string_view sal) {
    std::pair<std::string, std::string> par{aparar(chave), std::string(sal)};
    {
        std::lock_guard l(g_mutex_chaves);
        auto it = g_chaves.find(par);
        if (it != g_chaves.end()) return it->second;
    }
    // 100000 iterations take tens of milliseconds: computed outside the lock, so other pairs and cache hits
    // are not kept waiting. Two threads needing the same new pair may both compute it; the value is the same.
    const std::string salgado = std::string(rotulo_chave) + par.second;
    Bytes chave_derivada(32);
    if (PKCS5_PBKDF2_HMAC(par.first.data(), static_cast<int>(par.first.size()),
                          reinterpret_cast<const unsigned char*>(salgado.data()),
                          static_cast<int>(salgado.size()), kIteracoesChaveRede, EVP_sha256(),
                          static_cast<int>(chave_derivada.size()), chave_derivada.data()) != 1)
        throw Erro::msg("Não foi possível derivar a chave de rede.");
    g_derivacoes.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard l(g_mutex_chaves);
    g_chaves[std::move(par)] = chave_derivada;
    return chave_derivada;
}

uint64_t derivacoes_chave_rede() {
    return g_derivacoes.load(std::memory_order_relaxed);
}

json selar_envelope_com_nonce(const Bytes& chave, std::string_view rotulo, std::string_view claro,
                              const Bytes& nonce) {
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
    if (!cifrado || cifrado->size() < kTamanhoTagRede) return std::nullopt;
    auto claro = aes_gcm_decifrar(chave, *nonce, rotulo, como_texto(*cifrado));
    if (!claro) return std::nullopt;
    return std::string(como_texto(*claro));
}

std::string texto_pedido(const Pedido& p) {
    json j{{"token", p.token},   {"posto", p.posto.valor},
           {"metodo", p.metodo}, {"params", p.params},
           {"t", p.t},           {"id", p.id}};
    if (p.descricao_posto) j["descricao_posto"] = *p.descricao_posto;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

Pedido ler_pedido(std::string_view claro) {
    json valor = ler_json_pedido(claro, "o pedido");
    return ler_registo<Pedido>(valor);
}

json ler_resposta(std::string_view claro) {
    json valor = ler_json_pedido(claro, "a resposta", ChavesRepetidas::ultima);
    if (!valor.is_object()) throw Erro::json("a resposta não é um objecto");
    return valor;
}

std::string novo_id_pedido() {
    return base64url_codificar(bytes_aleatorios(16));
}

int64_t agora_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(agora().time_since_epoch()).count();
}

}  // namespace vormali
