// Names in Portuguese order through the database's own indexes. Each article's description and each entity's
// name has a sort key beside it, in `artigos_ordem` and `entidades_ordem` (id, chave): the bytes ICU's
// Portuguese collator makes of the name, which compare as the collation "PT" compares the names. A list walks
// the index of the keys and stops at its limit, as it walked the names' own index when they sorted by bytes;
// the keys are plain blobs, so the file needs no function of the program to be read, checked or written.
//
// The database marks what is still to do without the program: an article or entity inserted gets a row with
// no key, a name changed loses its key, a record deleted takes its row away (triggers of plain SQL). Every
// writer of a name fills the missing keys after it (preencher_chaves_de_ordem); a list reads the rows still
// without one by working out their keys there, so that its order never depends on a writer having done so.
//
// The keys of one collator version do not compare with another's: the version they were made with is kept in
// `config` ("ordem.versao_colacao"), and a start with another remakes them all (renovar_chaves_de_ordem).
//
// Every connection has the SQL function chave_pt(texto) (the key of a text as a blob; NULL for NULL) and
// versao_chave_pt() (the collator's version), usable only in statements the program runs, never in a table,
// index, view or trigger.
//
// Thread-safety: the functions use the connection they are given; each connection has its own collator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"

struct sqlite3;

namespace vormali {

class Conexao;
class Pool;

// Registers chave_pt and versao_chave_pt on a new connection (core/db.cpp). Returns SQLite's result code.
int registar_funcoes_ordem(sqlite3* db);

// The version of the keys this program makes ("bytes" without a Portuguese collator, when the keys are the
// names' own bytes).
std::string versao_chaves_de_ordem();

// Writes the keys of the rows that have none, in both tables. Throws Erro Db.
void preencher_chaves_de_ordem(Conexao& c);

// At start: remakes every key when the recorded version is not this program's, gives a row to each record
// without one and takes away the rows of records gone, then writes the missing keys; writes nothing when
// everything is in order. Writes in a transaction of its own on the pool. Throws Erro Db.
void renovar_chaves_de_ordem(Pool& pool);

// `linhas` (rows with an "id") put in the order of `ids`; rows whose id is not there go last.
json ordenar_pelos_ids(json linhas, const std::vector<int64_t>& ids);

}  // namespace vormali
