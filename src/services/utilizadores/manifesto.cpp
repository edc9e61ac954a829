// The manifest of the utilizadores area: user administration.
#include "services/utilizadores/manifesto.hpp"

#include "services/utilizadores/utilizadores.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"utilizadores.desbloquear", metodo<utilizadores_desbloquear>},
    {"utilizadores.guardar", metodo<utilizadores_guardar>, auditar_registo("utilizadores", "id")},
    {"utilizadores.listar", metodo<utilizadores_listar>},
    {"utilizadores.redefinirSenha", metodo<utilizadores_redefinir_senha>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"utilizadores", "Utilizador"},
};

}  // namespace

constinit const Manifesto manifesto_utilizadores{"utilizadores", kMetodos, kEntidades};

}  // namespace vormali
