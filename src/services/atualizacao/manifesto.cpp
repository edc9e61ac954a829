// The manifest of the atualizacao area: update settings, version check, download and installation.
#include "services/atualizacao/manifesto.hpp"

#include "services/atualizacao/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"atualizacao.descarregar", metodo<atualizacao_descarregar>},
    {"atualizacao.estado", metodo<atualizacao_estado>},
    {"atualizacao.guardar", metodo<atualizacao_guardar>},
    {"atualizacao.instalar", metodo<atualizacao_instalar>},
    {"atualizacao.verificar", metodo<atualizacao_verificar>},
};

}  // namespace

constinit const Manifesto manifesto_atualizacao{"atualizacao", kMetodos};

}  // namespace vormali
