// The manifest of the impressao area: the receipt printer, the cash drawer and the customer display.
#include "services/impressao/manifesto.hpp"

#include "services/impressao/imprimir.hpp"
#include "services/impressao/metodos.hpp"
#include "services/impressao/visor.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"impressao.estado", metodo<impressao_estado>, {}, kNestePosto},
    {"impressao.talao", metodo<impressao_talao>, {}, kNestePosto},
    {"impressao.gaveta", metodo<impressao_gaveta>, {}, kNestePosto},
    {"impressao.teste", metodo<impressao_teste>, {}, kNestePosto},
    {"impressao.visor", metodo<impressao_visor>, {}, kNestePosto},
    {"impressao.visorTeste", metodo<impressao_visor_teste>, {}, kNestePosto},
};

}  // namespace

constinit const Manifesto manifesto_impressao{.area = "impressao", .metodos = kMetodos};

}  // namespace vormali
