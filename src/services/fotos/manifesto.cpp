// The manifest of the fotos area: the articles' photos, served by the "fotos." prefix route
// (fotos_despachar), which reads the parameters of its four methods. None is audited; reading needs a
// session, saving and removing "artigos.editar", a code of the fixed catalogue.
#include "services/fotos/manifesto.hpp"

#include "services/fotos/fotos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"fotos.apagar", nullptr},
    {"fotos.guardar", nullptr},
    {"fotos.miniaturas", nullptr},
    {"fotos.obter", nullptr},
};

}  // namespace

constinit const Manifesto manifesto_fotos{
    .area = "fotos", .metodos = kMetodos, .rota = {"fotos.", fotos_despachar}};

}  // namespace vormali
