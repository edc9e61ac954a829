// What the assistant's answers share: the pieces of a sentence, the answer object, and the working data of
// one answer (store restriction, the customers and articles the search words name, the not-found note).
// Internal to the assistente area. Thread-safe: one `Contexto` per answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "services/assistente/assistente.hpp"

namespace vormali::assistente {

// Pieces.
json kz(int64_t centimos);
json qtd(double quantidade);
json pct(double percentagem);
// A detail line {`rotulo`, `valor`}.
json linha(std::string rotulo, json valor);
// The answer object with its five keys.
json resposta(std::string entendi, json pecas, json linhas, std::string ligacao, json nota);

// A record the search words name: its id, its stored name and its score.
struct Candidato {
    int64_t id = 0;
    std::string nome;
};

struct Contexto {
    Estado& e;
    const Pergunta& p;
    Data hoje;
    std::optional<int64_t> armazem;  // the session's store
    std::string loja;                // filtro_loja of that store
    std::vector<Candidato> artigos;
    int64_t pontos_artigos = 0;
    std::vector<Candidato> clientes;
    int64_t pontos_clientes = 0;
    std::optional<std::string> nao_encontrei;

    // The not-found note followed by " Mostro o total.", or null.
    json nota_mostro_total() const;
    // The search words joined by one blank.
    std::string termos_juntos() const;
};

// The article cards of the first five article candidates.
json cartoes_artigos(Contexto& c);

// The answers on stock, prices, accounts, the cash session and the insights.
json resposta_artigo(Contexto& c);  // `Preco`, `Stock` with an article candidate
json resposta_preco_sem_artigo(Contexto& c);
json resposta_stock_minimo(Contexto& c);
json resposta_contas(Contexto& c);  // `AReceber`, `APagar`
json resposta_caixa(Contexto& c);
json resposta_rupturas(Contexto& c);
json resposta_alertas(Contexto& c);
json resposta_previsao(Contexto& c);

}  // namespace vormali::assistente
