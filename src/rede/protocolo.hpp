// The station protocol, the one language spoken between the stations of a business and by browsers that load
// the front end from the server station: the fixed labels, the key derived from the network key and the
// server's salt, the sealed envelope {"v", "n", "c"} (AES-256-GCM) and the request record `Pedido`. Both
// sides use this module, so a change here is a change of the wire format: the labels are frozen.
//
// Thread-safe: the derived-key cache of a state is behind one mutex, never held during a derivation;
// everything else is a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cripto.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// Put before the salt text to make the PBKDF2 salt (13 characters).
inline constexpr std::string_view rotulo_chave = "vormali-rede:";
// Associated data of every request envelope, client to server (22 characters).
inline constexpr std::string_view rotulo_pedido = "vormali-rede/pedido/v2";
// Associated data of every sealed reply, server to client (24 characters).
inline constexpr std::string_view rotulo_resposta = "vormali-rede/resposta/v2";

inline constexpr int kProtocoloRede = 2;
inline constexpr int kIteracoesChaveRede = 100000;
inline constexpr size_t kTamanhoNonceRede = 12;
inline constexpr size_t kTamanhoTagRede = 16;

// The server's refusal of a request stamped before the server started (the ids it saw before then are
// forgotten, so such a request could be a replay). Nothing was done: the client sends the request once more
// with a new stamp, and shows this only when that is refused too.
inline constexpr const char* kRecusaAnteriorAoArranque =
    "O servidor acabou de reiniciar e não fez este pedido. Tente de novo dentro de momentos; se esta "
    "mensagem voltar, acerte a data e a hora deste posto.";

// The server's refusal of a request made as a station it does not have: a call runs as the station it names,
// never as another one.
std::string texto_posto_desconhecido(int64_t posto_id);

// The 32-byte AES-256-GCM key of a network key and a salt text: PBKDF2-HMAC-SHA256, 100000 iterations, of the
// network key without surrounding white space, salted with rotulo_chave followed by the salt text as given.
// Each (key, salt) pair is derived once per state; later calls copy it from the state's cache.
Bytes derivar_chave_rede(Estado& e, std::string_view chave, std::string_view sal);
// How many derivations the state's cache has computed (cache hits not counted).
uint64_t derivacoes_chave_rede(Estado& e);
// The derivation itself, without a cache (tens of milliseconds): for stand-ins and benchmarks.
Bytes derivar_chave_rede_sem_cache(std::string_view chave, std::string_view sal);

// The envelope of a plaintext: {"v": 2, "n": Base64 of a fresh 12-byte nonce, "c": Base64 of
// ciphertext||tag}, with the label as associated data.
json selar_envelope(const Bytes& chave, std::string_view rotulo, std::string_view claro);
// The same with a given nonce. Only for fixed test vectors: a nonce must never be used twice with a key.
json selar_envelope_com_nonce(const Bytes& chave, std::string_view rotulo, std::string_view claro,
                              const Bytes& nonce);
// The plaintext of an envelope sealed with this key and label; none for anything that cannot be opened (not
// an object, "n" or "c" missing, not text or not strict standard Base64, a nonce other than 12 bytes, "c"
// shorter than the tag, a wrong key or label). "v" is not looked at.
std::optional<std::string> abrir_envelope(const Bytes& chave, std::string_view rotulo, const json& envelope);

// The request record a sealed envelope carries.
struct Pedido {
    std::string token;                           // the calling device's identity
    ComPadrao<int64_t, 1> posto;                 // the calling station's id
    std::string metodo;                          // method name
    json params;                                 // passed on unchanged; null when absent
    std::optional<std::string> descricao_posto;  // the calling station's description
    int64_t t = 0;                               // the sender's clock, UTC milliseconds
    std::string id;                              // request id, repeated by the reply
    // The calling program's lasting identity, which owns the records of its requests (rede/desfechos.hpp)
    // across its restarts, where its token lasts only as long as the program runs; absent: the token does.
    // Read from an object only, after the fields above.
    std::optional<std::string> aparelho;
    static constexpr std::string_view nome_registo = "Pedido";
    static constexpr auto campos() {
        return std::tuple{campo("token", &Pedido::token),
                          campo("posto", &Pedido::posto),
                          campo("metodo", &Pedido::metodo),
                          campo_padrao("params", &Pedido::params),
                          campo("descricao_posto", &Pedido::descricao_posto),
                          campo("t", &Pedido::t),
                          campo("id", &Pedido::id)};
    }
};

// The compact JSON text of a request, as a client seals it.
std::string texto_pedido(const Pedido& p);
// Reads a request's plaintext through the program's one JSON reader. Throws Erro Json with the reader's text
// (`detalhe()`): not JSON, not an object, a required member missing, a wrong type.
Pedido ler_pedido(std::string_view claro);
// Reads the plaintext of a sealed reply: a JSON object ({"ok", "dados" | "erro", "id"}). Throws Erro Json.
json ler_resposta(std::string_view claro);

// A new request id: 22 characters of URL-safe Base64's alphabet, the first 8 the milliseconds of the clock in
// that alphabet's ASCII order, the other 14 random (84 bits). The ids a station makes sort in the order it
// made them, so that the server's records, kept by id, grow at their end rather than in every page of them.
std::string novo_id_pedido();

// The current UTC time in milliseconds since 1970-01-01, from the program's replaceable clock.
int64_t agora_ms();

}  // namespace vormali
