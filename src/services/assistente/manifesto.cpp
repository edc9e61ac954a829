// The manifest of the assistente area: the question assistant. It changes nothing and is not audited.
#include "services/assistente/manifesto.hpp"

#include "services/assistente/assistente.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"inteligencia.perguntar", metodo<inteligencia_perguntar>},
};

}  // namespace

constinit const Manifesto manifesto_assistente{"assistente", kMetodos};

}  // namespace vormali
