// The manifest of the inteligencia area: the insights panel. It changes nothing and is not audited.
#include "services/inteligencia/manifesto.hpp"

#include "services/inteligencia/inteligencia.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"inteligencia.painel", metodo<inteligencia_painel>},
};

}  // namespace

constinit const Manifesto manifesto_inteligencia{"inteligencia", kMetodos};

}  // namespace vormali
