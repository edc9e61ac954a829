// The manifest of the web area. The activations and the switch-off change settings of `config`: the audited
// configuration is their snapshot (the token masked), beside the ACESSO_WEB row each writes itself.
#include "services/web/manifesto.hpp"

#include "core/ganchos.hpp"
#include "core/segredos.hpp"
#include "rede/tunel.hpp"
#include "services/web/acesso.hpp"

namespace vormali {

namespace {

// Only the server station's own window turns browser access from the Internet on or off: no other station
// or browser may ask it.
constexpr Lugar kSoNaJanelaDoServidor{.recusado_pela_rede = true};

constexpr MetodoArea kMetodos[] = {
    {"web.estado", metodo<web_estado>, {}, kSoNaJanelaDoServidor},
    {"web.activar", metodo<web_activar>, auditar_configuracao(), kSoNaJanelaDoServidor},
    {"web.activarProprio", metodo<web_activar_proprio>, auditar_configuracao(), kSoNaJanelaDoServidor},
    {"web.desactivar", metodo<web_desactivar>, auditar_configuracao(), kSoNaJanelaDoServidor},
};

// Browser access from the Internet: where this station is a server that allows it and a tunnel token is
// kept, the tunnel starts once, at once. Failures are dropped: the screen shows the tunnel's state.
void abrir_acesso(Estado& e) {
    try {
        if (!ganchos(e).verificar_acesso_internet(e)) return;
        auto token = ler_segredo(*e.pool, "web.token");
        if (token && !token->empty()) ganchos(e).iniciar_tunel(e, *token);
    } catch (...) {
    }
}

constexpr TarefaArea kTarefas[] = {{"internet", 0, abrir_acesso, ""}};

void instalar(Ganchos& g) {
    g.verificar_acesso_internet = [](Estado& e) {
        try {
            verificar_acesso_internet(e);
            return true;
        } catch (...) {
            return false;
        }
    };
    g.iniciar_tunel = [](Estado& e, const std::string& token) { iniciar_tunel(e, token); };
    g.preparar_tunel = [](Estado& e) { return preparar_cloudflared(e); };
}

// The tunnel's token.
constexpr std::string_view kSegredos[] = {"web.token"};

}  // namespace

constinit const Manifesto manifesto_web{
    .area = "web", .metodos = kMetodos, .tarefas = kTarefas, .ganchos = instalar, .segredos = kSegredos};

}  // namespace vormali
