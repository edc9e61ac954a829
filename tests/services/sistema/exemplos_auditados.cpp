// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool copias = teste::registar_exemplo("sistema.copiasGuardar", [](Estado&) -> json {
    return {{"intervalo_horas", 12}, {"manter", 10}};
});

}  // namespace
}  // namespace vormali
