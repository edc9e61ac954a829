// The method table: every method name the dispatcher knows, with how its params are read and its command
// body.
//
// A command body is a plain synchronous function of the owning module, in one of three forms:
//   json corpo(Estado& e);                       // no input: the params are dropped unread
//   json corpo(Estado& e, const XxxIn& in);      // an input record (see metodos/entrada.hpp), read first
//   json corpo(Estado& e, const json& params);   // the params value itself, unread (null stays null)
// The body begins with its own session/permission check (sessao_atual / exigir_permissao) and throws Erro.
//
// A row of the table is written with `metodo<F>`, which picks the reading from F's signature:
//   {"artigos.obter", metodo<artigos_obter>},
// The rows live in src/metodos/tabela.cpp, one commented block per area: add your rows (and your header's
// #include in the area's include block at the top) inside your area's block only.
//
// Thread-safe: the table is built once, read-only afterwards.
#pragma once

#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "metodos/entrada.hpp"

namespace vormali {

// The uniform form the dispatcher calls: the state and the params (taken over).
using Corpo = json (*)(Estado&, json&& params);

struct MetodoTabela {
    std::string_view nome;
    Corpo corpo;
};

// A sub-dispatcher of a prefix family ("avencas.", "modo.", "escola.", "tv.", "fotos."): it gets the rest of
// the name after the prefix (possibly empty) and the params unread; for a rest it does not serve it throws
// erro_msg("Método desconhecido: " + the whole name).
using SubDespachante = json (*)(Estado&, std::string_view resto, json&& params);

struct RotaPrefixo {
    std::string_view prefixo;
    SubDespachante despachante;  // nullptr while the family is not built: every name of it is unknown
};

namespace tabela_detalhe {

template <class F>
struct Assinatura;
template <>
struct Assinatura<json (*)(Estado&)> {
    using Entrada = void;
};
template <class In>
struct Assinatura<json (*)(Estado&, const In&)> {
    using Entrada = In;
};

template <auto F>
json adaptar(Estado& e, json&& params) {
    using Entrada = typename Assinatura<decltype(F)>::Entrada;
    if constexpr (std::is_void_v<Entrada>) {
        return F(e);
    } else if constexpr (std::is_same_v<Entrada, json>) {
        return F(e, params);
    } else {
        return F(e, ler_entrada<Entrada>(params));
    }
}

}  // namespace tabela_detalhe

// The table row's body for the command body F (a function, not a lambda).
template <auto F>
inline constexpr Corpo metodo = &tabela_detalhe::adaptar<F>;

// The exact names, keyed by name. Built on first use from the blocks of tabela.cpp.
const std::unordered_map<std::string_view, Corpo>& tabela_metodos();
// The five prefix routes, in the order they are tested.
const std::vector<RotaPrefixo>& rotas_prefixo();

}  // namespace vormali
