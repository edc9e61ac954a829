// The manifest of the empresa area: the company record, the mode (served by the "modo." route) and the
// first-run setup.
#include "services/empresa/manifesto.hpp"

#include "services/empresa/empresa.hpp"
#include "services/empresa/modos.hpp"
#include "services/empresa/setup.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"empresa.guardar", metodo<empresa_guardar>, auditar_registo("empresa", "")},
    {"empresa.obter", metodo<empresa_obter>},
    {"modo.definir", nullptr, auditar_configuracao()},
    {"modo.obter", nullptr},
    {"setup.estado", metodo<setup_estado>},
    {"setup.inicializar", metodo<setup_inicializar>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"empresa", "Empresa"},
};

constexpr std::string_view kIsentos[] = {
    "setup.estado",
    "setup.inicializar",
    "setup.restaurar",
};

}  // namespace

constinit const Manifesto manifesto_empresa{.area = "empresa",
                                            .metodos = kMetodos,
                                            .entidades = kEntidades,
                                            .isentos = kIsentos,
                                            .rota = {"modo.", modos_despachar}};

}  // namespace vormali
