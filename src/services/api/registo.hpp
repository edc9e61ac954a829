// The integration API's request log (`api_pedidos`), the usage columns of an accepted key, the hourly
// housekeeping that removes log rows and idempotency records older than 90 days, and the clock in whole
// seconds the API's windows count with.
//
// One writer per state: a request's row gets its number at once (the next after the highest in the table,
// counted in memory) and is written with the others of the same moment in one transaction, at the latest
// 20 ms later, by the writer thread "vormali-api-registo"; `esvaziar_registo_api` writes what is waiting
// before it returns (the log methods, the program's clean end). The housekeeping runs on that thread.
//
// A request whose key was not accepted (none, a wrong one, a locked-out address, a path that is not the
// API's...) gets a row only as the first such request of its address, with its status and key row (if any),
// in the minute; the others of that address, status and key in that minute are counted in that row's `vezes`
// and answered with its number. The log therefore grows by the callers that hold a key, and otherwise by at
// most a row per address, status and key row a minute (beyond 10,000 of them in one minute, the rest share
// one row).
//
// Thread-safety: every function may be called from any thread; the queue is behind one lock, never held
// across a database call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/estado.hpp"
#include "services/api/enderecos.hpp"

namespace vormali {

// What one request leaves in the log.
struct RegistoPedidoApi {
    std::optional<int64_t> chave_id;
    bool chave_aceite = false;
    EnderecoIp ip;
    std::string metodo;
    std::string caminho;
    uint16_t estado = 0;              // the reply's status
    std::optional<std::string> erro;  // the reply's error text
    int64_t duracao_ms = 0;
};

// Whole seconds since 1970 by the program's clock; 0 before then.
int64_t agora_segundos();

// Queues the log row (and, for an accepted key, its usage columns), or counts the request in its address's
// row of the minute, and returns the row's number; none when the database takes no writes (damaged). Never
// throws.
std::optional<int64_t> registar_pedido_api(Estado& e, RegistoPedidoApi r);

// Writes every queued row now. Never throws.
void esvaziar_registo_api(Estado& e);

// The housekeeping, at most once an hour (the first call after start runs it). Never throws.
void limpar_registos_api(Estado& e);

}  // namespace vormali
