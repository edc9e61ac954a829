// Example calls of the area's audited methods, for the manifest test.
#include "apoio/dinheiro.hpp"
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
    // Movements and their cancellation name the user who made them: a real one.
    teste::entrar(e, teste::sessao_administrador(teste::utilizador_dinheiro(*e.pool)));
    json m = teste::chamar(e, "tesouraria.movimento",
                           {{"tipo", "ENTRADA"}, {"conta_id", 1}, {"valor", 100}, {"descricao", "Depósito"}});
    return {{"id", m["id"]}, {"motivo", "Engano"}};
});

}  // namespace
}  // namespace vormali
