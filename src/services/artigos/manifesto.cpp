// The manifest of the artigos area: the catalogue: articles, their variants and the small tables of the
// catalogue.
#include "services/artigos/manifesto.hpp"

#include "services/artigos/variantes.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"artigos.variantes", metodo<artigos_variantes>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"artigos", "Artigo"},   {"familias", "Família"}, {"subfamilias", "Subfamília"},
    {"unidades", "Unidade"}, {"armazens", "Armazém"}, {"taxas_iva", "Taxa de IVA"},
};

}  // namespace

constinit const Manifesto manifesto_artigos{"artigos", kMetodos, kEntidades};

}  // namespace vormali
