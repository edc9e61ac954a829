// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

// Saves a record with just a name and gives its id, so an example that needs an existing record
// makes its own in the Estado it receives.
int64_t nova_ficha(Estado& e, const char* nome) {
    return teste::chamar(e, "entidades.guardar", {{"nome", nome}})["id"];
}

// The bool is there to give the registration an initialiser to run in.
const bool guardar = teste::registar_exemplo("entidades.guardar", [](Estado&) -> json {
    return {{"nome", "Ana"}, {"nif", "001234567LA041"}};
});
const bool eliminar = teste::registar_exemplo("entidades.eliminar", [](Estado& e) -> json {
    return {{"id", nova_ficha(e, "Temporária")}};
});
const bool endereco = teste::registar_exemplo("entidades.enderecoGuardar", [](Estado& e) -> json {
    return {{"entidade_id", nova_ficha(e, "Com morada")}, {"descricao", "Sede"}, {"endereco", "Rua 1"}};
});

}  // namespace
}  // namespace vormali
