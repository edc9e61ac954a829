// The manifest of the integridade area: the verification of the signed documents and their protections.
#include "services/integridade/manifesto.hpp"

#include "services/integridade/integridade.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"agt.verificarIntegridade", metodo<verificar_integridade>},
};

}  // namespace

constinit const Manifesto manifesto_integridade{"integridade", kMetodos};

}  // namespace vormali
