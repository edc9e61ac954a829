// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool empresa = teste::registar_exemplo("empresa.guardar", [](Estado&) -> json {
    return {{"nome", "Loja Central"}, {"nif", "5000000000"}};
});
const bool modo = teste::registar_exemplo("modo.definir", [](Estado&) -> json {
    return {{"modo", "escola"}};
});

}  // namespace
}  // namespace vormali
