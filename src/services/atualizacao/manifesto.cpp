// The manifest of the atualizacao area: update settings, version check, download and installation.
#include "services/atualizacao/manifesto.hpp"

#include "services/atualizacao/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"atualizacao.descarregar", metodo<atualizacao_descarregar>, {}, kSoNestePosto},
    {"atualizacao.estado", metodo<atualizacao_estado>, {}, kSoNestePosto},
    {"atualizacao.guardar", metodo<atualizacao_guardar>, {}, kSoNestePosto},
    {"atualizacao.instalar", metodo<atualizacao_instalar>, {}, kSoNestePosto},
    {"atualizacao.verificar", metodo<atualizacao_verificar>, {}, kSoNestePosto},
};

}  // namespace

constinit const Manifesto manifesto_atualizacao{.area = "atualizacao", .metodos = kMetodos};

}  // namespace vormali
