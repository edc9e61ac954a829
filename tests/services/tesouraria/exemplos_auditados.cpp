// Example calls of the area's audited methods, for the manifest test.
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

const bool conta = teste::registar_exemplo("tesouraria.contaGuardar", [](Estado&) -> json {
    return {{"descricao", "Cofre"}, {"tipo", "CAIXA"}};
});
const bool centro = teste::registar_exemplo("tesouraria.centroGuardar", [](Estado&) -> json {
    return {{"descricao", "Publicidade"}, {"tipo", "DESPESA"}};
});
const bool anular = teste::registar_exemplo("tesouraria.anular", [](Estado& e) -> json {
    json m = teste::chamar(e, "tesouraria.movimento",
                           {{"tipo", "ENTRADA"}, {"conta_id", 1}, {"valor", 100}, {"descricao", "Depósito"}});
    return {{"id", m["id"]}, {"motivo", "Engano"}};
});

}  // namespace
}  // namespace vormali
