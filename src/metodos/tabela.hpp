// The method table: every method name the dispatcher knows, with how its params are read and its command
// body, built from the areas' manifests (core/manifesto.hpp) listed in tabela.cpp; the prefix routes; where
// each method may run.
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

// The exact names, keyed by name. Built on first use from the manifests.
const std::unordered_map<std::string_view, Corpo>& tabela_metodos();
// The text body of an exact name, or nullptr when its row has none.
CorpoTexto corpo_texto(std::string_view metodo);
// The prefix routes the areas declare, in the order of the central list.
const std::vector<RotaPrefixo>& rotas_prefixo();
// Where a method may run, as its row declares; a name of no row runs anywhere.
Lugar lugar_metodo(std::string_view metodo);
// Whether the method's effect reaches outside the database, as its area declares (Manifesto::fora_da_base).
bool efeito_fora_da_base(std::string_view metodo);
// Whether the method's reply names a file made for the caller, as its area declares
// (Manifesto::ficheiro_para_quem_pede).
bool da_ficheiro_a_quem_pede(std::string_view metodo);
// The names refused in a browser page (sorted), as the station server tells browsers.
const std::vector<std::string_view>& metodos_recusados_no_navegador();

}  // namespace vormali
