// The manifest of the ligacao area: the Internet connection methods and the diagnosis.
#include "services/ligacao/manifesto.hpp"

#include "services/ligacao/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"internet.diagnostico", metodo<internet_diagnostico>, {}, kSoNestePosto},
    {"internet.estado", metodo<internet_estado>, {}, kSoNestePosto},
    {"internet.guardar", metodo<internet_guardar>, {}, kSoNestePosto},
};

}  // namespace

constinit const Manifesto manifesto_ligacao{.area = "ligacao", .metodos = kMetodos};

}  // namespace vormali
