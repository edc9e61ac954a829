// The manifest of the impressao area: the receipt printer, the cash drawer and the customer display.
#include "services/impressao/manifesto.hpp"

#include "services/impressao/imprimir.hpp"
#include "services/impressao/metodos.hpp"
#include "services/impressao/visor.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"impressao.estado", metodo<impressao_estado>}, {"impressao.talao", metodo<impressao_talao>},
    {"impressao.gaveta", metodo<impressao_gaveta>}, {"impressao.teste", metodo<impressao_teste>},
    {"impressao.visor", metodo<impressao_visor>},   {"impressao.visorTeste", metodo<impressao_visor_teste>},
};

}  // namespace

constinit const Manifesto manifesto_impressao{"impressao", kMetodos};

}  // namespace vormali
