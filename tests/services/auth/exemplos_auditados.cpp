// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool seguranca = teste::registar_exemplo("seguranca.guardar", [](Estado&) -> json {
    return {{"senha_min", 10},
            {"tentativas", 5},
            {"bloqueio_min", 15},
            {"inatividade_min", 30},
            {"login_pin", true}};
});

}  // namespace
}  // namespace vormali
