// Example calls of the area's audited methods, for the manifest test: a server station with a strong network
// key, the tunnel left uninstalled and unstarted, and (for "web.activar") a local stand-in of the maker's web
// service.
#include <cstdlib>

#include "apoio/exemplos.hpp"
#include "core/config.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "substitutos/servidores.hpp"
#include "substitutos/tunel.hpp"

namespace vormali {
namespace {

void estacao_servidor(Estado& e) {
    Config c;
    c.modo = "servidor";
    c.chave = "chave-da-loja-16";
    definir_config_rede(e, c);
    ganchos(e).iniciar_tunel = [](Estado&, const std::string&) {};
    ganchos(e).preparar_tunel = [](Estado&) { return std::optional<std::string>(); };
}

const bool activar = teste::registar_exemplo("web.activar", [](Estado& e) -> json {
    estacao_servidor(e);
    static teste::ServidorHttp servico([](const teste::PedidoRecebido&) {
        return teste::resposta_json(200, {{"ok", true},
                                          {"nome", "loja"},
                                          {"endereco", "https://loja.vormali.ao"},
                                          {"token", teste::token_tunel_teste()}});
    });
    ::setenv("VORMALI_SERVICO_WEB", servico.url().c_str(), 1);
    return {{"nome", "loja"}};
});

const bool proprio = teste::registar_exemplo("web.activarProprio", [](Estado& e) -> json {
    estacao_servidor(e);
    return {{"endereco", "loja.exemplo.ao"}, {"token", teste::token_tunel_teste()}};
});

const bool desactivar = teste::registar_exemplo("web.desactivar", [](Estado& e) -> json {
    estacao_servidor(e);
    config_guardar(*e.pool, "web.endereco", "https://loja.exemplo.ao");
    config_guardar(*e.pool, "web.proprio", "1");
    return nullptr;
});

}  // namespace
}  // namespace vormali
