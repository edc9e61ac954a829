// The stock and lot movement primitives: every change of stock made by a document (issue or cancellation)
// goes through these four functions, one journal row per change.
//
// Contract: each one runs on the caller's connection, inside the caller's write transaction ("BEGIN
// IMMEDIATE"), and neither opens, commits nor rolls back anything. A failure is thrown as Erro and leaves
// undone nothing it wrote: the caller's transaction, rolled back, removes every row of the document at once.
// REQUIRES: `c` is in a write transaction.
//
// Thread-safety: no state of their own; a connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vormali {

class Conexao;

// One signed quantity of one article in one warehouse.
struct MovimentoStock {
    int64_t artigo_id = 0;
    int64_t armazem_id = 0;
    double quantidade = 0;  // positive enters, negative leaves
    std::string data_hora;  // "%Y-%m-%dT%H:%M:%S", as the caller gives it
    std::optional<int64_t> documento_id;
    std::string descricao;         // also the name shown in the shortage message
    std::optional<int64_t> custo;  // unit cost in cêntimos of a priced entry; none on exits and reversals
    bool permitir_negativo = false;
};

// Applies the movement: the pair's `stock` row is set to its quantity plus `quantidade` (created when
// missing; `ultima_entrada` for quantities >= 0, `ultima_saida` for exits), a priced entry updates the
// article's `custo` and weighted `custo_medio`, and one `movimentos_stock` row is appended with the new
// balance and the article's average cost after the movement. Returns the new balance.
// Throws Erro Msg "Stock insuficiente para \"<descricao>\": existência <antes>, pedido <pedido>." when an
// exit would leave the pair below -0.000000001 without `permitir_negativo` (nothing written); Erro Db on a
// database failure (a missing article included).
double movimentar_stock(Conexao& c, const MovimentoStock& m);

// An entry into a named lot of a document.
struct EntradaLote {
    int64_t artigo_id = 0;
    int64_t armazem_id = 0;
    std::string lote;
    std::optional<std::string> validade;  // "YYYY-MM-DD"; none keeps a stored one
    double quantidade = 0;                // added as given (a regularisation may pass a negative difference)
    int64_t custo = 0;  // a new lot takes it; an existing lot keeps its cost unless this is > 0
    std::string data_hora;
    int64_t documento_id = 0;
};

// Creates the lot or adds to it (reactivating it), then appends its `lote_movimentos` row. Throws Erro Db.
void entrada_lote(Conexao& c, const EntradaLote& e);

// An exit of a document out of lots.
struct SaidaLotes {
    int64_t artigo_id = 0;
    int64_t armazem_id = 0;
    double quantidade = 0;            // the positive quantity leaving
    std::optional<std::string> lote;  // a named lot; none takes the earliest validity first
    std::string data_hora;
    int64_t documento_id = 0;
};

// One lot an exit used: its code, validity, the quantity taken from it and its unit cost.
struct LoteUsado {
    std::string lote;
    std::optional<std::string> validade;
    double quantidade = 0;
    int64_t custo = 0;

    bool operator==(const LoteUsado&) const = default;
};

// Takes the quantity out of the named lot, or out of the pair's active lots with stock in the order: lots
// with a validity first, earliest first, undated last, lowest id among equals. Each lot used gets its
// quantity lowered, `ultima_saida` set and one negative `lote_movimentos` row. Returns the lots used in the
// order consumed. Without a named lot, what the lots cannot give is simply taken from no lot.
// Throws Erro Msg "O lote <código> não existe neste armazém." or "O lote <código> só tem <q> em stock."
// (a named lot), Erro Db.
std::vector<LoteUsado> saida_lotes(Conexao& c, const SaidaLotes& s);

// The `quantidade` of the pair's `stock` row, 0 without one. Reads only. Throws Erro Db.
double stock_artigo_armazem(Conexao& c, int64_t artigo_id, int64_t armazem_id);

// The shortest decimal text that reads back as the same number: point separator, no exponent, no trailing
// zeros (2 -> "2", 1.5 -> "1.5", -3 -> "-3"). The form of the quantities of the shortage message.
std::string quantidade_exata(double q);

}  // namespace vormali
