// Example call of the partilha area's audited method, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool guardar = teste::registar_exemplo("email.configGuardar", [](Estado&) -> json {
    return {{"servidor", "smtp.exemplo.ao"}, {"remetente", "loja@exemplo.ao"}, {"senha", "segredo"}};
});

}  // namespace
}  // namespace vormali
