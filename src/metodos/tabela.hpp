// The method table: every method name the dispatcher knows, with how its params are read and its command
// body, built from the areas' manifests (core/manifesto.hpp) listed in tabela.cpp; and the prefix routes.
//
// Thread-safe: the table is built once, read-only afterwards.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/manifesto.hpp"

namespace vormali {

// A sub-dispatcher of a prefix family ("avencas.", "modo.", "escola.", "tv.", "fotos."): it gets the rest of
// the name after the prefix (possibly empty) and the params unread; for a rest it does not serve it throws
// erro_msg("Método desconhecido: " + the whole name).
using SubDespachante = json (*)(Estado&, std::string_view resto, json&& params);

struct RotaPrefixo {
    std::string_view prefixo;
    SubDespachante despachante;  // nullptr while the family is not built: every name of it is unknown
};

// The exact names, keyed by name. Built on first use from the manifests.
const std::unordered_map<std::string_view, Corpo>& tabela_metodos();
// The five prefix routes, in the order they are tested.
const std::vector<RotaPrefixo>& rotas_prefixo();

}  // namespace vormali
