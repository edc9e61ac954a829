// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool contas = teste::registar_exemplo("contabilidade.contasGuardar", [](Estado&) -> json {
    return {{"caixa", "45.2"}};
});

}  // namespace
}  // namespace vormali
