// The store rule of the document reads: a user tied to a store (the session's `armazem_id`) reads only that
// store's documents, while a document without a warehouse is open to every user. A listing adds the rule to
// its conditions (`condicao_loja_sql`: the documents list and the integration API's); a read of one document
// checks it with `exigir_documento_da_loja`.
//
// Thread-safe: pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vormali {

struct Sessao;

// The rule as an SQL condition on the warehouse column `coluna` ("d.armazem_id"), the session's store bound
// as the numbered parameter `parametro` ("?13"): true for every document when the parameter is NULL (a user
// of every store), else for the documents of that store and those without a warehouse.
std::string condicao_loja_sql(std::string_view coluna, std::string_view parametro);

// Throws Erro Msg "Este documento é de outra loja." when the session has a store and the document's
// warehouse is another one.
void exigir_documento_da_loja(const Sessao& s, std::optional<int64_t> armazem_documento);

}  // namespace vormali
