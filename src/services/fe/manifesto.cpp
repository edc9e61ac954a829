// The manifest of the fe area: electronic invoicing with the tax authority.
#include "services/fe/manifesto.hpp"

#include "services/fe/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"fe.corrigir", metodo<fe_corrigir>},
    {"fe.envios", metodo<fe_envios>},
    {"fe.estado", metodo<fe_estado>},
    {"fe.guardar", metodo<fe_guardar>, auditar_configuracao()},
    {"fe.listarSeries", metodo<fe_listar_series>},
    {"fe.processar", metodo<fe_processar>},
    {"fe.reenviar", metodo<fe_reenviar>},
    {"fe.solicitarSerie", metodo<fe_solicitar_serie>},
};

}  // namespace

constinit const Manifesto manifesto_fe{"fe", kMetodos};

}  // namespace vormali
