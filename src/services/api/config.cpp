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
    // The five keys in one statement: every request reads them, and each statement of its own would be a
    // read transaction of its own.
    std::optional<std::string> ativo, porta, rede, cf_equipa, cf_aud;
    {
        auto c = pool.obter();
        auto st = c->preparar(
            "SELECT chave, valor FROM config WHERE chave IN ('api.ativo', 'api.porta', 'api.rede', "
            "'api.cf_equipa', 'api.cf_aud')");
        while (st.passo()) {
            const std::string chave = st.texto(0);
            std::optional<std::string>* destino = chave == "api.ativo"       ? &ativo
                                                  : chave == "api.porta"     ? &porta
                                                  : chave == "api.rede"      ? &rede
                                                  : chave == "api.cf_equipa" ? &cf_equipa
                                                                             : &cf_aud;
            *destino = st.texto(1);  // the column is NOT NULL
        }
    }
    ConfigApi r;
    r.ativo = interruptor_ligado(ativo);
    r.porta = porta_api_de(porta);
    r.rede = interruptor_api_rede(rede);
    r.cf_equipa = cf_equipa.value_or("");
    r.cf_aud = cf_aud.value_or("");
    return r;
}

}  // namespace vormali
