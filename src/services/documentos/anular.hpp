// Cancelling a document ("documentos.anular"). A cancelled document keeps its number, lines, payments and
// signature; it moves to state "A" with its reason, and what its issue did to stock, lots, credits, settled
// balances, the coupon and loyalty points is reversed: stock by counter-movements in the journal ("Anulação "
// and the number), the rest in place. An origin it invoiced goes back to state "N" unless another invoice in
// force invoices it. Every guard (already cancelled, imported, communicated to the tax
// authority, settled, credit already moved, another store's document, a signed document issued after this
// computer's clock says it is now) runs inside the one write transaction
// before anything is written, so a refused cancellation changes nothing.
//
// Thread-safe: cancellations and emissions of one Estado are serialised by its `bloqueio_documentos` and by
// the database's write lock.
#pragma once

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

// The body of "documentos.anular". Returns null. Throws Erro: SemPermissao/NaoAutenticado, Msg (short reason,
// another store's document, or the refusal of the first guard that fails), NaoEncontrado, Db.
json documentos_anular(Estado& e, const AnularIn& in);

}  // namespace vormali
