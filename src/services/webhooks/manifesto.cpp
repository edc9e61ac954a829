// The manifest of the webhooks area. Saving, renewing the secret of and deleting a receiver are audited with
// snapshots of its row (the secret masked) beside the method's own "API_WEBHOOK" row; the permission
// "sistema.api" is a code of the fixed catalogue.
#include "services/webhooks/manifesto.hpp"

#include "services/webhooks/metodos.hpp"
#include "services/webhooks/webhooks.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"api.entregaReenviar", metodo<api_entrega_reenviar>},
    {"api.webhookApagar", metodo<api_webhook_apagar>, auditar_registo("api_webhooks", "id", "ELIMINAR")},
    {"api.webhookGuardar", metodo<api_webhook_guardar>, auditar_registo("api_webhooks", "id")},
    {"api.webhookSegredo", metodo<api_webhook_segredo>, auditar_registo("api_webhooks", "id")},
    {"api.webhookTestar", metodo<api_webhook_testar>},
    {"api.webhooks", metodo<api_webhooks>},
};

constexpr RotuloEntidade kEntidades[] = {{"api_webhooks", "Webhook"}};

// The test notice is delivered to the receiver by the call itself.
constexpr std::string_view kForaDaBase[] = {"api.webhookTestar"};

// The task does not wait for slow receivers: the next pass leaves their webhooks out.
void passagem_da_tarefa(Estado& e) {
    passagem_avisos_webhooks(e, false);
}

constexpr TarefaArea kTarefas[] = {
    {"webhooks", 10, passagem_da_tarefa, "Avisos da API (webhooks): "},
};

}  // namespace

constinit const Manifesto manifesto_webhooks{.area = "webhooks",
                                             .metodos = kMetodos,
                                             .entidades = kEntidades,
                                             .fora_da_base = kForaDaBase,
                                             .tarefas = kTarefas};

}  // namespace vormali
