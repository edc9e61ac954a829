// The integration API's request log (`api_pedidos`), the usage columns of an accepted key, the hourly
// housekeeping that removes log rows and idempotency records older than 90 days, and the clock in whole
// seconds the API's windows count with.
//
// One writer per state: a request's row gets its number at once (the next after the highest in the table,
// counted in memory) and is written with the others of the same moment in one transaction, at the latest
// 20 ms later, by the writer thread "vormali-api-reg". A batch the database does not take (busy past its
// time-out, full, read-only) is kept and written again a second later, before what came after it; while more
// than kRegistoApiPorEscreverMaximo rows wait, a new request gets no row and no number (counted, and said on
// standard error once the log is written again, or at the end). The housekeeping runs on that thread.
//
// Nothing a method call does waits for that thread, which needs the database's write lock that the call may
// hold: the methods that show the log or a key's use read the database and add what waits in memory
// (`registo_api_por_escrever`). `esvaziar_registo_api` waits for one writing of what is queued (the
// program's clean end, tests), and only outside a call.
//
// A request whose key was not accepted (none, a wrong one, a locked-out address, a path that is not the
// API's...) gets a row only as the first such request of its caller (an IPv4 address, or an IPv6 address's
// /64), method, path, status, key row and error text in the minute; the others identical to it in that minute
// are counted in that row's `vezes` and answered with its number. At most kRegistoApiRecusadosPorMinuto such
// rows are written in a minute, over all callers; the refused requests beyond them share one row of the
// minute. The log therefore grows by the callers that hold a key, and otherwise by a bounded number of rows a
// minute whatever the mix of addresses.
//
// Thread-safety: every function may be called from any thread; the queue is behind one lock, never held
// across a database call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Rows of requests without an accepted key written in one minute, over all callers (the rest share one).
inline constexpr size_t kRegistoApiRecusadosPorMinuto = 100;
// Rows kept in memory while the database does not take them.
inline constexpr size_t kRegistoApiPorEscreverMaximo = 10000;

// Whole seconds since 1970 by the program's clock; 0 before then.
int64_t agora_segundos();

// Queues the log row (and, for an accepted key, its usage columns), or counts the request in the row that
// stands for it, and returns the row's number; none when the database takes no writes (damaged) or too many
// rows wait already. Never throws.
std::optional<int64_t> registar_pedido_api(Estado& e, RegistoPedidoApi r);

// A row of the log not in the database yet, as it will be written.
struct PedidoApiPorEscrever {
    int64_t id = 0;
    std::string data_hora;
    RegistoPedidoApi r;  // `erro` already cut to the column's 500 characters
};

// The use of an accepted key that rows add up to: its requests, the last one's moment and address.
struct UsoChaveApi {
    int64_t pedidos = 0;
    std::string data_hora;
    std::string ip;
};
// Counts the row in its key's use, when its key was accepted.
void contar_uso_chave(std::map<int64_t, UsoChaveApi>& usos, const PedidoApiPorEscrever& p);

// What the log holds in memory: the rows not written yet (queued, being written, or kept after a failed
// write), in order of their numbers, and the counts (`vezes`) of rows, written or not, not written yet.
// Taken before reading the table, a row written meanwhile is in both: the table's copy is the same row.
struct RegistoApiPorEscrever {
    std::vector<PedidoApiPorEscrever> linhas;
    std::map<int64_t, int64_t> vezes;
};
RegistoApiPorEscrever registo_api_por_escrever(Estado& e);

// Writes every queued row now and returns once that writing has ended (written, or kept after a failure).
// Inside a method call, or in work done for one, it only asks for the writing and returns. Never throws.
void esvaziar_registo_api(Estado& e);

// The housekeeping, at most once an hour (the first call after start runs it). Never throws.
void limpar_registos_api(Estado& e);

// For tests: while held, the writer takes nothing from the queue (what comes waits there, and is shown by
// `registo_api_por_escrever`).
void reter_registo_api(Estado& e, bool reter);

}  // namespace vormali
