// The audit log writer and its SHA-256 seal chain.
//
// Each row of `auditoria` is sealed with SHA-256 over the previous row's seal and the row's eleven columns,
// so a row changed or removed from outside no longer fits the chain. The bookmark "auditoria.ultimo_selo" in
// `config` ("{id}:{seal}") names the last row a sealing pass sealed; when it no longer matches, the pass
// writes one break row ("AUDITORIA_QUEBRA").
//
// A command body that records an event of its own writes a plain row with registar_auditoria_simples inside
// its own transaction; the method layer seals it right after the call.
//
// Thread-safe: sealing passes are serialised by one process-wide lock taken before their write transaction.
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
    std::string origem;
};

// Inserts a structured row (autocommit) and runs a sealing pass. Returns the rows that pass sealed. Throws
// Erro Db (the insert's error, or the pass's error after the row was inserted).
int64_t registar_auditoria(Pool& pool, const LinhaAuditoria& linha);

// Inserts a structured row on the caller's connection, normally inside the body's write transaction, so that
// the row and the change it records are kept or rolled back together. The method layer seals it after the
// call. Throws Erro Db.
void inserir_auditoria(Conexao& c, const LinhaAuditoria& linha);

// A plain row of a command body's own event (utilizador_id, acao, detalhe only), on the caller's connection,
// normally inside the body's transaction. The method layer seals it after the call. Throws Erro Db.
//   registar_auditoria_simples(tx.conexao(), s.id, "SENHA", "Senha alterada.");
void registar_auditoria_simples(Conexao& c, std::optional<int64_t> utilizador_id, std::string_view acao,
                                std::string_view detalhe);

// The sealing pass: checks the bookmark (writing a break row when it no longer fits), seals every unsealed
// row in id order and moves the bookmark. Returns the number of rows sealed. Throws Erro Db (nothing of the
// pass is kept).
int64_t selar_auditoria(Pool& pool);

// The seal of one row: the columns id, data_hora, utilizador_id, acao, detalhe, entidade, registo_id, antes,
// depois, posto_id, origem of the current row of `st` (read by name), chained to `anterior`.
std::string selo_linha(std::string_view anterior, const Instrucao& st);

// The same from the twelve texts already extracted (previous seal first); the digest of their join by 0x1F.
std::string selo_de_textos(std::string_view anterior, const std::string (&colunas)[11]);

}  // namespace vormali
