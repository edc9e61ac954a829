// Example calls of the workshop's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

json viatura() {
    return {{"marca", "Toyota"}, {"matricula", "LD-00-00-AA"}};
}

const bool viatura_guardar =
    teste::registar_exemplo("oficina.viaturaGuardar", [](Estado&) -> json { return viatura(); });
const bool ordem_guardar = teste::registar_exemplo("oficina.ordemGuardar", [](Estado& e) -> json {
    return {{"viatura_id", teste::chamar(e, "oficina.viaturaGuardar", viatura())["id"]}};
});
const bool ordem_estado = teste::registar_exemplo("oficina.ordemEstado", [](Estado& e) -> json {
    const json v = teste::chamar(e, "oficina.viaturaGuardar", viatura());
    return {{"id", teste::chamar(e, "oficina.ordemGuardar", {{"viatura_id", v["id"]}})["id"]},
            {"estado", "EM_CURSO"}};
});

}  // namespace
}  // namespace vormali
