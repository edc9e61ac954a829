// The manifest of the relatorios area: the sales, synthesis, ranking, stock, batch-tracing and supplier
// reports, the IRT group C rate and the home dashboard.
#include "services/relatorios/manifesto.hpp"

#include "services/relatorios/relatorios.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"dashboard", metodo<dashboard>},
    {"relatorios.fornecedores", metodo<relatorios_fornecedores>},
    {"relatorios.irtC", metodo<relatorios_irt_c>},
    {"relatorios.irtCGuardar", metodo<relatorios_irt_c_guardar>, auditar_configuracao()},
    {"relatorios.rastreio", metodo<relatorios_rastreio>},
    {"relatorios.sintese", metodo<relatorios_sintese>},
    {"relatorios.stock", metodo<relatorios_stock>},
    {"relatorios.top", metodo<relatorios_top>},
    {"relatorios.vendas", metodo<relatorios_vendas>},
};

}  // namespace

constinit const Manifesto manifesto_relatorios{"relatorios", kMetodos};

}  // namespace vormali
