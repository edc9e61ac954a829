// The search of the documents list by a document's number through the index of numbers, with the answer of
// the free-text search: a text "FR H/12" is looked for anywhere inside the number, the entity's name, its
// tax number and the supplier's number, as LIKE '%FR H/12%' looks (ASCII letters without case).
//
// Where such a text can sit:
// - in a number with one "/": its "/" on the number's, so the number begins with a start that ends like the
//   text's part before its "/" ("FR H/", "VFR H/") and goes on with the text's digits: one range of the
//   unique index of numbers for each such start. The starts are read from that index, one seek each.
// - in a number with two or more "/", a name, a tax number or a supplier's number: each holds a "/", and the
//   partial index of such rows (migration 65) holds them all, read whole.
// A number without "/" cannot hold the text.
//
// Thread-safety: the functions are pure but for `intervalos_numero`, which reads on the connection it is
// given (one borrower at a time, core/db.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vormali {

class Conexao;

// A search text read as a document's number: what comes before its first "/", and the digits after it.
struct NumeroProcurado {
    std::string antes;
    std::string digitos;
};

// The text as a number when it holds one "/" followed by digits only (maybe none), and no "%" or "_" (which
// LIKE reads as wildcards); none otherwise. Pure.
std::optional<NumeroProcurado> ler_numero_procurado(std::string_view q);

// Whether `texto` ends with `fim` as LIKE compares: ASCII letters without case, every other byte as it is.
// Pure.
bool termina_como(std::string_view texto, std::string_view fim);

// The ranges [de, ate) of `numero_doc` that hold every number with one "/" in which the text sits, or none
// when the numbers begin in more ways than a quick walk of the index takes (the caller then searches the
// whole list). Throws Erro Db.
std::optional<std::vector<std::pair<std::string, std::string>>> intervalos_numero(Conexao& c,
                                                                                  const NumeroProcurado& n);

// The condition of the partial index of rows with a "/" outside a number's first one, on the table
// alias `t`: the text of its WHERE, so that a query that repeats it may read that index.
std::string condicao_textos_com_barra(std::string_view t);

}  // namespace vormali
