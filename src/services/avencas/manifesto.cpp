// The manifest of the avencas area. Its four methods are served by the "avencas." prefix route
// (avencas_despachar), which reads their parameters; none is audited (they write no audit rows). Their
// permission, "vendas.fatura", is the invoice's code of the fixed catalogue.
#include "services/avencas/manifesto.hpp"
#include "services/avencas/avencas.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"avencas.apagar", nullptr},
    {"avencas.emitir", nullptr},
    {"avencas.guardar", nullptr},
    {"avencas.listar", nullptr},
};

}  // namespace

constinit const Manifesto manifesto_avencas{
    .area = "avencas", .metodos = kMetodos, .rota = {"avencas.", avencas_despachar}};

}  // namespace vormali
