// The schema check of a database copy: its tables, columns, indexes, triggers and views must be exactly what
// this program's migrations build for the migration version the copy records, so that the migrations of the
// next start bring it forward and nothing the migrations did not make acts on the data (a trigger that
// refuses every sale, a table that is missing). The reference is built by running the embedded scripts up to
// that version on a database in memory, once per version and process.
//
// Thread-safe: the references are kept behind a lock; the copy's connection is the caller's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace vormali {

// The first difference between the schema of the database `copia` and the one this program's migrations of
// versions 1 to `versao` build, as a Portuguese phrase: "falta a tabela «utilizadores»", "tem a mais o
// gatilho «t» (na tabela «documento_linhas»)", "a coluna «preco1» da tabela «artigos» é diferente", "a
// tabela «artigos» é diferente"; none when they are the same. Objects are compared by type and name, tables
// and indexes by their columns (PRAGMA table_xinfo, index_xinfo), and every object by its SQL text with its
// runs of blanks made one; only SQLite's statistics tables (the tables sqlite_stat1 to sqlite_stat4) are left
// out, so that any other object named "sqlite_..." is a difference. Tables come first, then
// indexes, views and triggers, each in name order. REQUIRES: 1 <= `versao` <= the newest embedded version.
// Throws Erro Migracao when a script fails on the reference (it never should).
std::optional<std::string> diferenca_esquema(sqlite3* copia, int64_t versao);

// Whether the database file `copia` holds what a new installation holds before its first-run setup: in every
// table, the rows the migrations of versions 1 to `versao` leave (built anew in memory and compared row by
// row). Not compared: the migration records (their own check), columns that hold the time the migrations
// ran (a date-time in the rows they leave), and what an installation writes of itself before its setup:
// audit rows and sign-in and API request logs with no user or key, and the bookkeeping of backups and of the
// audit seal in `config`. An API key, a profile, a setting or any other row more, less or different is not
// a new installation's. REQUIRES: the copy's schema is the one of that version (diferenca_esquema found
// none). Throws Erro Db when the copy cannot be read, Erro Migracao when a script fails on the reference.
bool e_instalacao_nova(const std::filesystem::path& copia, int64_t versao);

}  // namespace vormali
