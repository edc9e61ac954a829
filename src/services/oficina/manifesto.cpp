// The manifest of the oficina area. The saves of vehicles and orders and the change of an order's state are
// audited with snapshots of the row named by the params' "id"; the permission "oficina" is a code of the
// fixed catalogue.
#include "services/oficina/manifesto.hpp"

#include "services/oficina/oficina.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"oficina.associar", metodo<oficina_associar>},
    {"oficina.ordem", metodo<oficina_ordem>},
    {"oficina.ordemEstado", metodo<oficina_ordem_estado>, auditar_registo("of_ordens", "id")},
    {"oficina.ordemGuardar", metodo<oficina_ordem_guardar>, auditar_registo("of_ordens", "id")},
    {"oficina.ordens", metodo<oficina_ordens>},
    {"oficina.sugestoes", metodo<oficina_sugestoes>},
    {"oficina.viaturaGuardar", metodo<oficina_viatura_guardar>, auditar_registo("of_viaturas", "id")},
    {"oficina.viaturas", metodo<oficina_viaturas>},
};

constexpr RotuloEntidade kEntidades[] = {{"of_viaturas", "Viatura"}, {"of_ordens", "Ordem de reparação"}};

}  // namespace

constinit const Manifesto manifesto_oficina{"oficina", kMetodos, kEntidades};

}  // namespace vormali
