// The manifest of the web area. The activations and the switch-off change settings of `config`: the audited
// configuration is their snapshot (the token masked), beside the ACESSO_WEB row each writes itself.
#include "services/web/manifesto.hpp"

#include "services/web/acesso.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"web.estado", metodo<web_estado>},
    {"web.activar", metodo<web_activar>, auditar_configuracao()},
    {"web.activarProprio", metodo<web_activar_proprio>, auditar_configuracao()},
    {"web.desactivar", metodo<web_desactivar>, auditar_configuracao()},
};

}  // namespace

constinit const Manifesto manifesto_web{"web", kMetodos};

}  // namespace vormali
