// The manifest of the gestao area: the accounting journal and account plan, and the purchase suggestion.
#include "services/gestao/manifesto.hpp"

#include "services/gestao/gestao.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"compras.sugestao", metodo<compras_sugestao>},
    {"contabilidade.contas", metodo<contabilidade_contas>},
    {"contabilidade.contasGuardar", metodo<contabilidade_contas_guardar>, auditar_configuracao()},
    {"contabilidade.lancamentos", metodo<contabilidade_lancamentos>},
};

}  // namespace

constinit const Manifesto manifesto_gestao{"gestao", kMetodos};

}  // namespace vormali
