// The manifest of the entidades area: customers and suppliers, their addresses and bulk changes.
#include "services/entidades/manifesto.hpp"

#include "services/entidades/enderecos.hpp"
#include "services/entidades/entidades.hpp"

namespace vormali {

namespace {

// Binds each public method name to its handler; the changing calls for one record also carry an
// audit descriptor. The bulk change "entidades.lote" has none because its handler writes one audit
// row per record changed.
constexpr MetodoArea kMetodos[] = {
    {"entidades.eliminar", metodo<entidades_eliminar>, auditar_registo("entidades", "id", "ELIMINAR")},
    {"entidades.enderecoGuardar", metodo<entidades_endereco_guardar>,
     auditar_registo("entidade_enderecos", "id")},
    {"entidades.enderecos", metodo<entidades_enderecos>},
    {"entidades.guardar", metodo<entidades_guardar>, auditar_registo("entidades", "id")},
    {"entidades.listar", metodo<entidades_listar>},
    {"entidades.lote", metodo<entidades_lote>},
    {"entidades.nifUsado", metodo<entidades_nif_usado>},
    {"entidades.obter", metodo<entidades_obter>},
    {"entidades.pendentes", metodo<entidades_pendentes>},
};

// Keyed by the same table names that the audit descriptors above pass, so the two must stay in
// step.
constexpr RotuloEntidade kEntidades[] = {
    {"entidades", "Entidade"},
    {"entidade_enderecos", "Endereço"},
};

}  // namespace

// With constinit the build fails if this needs run-time initialization, so it is ready before any
// dynamic initializer in another source reads it.
constinit const Manifesto manifesto_entidades{"entidades", kMetodos, kEntidades};

}  // namespace vormali
