// The payments of a document paid on the spot: the list handed over with "documentos.emitir" turned into the
// document's payment lines (foreign cash converted into kwanza at the stored rate of the day), the change
// taken out of a cash line, the totals of balance compensation (CS) and loyalty points (DE), and the rows of
// `documento_pagamentos`.
//
// Foreign money is only ever cash (mode NU) received on the spot; the change always goes out in kwanza.
//
// The emission calls them in this order: pagamentos_moeda (before numbering), soma_pagamentos_cs,
// troco_so_numerario with the change when there is any, soma_pagamentos_pontos, then gravar_pagamentos once
// the document row exists. Those that take a connection run inside the emission's write transaction and open
// or commit nothing.
//
// Thread-safety: no state of their own; a connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/documentos/registos.hpp"

namespace vormali {

class Conexao;

// The foreign money behind a cash line: the currency code, the amount received in its hundredths and the
// rate (kwanza per unit) it was converted at.
struct MoedaPagamento {
    std::string moeda;
    int64_t valor_moeda = 0;
    double cambio = 0;

    bool operator==(const MoedaPagamento&) const = default;
};

// One payment line of the document: a mode code and kwanza cêntimos, with its currency record when the money
// was foreign (none for kwanza) and the treasury account the payer chose (none: the mode's). `valor` is what
// the line counts for; the cash line that gave change holds it net of the change.
struct LinhaPagamento {
    std::string modo;
    int64_t valor = 0;
    std::optional<MoedaPagamento> moeda;
    std::optional<int64_t> conta_id;

    bool operator==(const LinhaPagamento&) const = default;
};

// The payment lines of the input payments, in input order. A kwanza payment of 0 or less is dropped; a
// foreign one (a `moeda` that is not empty and not "AOA" once trimmed; the comparison is case-sensitive)
// without a positive `valor_moeda` is dropped too; any other foreign payment becomes an NU line worth
// valor_moeda × the currency's rate, rounded half away from zero. `pago_no_acto` is the document type's flag.
// Throws Erro Msg, at the first payment that fails, "Moeda estrangeira só em numerário (o troco sai em
// kwanzas)." (not NU), "A moeda estrangeira recebe-se em documentos pagos no acto (factura/recibo, recibo)."
// (a type not paid on the spot), "Defina o câmbio do dia de <código> em Tabelas → Moedas." (no active
// currency of that code with a rate above 0); Erro Db. Only reads.
std::vector<LinhaPagamento> pagamentos_moeda(Conexao& c, const std::vector<PagamentoIn>& pagamentos,
                                             bool pago_no_acto);

// Takes the change (cêntimos, >= 1) out of the first kwanza NU line worth at least the change, else out of
// the first NU line in any currency worth at least it (its currency record keeps the whole amount received).
// Throws Erro Msg "O troco só pode ser dado em numerário." when no cash line can give it.
void troco_so_numerario(std::vector<LinhaPagamento>& linhas, int64_t troco);

// The sum of the CS (balance compensation) lines, and of the DE (loyalty points) lines; 0 without any.
int64_t soma_pagamentos_cs(const std::vector<LinhaPagamento>& linhas);
int64_t soma_pagamentos_pontos(const std::vector<LinhaPagamento>& linhas);

// Inserts one `documento_pagamentos` row per line, in order, with the currency columns of its record (NULL
// for kwanza) and its account (NULL when it names none). Throws Erro Db (a mode code that is not in
// `modos_pagamento`, or an account that is not in `contas`, fails on its foreign key).
void gravar_pagamentos(Conexao& c, int64_t documento_id, const std::vector<LinhaPagamento>& linhas);

}  // namespace vormali
