// Reading documents back: one document whole ("documentos.obter": its row with its type's print settings,
// lines, payments, settlements both ways, derived documents, withholdings, costs, VAT summary, the company,
// the print options, its e-invoicing state and loyalty points) and the documents screen's list
// ("documentos.listar": bound filters, newest first by date and time of issue, 1000 rows by default).
//
// A signed-in session is enough; a user tied to a store reads only that store's documents (and those without
// a warehouse). Nothing is written. The emission's reply is the same document, read the same way, and so is
// the reply a station's request to emit it is answered with when asked again (read without a session).
//
// Thread-safe: each read borrows a pooled connection and gives it back before the next, so a reader never
// holds two connections at once.
#pragma once

#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/json.hpp"
#include "services/documentos/registos.hpp"

namespace vormali {

struct Estado;

// The e-invoicing state as stored, or "PENDENTE" when the document is not queued yet. Pure.
std::string estado_fe_omissao(const std::optional<std::string>& estado);

// The document `in.id` with the thirteen keys documento, linhas, pagamentos, liquidacoes, recibos, derivados,
// retencoes, custos, resumo_iva, empresa, opcoes, fe and fidelizacao. Throws Erro
// NaoAutenticado, NaoEncontrado, Msg "Este documento é de outra loja.", Db.
json documentos_obter(Estado& e, const IdIn& in);

// What the emission knows of the document it has just written: the lists it wrote nothing into (a new
// document is nobody's origin and was settled by no receipt yet) and whether it wrote loyalty points.
struct DocumentoNovo {
    bool liquidacoes = true;
    bool retencoes = true;
    bool custos = true;
    bool pontos = true;
};

// The emission's reply: documentos_obter's value of the document `id` just written, without the queries of
// the lists `novo` knows to be empty. Throws as documentos_obter.
json documento_emitido(Estado& e, int64_t id, const DocumentoNovo& novo);

// documentos_obter's value of the document `id` read for the record of the call that created it
// (Ganchos::documento_criado): without a session, as that call passed its checks. Throws Erro NaoEncontrado,
// Db.
json documento_criado(Estado& e, int64_t id);

// The list of documents matching the filter, newest first: walked through the index of its customer, state
// or type filter, through the indexes of its group's types merged in the list's order, else the plain list's,
// from the period's last moment of issue to its first; for a search text shaped like a number through the
// index of numbers (services/documentos/pesquisa_numero), unless it names a whole series ("FR H/"), which the
// list's own order finds at once. The rows are those the plain query gives. Throws Erro NaoAutenticado, Db.
json documentos_listar(Estado& e, const FiltroDocumentos& f);

}  // namespace vormali
