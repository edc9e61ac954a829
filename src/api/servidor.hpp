// The integration API's server: its start at program start-up, start, restart and stop, the listening
// sockets, the accept loops and the handling of one connection (read and parse one request, run the
// pipeline, log, reply, housekeeping, close).
//
// Listening: with "api.rede" on one dual-stack socket on every address (or 0.0.0.0 when the system has no
// IPv6); off, 127.0.0.1 and, when the system has it, ::1. Beside them, the tunnel's entrance on 127.0.0.1 at
// the API port plus two: only the program's own tunnel targets it, so a request arriving there came over the
// Internet and only there are the "cf-connecting-ip", "x-real-ip" and "x-forwarded-for" headers believed;
// everywhere else the peer is the client. The API runs without that entrance when it cannot open.
//
// Thread-safety: the running server's slot and the last start error are each behind their own lock (slot
// first, then error); every function may be called from any thread. One accept thread per listening socket
// ("vormali-api") and one thread per connection ("vormali-api-pedido", 8 MiB stack), at most 32 connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/estado.hpp"

namespace vormali {

inline constexpr int kLigacoesApiMaximas = 32;

// The tunnel's entrance of an API port (none above 65533).
std::optional<uint16_t> porta_tunel_api(uint16_t porta);

// The process-wide handle of the state that "api.guardar" starts the server with; none before start-up
// stores it.
void guardar_estado_global(Estado& e);
Estado* estado_global();

// The start at program start-up: stores the state's handle, reads the settings and starts the server when
// "api.ativo" says so. Prints its failures ("API: configuração ilegível: ...", "API não arrancou: ...",
// the latter also kept as the last start error); never throws.
void iniciar_servidor_api(Estado& e);

// Starts the server, or restarts it with another port or network flag; the same ones leave it as it is.
// Returns the port. Throws Erro Msg "Não foi possível abrir a porta {} da API: {}. Escolha outra porta ou
// autorize o Vormali na firewall." or "Não foi possível iniciar o servidor da API: {}"; a server stopped to
// change port stays stopped then.
uint16_t arrancar_servidor_api(Estado& e, uint16_t porta, bool rede);

// Stops the running server, if any: its accept loops end; connections already accepted finish.
void parar_servidor_api();

// The port the running server was started with (none when stopped) and the last failed start's text.
std::optional<uint16_t> porta_servidor_api();
std::optional<std::string> erro_servidor_api();
void definir_erro_servidor_api(std::optional<std::string> texto);

// Connections being handled now.
int ligacoes_api_abertas();
// Waits until every connection thread has ended; false when the time ran out first.
bool esperar_fios_api(std::chrono::milliseconds limite);

}  // namespace vormali
