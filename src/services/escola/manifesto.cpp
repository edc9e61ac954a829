// The manifest of the escola area. Its ten methods are served by the "escola." prefix route
// (escola_despachar), which reads their parameters; the changing ones write their own 'ESCOLA' audit rows
// inside their transactions. Their permission, "escola", is a code of the fixed catalogue.
#include "services/escola/manifesto.hpp"
#include "services/escola/escola.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"escola.anoGuardar", nullptr},      {"escola.anos", nullptr},
    {"escola.devedores", nullptr},       {"escola.matricular", nullptr},
    {"escola.matriculaAnular", nullptr}, {"escola.mudarTurma", nullptr},
    {"escola.propinas", nullptr},        {"escola.turmaApagar", nullptr},
    {"escola.turmaGuardar", nullptr},    {"escola.turmas", nullptr},
};

}  // namespace

constinit const Manifesto manifesto_escola{
    .area = "escola", .metodos = kMetodos, .rota = {"escola.", escola_despachar}};

}  // namespace vormali
