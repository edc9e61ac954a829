// Example calls of the webhook area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

json receptor() {
    return {{"nome", "Loja online"}, {"url", "https://203.0.113.7/avisos"}, {"eventos", {"stock.alterado"}}};
}

const bool guardar =
    teste::registar_exemplo("api.webhookGuardar", [](Estado&) -> json { return receptor(); });
const bool segredo = teste::registar_exemplo("api.webhookSegredo", [](Estado& e) -> json {
    return {{"id", teste::chamar(e, "api.webhookGuardar", receptor())["id"]}};
});
const bool apagar = teste::registar_exemplo("api.webhookApagar", [](Estado& e) -> json {
    return {{"id", teste::chamar(e, "api.webhookGuardar", receptor())["id"]}};
});

}  // namespace
}  // namespace vormali
