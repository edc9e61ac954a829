// Example calls of the articles' audited methods, for the manifest test.
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

json agua() {
    return {{"descricao", "Água 1,5 L"}, {"taxa_iva_id", 1}, {"preco1", 0}, {"pvp1", 1000}};
}

const bool guardar = teste::registar_exemplo("artigos.guardar", [](Estado&) -> json { return agua(); });
const bool eliminar = teste::registar_exemplo("artigos.eliminar", [](Estado& e) -> json {
    return {{"id", teste::chamar(e, "artigos.guardar", agua())["id"]}};
});

}  // namespace
}  // namespace vormali
