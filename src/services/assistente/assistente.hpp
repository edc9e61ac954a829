// The assistant: short Portuguese questions typed by the user ("quanto vendi ontem?", "preço do arroz")
// answered with a small card of figures. The question is parsed without the database (a fixed
// normalisation, fixed word lists, keyword stems and phrases tried in a fixed order, so the same text always
// gives the same intent), then answered by fresh queries.
//
// An answer is {`entendi` (title), `resposta` (pieces), `linhas` ({`rotulo`, `valor` pieces}, at most 6),
// `ligacao` (a front-end route), `nota` (text or null)}. A piece is a text, {`kz`: cêntimos}, {`qtd`: real}
// or {`pct`: real}. Caller text is never written into a query: search words are compared in memory.
//
// Thread-safe: parsing is pure; answers read on pooled connections outside any transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entrada.hpp"
#include "core/json.hpp"
#include "services/inteligencia/inteligencia.hpp"

namespace vormali {

struct Estado;

struct PerguntaIn {
    std::string texto;
    static constexpr std::string_view nome_registo = "PerguntaIn";
    static constexpr auto campos() { return std::tuple{campo("texto", &PerguntaIn::texto)}; }
};

// What is asked, in declaration order.
enum class Intencao {
    Alertas,
    Previsao,
    Rupturas,
    Caixa,
    MelhorCliente,
    MaisVendidos,
    AReceber,
    APagar,
    Stock,
    Preco,
    Margem,
    TicketMedio,
    Iva,
    Compras,
    Vendas,
    Consulta,
};

// A period named by the question: its label as the answers print it and its days, both included (`ate` never
// after today; `de` may come after `ate` for a period in the future, over which every answer is empty).
struct Periodo {
    std::string legenda;
    Data de;
    Data ate;
};

struct Pergunta {
    std::vector<std::string> termos;  // search words, in order, repeats kept
    std::optional<Periodo> periodo;
    Intencao intencao = Intencao::Consulta;
};

// Full Unicode lower-casing, the 23 accented letters folded ("à".."ü", "ç"), every character that is neither
// a letter nor a digit as a blank, blanks collapsed and trimmed.
std::string normalizar_pergunta(std::string_view texto);

// The parsed question, or none when it has no words or no intent.
std::optional<Pergunta> interpretar_pergunta(std::string_view texto, const Data& hoje);

// The answer of a parsed question, or null (a `Consulta` that names no known customer or article).
json responder_pergunta(Estado& e, const Pergunta& p, const Data& hoje);

// "inteligencia.perguntar" ("relatorios.ver"): the answer, or null when the question gives nothing to answer.
json inteligencia_perguntar(Estado& e, const PerguntaIn& in);

// Texts shared by the answers.
std::string data_texto(const Data& d);                                // "12/03/2026"
std::string intervalo_datas(const Data& de, const Data& ate);         // one date, or "{} a {}"
std::string titulo_periodo(std::string_view oque, const Periodo& p);  // "Vendas · hoje (12/03/2026)"
std::string contagem_texto(int64_t n, std::string_view um, std::string_view varios);  // "3 documentos"

}  // namespace vormali
