// The call path of the station server: what a POST "/" (or "/rpc") becomes once its body has been read. It
// locks out addresses that keep sending a wrong network key, refuses stale, replayed and pre-start requests,
// carries each request out at most once under its id (a copy sent again is answered from the record the call
// left, rede/desfechos.hpp), keeps the device registry (rede/registo_sessoes) current, runs the method
// through the method layer under a request context of origin "rede" or "internet", and hands files that a
// method made on the server to the device that asked for them ("ficheiros.descarregar").
//
// Thread-safety: every function may be called from many connection threads at once. The wrong-key records,
// the seen request ids and the files for download are each kept in the Estado behind their own lock, held
// only for one lookup or update, never while a method runs; a request's turn is waited for without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/cripto.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "rede/protocolo.hpp"

namespace vormali {

inline constexpr int kChavesErradasAteBloquear = 10;
inline constexpr auto kJanelaChavesErradas = std::chrono::seconds(600);
inline constexpr int64_t kDesvioRelogioMaximoMs = 900000;
inline constexpr size_t kPedidosVistosAntesDeLimpar = 50000;
// Seen ids are dropped only once older than twice the clock skew: until then the clock check alone would let
// a replay through.
inline constexpr int64_t kIdadePedidoVistoMs = 1800000;
inline constexpr auto kValidadeDescarga = std::chrono::seconds(3600);
inline constexpr uintmax_t kDescargaMaxima = 64ull * 1024 * 1024;

// One POST as the server read it.
struct ChamadaRecebida {
    std::string corpo;
    std::string endereco;  // caller address
    bool pela_internet = false;
    std::optional<std::string> user_agent;
    std::optional<std::string> local;  // from the tunnel's location headers
};

// The reply of the call path: status and the JSON body (a plain {"ok": false, "erro"} or a sealed envelope).
struct RespostaChamada {
    int status = 200;
    json corpo;
    bool chave_valida = false;  // the request was sealed with the network key
};

// The call path, in its order: lockout, JSON, earlier protocol, envelope, Pedido, clock, start of the server,
// replay and the request's turn, its record (a request sent again after its reply was lost), method. The key
// and salt are those of the current network settings at this moment.
RespostaChamada atender_chamada_rede(Estado& e, const ChamadaRecebida& chamada);

// Counts one wrong key for the address at `agora`; true when the address is now locked out.
bool registar_chave_errada(Estado& e, const std::string& endereco,
                           std::chrono::steady_clock::time_point agora);
// Whether the address is locked out at `agora`; a lockout that has ended removes the address's record.
bool endereco_bloqueado(Estado& e, const std::string& endereco, std::chrono::steady_clock::time_point agora);

// The turn of one request id on the server, held while that request is answered (its record looked up, or
// its call carried out): a copy of the request sent again under the same id waits for it, and is then
// answered from the record the call left (rede/desfechos.hpp), so that the call is carried out at most once.
class VezPedido {
  public:
    VezPedido(VezPedido&& o) noexcept;
    VezPedido(const VezPedido&) = delete;
    VezPedido& operator=(const VezPedido&) = delete;
    VezPedido& operator=(VezPedido&&) = delete;
    ~VezPedido();  // gives the turn back

  private:
    friend std::optional<VezPedido> tomar_vez_pedido(Estado&, const std::string&, int64_t, int64_t);
    friend VezPedido esperar_vez_pedido(Estado&, const std::string&, int64_t);
    VezPedido(Estado& e, std::string id) : e_(&e), id_(std::move(id)) {}
    Estado* e_;
    std::string id_;
};

// Records request `id` with its stamp `t` at `agora_ms` and takes its turn, waiting while another copy of it
// holds the turn. None when the id came before with a stamp as late or later: the same request replayed, or
// a copy overtaken by one its client sent again since.
std::optional<VezPedido> tomar_vez_pedido(Estado& e, const std::string& id, int64_t t, int64_t agora_ms);

// Takes the turn of request `id`, waiting while a copy of it is being answered, without recording a stamp of
// it: for a look at what became of the request (a copy that comes later is still let through to its record).
VezPedido esperar_vez_pedido(Estado& e, const std::string& id, int64_t agora_ms);

// The moment (agora_ms) this Estado's station server opened; requests stamped before it are refused.
void definir_arranque_servidor(Estado& e, int64_t arranque_ms);

// Runs one opened request for a device: the refusal of station-local methods, "ficheiros.descarregar", what
// became of an earlier request of the device (kMetodoDesfecho, rede/desfechos.hpp: its turn waited for), the
// registry, the store of the caller's station, the method. {"ok": true, "dados"} or {"ok": false, "erro"}.
json executar_pedido_rede(Estado& e, const Pedido& p, const ChamadaRecebida& chamada);

// Records a file a method made for the device of `token`: only a regular file whose real path lies in the
// exports folder and outside the data folder. False when refused.
bool registar_ficheiro_descarga(Estado& e, const std::string& token, const std::string& ficheiro,
                                std::chrono::steady_clock::time_point agora);
// The reply to "ficheiros.descarregar" for the device of `token`.
json descarregar_ficheiro(Estado& e, const std::string& token, const json& params,
                          std::chrono::steady_clock::time_point agora);

}  // namespace vormali
