// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool regra = teste::registar_exemplo("promocoes.regraGuardar", [](Estado&) -> json {
    return {{"descricao", "Leve 3 pague 2"}, {"tipo", "LEVE_PAGUE"}, {"leve", 3}, {"pague", 2}};
});
const bool cupao = teste::registar_exemplo("promocoes.cupaoGuardar", [](Estado&) -> json {
    return {{"codigo", "PROMO10"}, {"tipo", "VALOR"}, {"valor", 500}};
});

}  // namespace
}  // namespace vormali
