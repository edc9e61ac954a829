// The manifest of the perfis area: profile administration.
#include "services/perfis/manifesto.hpp"

#include "services/perfis/perfis.hpp"

namespace vormali {

namespace {

// Registers the profile methods, binding each method name to its body; saving and deleting also
// carry an audit rule keyed by `codigo`, while listing has none.
constexpr MetodoArea kMetodos[] = {
    {"perfis.eliminar", metodo<perfis_eliminar>, auditar_registo("perfis", "codigo", "ELIMINAR")},
    {"perfis.guardar", metodo<perfis_guardar>, auditar_registo("perfis", "codigo")},
    {"perfis.listar", metodo<perfis_listar>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"perfis", "Perfil"},
};

// Only `permissoes` gets a label here.
constexpr RotuloCampo kCampos[] = {{"permissoes", "permissões"}};

}  // namespace

// Built at compile time from the arrays above.
constinit const Manifesto manifesto_perfis{
    .area = "perfis", .metodos = kMetodos, .entidades = kEntidades, .campos = kCampos};

}  // namespace vormali
