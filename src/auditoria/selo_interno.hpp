// Pieces of the seal chain shared by the sealing pass and the verification method; not for other modules.
#pragma once

#include <cstdint>
#include <string>

#include "core/db.hpp"

namespace vormali {

struct PassoSelo {
    int64_t selados = 0;
    // The id of the newest sealed row when the pass ended (0 when none): every row up to it is sealed.
    int64_t fim_cadeia = 0;
};

// The sealing pass of selar_auditoria on `c` (under a savepoint of the transaction it has open, or in one of
// its own), also telling where the chain ended.
PassoSelo selar_auditoria_com_fim(Conexao& c);

// A column as it enters a seal: an integer column in decimal, a text column byte for byte; NULL and values of
// another kind give the empty text.
std::string texto_coluna_selo(sqlite3_stmt* st, int col, bool inteira);

// The eleven sealed columns of the current row of `st`, found by name.
void colunas_selo(const Instrucao& st, std::string (&colunas)[11]);

}  // namespace vormali
