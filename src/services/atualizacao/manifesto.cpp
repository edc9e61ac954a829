// The manifest of the atualizacao area: update settings, version check, download and installation.
#include "services/atualizacao/manifesto.hpp"

#include "services/atualizacao/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"atualizacao.descarregar", metodo<atualizacao_descarregar>, {}, kSoNestePosto},
    {"atualizacao.estado", metodo<atualizacao_estado>, {}, kSoNestePosto},
    {"atualizacao.guardar", metodo<atualizacao_guardar>, {}, kSoNestePosto},
    {"atualizacao.instalar", metodo<atualizacao_instalar>, {}, kSoNestePosto},
    {"atualizacao.verificar", metodo<atualizacao_verificar>, {}, kSoNestePosto},
};

// When updates were last looked for is no setting.
constexpr std::string_view kConfigNaoAuditada[] = {"atualizacao.ultima"};

}  // namespace

constinit const Manifesto manifesto_atualizacao{
    .area = "atualizacao", .metodos = kMetodos, .config_nao_auditada = kConfigNaoAuditada};

}  // namespace vormali
