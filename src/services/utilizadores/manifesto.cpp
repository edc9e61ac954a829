// The manifest of the utilizadores area: user administration.
#include "services/utilizadores/manifesto.hpp"

#include "services/utilizadores/utilizadores.hpp"

namespace vormali {

namespace {

// Only the save carries a record audit, tied to the utilizadores row by its id; unlocking and
// password resets log themselves through registar_acesso in their own bodies.
constexpr MetodoArea kMetodos[] = {
    {"utilizadores.desbloquear", metodo<utilizadores_desbloquear>},
    {"utilizadores.guardar", metodo<utilizadores_guardar>, auditar_registo("utilizadores", "id")},
    {"utilizadores.listar", metodo<utilizadores_listar>},
    {"utilizadores.redefinirSenha", metodo<utilizadores_redefinir_senha>},
};

// The key is the table name given to auditar_registo above, so the two must stay spelled alike.
constexpr RotuloEntidade kEntidades[] = {
    {"utilizadores", "Utilizador"},
};

// Keys are column names as the UPDATE statements of the save write them, so a renamed column needs
// its entry here renamed too.
constexpr RotuloCampo kCampos[] = {
    {"pin_hash", "PIN"},
    {"senha_hash", "senha"},
    {"limite_desconto", "limite de desconto"},
};

// The sign-in's own bookkeeping on the user's row.
constexpr std::string_view kCamposIgnorados[] = {"tentativas", "bloqueado_ate", "ultimo_acesso"};

}  // namespace

// Being constinit, it is ready before any dynamic initialiser runs, whatever the order of
// translation units; the header's extern declaration gives this const object external linkage.
constinit const Manifesto manifesto_utilizadores{.area = "utilizadores",
                                                 .metodos = kMetodos,
                                                 .entidades = kEntidades,
                                                 .campos = kCampos,
                                                 .campos_ignorados = kCamposIgnorados};

}  // namespace vormali
