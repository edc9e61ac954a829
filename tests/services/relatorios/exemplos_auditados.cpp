// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool irt_c = teste::registar_exemplo("relatorios.irtCGuardar", [](Estado&) -> json {
    return {{"taxa", 7}};
});

}  // namespace
}  // namespace vormali
