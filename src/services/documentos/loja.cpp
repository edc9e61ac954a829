// The store rule of the document reads.
#include "services/documentos/loja.hpp"

#include "core/erro.hpp"
#include "core/estado.hpp"

namespace vormali {

void exigir_documento_da_loja(const Sessao& s, std::optional<int64_t> armazem_documento) {
    if (s.armazem_id && armazem_documento && *armazem_documento != *s.armazem_id)
        throw erro_msg("Este documento é de outra loja.");
}

}  // namespace vormali
