// Example calls of the area's audited methods, for the manifest test.
#include "apoio/dinheiro.hpp"
#include "apoio/exemplos.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

const bool anular = teste::registar_exemplo("contas.regularizacaoAnular", [](Estado& e) -> json {
    // Settlements name the user who made them: a real one.
    teste::entrar(e, teste::sessao_administrador(teste::utilizador_dinheiro(*e.pool)));
    const int64_t cliente = teste::inserir_entidade(*e.pool, "Cliente");
    teste::inserir_documento(*e.pool, {.entidade_id = cliente, .total = 100, .valor_pendente = 100});
    json r = teste::chamar(e, "contas.regularizar",
                           {{"entidade_id", cliente},
                            {"tipo", "CREDITO"},
                            {"valor", 40},
                            {"justificacao", "Desconto acordado"}});
    return {{"id", r["id"]}, {"motivo", "Engano"}};
});

}  // namespace
}  // namespace vormali
