// The console entrance: one call per line on standard input, {"method": M, "params": P}, answered in order by
// one line on standard output, {"ok": VALUE} or {"erro": TEXT}.
#pragma once

#include <iosfwd>
#include <string>

#include "core/estado.hpp"

namespace vormali {

// Answers one request line.
std::string responder_linha(Estado& e, const std::string& linha);
// Answers every line of the input until it ends.
void correr_consola(Estado& e, std::istream& entrada, std::ostream& saida);

}  // namespace vormali
