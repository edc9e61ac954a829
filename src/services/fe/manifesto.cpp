// The manifest of the fe area: electronic invoicing with the tax authority.
#include "services/fe/manifesto.hpp"

#include "services/fe/fila.hpp"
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

void enviar_fila(Estado& e) {
    processar_fe(e);
}

constexpr TarefaArea kTarefas[] = {
    {"facturacao", 120, enviar_fila, "Facturação electrónica: "},
};

// Each asks the tax authority's service: the queue's sends, a new series.
constexpr std::string_view kForaDaBase[] = {"fe.processar", "fe.solicitarSerie"};

// The service password and the two RSA private keys.
constexpr std::string_view kSegredos[] = {"fe.senha", "fe.chave_software", "fe.chave_contribuinte"};

// The marks of the last send-and-poll cycle are no setting.
constexpr std::string_view kConfigNaoAuditada[] = {"fe.ultimo"};

}  // namespace

constinit const Manifesto manifesto_fe{.area = "fe",
                                       .metodos = kMetodos,
                                       .fora_da_base = kForaDaBase,
                                       .tarefas = kTarefas,
                                       .segredos = kSegredos,
                                       .config_nao_auditada = kConfigNaoAuditada};

}  // namespace vormali
