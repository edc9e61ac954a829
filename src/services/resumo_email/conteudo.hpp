// The content of the daily summary e-mail: yesterday's sales, the forecasts and the unusual-activity alerts,
// worded from the insight results of services/inteligencia (the figures the insights panel shows), as a
// subject, a plain-text part and a single-line HTML part with inline styles.
//
// The wording is a pure function of the insight results (`compor_resumo_diario`), so it can be checked from
// fixed results; `construir_resumo_diario` gathers them for today from the store, over every shop.
//
// Thread-safe: pure functions, and a builder that only reads the database on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "services/inteligencia/inteligencia.hpp"

namespace vormali {

struct Estado;

// One section of the summary.
struct SecaoResumo {
    std::string titulo;
    std::optional<std::string> texto;                         // a sentence under the heading
    std::vector<std::pair<std::string, std::string>> linhas;  // (label, value)
    bool em_duas_linhas = false;                              // value under the label (the alerts)
};

// What the summary is made of: the company's name, yesterday, and the insight results as the insights
// library gives them (members that are missing or of another type never fail).
struct DadosResumo {
    std::string empresa;
    Data ontem;
    json vendas;      // resumo_vendas of yesterday
    json fecho_mes;   // previsao_fecho_mes (null with too little history)
    json ruptura;     // artigos_em_ruptura
    json tesouraria;  // previsao_tesouraria
    json alertas;     // alertas_fora_do_habitual
};

struct ResumoEmail {
    std::string assunto;
    std::string texto;
    std::string html;
};

// An amount of cêntimos as "12.345,67 Kz".
std::string valor_kz(int64_t centimos);
// "segunda-feira" -> "segundas-feiras", "sábado" -> "sábados".
std::string plural_dia_semana(std::string_view nome);
// "&", "<", ">" and the double quote as entities, in that order; the apostrophe stays.
std::string escapar_html_resumo(std::string_view texto);

// The three sections (sales, forecasts, alerts), in order. Pure.
std::vector<SecaoResumo> seccoes_resumo(const DadosResumo& d);
// Subject, text and HTML of the summary. Pure.
ResumoEmail compor_resumo_diario(const DadosResumo& d);

// The summary of yesterday with today from the program's clock, over every shop. Reads only. Throws Erro
// Db.
ResumoEmail construir_resumo_diario(Estado& e);

}  // namespace vormali
