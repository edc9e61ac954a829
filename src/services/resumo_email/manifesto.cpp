// The manifest of the resumo_email area: the settings, the save and the send-now of the daily summary.
#include "services/resumo_email/manifesto.hpp"

#include "services/resumo_email/resumo.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"inteligencia.resumoConfig", metodo<resumo_config>},
    {"inteligencia.resumoGuardar", metodo<resumo_guardar>, auditar_configuracao()},
    {"inteligencia.resumoEnviar", metodo<resumo_enviar>},
};

}  // namespace

constinit const Manifesto manifesto_resumo_email{"resumo_email", kMetodos};

}  // namespace vormali
