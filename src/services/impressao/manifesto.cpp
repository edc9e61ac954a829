// The manifest of the impressao area: the receipt printer.
#include "services/impressao/manifesto.hpp"

#include "services/impressao/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"impressao.estado", metodo<impressao_estado>},
};

}  // namespace

constinit const Manifesto manifesto_impressao{"impressao", kMetodos};

}  // namespace vormali
