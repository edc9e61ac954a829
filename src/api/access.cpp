// The access-token check.
#include "api/access.hpp"

namespace vormali {

bool access_aplica(const ConfigApi& config, const PedidoApi& p) {
    if (config.cf_equipa.empty() || config.cf_aud.empty()) return false;
    return p.pelo_tunel || p.cabecalho("cf-ray") || p.cabecalho("cf-connecting-ip");
}

std::optional<RespostaApi> verificar_access(const ConfigApi& config, const PedidoApi& p, int64_t agora) {
    (void)agora;
    if (!access_aplica(config, p)) return std::nullopt;
    // Until the token is verified here, a request the check applies to is never let through.
    return resposta_erro(503, "cloudflare_access",
                         "Não foi possível confirmar o Cloudflare Access: verificação indisponível.");
}

}  // namespace vormali
