// The request pipeline of the integration API: the single path every parsed request takes between the
// connection and the route handlers. In order: the "/api/v1" prefix, the path segments, the two open routes
// (health and the OpenAPI document) and the route table's paths; every other request needs a key.
//
// Thread-safe: no state of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "api/enderecos.hpp"
#include "api/http.hpp"
#include "core/estado.hpp"

namespace vormali {

struct ResultadoPipeline {
    RespostaApi resposta;
    std::optional<int64_t> chave_id;  // the key row the request named, once identified
    bool chave_aceite = false;        // the key passed authentication
};

// Never throws: every problem becomes an error reply.
ResultadoPipeline processar_pedido_api(Estado& e, const PedidoApi& pedido, const EnderecoIp& cliente);

}  // namespace vormali
