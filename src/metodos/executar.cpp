// Audited execution of one call: before snapshot, dispatch, after snapshot and change record for audited
// methods, then the seal of any audit rows the call left unsealed. The audit never changes the call's
// outcome.
#include "metodos/executar.hpp"

#include <unicode/unistr.h>

#include <iostream>
#include <variant>

#include "auditoria/alteracoes.hpp"
#include "auditoria/selo.hpp"
#include "metodos/auditado.hpp"
#include "metodos/despachar.hpp"

namespace vormali {

namespace {

std::variant<json, Erro> correr(Estado& e, std::string_view metodo, json params) {
    try {
        return despachar(e, metodo, std::move(params));
    } catch (...) {
        return erro_de_excecao(std::current_exception());
    }
}

void selar_linhas_novas(Estado& e) {
    try {
        auto sem_selo = e.pool->valor<bool>("SELECT selo IS NULL FROM auditoria ORDER BY id DESC LIMIT 1");
        if (sem_selo && *sem_selo) selar_auditoria(*e.pool);
    } catch (...) {
        std::cerr << "Auditoria: falhou o selo das linhas novas ("
                  << erro_de_excecao(std::current_exception()).texto() << ").\n";
    }
}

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
            if (chave && alvo.tabela == "moedas") {
                std::string r;
                icu::UnicodeString::fromUTF8(*chave).toUpper().toUTF8String(r);
                chave = r;
            }
        }
        auto depois = ler_estado_registo(*e.pool, alvo, chave);
        std::optional<std::string> motivo;
        if (params.is_object()) {
            auto it = params.find("motivo");
            if (it != params.end() && it->is_string()) motivo = it->get<std::string>();
        }
        registar_alteracao(antes, depois, e, alvo, chave, motivo);
    } catch (...) {
        std::cerr << "Auditoria: " << metodo << " não ficou registado ("
                  << erro_de_excecao(std::current_exception()).texto() << ").\n";
    }
}

}  // namespace

json executar_com_auditoria(Estado& e, std::string_view metodo, json params) {
    std::variant<json, Erro> resultado = json(nullptr);
    if (auto alvo = alvo_auditoria(metodo, params)) {
        auto antes = ler_estado_registo(*e.pool, *alvo, registo_id_de_params(*alvo, params));
        resultado = correr(e, metodo, params);
        if (auto* valor = std::get_if<json>(&resultado))
            registar_chamada(e, metodo, params, *alvo, antes, *valor);
    } else {
        resultado = correr(e, metodo, std::move(params));
    }
    selar_linhas_novas(e);
    if (auto* erro = std::get_if<Erro>(&resultado)) throw std::move(*erro);
    return std::get<json>(std::move(resultado));
}

json executar_com_contexto(ContextoPedido ctx, Estado& e, std::string_view metodo, json params) {
    EscopoContexto escopo(std::move(ctx));
    return executar_com_auditoria(e, metodo, std::move(params));
}

}  // namespace vormali
