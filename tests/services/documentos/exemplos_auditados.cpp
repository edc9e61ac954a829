// Example calls of the area's audited methods, for the manifest test.
#include "apoio/documentos_inseridos.hpp"
#include "apoio/exemplos.hpp"
#include "core/db.hpp"

namespace vormali {
namespace {

// Registers example parameters for three methods during static initialisation, each constant being
// there to make its registration run; two of the builders first insert the series or document that
// their parameters name.
const bool guardar = teste::registar_exemplo("series.guardar", [](Estado&) -> json {
    return {{"tipo_codigo", "FT"}, {"serie", "B"}};
});
const bool eliminar = teste::registar_exemplo("series.eliminar", [](Estado& e) -> json {
    // The fixed id must match the one returned below.
    e.pool->executar("INSERT INTO series (id, tipo_codigo, serie) VALUES (77, 'FT', 'Z')");
    return {{"id", 77}};
});

const bool anular = teste::registar_exemplo("documentos.anular", [](Estado& e) -> json {
    const int64_t id = teste::inserir_documento(*e.pool, {.tipo = "PP", .entidade_id = std::nullopt});
    return {{"id", id}, {"motivo", "Erro de caixa"}};
});

}  // namespace
}  // namespace vormali
