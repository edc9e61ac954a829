// The manifest of the rede area. Saving the settings writes "rede.json", not the configuration table: there
// is no row for the audit to compare.
#include "services/rede/manifesto.hpp"

#include "services/rede/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"rede.guardar", metodo<rede_guardar>, {}, kSoNestePosto},
    {"rede.testar", metodo<rede_testar>, {}, kSoNestePosto},
    {"rede.estado", metodo<rede_estado>, {}, kSoNestePosto},
};

// What the station network last saw is no setting.
constexpr std::string_view kConfigNaoAuditada[] = {"rede.ultimo"};

}  // namespace

constinit const Manifesto manifesto_rede{
    .area = "rede", .metodos = kMetodos, .config_nao_auditada = kConfigNaoAuditada};

}  // namespace vormali
