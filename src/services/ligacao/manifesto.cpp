// The manifest of the ligacao area: the Internet connection methods and the diagnosis.
#include "services/ligacao/manifesto.hpp"

#include "services/ligacao/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"internet.diagnostico", metodo<internet_diagnostico>},
    {"internet.estado", metodo<internet_estado>},
    {"internet.guardar", metodo<internet_guardar>},
};

}  // namespace

constinit const Manifesto manifesto_ligacao{"ligacao", kMetodos};

}  // namespace vormali
