// Example call of the resumo_email area's audited method, for the manifest test.
#include "apoio/exemplos.hpp"

namespace vormali {
namespace {

const bool guardar = teste::registar_exemplo("inteligencia.resumoGuardar", [](Estado&) -> json {
    return {{"ativo", false}, {"para", "gerente@exemplo.ao"}, {"hora", 9}};
});

}  // namespace
}  // namespace vormali
