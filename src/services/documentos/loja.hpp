// The store rule of the document reads: a user tied to a store (the session's `armazem_id`) reads only that
// store's documents, while a document without a warehouse is open to every user. The listing adds the store
// to its conditions; a read of one document checks it with the function below.
//
// Thread-safe: pure.
#pragma once

#include <cstdint>
#include <optional>

namespace vormali {

struct Sessao;

// Throws Erro Msg "Este documento é de outra loja." when the session has a store and the document's
// warehouse is another one.
void exigir_documento_da_loja(const Sessao& s, std::optional<int64_t> armazem_documento);

}  // namespace vormali
