// The board of pre-sale documents: pro-forma invoices, quotations and customer orders on the sales side,
// orders to suppliers and supplier quotations on the purchases side, newest first, each with the document it
// was converted into. Thread-safe: each call borrows its own connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct QuadroIn {
    std::string grupo;
    std::optional<std::string> desde;
    static constexpr std::string_view nome_registo = "QuadroIn";
    static constexpr auto campos() {
        return std::tuple{campo("grupo", &QuadroIn::grupo), campo("desde", &QuadroIn::desde)};
    }
};

// "documentos.quadro" (a session; every store): the pre-sale documents of `grupo` ("COMPRAS": "VNE", "VOR";
// anything else: "PP", "OR", "NE"), newest first, at most 1000; with `desde`, the open ones of any date and
// the others issued on or after it. Each row carries `convertido_id` and `convertido_em`, the first live
// document made from it.
json documentos_quadro(Estado& e, const QuadroIn& in);

}  // namespace vormali
