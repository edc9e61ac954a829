// The manifest of the comissoes area: sellers' commission rates, the statement and its posting into payroll.
#include "services/comissoes/manifesto.hpp"

#include "services/comissoes/comissoes.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"comissoes.lancar", metodo<comissoes_lancar>},
    {"comissoes.relatorio", metodo<comissoes_relatorio>},
    {"comissoes.taxaGuardar", metodo<comissoes_taxa_guardar>},
    {"comissoes.taxas", metodo<comissoes_taxas>},
};

}  // namespace

constinit const Manifesto manifesto_comissoes{"comissoes", kMetodos};

}  // namespace vormali
