// Audited execution of one call. A method without audit descriptor goes straight to the dispatcher. An
// audited one runs its body under an EscopoEscrita (core/escrita.hpp): the call's one write transaction opens
// at the body's first write, with the before snapshot read inside it at that moment; after a successful body
// the after snapshot and the change record are written on the same connection (under a savepoint: a failure
// is printed and swallowed, the audit never changes the call's outcome), and the method layer commits. A
// body that fails leaves nothing written.
#include "metodos/executar.hpp"

#include <iostream>

#include "auditoria/alteracoes.hpp"
#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/texto.hpp"
#include "metodos/auditado.hpp"
#include "metodos/despachar.hpp"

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

json correr(Estado& e, std::string_view metodo, json params) {
    return correr_sem_surpresas([&] { return despachar(e, metodo, std::move(params)); });
}

json executar_auditado(Estado& e, std::string_view metodo, json params, const AlvoAuditoria& alvo) {
    const auto chave_antes = registo_id_de_params(alvo, params);
    std::optional<json> antes;
    bool antes_lido = false;
    auto ler_antes = [&](Conexao& c) {
        if (antes_lido) return;
        antes = ler_estado_registo(c, alvo, chave_antes);
        antes_lido = true;
    };
    // A throw from here on leaves the scope, which rolls back whatever the body wrote.
    EscopoEscrita escopo(*e.pool, ler_antes);
    json resultado = correr(e, metodo, params);
    // A body that wrote nothing left the record as it was (a fixed action is still recorded).
    ler_antes(escopo.conexao());
    registar_na_transacao(e, escopo, metodo, params, alvo, antes, resultado);
    if (escopo.aberta()) escopo.confirmar();
    return resultado;
}

}  // namespace

std::string Resposta::em_texto() && {
    if (valor) return valor->dump(-1, ' ', false, json::error_handler_t::replace);
    return std::move(texto);
}

json Resposta::em_valor() && {
    if (valor) return std::move(*valor);
    return json::parse(texto);
}

json executar_com_auditoria(Estado& e, std::string_view metodo, json params) {
    auto alvo = alvo_auditoria(metodo, params);
    if (!alvo) return correr(e, metodo, std::move(params));
    return executar_auditado(e, metodo, std::move(params), *alvo);
}

json executar_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params) {
    EscopoContexto escopo(std::move(ctx));
    return executar_com_auditoria(e, metodo, std::move(params));
}

Resposta executar_resposta(Estado& e, std::string_view metodo, json params) {
    auto alvo = alvo_auditoria(metodo, params);
    if (alvo) return {executar_auditado(e, metodo, std::move(params), *alvo), {}};
    return correr_sem_surpresas([&] { return despachar_resposta(e, metodo, std::move(params)); });
}

Resposta executar_resposta_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params) {
    EscopoContexto escopo(std::move(ctx));
    return executar_resposta(e, metodo, std::move(params));
}

}  // namespace vormali
