// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool guardar = teste::registar_exemplo("fe.guardar", [](Estado&) -> json {
    return {{"ativo", false}, {"ambiente", "HML"}, {"estabelecimento", "LOJA-1"}, {"utilizador", "produtor"}};
});

}  // namespace
}  // namespace vormali
