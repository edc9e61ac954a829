// The manifest of the integration API's area: the settings, state and request-log methods of the API screen
// and the key methods. The key methods are audited with snapshots of the key's row beside their own
// "API_CHAVE" row; "api.guardar" with the configuration table. The webhook methods ("api.webhook*") belong to
// the webhooks area.
#include "services/api/manifesto.hpp"

#include "core/ganchos.hpp"
#include "services/api/chaves.hpp"
#include "services/api/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"api.chaveCriar", metodo<api_chave_criar>, auditar_registo("api_chaves", "id")},
    {"api.chaveGuardar", metodo<api_chave_guardar>, auditar_registo("api_chaves", "id")},
    {"api.chaveRenovar", metodo<api_chave_renovar>, auditar_registo("api_chaves", "id")},
    {"api.chaveRevogar", metodo<api_chave_revogar>, auditar_registo("api_chaves", "id", "REVOGAR")},
    {"api.estado", metodo<api_estado>},
    {"api.guardar", metodo<api_guardar>, auditar_configuracao()},
    {"api.pedidos", metodo<api_pedidos>},
};

constexpr RotuloEntidade kEntidades[] = {{"api_chaves", "Chave da API"}};

// A key's last use is no change of the key.
constexpr std::string_view kCamposIgnorados[] = {"ultimo_uso"};

// The station network's settings check their ports against the API's.
void instalar(Ganchos& g) {
    g.portas_api = [](Estado& e) { return portas_da_api(e); };
}

}  // namespace

constinit const Manifesto manifesto_api{.area = "api",
                                        .metodos = kMetodos,
                                        .entidades = kEntidades,
                                        .ganchos = instalar,
                                        .campos_ignorados = kCamposIgnorados};

}  // namespace vormali
