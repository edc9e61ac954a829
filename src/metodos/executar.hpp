// Execution of a call: the only way a method call is run. Every call runs its body in one write scope
// (core/escrita.hpp): a call that only reads opens no transaction and holds no connection between its reads;
// the first write opens the call's one transaction, which the method layer commits after the body (for an
// audited method, metodos/auditado.hpp, with its before and after snapshots read in it and its change record
// written in it: the change and its audit rows commit together or not at all); a body cannot write outside
// it. What the body handed to apos_confirmar runs after the commit, and may shape the reply; once a change is
// committed, a failure there is said in the reply's warning (core/escrita.hpp, juntar_aviso), never answered
// as the call's error. Every audit row is sealed as it is written (auditoria/selo.hpp). Audit failures are
// printed on standard error and never change the call's outcome.
//
// Thread-safe: holds no lock of its own; the request context is thread-local to the call.
#pragma once

#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "metodos/resposta.hpp"

namespace vormali {

// Runs the call through despachar in its write scope, with its audit and what it leaves for after its commit.
// Returns the dispatcher's value (as the actions after the commit left it, with the warning of any that
// failed once the call had committed a change) or throws its Erro, unchanged (or, when the call committed
// nothing, the first error of an action after it). Run by a body of a call on the same database, it runs
// inside that call (an audited method is refused there).
json executar_com_auditoria(Estado& e, std::string_view metodo, json params);

// The same, under the request context of a call from another station, a browser or the integration API:
// sessao_opcional, posto_atual and origem_pedido see the context for the whole call. A context carrying the
// id of a station's request (`id_pedido`) has the call's reply recorded under that id, in the call's
// transaction, when the call writes (rede/desfechos.hpp); the calls it makes do not see the id. For a method
// whose effect reaches outside the database (efeito_fora_da_base) the outcome, its reply or its error, is
// recorded once the call has ended, that is once the effect has happened.
json executar_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params);

// The same two for an entrance that sends the reply as text: a method with a text body (never an audited
// one) answers with its text, every other with its value. The same frame, checks and errors.
Resposta executar_resposta(Estado& e, std::string_view metodo, json params);
Resposta executar_resposta_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params);

// executar_resposta for this station's own window, under the key its caller made for the call and keeps with
// it (a sale's): the call's reply is recorded under the key as a station's request's is, device "local", and
// a call made again under a key already recorded is answered from that record, never carried out again
// (rede/desfechos.hpp; kPedidoRepetido for a key recorded for another method or device).
Resposta executar_resposta_sob_chave(Estado& e, std::string_view metodo, json params,
                                     const std::string& chave);

}  // namespace vormali
