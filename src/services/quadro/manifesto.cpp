// The manifest of the quadro area: the board of open quotations and orders.
#include "services/quadro/manifesto.hpp"

#include "services/quadro/quadro.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"documentos.quadro", metodo<documentos_quadro>},
};

}  // namespace

constinit const Manifesto manifesto_quadro{"quadro", kMetodos};

}  // namespace vormali
