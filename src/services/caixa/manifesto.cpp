// The manifest of the caixa area: cash sessions, vouchers and the Z close of the point of sale.
#include "services/caixa/manifesto.hpp"

#include "services/caixa/caixa.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"caixa.abrir", metodo<caixa_abrir>},
    {"caixa.estado", metodo<caixa_estado_metodo>},
    {"caixa.fechar", metodo<caixa_fechar>},
    {"caixa.movimento", metodo<caixa_movimento>},
    {"caixa.movimentoObter", metodo<caixa_movimento_obter>},
    {"caixa.obter", metodo<caixa_obter>},
    {"caixa.sessoes", metodo<caixa_sessoes>},
};

}  // namespace

constinit const Manifesto manifesto_caixa{"caixa", kMetodos};

}  // namespace vormali
