// Change records: two snapshots of a record (or of the configuration) become one structured audit row with
// its action, readable detail line, labels and masked secrets. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct AlvoAuditoria {
    std::string tabela;               // "artigos", ...; "config" for configuration changes
    std::string coluna_chave;         // "id", "codigo", "chave"
    std::string campo_params;         // params field carrying the key; may be empty
    std::optional<std::string> acao;  // "ELIMINAR", "ANULAR", "REVOGAR" or none
    bool chave_maiusculas = false;    // the key is kept in capitals (case-mapped from params)
    bool linha_unica = false;         // the table's single row (key "1", not named in the detail)
};

// Writes the change record of an audited call (nothing when nothing changed), in a write transaction of its
// own. Throws the writer's Erro Db.
void registar_alteracao(const std::optional<json>& antes, const std::optional<json>& depois, Estado& e,
                        const AlvoAuditoria& alvo, const std::optional<std::string>& chave,
                        const std::optional<std::string>& motivo);
// The same on `c`: under a savepoint of the transaction `c` is in (the call's own), nothing of it kept when
// it fails. Throws the writer's Erro Db.
void registar_alteracao(Conexao& c, const std::optional<json>& antes, const std::optional<json>& depois,
                        Estado& e, const AlvoAuditoria& alvo, const std::optional<std::string>& chave,
                        const std::optional<std::string>& motivo);

// The change record of one item of a batch operation (artigos.lote, entidades.lote), with snapshots taken by
// ler_estado_registo (metodos/auditado.hpp). Throws the writer's Erro Db.
void registar_alteracao_lote(const std::optional<json>& antes, const std::optional<json>& depois, Estado& e,
                             std::string_view tabela, int64_t id, const std::optional<std::string>& acao);

// The same on the caller's connection, inside its write transaction: the row is inserted there (kept or
// rolled back with the caller's work) and sealed there. Throws Erro Db.
void registar_alteracao_lote(Conexao& c, const std::optional<json>& antes, const std::optional<json>& depois,
                             Estado& e, std::string_view tabela, int64_t id,
                             const std::optional<std::string>& acao = std::nullopt);

// Key text of a JSON value: a trimmed non-empty text other than "0", a non-zero integer in decimal, a real as
// the JSON writer prints it; none for everything else.
std::optional<std::string> json_texto(const json& v);

std::string rotulo_entidade(std::string_view tabela);
std::string rotulo_campo(std::string_view coluna);
bool campo_ignorado(std::string_view coluna);
// The value as stored in a change record: "•••" for secrets, pictures by size, long texts cut.
json mascarar_segredos(std::string_view chave, const json& valor);
// The telling fields of one snapshot (no nulls, empty texts, zeros, ignored fields, id, criado_em), masked.
json resumir_registo(const json& registo);
// Rows of `auditoria` decorated for display: antes/depois parsed, entidade_nome and rotulos (the label of
// each field of antes/depois, by `rotulo_campo`; configuration keys as they are) added.
json preparar_linhas_auditoria(json linhas);
// The rows of a listing statement of `auditoria` (stepped here to its end) as preparar_linhas_auditoria makes
// them of linha_json's rows, built straight from the statement. Throws Erro Db.
json ler_linhas_auditoria(Instrucao& st);
// The same rows written straight as the compact JSON text of that list: the stored before and after texts go
// in as they are when they read back to what ler_instantaneo gives (else the value it gives, written again),
// texts escaped as json::dump escapes them. Throws Erro Db.
std::string escrever_linhas_auditoria(Instrucao& st);
// A stored JSON text read as preparar_linhas_auditoria reads `antes` and `depois`: the parsed value, or null
// when the text is not valid JSON.
json ler_instantaneo(std::string_view texto);
// Stable sort by "nome" (missing or non-text names first, then byte order).
json ordenar_por_nome(json lista);

}  // namespace vormali
