// The manifest of the fe area: electronic invoicing with the tax authority.
#include "services/fe/manifesto.hpp"

#include "services/fe/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"fe.estado", metodo<fe_estado>},
    {"fe.guardar", metodo<fe_guardar>, auditar_configuracao()},
};

}  // namespace

constinit const Manifesto manifesto_fe{"fe", kMetodos};

}  // namespace vormali
