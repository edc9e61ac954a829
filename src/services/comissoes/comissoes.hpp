// Sellers' commissions: the rates of sellers and article families, the commission statement of a period
// computed from the sales that name a seller, and the posting of a month's commissions into payroll as
// monthly changes of rubric "019". Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct TaxaComissaoIn {
    std::string tipo;
    int64_t id = 0;
    std::optional<double> pct;
    static constexpr std::string_view nome_registo = "TaxaIn";
    static constexpr auto campos() {
        return std::tuple{campo("tipo", &TaxaComissaoIn::tipo), campo("id", &TaxaComissaoIn::id),
                          campo("pct", &TaxaComissaoIn::pct)};
    }
};

// The commission statement of the sales issued from `de` to `ate` (texts compared as dates are): per seller
// (by name, then id) the family groups with their base, applied rate and commission, each rounded on its
// own. Writes nothing. Throws Erro Db.
json calcular_comissoes(Conexao& c, std::string_view de, std::string_view ate);

json comissoes_taxas(Estado& e);                                   // "relatorios.ver"
json comissoes_taxa_guardar(Estado& e, const TaxaComissaoIn& in);  // "rh.processamento"
json comissoes_relatorio(Estado& e, const PeriodoIn& in);          // "relatorios.ver"
json comissoes_lancar(Estado& e, const MesU32In& in);              // "rh.processamento"

}  // namespace vormali
