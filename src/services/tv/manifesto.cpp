// The manifest of the tv area. Its three methods are served by the "tv." prefix route (tv_despachar), which
// reads their parameters. "tv.painel" and "tv.metas" need a session only; "tv.metasGuardar" needs
// "sistema.configuracoes", a code of the fixed catalogue, and writes its own 'METAS_TV' audit row inside its
// transaction (the method layer adds none).
#include "services/tv/manifesto.hpp"
#include "services/tv/tv.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"tv.metas", nullptr},
    {"tv.metasGuardar", nullptr},
    {"tv.painel", nullptr},
};

}  // namespace

constinit const Manifesto manifesto_tv{.area = "tv", .metodos = kMetodos, .rota = {"tv.", tv_despachar}};

}  // namespace vormali
