// The insights over the business's recent sales: the daily series of the last 121 days and the day summary,
// the forecasts (month close, stock-out risk, expected receipts and payments) and the unusual-activity
// alerts. They are plain operations over the store restriction (the signed-in user's store, none = every
// store) and a reference day given by the caller, so that the insights panel, the assistant and the daily
// summary e-mail compute the same figures. Sales figures are composed from the shared predicate of
// services/relatorios (documents FR, FT, ND and NC not annulled, credit notes subtracting).
//
// A panel costs a fixed number of queries: three build the series, and every later day-by-day figure (day
// summaries, usual levels, range sums, the month forecast, the trend alerts) is computed in memory from it.
//
// Thread-safe: every operation reads on its own pooled connection, outside any transaction, one query at a
// time; a series is owned by its caller. Database failures are thrown as Erro Db.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.hpp"

namespace vormali {

struct Estado;
class Pool;

using Data = std::chrono::year_month_day;

// The sales figures of one day, or of a range of days.
struct TotaisDia {
    int64_t total = 0;    // signed sales total with VAT, cêntimos
    int64_t docs = 0;     // number of sales documents (a credit note counts one)
    int64_t liquido = 0;  // signed net value of the lines that have a cost, cêntimos
    int64_t custo = 0;    // signed cost of those lines, cêntimos
};

struct HashData {
    size_t operator()(const Data& d) const noexcept {
        return std::hash<int64_t>{}(std::chrono::sys_days(d).time_since_epoch().count());
    }
};

// The daily series: one entry per day of the window with at least one sales document (a day without an entry
// reads as zeros), and the issue date of the earliest sales document ever, under the same store restriction.
struct SerieVendas {
    std::unordered_map<Data, TotaisDia, HashData> dias;
    std::optional<Data> primeira_venda;

    // The figures of a day; zeros when it has no entry.
    TotaisDia dia(const Data& d) const;
};

// The first ten characters of a text read as a date "%Y-%m-%d"; none when shorter or not a real date.
std::optional<Data> ler_data_iso(std::string_view texto);
// Whole days from `de` to `ate` (negative when `ate` comes first).
int64_t dias_entre(const Data& de, const Data& ate);
// The date `n` days after (negative: before) the given one.
Data somar_dias(const Data& d, int64_t n);

// The series of the 121 days from `hoje` minus 120 days to `hoje`, and the first sale, in three queries.
SerieVendas vendas_por_dia(std::optional<int64_t> armazem, Pool& pool, const Data& hoje);

// The four figures summed over every day from `de` to `ate`, both included; zeros when `de` is after `ate`.
TotaisDia somar_periodo(const SerieVendas& serie, const Data& de, const Data& ate);

// The average sales total of `dia`'s weekday over up to `semanas` weeks, counted back from the day before
// `referencia` and never before the first sale; none without a first sale or when no week counts.
std::optional<double> habitual_do_dia(const SerieVendas& serie, const Data& dia, const Data& referencia,
                                      int semanas);

// The summary of one day {`dia`, `dia_semana`, `vendas`, `docs`, `ticket`, `habitual`, `variacao`, `margem`,
// `lucro`, `top_artigo`, `melhor_cliente`}: the series' figures plus two queries (top article, best
// customer other than the final consumer).
json resumo_vendas(std::optional<int64_t> armazem, Pool& pool, const SerieVendas& serie, const Data& dia);

// "domingo", "segunda-feira" ... "sábado".
std::string_view nome_dia_semana(const Data& d);

// Where the current month's sales will close {`vendas_ate_hoje`, `previsto`, `dias_restantes`,
// `mes_anterior`, `variacao`}, or null with less than 14 days of history. No query.
json previsao_fecho_mes(const SerieVendas& serie, const Data& hoje);

// The articles whose week of sales, at the rate of a recent window, exceeds their stock plus what is on order
// from suppliers: {`n`, `artigos`: the first six, fewest days of cover first}. One query.
json artigos_em_ruptura(std::optional<int64_t> armazem, Pool& pool, const SerieVendas& serie,
                        const Data& hoje);

// Open amounts due within 30 days and overdue {`entra`, `sai`, `saldo`, `entra_atraso`, `sai_atraso`}.
// One query.
json previsao_tesouraria(std::optional<int64_t> armazem, Pool& pool, const Data& hoje);

// An alert card with exactly its seven keys.
json criar_alerta(std::string_view tipo, std::string_view tom, int64_t n, int64_t valor,
                  std::string_view ligacao, json itens, json extra);

// The unusual-activity cards, in rule order (sales below cost, cash differences, cancellations, sales drop,
// margin drop, prices below cost, old debts, regular customers who stopped, stock that has not moved): at
// most nine queries plus the summary of each of at most 60 recently closed cash sessions. The state serves
// the cash-session summary; the first failure ends the whole operation.
json alertas_fora_do_habitual(Estado& e, std::optional<int64_t> armazem, const SerieVendas& serie,
                              const Data& hoje);

// "inteligencia.painel" ("relatorios.ver"): {`hoje`, `resumo` (yesterday), `previsoes` {`fecho_mes`,
// `ruptura`, `tesouraria`}, `alertas`} for the signed-in user's store, today from the program's clock.
json inteligencia_painel(Estado& e);

// Today for the insights and the assistant: the first ten characters of hoje_iso, else the clock's local
// date.
Data hoje_inteligencia();

}  // namespace vormali
