// The store rule of the document reads.
#include "services/documentos/loja.hpp"

#include "core/erro.hpp"
#include "core/estado.hpp"

namespace vormali {

std::string condicao_loja_sql(std::string_view coluna, std::string_view parametro) {
    const std::string c(coluna), p(parametro);
    // With "d.armazem_id" and "?13" this gives "(?13 IS NULL OR d.armazem_id IS NULL OR
    // d.armazem_id = ?13)"; the parameter appears twice, so a numbered one needs a single binding.
    return "(" + p + " IS NULL OR " + c + " IS NULL OR " + c + " = " + p + ")";
}

void exigir_documento_da_loja(const Sessao& s, std::optional<int64_t> armazem_documento) {
    // Both optionals are tested before either is dereferenced.
    if (s.armazem_id && armazem_documento && *armazem_documento != *s.armazem_id)
        throw erro_msg("Este documento é de outra loja.");
}

}  // namespace vormali
