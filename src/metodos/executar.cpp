// Execution of one call. Every call runs its body under an EscopoEscrita (core/escrita.hpp): a call that only
// reads holds no transaction and no connection of its own; the call's one write transaction opens at the
// body's first write. For an audited method the before snapshot is read inside it at that moment, and after a
// successful body the after snapshot and the change record are written on the same connection (under a
// savepoint: a failure is printed and swallowed, the audit never changes the call's outcome). The method
// layer commits, then runs what the body handed to apos_confirmar; once a change is committed, the failure of
// one of those is a warning in the reply, never the call's error. A body that fails leaves nothing written
// and nothing run after. A station's request handed over with its id has the call's reply recorded under it
// in the same transaction, just before the COMMIT.
#include "metodos/executar.hpp"

#include <exception>
#include <iostream>
#include <type_traits>
#include <vector>

#include "auditoria/alteracoes.hpp"
#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/texto.hpp"
#include "metodos/auditado.hpp"
#include "metodos/despachar.hpp"
#include "metodos/tabela.hpp"
#include "rede/desfechos.hpp"

namespace vormali {

namespace {

std::string chave_maiuscula(const AlvoAuditoria& alvo, std::string chave) {
    return alvo.chave_maiusculas ? maiusculas_unicode(chave) : chave;
}

std::optional<std::string> motivo_de(const json& params) {
    if (params.is_object()) {
        auto it = params.find("motivo");
        if (it != params.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

// The key of the record a call created: the first row the transaction inserted into the audited table and
// kept (a savepoint rolled back may have undone one), else the reply's key field, else the reply itself.
std::optional<std::string> chave_criada(Conexao& c, const AlvoAuditoria& alvo,
                                        const std::vector<LinhaInserida>& novas, const json& resultado) {
    for (const auto& n : novas) {
        if (n.tabela != alvo.tabela) continue;
        // The table comes from the fixed descriptors, never from input.
        auto linha = c.linha("SELECT * FROM " + alvo.tabela + " WHERE rowid = ?", n.rowid);
        if (!linha) continue;
        if (linha->contains(alvo.coluna_chave)) {
            if (auto chave = json_texto((*linha)[alvo.coluna_chave])) return chave_maiuscula(alvo, *chave);
        }
        break;
    }
    const json* fonte = &resultado;
    if (resultado.is_object() && !alvo.campo_params.empty()) {
        auto it = resultado.find(alvo.campo_params);
        if (it != resultado.end()) fonte = &*it;
    }
    auto chave = json_texto(*fonte);
    if (chave) chave = chave_maiuscula(alvo, *chave);
    return chave;
}

// After a successful body, on the call's connection: the key, the after snapshot as the transaction sees it,
// and the change record (written under a savepoint of the call's transaction). A failure is printed.
void registar_na_transacao(Estado& e, EscopoEscrita& escopo, std::string_view metodo, const json& params,
                           const AlvoAuditoria& alvo, const std::optional<json>& antes,
                           const json& resultado) {
    try {
        Conexao& c = escopo.conexao();
        auto chave = registo_id_de_params(alvo, params);
        if (!chave && alvo.tabela != "config") chave = chave_criada(c, alvo, escopo.inseridas(), resultado);
        auto depois = ler_estado_registo(c, alvo, chave);
        registar_alteracao(c, antes, depois, e, alvo, chave, motivo_de(params));
    } catch (...) {
        std::cerr << "Auditoria: " << metodo << " não ficou registado ("
                  << erro_de_excecao(std::current_exception()).texto() << ").\n";
    }
}

// The dispatcher's outcome unchanged; any other exception becomes an Erro with a clear text.
template <class F>
auto correr_sem_surpresas(F&& despachante) {
    try {
        return despachante();
    } catch (const Erro&) {
        throw;
    } catch (...) {
        throw erro_de_excecao(std::current_exception());
    }
}

// A request of another station that the call carries out: when the call writes, its reply is recorded under
// the request's id with its change, in its transaction, and the same request sent again is answered from the
// record, never carried out twice (rede/desfechos.hpp).
struct PedidoRegistado {
    std::string id;
    std::string aparelho;
};

// Takes the request's id out of the context: the calls this one makes, and what runs after its commit, run
// under the same context and must not record under it.
std::optional<PedidoRegistado> tirar_pedido(ContextoPedido& ctx) {
    if (!ctx.id_pedido) return std::nullopt;
    PedidoRegistado r{std::move(*ctx.id_pedido), ctx.dono_pedido.value_or(ctx.chave_dispositivo())};
    ctx.id_pedido.reset();
    return r;
}

void registar_resposta(Estado& e, EscopoEscrita& escopo, const PedidoRegistado& pedido,
                       std::string_view metodo, const json& resposta) {
    registar_desfecho(e, escopo.conexao(), pedido.id, pedido.aparelho, metodo, resposta);
}

// The record of a call that succeeded with `valor`; the compact text of `valor`, written for it once.
std::string registar_valor(Estado& e, EscopoEscrita& escopo, const PedidoRegistado& pedido,
                           std::string_view metodo, const json& valor) {
    return registar_desfecho_dados(e, escopo.conexao(), pedido.id, pedido.aparelho, metodo, valor);
}

// A refused call's record of why (manter_se_falhar), committed before its error is answered, with the refusal
// as the reply of a station's request. A failure is printed: the call's own error is what it answers.
void manter_recusa(Estado& e, EscopoEscrita& escopo, std::string_view metodo, const PedidoRegistado* pedido,
                   const std::string& erro) {
    // Under a savepoint: the refusal's record is kept even when this one cannot be written.
    if (pedido) {
        try {
            Transacao tx(escopo.conexao());
            registar_resposta(e, escopo, *pedido, metodo, json{{"ok", false}, {"erro", erro}});
            tx.confirmar();
        } catch (...) {
            std::cerr << "Resposta recusada de " << metodo << " não ficou registada ("
                      << erro_de_excecao(std::current_exception()).texto() << ").\n";
        }
    }
    try {
        escopo.confirmar();
    } catch (...) {
        std::cerr << "Registo da recusa de " << metodo << " não ficou gravado ("
                  << erro_de_excecao(std::current_exception()).texto() << ").\n";
    }
}

// Runs what the call handed to apos_confirmar, in order, once its scope has ended: each may change the reply.
// Once the call has committed a change, a failure does not make it a failed call: the reply says that the
// change was kept and what failed. A call that committed nothing answers its first failure once the others
// have run.
void correr_depois(std::vector<AccaoAposConfirmar> accoes, json& resposta, bool confirmada) {
    std::exception_ptr falha;
    for (auto& a : accoes) {
        try {
            a(resposta);
        } catch (...) {
            if (confirmada)
                juntar_aviso(resposta, "A alteração foi guardada, mas houve uma falha a seguir: " +
                                           erro_de_excecao(std::current_exception()).texto());
            else if (!falha)
                falha = std::current_exception();
        }
    }
    if (falha) std::rethrow_exception(falha);
}

// The call in its write scope: `corpo` gives the reply, written and committed as one transaction; for an
// audited method (`alvo`) with its change record, for a station's request (`pedido`) with the record of its
// reply. A call made by a body of another call on the same database (the routed call a body makes,
// core/ganchos.hpp) is part of that call: it runs in its scope and commits with it.
//
// A station's request whose reply is a value: the text written for its record is handed back in
// `texto_dados` (when given), or in the Resposta beside its value, for the entrance to send as it is; it is
// left empty when what ran after the commit may have changed the value.
template <class Corpo>
auto no_escopo(Estado& e, std::string_view metodo, const json& params, const AlvoAuditoria* alvo,
               const PedidoRegistado* pedido, Corpo&& corpo, std::string* texto_dados = nullptr) {
    if (EscopoEscrita* exterior = escopo_escrita_de(*e.pool)) {
        if (alvo) throw Erro::db("uma chamada auditada não corre dentro de outra");
        // The document a call inside another says its reply is, is not its caller's reply.
        struct Repor {
            EscopoEscrita& escopo;
            std::optional<int64_t> documento;
            ~Repor() { escopo.marcar_documento(documento); }
        } repor{*exterior, exterior->documento_da_resposta()};
        return correr_sem_surpresas(corpo);
    }
    std::optional<std::string> chave_antes;
    if (alvo) chave_antes = registo_id_de_params(*alvo, params);
    std::optional<json> antes;
    bool antes_lido = false;
    auto ler_antes = [&](Conexao& c) {
        if (antes_lido) return;
        antes = ler_estado_registo(c, *alvo, chave_antes);
        antes_lido = true;
    };
    decltype(correr_sem_surpresas(corpo)) resultado;
    std::vector<AccaoAposConfirmar> depois;
    bool confirmada = false;
    {
        // A throw from here on leaves the scope, which rolls back whatever the body wrote.
        EscopoEscrita escopo(*e.pool, alvo ? EscopoEscrita::AoAbrir(ler_antes) : nullptr);
        // Only the record a call creates, found among the rows it inserts, needs them followed.
        if (alvo && !chave_antes && alvo->tabela != "config") escopo.seguir_insercoes(alvo->tabela);
        try {
            resultado = correr_sem_surpresas(corpo);
        } catch (...) {
            if (escopo.manter_se_falhar() && escopo.aberta())
                manter_recusa(e, escopo, metodo, pedido, erro_de_excecao(std::current_exception()).texto());
            throw;
        }
        if constexpr (std::is_same_v<decltype(resultado), json>) {
            if (alvo) {
                // A body that wrote nothing left the record as it was (a fixed action is still recorded).
                ler_antes(escopo.conexao());
                registar_na_transacao(e, escopo, metodo, params, *alvo, antes, resultado);
            }
        }
        if (pedido && escopo.aberta()) {
            if (const std::optional<int64_t> documento = escopo.documento_da_resposta()) {
                // The reply is that document: its id is the record, and the reply is written once, to send.
                registar_desfecho_documento(e, escopo.conexao(), pedido->id, pedido->aparelho, metodo,
                                            *documento);
            } else if constexpr (std::is_same_v<decltype(resultado), json>) {
                std::string texto = registar_valor(e, escopo, *pedido, metodo, resultado);
                if (texto_dados) *texto_dados = std::move(texto);
            } else if (resultado.valor) {
                resultado.texto = registar_valor(e, escopo, *pedido, metodo, *resultado.valor);
            } else {
                registar_resposta(e, escopo, *pedido, metodo,
                                  json{{"ok", true}, {"dados", json::parse(resultado.texto)}});
            }
        }
        if (escopo.aberta()) escopo.confirmar();
        // Also a call whose only write was a write apart (escrever_a_parte) has kept a change.
        confirmada = escopo.confirmou();
        depois = escopo.tirar_accoes();
    }
    if (!depois.empty()) {
        if constexpr (std::is_same_v<decltype(resultado), json>) {
            if (texto_dados) texto_dados->clear();
            correr_depois(std::move(depois), resultado, confirmada);
        } else {
            json valor = std::move(resultado).em_valor();
            correr_depois(std::move(depois), valor, confirmada);
            resultado = Resposta{std::move(valor), {}};
        }
    }
    return resultado;
}

}  // namespace

std::string Resposta::em_texto() && {
    if (valor && texto.empty()) return valor->dump(-1, ' ', false, json::error_handler_t::replace);
    return std::move(texto);
}

json Resposta::em_valor() && {
    if (valor) return std::move(*valor);
    return json::parse(texto);
}

namespace {

json executar_auditado(Estado& e, std::string_view metodo, json params, const PedidoRegistado* pedido,
                       std::string* texto_dados = nullptr) {
    const auto alvo = alvo_auditoria(metodo, params);
    // The body takes its own copy: the change record reads the params after it.
    return no_escopo(
        e, metodo, params, alvo ? &*alvo : nullptr, pedido,
        [&] { return despachar(e, metodo, alvo ? json(params) : std::move(params)); }, texto_dados);
}

Resposta executar_em_texto(Estado& e, std::string_view metodo, json params, const PedidoRegistado* pedido) {
    const auto alvo = alvo_auditoria(metodo, params);
    if (alvo) {
        std::string texto;
        json valor = executar_auditado(e, metodo, std::move(params), pedido, &texto);
        return {std::move(valor), std::move(texto)};
    }
    return no_escopo(e, metodo, params, nullptr, pedido,
                     [&] { return despachar_resposta(e, metodo, std::move(params)); });
}

// The outcome of a station's request whose effect reaches outside the database (metodos/tabela.hpp,
// efeito_fora_da_base), recorded under its id once the call has ended: the effect has then happened (the
// message went, the other service answered), and the record holds the reply the actions after the commit
// shaped, or the error. A record the call's transaction wrote before the effect is replaced. The copy of the
// request its client sends again meanwhile waits for the request's turn, and is answered from this record.
void registar_fora_da_base(Estado& e, const PedidoRegistado& pedido, std::string_view metodo,
                           const json& resposta) {
    try {
        auto tx = iniciar_transacao(*e.pool);
        substituir_desfecho(e, tx.conexao(), pedido.id, pedido.aparelho, metodo, resposta);
        tx.confirmar();
    } catch (...) {
        std::cerr << "Resposta de " << metodo << " não ficou registada ("
                  << erro_de_excecao(std::current_exception()).texto() << ").\n";
    }
}

template <class Executar>
auto com_desfecho_fora_da_base(Estado& e, std::string_view metodo,
                               const std::optional<PedidoRegistado>& pedido, Executar&& executar) {
    if (!pedido || !efeito_fora_da_base(metodo)) return executar();
    try {
        auto r = executar();
        if constexpr (std::is_same_v<decltype(r), json>) {
            registar_fora_da_base(e, *pedido, metodo, json{{"ok", true}, {"dados", r}});
        } else {
            registar_fora_da_base(e, *pedido, metodo,
                                  json{{"ok", true}, {"dados", r.valor ? *r.valor : json::parse(r.texto)}});
        }
        return r;
    } catch (...) {
        registar_fora_da_base(
            e, *pedido, metodo,
            json{{"ok", false}, {"erro", erro_de_excecao(std::current_exception()).texto()}});
        throw;
    }
}

}  // namespace

json executar_com_auditoria(Estado& e, std::string_view metodo, json params) {
    return executar_auditado(e, metodo, std::move(params), nullptr);
}

json executar_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params) {
    const auto pedido = tirar_pedido(ctx);
    EscopoContexto escopo(std::move(ctx));
    return com_desfecho_fora_da_base(e, metodo, pedido, [&] {
        return executar_auditado(e, metodo, std::move(params), pedido ? &*pedido : nullptr);
    });
}

Resposta executar_resposta(Estado& e, std::string_view metodo, json params) {
    return executar_em_texto(e, metodo, std::move(params), nullptr);
}

Resposta executar_resposta_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params) {
    const auto pedido = tirar_pedido(ctx);
    EscopoContexto escopo(std::move(ctx));
    return com_desfecho_fora_da_base(e, metodo, pedido, [&] {
        return executar_em_texto(e, metodo, std::move(params), pedido ? &*pedido : nullptr);
    });
}

Resposta executar_resposta_sob_chave(Estado& e, std::string_view metodo, json params,
                                     const std::string& chave) {
    const PedidoRegistado pedido{chave, "local"};
    if (auto feito = ler_desfecho(e, chave)) {
        if (feito->aparelho != pedido.aparelho || feito->metodo != metodo) throw Erro::msg(kPedidoRepetido);
        const json& r = feito->resposta;
        if (r.is_object() && r.value("ok", false) == true) return {r.value("dados", json(nullptr)), {}};
        throw Erro::msg(r.is_object() && r.value("erro", json()).is_string() ? r["erro"].get<std::string>()
                                                                             : std::string(kPedidoNaoFeito));
    }
    return executar_em_texto(e, metodo, std::move(params), &pedido);
}

}  // namespace vormali
