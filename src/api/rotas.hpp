// The route table of the integration API: the 33 routes under "/api/v1" with their method, path (a segment
// in braces is a placeholder), whether they need a key and the permission the dispatcher requires; the cut
// of a request path into decoded segments; and the matching of segments against a route's path.
// Thread-safe: constant data and pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vormali {

struct RotaApi {
    std::string_view metodo;
    std::string_view caminho;    // relative to "/api/v1"
    bool chave;                  // needs an API key
    std::string_view permissao;  // "" = none at dispatch
};

// The 33 routes in their fixed order.
std::span<const RotaApi> rotas_api();

// The part of a request path after "/api/v1" cut at every "/", empty pieces skipped, each piece
// percent-decoded with "+" kept.
std::vector<std::string> segmentos_caminho(std::string_view resto);

// True when the request's segments match the route path (same count; each route segment a placeholder or
// equal byte for byte).
bool caminho_corresponde(const std::vector<std::string>& segmentos, std::string_view caminho_rota);

// The first route whose path matches, the method not compared; nullptr when none does.
const RotaApi* rota_do_caminho(const std::vector<std::string>& segmentos);

}  // namespace vormali
