// The audit log writer and its SHA-256 seal chain.
//
// Each row of `auditoria` is sealed with SHA-256 over the previous row's seal and the row's eleven columns,
// so a row changed or removed from outside no longer fits the chain. The bookmark "auditoria.ultimo_selo" in
// `config` ("{id}:{seal}") names the last row a sealing pass sealed; when it no longer matches, the pass
// writes one break row ("AUDITORIA_QUEBRA").
//
// This is the one writer of `auditoria`: every row (a command body's plain row, an audited call's change
// record, a break row) is inserted and sealed here, in the same write transaction as the change it records:
// the caller's (a savepoint of it) when the connection is inside one, else a transaction of its own. No other
// module writes `INSERT INTO auditoria` (a CTest check keeps it so).
//
// Thread-safe: sealing passes run inside write transactions ("BEGIN IMMEDIATE"), which the database
// serialises across connections and processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/json.hpp"

namespace vormali {

inline constexpr int64_t LOTE_SELO = 2000;

// A structured audit row, in binding order.
struct LinhaAuditoria {
    std::optional<int64_t> utilizador_id;
    std::string acao;
    std::string detalhe;
    std::optional<std::string> entidade;
    std::optional<std::string> registo_id;
    std::optional<json> antes;
    std::optional<json> depois;
    std::optional<int64_t> posto_id;
    std::string origem;  // "" is stored as NULL
};

// Inserts the row on `c` and seals it, with every row still unsealed before it: under a savepoint of `c`'s
// transaction, or in a write transaction of its own when `c` is in none. Returns the rows sealed. Throws
// Erro Db, with nothing of the row or its seal kept.
int64_t escrever_auditoria(Conexao& c, const LinhaAuditoria& linha);

// escrever_auditoria on a connection of the pool, in a write transaction of its own.
int64_t registar_auditoria(Pool& pool, const LinhaAuditoria& linha);

// A plain row of a command body's own event (utilizador_id, acao, detalhe only), on the caller's connection,
// normally inside the body's transaction, sealed with it. Throws Erro Db.
//   registar_auditoria_simples(tx.conexao(), s.id, "SENHA", "Senha alterada.");
void registar_auditoria_simples(Conexao& c, std::optional<int64_t> utilizador_id, std::string_view acao,
                                std::string_view detalhe);
// The same with no detail (NULL).
void registar_auditoria_simples(Conexao& c, std::optional<int64_t> utilizador_id, std::string_view acao);

// The sealing pass, in a write transaction: checks the bookmark (writing a break row when it no longer fits),
// seals every unsealed row in id order and moves the bookmark. Returns the number of rows sealed. Throws
// Erro Db (nothing of the pass is kept).
int64_t selar_auditoria(Pool& pool);

// The seal of one row: the columns id, data_hora, utilizador_id, acao, detalhe, entidade, registo_id, antes,
// depois, posto_id, origem of the current row of `st` (read by name), chained to `anterior`.
std::string selo_linha(std::string_view anterior, const Instrucao& st);

// The same from the twelve texts already extracted (previous seal first); the digest of their join by 0x1F.
std::string selo_de_textos(std::string_view anterior, const std::string (&colunas)[11]);

}  // namespace vormali
