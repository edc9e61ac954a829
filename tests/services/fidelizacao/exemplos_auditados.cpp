// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool config = teste::registar_exemplo("fidelizacao.configGuardar", [](Estado&) -> json {
    return {{"ativa", true}};
});

}  // namespace
}  // namespace vormali
