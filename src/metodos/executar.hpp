// Audited execution: the only way a method call is run. An audited configuration or record method
// (metodos/auditado.hpp) runs its body inside one write transaction that the method layer opens at the body's
// first write and commits after writing the change record in it, with the before and after snapshots read in
// it too: the change and its audit rows commit together or not at all, and a body cannot write outside it
// (core/escrita.hpp). Every audit row is sealed as it is written (auditoria/selo.hpp). Audit failures are
// printed on standard error and never change the call's outcome.
//
// Thread-safe: holds no lock of its own; the request context is thread-local to the call.
#pragma once

#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "metodos/resposta.hpp"

namespace vormali {

// Runs the call through despachar with its audit. Returns the dispatcher's value or throws its Erro,
// unchanged.
json executar_com_auditoria(Estado& e, std::string_view metodo, json params);

// The same, under the request context of a call from another station, a browser or the integration API:
// sessao_opcional, posto_atual and origem_pedido see the context for the whole call.
json executar_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params);

// The same two for an entrance that sends the reply as text: a method with a text body (never an audited
// one) answers with its text, every other with its value. The same frame, checks and errors.
Resposta executar_resposta(Estado& e, std::string_view metodo, json params);
Resposta executar_resposta_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params);

}  // namespace vormali
