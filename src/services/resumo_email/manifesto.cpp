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

// It sends the summary.
constexpr std::string_view kForaDaBase[] = {"inteligencia.resumoEnviar"};

// A failed send waits an hour before the next try, so that a mail server that refuses is not asked every
// tick.
constexpr TarefaArea kTarefas[] = {
    {"resumo", 300, verificar_resumo_email, "Resumo diário por email: ", 3600},
};

}  // namespace

constinit const Manifesto manifesto_resumo_email{
    .area = "resumo_email", .metodos = kMetodos, .fora_da_base = kForaDaBase, .tarefas = kTarefas};

}  // namespace vormali
