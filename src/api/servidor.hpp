// The integration API's server: its start at program start-up, start, restart and stop, the listening
// sockets and the handling of each request (read and parse it, run the pipeline, log, reply), on the
// program's one HTTP server (rede/servidor_http).
//
// Listening: with "api.rede" on one dual-stack socket on every address (or 0.0.0.0 when the system has no
// IPv6); off, 127.0.0.1 and, when the system has it, ::1. Beside them, the tunnel's entrance on 127.0.0.1 at
// the API port plus two: only the program's own tunnel targets it, so a request arriving there came over the
// Internet and only there are the "cf-connecting-ip", "x-real-ip" and "x-forwarded-for" headers believed;
// everywhere else the peer is the client. The API runs without that entrance when it cannot open.
//
// Connections: at most 32 open. An address that has not yet presented an accepted key has 8 of them, and all
// such addresses together 16; an address whose key was accepted, 16 (no one address takes every place); 8 are
// kept for such addresses, each while it holds fewer than 4, so that addresses with a key holding many never
// take them all. An IPv6 address is counted by its /64. The tunnel's entrance has places of its own: 8 for
// connections waiting for their head (10 s from their acceptance at most; beyond them, connections wait to be
// accepted), and 8 for requests whose head named the caller, of which each caller (by its /64) holds 4 at
// most (beyond them 503 "ocupado" at once, without taking one; a request that finds the 8 taken waits for
// one until 10 s after its acceptance, then 503 "ocupado"). One request per connection; a request's body is
// read only once its key has been accepted. A head has 10 s from its first byte (on the tunnel's entrance,
// from the acceptance), each read 20 s, the whole request 30 s. Heads are read by the program's strict head
// reader (rede/cabeca_http).
// Handlers run on at most 32 worker threads ("vormali-api-pedido", 8 MiB stack).
//
// Thread-safety: the running server lives in the state, behind its own lock; every function may be called
// from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/estado.hpp"
#include "services/api/controlo.hpp"

namespace vormali {

inline constexpr int kLigacoesApiMaximas = 32;
inline constexpr int kLigacoesApiPorEndereco = 8;
inline constexpr int kLigacoesApiPorEnderecoComChave = 16;
inline constexpr int kLigacoesApiReservadas = 8;
inline constexpr int kLigacoesApiReservadasPorEndereco = 4;
inline constexpr int kLigacoesApiTunel = 8;
inline constexpr int kLigacoesApiPorChamadorDoTunel = 4;

// Puts the server's controls into the state (services/api/controlo), so that "api.guardar" reaches them.
void registar_servidor_api(Estado& e);

// The start at program start-up: registers the controls, reads the settings and starts the server when
// "api.ativo" says so. Prints its failures ("API: configuração ilegível: ...", "API não arrancou: ...",
// the latter also kept as the last start error); never throws.
void iniciar_servidor_api(Estado& e);

// Starts the server, or restarts it with another port or network flag; the same ones leave it as it is.
// Returns the port. Throws Erro Msg "Não foi possível abrir a porta {} da API: {}. Escolha outra porta ou
// autorize o Vormali na firewall." or "Não foi possível iniciar o servidor da API: {}"; a server stopped to
// change port stays stopped then.
uint16_t arrancar_servidor_api(Estado& e, uint16_t porta, bool rede);

// Stops the running server, if any: its listeners close; connections already accepted finish.
void parar_servidor_api(Estado& e);

// The port the running server was started with (none when stopped).
std::optional<uint16_t> porta_servidor_api(Estado& e);

// Connections of the running server open now.
int ligacoes_api_abertas(Estado& e);

// Waits until no connection of any server of the program is left (refused ones and running handlers
// included); false when the time ran out first.
bool esperar_fios_api(std::chrono::milliseconds limite);

}  // namespace vormali
