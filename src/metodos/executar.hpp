// Audited method execution: the only way a method call is run. For the audited configuration and record
// methods (metodos/auditado.hpp) it takes a snapshot before and after a successful call and writes one change
// record in the body's own write transaction, so the change and its audit rows commit together; every audit
// row is sealed as it is written (auditoria/selo.hpp). Audit failures are printed on standard error and never
// change the call's outcome.
//
// Thread-safe: holds no lock of its own; the request context is thread-local to the call.
#pragma once

#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// Runs the call through despachar with its audit. Returns the dispatcher's value or throws its Erro,
// unchanged.
json executar_com_auditoria(Estado& e, std::string_view metodo, json params);

// The same, under the request context of a call from another station, a browser or the integration API:
// sessao_opcional, posto_atual and origem_pedido see the context for the whole call.
json executar_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params);

}  // namespace vormali
