// Example calls of the lookup tables' and currencies' audited methods, for the manifest test.
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

const bool moeda = teste::registar_exemplo("moedas.guardar", [](Estado&) -> json {
    return {{"codigo", "GBP"}, {"descricao", "Libra"}, {"simbolo", "£"}, {"cambio", 1100}};
});
const bool tabela = teste::registar_exemplo("tabela.guardar", [](Estado&) -> json {
    return {{"tabela", "familias"}, {"descricao", "Bebidas"}};
});

}  // namespace
}  // namespace vormali
