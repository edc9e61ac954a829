// Imported history and this installation's own numbering: the earlier system's documents keep their legal
// numbers ("FR 2026/1") in `numero_doc`, which is unique and is the number of the SAF-T files, so no series
// of this installation may ever come to the same number. These functions find the imported number that a
// station's prefix or a series would meet, choose a prefix that meets none, and word the refusal of a
// number already held.
//
// Thread-safety: each function runs on the connection it is given (the caller's transaction, when it writes
// after the look).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vormali {

class Conexao;

// The first imported document number that the automatic series of a station with `prefixo` (the prefix
// followed by a year, "N2026") would meet in some year and type, or none. REQUIRES: `prefixo` holds only
// ASCII letters and digits (empty allowed).
std::optional<std::string> numero_importado_do_prefixo(Conexao& c, std::string_view prefixo);

// The first imported document number that series `serie` of type `tipo` would meet, or none.
std::optional<std::string> numero_importado_da_serie(Conexao& c, std::string_view tipo,
                                                     std::string_view serie);

// The prefix a station takes when its own would meet the imported numbers: "N", else the first of "N1",
// "N2", ... whose series meet none.
std::string prefixo_livre_da_historia(Conexao& c);

// Refuses, with why and what to do (for a default series, first what works for one), a number `numero_doc`
// (number `numero` of series `serie` of type `tipo`) that a stored document already holds. Nothing when the
// number is free.
void verificar_numero_livre(Conexao& c, std::string_view tipo, std::string_view serie, int64_t numero,
                            const std::string& numero_doc);

}  // namespace vormali
