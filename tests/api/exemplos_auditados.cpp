// Example calls of the API area's audited methods, for the manifest test.
#include "api/apoio_chaves.hpp"
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

json chave() {
    return {{"nome", "Loja online"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}};
}

int64_t nova_chave(Estado& e) {
    teste::criar_utilizadores_api(*e.pool);
    return teste::chamar(e, "api.chaveCriar", chave())["id"];
}

const bool criar = teste::registar_exemplo("api.chaveCriar", [](Estado& e) -> json {
    teste::criar_utilizadores_api(*e.pool);
    return chave();
});
const bool guardar = teste::registar_exemplo("api.chaveGuardar", [](Estado& e) -> json {
    return {{"id", nova_chave(e)}, {"nome", "Loja nova"}};
});
const bool renovar = teste::registar_exemplo("api.chaveRenovar", [](Estado& e) -> json {
    return {{"id", nova_chave(e)}};
});
const bool revogar = teste::registar_exemplo("api.chaveRevogar", [](Estado& e) -> json {
    return {{"id", nova_chave(e)}};
});
const bool guardar_api = teste::registar_exemplo("api.guardar", [](Estado&) -> json {
    return {{"ativo", false}, {"porta", 7810}};
});

}  // namespace
}  // namespace vormali
