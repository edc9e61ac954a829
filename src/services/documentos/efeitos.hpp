// The consequences of a document being issued, written on the emission's write transaction once the document
// row exists: the coupon use, the credits a balance compensation consumes and the supplier-document fields
// (right after the row); the stock and lot movements of each line (right after the line's row); then the
// payments, withholdings, additional costs, the settlements of a receipt, the effects on the origin document
// (a credit note settles it, gives back loyalty points, refunds in cash or leaves a credit; a conversion
// marks a pro-forma as invoiced), the customer's loyalty points and the EMITIR audit row.
//
// Every function runs on the caller's connection inside its write transaction and opens or commits nothing:
// a failure (a stock shortage, a missing lot, a database refusal) is thrown and the caller's rollback takes
// back the whole document, its number included.
//
// Thread-safety: no state of their own; a connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/documentos/calculo_linhas.hpp"
#include "services/documentos/emissao.hpp"
#include "services/documentos/totais.hpp"

namespace vormali {

class Conexao;

// What the effects need of the stored document.
struct DocumentoGravado {
    int64_t id = 0;
    std::string numero_doc;
    std::optional<int64_t> caixa_sessao_id;
};

// The coupon use, the balance compensations and, for a purchase, the supplier's signature characters,
// document date and VAT deduction type. Throws Erro Db.
void efeitos_do_documento(Conexao& c, const CabecalhoEmissao& cab, const TotaisDocumento& t,
                          const DocumentoGravado& d);

// The stock and lot movements of one stored line (row `linha_id`), by the type's stock effect (out, in,
// transfer, inventory; nothing for other types), and the lots it used written on the line. Throws the Erro
// Msg of the stock primitives (shortage, unknown or short lot), "Indique o lote de \"<descrição>\" (artigo
// com controlo de lotes)." for an entry of a lot-controlled article without a lot; Erro Db.
void efeitos_da_linha(Conexao& c, const CabecalhoEmissao& cab, const LinhaCalculada& l, int64_t linha_id,
                      const DocumentoGravado& d);

// After the last line: payments, withholdings, costs, settlements, the origin's effects, loyalty points and
// the EMITIR audit row, in that order. Throws Erro Db and the errors of the loyalty services.
void efeitos_finais(Conexao& c, const CabecalhoEmissao& cab, const LinhasDocumento& linhas,
                    const TotaisDocumento& t, const DocumentoGravado& d);

}  // namespace vormali
