// The integration API's settings.
#include "services/api/config.hpp"

#include "core/config.hpp"
#include "core/texto.hpp"

namespace vormali {

uint16_t porta_api_de(const std::optional<std::string>& valor) {
    if (!valor) return kPortaApi;
    const std::string t = aparar(*valor);
    std::string_view s = t;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return kPortaApi;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return kPortaApi;
        v = v * 10 + static_cast<uint32_t>(c - '0');
        if (v > 65535) return kPortaApi;
    }
    return v == 0 ? kPortaApi : static_cast<uint16_t>(v);
}

ConfigApi api_config(Pool& pool) {
    auto c = pool.obter();
    ConfigApi r;
    r.ativo = interruptor_ligado(config_ler(*c, "api.ativo"));
    r.porta = porta_api_de(config_ler(*c, "api.porta"));
    r.rede = interruptor_api_rede(config_ler(*c, "api.rede"));
    r.cf_equipa = config_ler(*c, "api.cf_equipa").value_or("");
    r.cf_aud = config_ler(*c, "api.cf_aud").value_or("");
    return r;
}

}  // namespace vormali
