// The manifest of the configuracao area: sector, palette, stations, document and payment parameters.
#include "services/configuracao/manifesto.hpp"

#include "services/configuracao/aparencia.hpp"
#include "services/configuracao/parametros.hpp"
#include "services/configuracao/posto.hpp"
#include "services/configuracao/ramo.hpp"

namespace vormali {

namespace {

// Binds the area's public method names to their handlers, with an audit rule as third member on
// the entries that save settings, stations, document types or payment methods. The rules for
// single records name a table and its key column, and kEntidades gives those same tables a
// readable label.
constexpr MetodoArea kMetodos[] = {
    {"aparencia.guardar", metodo<aparencia_guardar>, auditar_configuracao()},
    {"parametros.modoGuardar", metodo<parametros_modo_guardar>, auditar_registo("modos_pagamento", "codigo")},
    {"parametros.obter", metodo<parametros_obter>},
    {"parametros.opcoesGuardar", metodo<parametros_opcoes_guardar>, auditar_configuracao()},
    {"parametros.tipoGuardar", metodo<parametros_tipo_guardar>, auditar_registo("tipos_documento", "codigo")},
    {"posto.guardar", metodo<posto_guardar>, auditar_registo("postos", "id")},
    {"posto.obter", metodo<posto_obter>},
    {"posto.selecionar", metodo<posto_selecionar>},
    {"ramo.definir", metodo<ramo_definir>, auditar_configuracao()},
    {"ramo.obter", metodo<ramo_obter>},
};

// The first member must match the table name passed to auditar_registo above.
constexpr RotuloEntidade kEntidades[] = {
    {"postos", "Posto"},
    {"tipos_documento", "Tipo de documento"},
    {"modos_pagamento", "Modo de pagamento"},
};

}  // namespace

// constinit makes the compiler reject any initialiser that would need to run at start-up.
constinit const Manifesto manifesto_configuracao{"configuracao", kMetodos, kEntidades};

}  // namespace vormali
