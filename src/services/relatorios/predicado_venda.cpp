// The shared sales predicate: the channel check and the store restriction.
#include "services/relatorios/predicado_venda.hpp"

#include "core/erro.hpp"
#include "core/estado.hpp"

namespace vormali {

void validar_canal(const std::optional<std::string>& canal) {
    if (canal && *canal != "api" && *canal != "balcao")
        throw erro_msg("Canal inválido: use «api» ou «balcao».");
}

std::string filtro_loja(std::optional<int64_t> armazem_sessao) {
    if (!armazem_sessao) return {};
    return " AND d.armazem_id = " + std::to_string(*armazem_sessao);
}

std::string filtro_loja(Estado& e) {
    return filtro_loja(armazem_da_sessao(e));
}

std::optional<int64_t> loja_vinculada(Estado& e, std::optional<int64_t> pedida) {
    if (auto s = armazem_da_sessao(e)) return s;
    return pedida;
}

}  // namespace vormali
