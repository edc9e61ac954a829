// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool guardar = teste::registar_exemplo("utilizadores.guardar", [](Estado&) -> json {
    return {{"nome", "Sara"}, {"login", "sara"}, {"perfil", "CAIXA"}, {"senha", "senha-sara"}};
});

}  // namespace
}  // namespace vormali
