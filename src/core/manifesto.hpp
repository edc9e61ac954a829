// An area's manifest: the one place where a business area (services/<area>/, auditoria/, agt/...) declares
// what it adds to the program. The method layer reads every manifest to build the method table, the audited
// methods and the names a locked session may still call; the audit reads the entity labels; the permission
// catalogue takes the codes an area introduces.
//
// A manifest lives in the area's folder as manifesto.hpp/manifesto.cpp:
//
//   constexpr MetodoArea kMetodos[] = {
//       {"perfis.listar", metodo<perfis_listar>},
//       {"perfis.guardar", metodo<perfis_guardar>, auditar_registo("perfis", "codigo")},
//       {"perfis.eliminar", metodo<perfis_eliminar>, auditar_registo("perfis", "codigo", "ELIMINAR")},
//   };
//   constexpr RotuloEntidade kEntidades[] = {{"perfis", "Perfil"}};
//   const Manifesto manifesto_perfis{"perfis", kMetodos, kEntidades};
//
// and the central list (metodos/tabela.cpp) holds one line for it.
//
// A method row says how its params are read and its command body, in one of three forms:
//   json corpo(Estado& e);                       // no input: the params are dropped unread
//   json corpo(Estado& e, const XxxIn& in);      // an input record (core/entrada.hpp), read first
//   json corpo(Estado& e, const json& params);   // the params value itself, unread (null stays null)
// The body begins with its own session/permission check (sessao_atual / exigir_permissao) and throws Erro.
//
// Thread-safe: manifests are constant data.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/permissoes.hpp"

namespace vormali {

// The uniform form the dispatcher calls: the state and the params (taken over).
using Corpo = json (*)(Estado&, json&& params);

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

// One value of the params' "tabela" and the table it names (methods that save rows of several small tables).
struct TabelaDeParams {
    std::string_view valor;
    std::string_view tabela;
};

// What a successful call of an audited method changed: the configuration, one row of a fixed table, or one
// row of a table chosen from a fixed list by the params' "tabela". Table and key never come from input.
struct DescritorAuditoria {
    enum class Tipo : uint8_t { Nenhum, Configuracao, Registo, TabelaDeParams };
    Tipo tipo = Tipo::Nenhum;
    std::string_view tabela;                  // Registo: the table
    std::string_view chave;                   // key column and params field; "" = the single row (empresa)
    std::string_view acao;                    // "ELIMINAR", "ANULAR", "REVOGAR"; "" = created or changed
    std::span<const TabelaDeParams> tabelas;  // TabelaDeParams: the accepted values (key column "id")

    constexpr bool auditado() const { return tipo != Tipo::Nenhum; }
};

// The whole audited configuration table (`config`) is the snapshot.
constexpr DescritorAuditoria auditar_configuracao() {
    return {DescritorAuditoria::Tipo::Configuracao, "config", "chave", "", {}};
}
// One row of `tabela`, keyed by the column and params field `chave`.
constexpr DescritorAuditoria auditar_registo(std::string_view tabela, std::string_view chave,
                                             std::string_view acao = "") {
    return {DescritorAuditoria::Tipo::Registo, tabela, chave, acao, {}};
}
// One row ("id") of the table the params' "tabela" names; not audited for any other value.
constexpr DescritorAuditoria auditar_tabela_de_params(std::span<const TabelaDeParams> tabelas) {
    return {DescritorAuditoria::Tipo::TabelaDeParams, "", "id", "", tabelas};
}

struct MetodoArea {
    std::string_view nome;
    Corpo corpo;  // nullptr: the name is served by the area's prefix route (metodos/tabela.cpp)
    DescritorAuditoria auditoria = {};
};

// The readable name of a table's records in the audit ("perfis" -> "Perfil").
struct RotuloEntidade {
    std::string_view tabela;
    std::string_view rotulo;
};

struct Manifesto {
    std::string_view area;
    std::span<const MetodoArea> metodos;
    std::span<const RotuloEntidade> entidades = {};
    // Codes this area adds after the fixed catalogue (core/permissoes.cpp); the front end's copy follows.
    std::span<const CodigoPermissao> permissoes = {};
    // Names a locked session, or one that must change its provisional password, may still call.
    std::span<const std::string_view> isentos = {};
};

// Every area's manifest, in the order of the central list. Defined by the method layer (metodos/tabela.cpp),
// which is the only place that knows every area.
std::span<const Manifesto* const> manifestos();

}  // namespace vormali
