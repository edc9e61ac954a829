// The integration API's request log (`api_pedidos`), the usage columns of an accepted key, the hourly
// housekeeping that removes log rows and idempotency records older than 90 days, and the clock in whole
// seconds the API's windows count with. Thread-safe: the last housekeeping time is one atomic value of the
// state's API part; every statement borrows its own pooled connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/enderecos.hpp"
#include "api/http.hpp"
#include "core/estado.hpp"

namespace vormali {

// What one request leaves in the log.
struct RegistoPedidoApi {
    std::optional<int64_t> chave_id;
    bool chave_aceite = false;
    EnderecoIp ip;
    std::string metodo;
    std::string caminho;
    const RespostaApi* resposta = nullptr;
    int64_t duracao_ms = 0;
};

// Whole seconds since 1970 by the program's clock; 0 before then.
int64_t agora_segundos();

// Writes the log row (and, for an accepted key, its usage columns); the row's id, or none when it could not
// be written. Never throws.
std::optional<int64_t> registar_pedido_api(Estado& e, const RegistoPedidoApi& r);

// The housekeeping, at most once an hour (the first call after start runs it). Never throws.
void limpar_registos_api(Estado& e);

}  // namespace vormali
