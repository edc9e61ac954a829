// The cash flow: every movement of money of the business as the view `vw_fluxo` lays it out (document
// payments, point-of-sale cash movements, treasury movements, each placed on a treasury account), and the
// three reports read from it: the statement of a period with opening and closing balance and a forecast,
// the totals per cost centre and per account, and the totals per month of a year.
//
// In every figure only rows with `anulado` 0 count, and a row is money in when its `tipo` is "ENTRADA" and
// money out otherwise. Dates are compared as text, both ends included. Nothing here writes.
//
// Thread-safe: each body runs its queries on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;

// Input of "tesouraria.fluxo".
struct FluxoIn {
    std::string de;
    std::string ate;
    std::optional<int64_t> conta_id;  // none: all accounts

    static constexpr std::string_view nome_registo = "FluxoIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &FluxoIn::de), campo("ate", &FluxoIn::ate),
                          campo("conta_id", &FluxoIn::conta_id)};
    }
};

// Input of "tesouraria.resumoMensal" (the record "AnoIn" of the treasury).
struct TesourariaAnoIn {
    std::string ano;  // "%Y"

    static constexpr std::string_view nome_registo = "AnoIn";
    static constexpr auto campos() { return std::tuple{campo("ano", &TesourariaAnoIn::ano)}; }
};

// The statement of a period: {movimentos (the view's rows of the period with the account's name as
// `conta`, annulled ones included, by date-time then key), saldo_inicial, entradas, saidas, saldo_final,
// a_receber, a_pagar, previsao}. A row whose account no longer exists is left out of the list but counts
// in the sums. Permission "tesouraria.fluxo".
json tesouraria_fluxo(Estado& e, const FluxoIn& in);

// {centros: per heading/cost centre and direction, outside document payments, largest first; contas: in and
// out of every account}. Permission "tesouraria.fluxo".
json tesouraria_por_centro(Estado& e, const PeriodoIn& in);

// One {mes, entradas, saidas} per month of the year that has flows, ascending. Permission
// "tesouraria.fluxo".
json tesouraria_resumo_mensal(Estado& e, const TesourariaAnoIn& in);

}  // namespace vormali
