// The manifest of the suspensos area: the till's parked sales.
#include "services/suspensos/manifesto.hpp"

#include "services/suspensos/suspensos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"suspensos.abrir", metodo<suspensos_abrir>},
    {"suspensos.eliminar", metodo<suspensos_eliminar>},
    {"suspensos.guardar", metodo<suspensos_guardar>},
    {"suspensos.listar", metodo<suspensos_listar>},
};

}  // namespace

constinit const Manifesto manifesto_suspensos{"suspensos", kMetodos};

}  // namespace vormali
