// Test support for the insights: calendar dates in one call, and daily series built in memory.
#pragma once

#include <chrono>
#include <cstdint>

#include "services/inteligencia/inteligencia.hpp"

namespace vormali::teste {

inline Data dia(int a, unsigned m, unsigned d) {
    return Data{std::chrono::year(a), std::chrono::month(m), std::chrono::day(d)};
}

// A series whose first sale is `primeira`, with `valor` sold on every day from `de` to `ate`.
inline SerieVendas serie_constante(const Data& primeira, const Data& de, const Data& ate, int64_t valor) {
    SerieVendas s;
    s.primeira_venda = primeira;
    for (Data d = de; std::chrono::sys_days(d) <= std::chrono::sys_days(ate); d = somar_dias(d, 1))
        s.dias[d].total = valor;
    return s;
}

}  // namespace vormali::teste
