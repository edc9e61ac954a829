// The SAF-T export methods: "saft.exportar" (invoicing), "saft.exportarEstado" (invoicing of the State's
// customers) and "saft.exportarCompras" (acquisitions). Each builds its file of the period straight into the
// exports folder and answers with the builder's summary and "ficheiro", the full path written.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "core/entrada.hpp"
#include "core/json.hpp"

namespace vormali {

struct Estado;

struct SaftIn {
    std::string de;
    std::string ate;
    static constexpr std::string_view nome_registo = "SaftIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &SaftIn::de), campo("ate", &SaftIn::ate)};
    }
};

json saft_exportar(Estado& e, const SaftIn& in);
json saft_exportar_estado(Estado& e, const SaftIn& in);
json saft_exportar_compras(Estado& e, const SaftIn& in);

}  // namespace vormali
