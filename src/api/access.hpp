// The access-token check of requests that came through the tunnel (the access service's signed token,
// verified before the API key is looked at).
//
// Thread-safe: no state of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "api/config.hpp"
#include "api/http.hpp"

namespace vormali {

// Whether the check applies to the request: both settings filled, and the request arrived on the tunnel's
// entrance (it came over the Internet, whatever it carries) or carries "cf-ray" or "cf-connecting-ip".
bool access_aplica(const ConfigApi& config, const PedidoApi& pedido);

// The check: none when the request may go on, else its refusal (403 or 503 "cloudflare_access").
std::optional<RespostaApi> verificar_access(const ConfigApi& config, const PedidoApi& pedido, int64_t agora);

}  // namespace vormali
