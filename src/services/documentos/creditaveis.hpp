// What a credit note may still take back from its origin document: per article, what the origin invoiced and
// what its valid credit notes (types with `credito` = 1, not cancelled) already credited, with the origin's
// total and the total already credited. The emission of a credit note prices its lines and caps them with
// it; "documentos.creditavel" shows the same figures before a credit note is made.
//
// Thread-safe: `linhas_creditaveis` runs on the connection it is given; the method reads on a pooled one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

class Conexao;
struct Estado;

// One article of the origin document. Description, prices and discount come from its first line (in line
// order); the sums cover every line of the article. A credit note prices the units it takes back from the
// sums (what the customer paid for them), not from the first line: one article may stand on several lines at
// different prices or discounts.
struct EntradaCreditavel {
    int64_t artigo_id = 0;
    std::string descricao;
    int64_t preco_unitario = 0;           // cêntimos without VAT
    std::optional<int64_t> pvp_unitario;  // cêntimos with VAT
    double desconto_pct = 0;
    bool um_preco = true;            // every line of the article carries the first line's two prices
    double facturado = 0;            // quantity invoiced
    int64_t valor_facturado = 0;     // sum of the line totals (with VAT)
    int64_t iva_facturado = 0;       // sum of their VAT
    int64_t desconto_facturado = 0;  // sum of their discounts (without VAT)
    double creditado = 0;            // quantity in valid credit notes of the origin
    int64_t valor_creditado = 0;
    int64_t iva_creditado = 0;
    int64_t desconto_creditado = 0;

    // facturado − creditado, 0 when not above 0.
    double disponivel() const;
    // valor_facturado − valor_creditado, 0 when below 1.
    int64_t valor_disponivel() const;
    // The VAT and the discount still to credit, 0 when below 1.
    int64_t iva_disponivel() const;
    int64_t desconto_disponivel() const;
};

struct Creditavel {
    std::map<int64_t, EntradaCreditavel> artigos;  // by artigo_id, ascending
    int64_t total = 0;                             // the origin's total
    int64_t creditado = 0;                         // sum of the totals of its valid credit notes

    // total − creditado, 0 when below 1.
    int64_t disponivel() const;
};

// The creditable entries of the origin document `documento_id`, read on `c` (the emission's transaction, or a
// read transaction so that the three reads see one state). Lines without an article count in no entry (but a
// credit note's whole total counts in `creditado`); credited articles the origin does not hold are ignored.
// Throws Erro Db, also when the origin does not exist ("no rows returned ..."). Only reads.
Creditavel linhas_creditaveis(Conexao& c, int64_t documento_id);

// "documentos.creditavel": {artigos: [{artigo_id, descricao, facturado, creditado, disponivel,
// valor_facturado, valor_creditado, valor_disponivel}] in ascending artigo_id, total, creditado, disponivel}.
// A signed-in session is enough; a user tied to a store gets "Este documento é de outra loja." for another
// store's origin. The reads run in one read transaction.
json documentos_creditavel(Estado& e, const IdIn& in);

// "documentos.auxiliares": the document form's lookup lists {prazos (every payment term by days), retencoes
// (active withholdings by code), moedas (active currencies, the kwanza first, then by code), tipos_custo
// (every cost kind by description)}, each row with every column. A signed-in session is enough.
json documentos_auxiliares(Estado& e);

}  // namespace vormali
