// Audited execution of one call. A method without audit descriptor goes straight to the dispatcher. An
// audited one takes its before snapshot and runs its body under an EscopoEscrita (core/escrita.hpp): the
// body's write transaction, just before its COMMIT, gets the after snapshot and the change record on its own
// connection (under a savepoint: a failure is printed and swallowed, the audit never changes the call's
// outcome), so the change and its audit rows commit together. A body that commits no write transaction of its
// own has its change record written after it returns.
#include "metodos/executar.hpp"

#include <iostream>
#include <variant>

#include "auditoria/alteracoes.hpp"
#include "core/escrita.hpp"
#include "core/texto.hpp"
#include "metodos/auditado.hpp"
#include "metodos/despachar.hpp"

namespace vormali {

namespace {

std::variant<json, Erro> correr(Estado& e, std::string_view metodo, const json& params) {
    try {
        return despachar(e, metodo, params);
    } catch (...) {
        return erro_de_excecao(std::current_exception());
    }
}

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

void falha_auditoria(std::string_view metodo) {
    std::cerr << "Auditoria: " << metodo << " não ficou registado ("
              << erro_de_excecao(std::current_exception()).texto() << ").\n";
}

// Inside the body's write transaction, before its COMMIT: the key (from params, or the row the transaction
// created in the audited table), the after snapshot as the transaction sees it, and the change record.
void registar_na_transacao(Estado& e, Conexao& c, std::string_view metodo, const json& params,
                           const AlvoAuditoria& alvo, const std::optional<json>& antes,
                           const std::vector<LinhaInserida>& novas) {
    try {
        auto chave = registo_id_de_params(alvo, params);
        if (!chave && alvo.tabela != "config") {
            for (const auto& n : novas) {
                if (n.tabela != alvo.tabela) continue;
                // The table comes from the fixed descriptors, never from input.
                auto linha = c.linha("SELECT * FROM " + alvo.tabela + " WHERE rowid = ?", n.rowid);
                if (linha && linha->contains(alvo.coluna_chave)) {
                    chave = json_texto((*linha)[alvo.coluna_chave]);
                    if (chave) chave = chave_maiuscula(alvo, *chave);
                }
                break;
            }
        }
        auto depois = ler_estado_registo(c, alvo, chave);
        registar_alteracao(c, antes, depois, e, alvo, chave, motivo_de(params));
    } catch (...) {
        falha_auditoria(metodo);
    }
}

// After a body that committed no write transaction of its own: the key may come from its reply.
void registar_chamada(Estado& e, std::string_view metodo, const json& params, const AlvoAuditoria& alvo,
                      const std::optional<json>& antes, const json& resultado) {
    try {
        auto chave = registo_id_de_params(alvo, params);
        if (!chave) {
            const json* fonte = &resultado;
            if (resultado.is_object() && !alvo.campo_params.empty()) {
                auto it = resultado.find(alvo.campo_params);
                if (it != resultado.end()) fonte = &*it;
            }
            chave = json_texto(*fonte);
            if (chave) chave = chave_maiuscula(alvo, *chave);
        }
        auto depois = ler_estado_registo(*e.pool, alvo, chave);
        registar_alteracao(antes, depois, e, alvo, chave, motivo_de(params));
    } catch (...) {
        falha_auditoria(metodo);
    }
}

}  // namespace

json executar_com_auditoria(Estado& e, std::string_view metodo, json params) {
    auto alvo = alvo_auditoria(metodo, params);
    if (!alvo) {
        try {
            return despachar(e, metodo, std::move(params));
        } catch (const Erro&) {
            throw;
        } catch (...) {
            throw erro_de_excecao(std::current_exception());
        }
    }
    auto antes = ler_estado_registo(*e.pool, *alvo, registo_id_de_params(*alvo, params));
    std::variant<json, Erro> resultado = json(nullptr);
    {
        EscopoEscrita escopo(*e.pool, [&](Conexao& c, const std::vector<LinhaInserida>& novas) {
            registar_na_transacao(e, c, metodo, params, *alvo, antes, novas);
        });
        resultado = correr(e, metodo, params);
        if (escopo.executado()) {
            if (auto* erro = std::get_if<Erro>(&resultado)) throw std::move(*erro);
            return std::get<json>(std::move(resultado));
        }
    }
    if (auto* valor = std::get_if<json>(&resultado))
        registar_chamada(e, metodo, params, *alvo, antes, *valor);
    if (auto* erro = std::get_if<Erro>(&resultado)) throw std::move(*erro);
    return std::get<json>(std::move(resultado));
}

json executar_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params) {
    EscopoContexto escopo(std::move(ctx));
    return executar_com_auditoria(e, metodo, std::move(params));
}

}  // namespace vormali
