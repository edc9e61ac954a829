// The manifest of the fidelizacao area: the loyalty scheme, its settings and points.
#include "services/fidelizacao/manifesto.hpp"

#include "services/fidelizacao/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"fidelizacao.ajustar", metodo<fidelizacao_ajustar>},
    {"fidelizacao.clientes", metodo<fidelizacao_clientes>},
    {"fidelizacao.config", metodo<fidelizacao_config>},
    {"fidelizacao.configGuardar", metodo<fidelizacao_config_guardar>, auditar_configuracao()},
    {"fidelizacao.movimentos", metodo<fidelizacao_movimentos>},
    {"fidelizacao.saldo", metodo<fidelizacao_saldo>},
};

}  // namespace

constinit const Manifesto manifesto_fidelizacao{"fidelizacao", kMetodos};

}  // namespace vormali
