// An area's manifest: the one place where a business area (services/<area>/, auditoria/, agt/...) declares
// everything it is. The method layer reads every manifest to build the method table, the audited methods, the
// prefix routes, the names a locked session may still call, where each method may run and the session a
// client station mirrors; the audit reads the entity and field labels, the ignored columns, the secret
// settings and the configuration keys it leaves out; start-up enciphers those secrets, installs the areas'
// entry points (core/ganchos.hpp) and starts their periodic tasks (core/tarefas.hpp); the permission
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
//   const Manifesto manifesto_perfis{.area = "perfis", .metodos = kMetodos, .entidades = kEntidades};
//
// and the central list (metodos/tabela.cpp) holds one line for it.
//
// A method row says how its params are read and its command body, in one of three forms:
//   json corpo(Estado& e);                       // no input: the params are dropped unread
//   json corpo(Estado& e, const XxxIn& in);      // an input record (core/entrada.hpp), read first
//   json corpo(Estado& e, const json& params);   // the params value itself, unread (null stays null)
// The body begins with its own session/permission check (sessao_atual / exigir_permissao) and throws Erro.
//
// A read method whose reply is large may also give a text body, `metodo_texto<corpo>`: the same reply written
// as finished compact JSON text (std::string corpo(Estado&, const XxxIn&), and the other two forms), with the
// same checks and errors. The entrances that send the reply as text take it as it is; every other caller gets
// the JSON body's value. Only methods without an audit descriptor have one.
//
// Thread-safe: manifests are constant data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/permissoes.hpp"

namespace vormali {

// The uniform form the dispatcher calls: the state and the params (taken over).
using Corpo = json (*)(Estado&, json&& params);
// The same for a text body: the reply as compact JSON text.
using CorpoTexto = std::string (*)(Estado&, json&& params);

namespace tabela_detalhe {

template <class F>
struct Assinatura;
template <class R>
struct Assinatura<R (*)(Estado&)> {
    using Entrada = void;
};
template <class R, class In>
struct Assinatura<R (*)(Estado&, const In&)> {
    using Entrada = In;
};

template <auto F>
auto adaptar(Estado& e, json&& params) {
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
// The table row's text body for the text body F.
template <auto F>
inline constexpr CorpoTexto metodo_texto = &tabela_detalhe::adaptar<F>;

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
    bool chave_maiusculas = false;  // Registo: the key is kept in capitals (case-mapped from params)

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
// One row of `tabela` whose key is kept in capitals, as the body stores it (currency codes).
constexpr DescritorAuditoria auditar_registo_maiusculas(std::string_view tabela, std::string_view chave,
                                                        std::string_view acao = "") {
    return {DescritorAuditoria::Tipo::Registo, tabela, chave, acao, {}, true};
}
// One row ("id") of the table the params' "tabela" names; not audited for any other value.
constexpr DescritorAuditoria auditar_tabela_de_params(std::span<const TabelaDeParams> tabelas) {
    return {DescritorAuditoria::Tipo::TabelaDeParams, "", "id", "", tabelas};
}

// Where a method may run (by default: on any station, forwarded by a client station to its server).
struct Lugar {
    bool local = false;                  // a client station runs it itself, never forwarding it
    bool recusado_pela_rede = false;     // the station server refuses it to other stations and browsers
    bool recusado_no_navegador = false;  // a browser page refuses it without asking the server
};
// Methods that belong to the computer they run on: its network settings, updates, Internet connection.
inline constexpr Lugar kSoNestePosto{true, true, true};
// Methods of the computer the person sits at that another station may not ask of it (files, sharing).
inline constexpr Lugar kSoNaMaquina{true, true, false};
// The station's own devices: a client station uses its own; a browser uses the server's.
inline constexpr Lugar kNestePosto{true, false, false};

struct MetodoArea {
    std::string_view nome;
    Corpo corpo;  // nullptr: the name is served by the area's prefix route
    DescritorAuditoria auditoria = {};
    Lugar lugar = {};
    CorpoTexto texto = nullptr;  // the same reply as JSON text, for the entrances that send text
};

// The readable name of a table's records in the audit ("perfis" -> "Perfil").
struct RotuloEntidade {
    std::string_view tabela;
    std::string_view rotulo;
};

// The readable name of a column in the audit's detail line ("pin_hash" -> "PIN").
struct RotuloCampo {
    std::string_view coluna;
    std::string_view rotulo;
};

// A sub-dispatcher of an area's prefix family ("avencas."...): it gets the rest of the name after the prefix
// (possibly empty) and the params unread; for a rest it does not serve it throws
// erro_msg("Método desconhecido: " + the whole name).
using SubDespachante = json (*)(Estado&, std::string_view resto, json&& params);

struct RotaPrefixo {
    std::string_view prefixo;
    SubDespachante despachante = nullptr;  // nullptr: no route
};

// A periodic task of the area (core/tarefas.hpp): its first tick runs one interval after start, the next
// one interval after each tick has ended; a client station skips every tick. A failed tick prints
// `prefixo_falha` and the error's text on one line.
struct TarefaArea {
    std::string_view nome;        // also how a test replaces its work (Ganchos::tarefas)
    uint32_t intervalo_segundos;  // 0: once, at start
    void (*trabalho)(Estado&);
    std::string_view prefixo_falha;          // "": a failure prints nothing
    uint32_t pausa_apos_falha_segundos = 0;  // after a failure, ticks are skipped for this long
};

struct Ganchos;

struct Manifesto {
    std::string_view area;
    std::span<const MetodoArea> metodos;
    std::span<const RotuloEntidade> entidades = {};
    // Codes this area adds after the fixed catalogue (core/permissoes.cpp); the front end's copy follows.
    std::span<const CodigoPermissao> permissoes = {};
    // Names a locked session, or one that must change its provisional password, may still call.
    std::span<const std::string_view> isentos = {};
    // The family of names its sub-dispatcher serves (rows with a nullptr body).
    RotaPrefixo rota = {};
    // Methods whose answer is the caller's session: a client station takes the server's answer as its own.
    std::span<const std::string_view> sessao = {};
    // Methods whose effect reaches outside the database (a message sent, a request to another service, a file
    // written): a station's request of one has its outcome recorded once that effect has happened, so that
    // the request sent again is answered from it and the effect never happens twice.
    std::span<const std::string_view> fora_da_base = {};
    // Methods whose reply's "ficheiro" names a file made for the caller in the exports folder: a client
    // station fetches it and writes it in its own exports folder.
    std::span<const std::string_view> ficheiro_para_quem_pede = {};
    // Its periodic tasks.
    std::span<const TarefaArea> tarefas = {};
    // Installs its entry points into the hooks other layers call (core/ganchos.hpp).
    void (*ganchos)(Ganchos&) = nullptr;
    // Settings of `config` that hold secrets: enciphered at start-up, masked in the audit.
    std::span<const std::string_view> segredos = {};
    // Labels of its columns in the audit, and columns whose change the audit does not record.
    std::span<const RotuloCampo> campos = {};
    std::span<const std::string_view> campos_ignorados = {};
    // Prefixes of the `config` keys it keeps as its own bookkeeping (the last run of a task, the seal's
    // bookmark), not as settings: the audit's snapshots of the configuration leave them out.
    std::span<const std::string_view> config_nao_auditada = {};
};

// Every area's manifest, in the order of the central list. Defined by the method layer (metodos/tabela.cpp),
// which is the only place that knows every area.
std::span<const Manifesto* const> manifestos();

}  // namespace vormali
