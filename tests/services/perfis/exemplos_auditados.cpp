// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"
#include "core/db.hpp"

namespace vormali {
namespace {

const bool guardar = teste::registar_exemplo("perfis.guardar", [](Estado&) -> json {
    return {{"descricao", "Supervisor"}, {"nivel", 2}, {"permissoes", {"pos.desconto"}}};
});
const bool eliminar = teste::registar_exemplo("perfis.eliminar", [](Estado& e) -> json {
    e.pool->executar("INSERT INTO perfis (codigo, descricao, nivel) VALUES ('TEMP', 'Temporário', 1)");
    return {{"codigo", "TEMP"}};
});

}  // namespace
}  // namespace vormali
