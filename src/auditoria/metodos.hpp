// The four audit methods: verification of the seal chain, a record's history, the search filters' options and
// the search. Each requires "sistema.auditoria". Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

inline constexpr int64_t LIMITE_LISTAGEM = 5000;

struct HistoricoIn {
    std::string entidade;
    json registo_id;  // any value, null included
    static constexpr std::string_view nome_registo = "HistoricoIn";
    static constexpr auto campos() {
        return std::tuple{campo("entidade", &HistoricoIn::entidade),
                          campo("registo_id", &HistoricoIn::registo_id)};
    }
};

struct ListarIn {
    std::string de;
    std::string ate;
    std::optional<int64_t> utilizador_id;
    std::optional<std::string> evento;
    std::optional<std::string> entidade;
    std::optional<json> registo_id;
    std::optional<std::string> texto;
    std::optional<std::string> origem;
    static constexpr std::string_view nome_registo = "ListarIn";
    static constexpr auto campos() {
        return std::tuple{campo("de", &ListarIn::de),
                          campo("ate", &ListarIn::ate),
                          campo("utilizador_id", &ListarIn::utilizador_id),
                          campo("evento", &ListarIn::evento),
                          campo("entidade", &ListarIn::entidade),
                          campo("registo_id", &ListarIn::registo_id),
                          campo("texto", &ListarIn::texto),
                          campo("origem", &ListarIn::origem)};
    }
};

json auditoria_verificar(Estado& e);
json auditoria_historico(Estado& e, const HistoricoIn& in);
json auditoria_opcoes(Estado& e);
json auditoria_listar(Estado& e, const ListarIn& in);
// The history and the search as the compact JSON text of the same replies, written straight from the
// statement (the entrances that send text take these).
std::string auditoria_historico_texto(Estado& e, const HistoricoIn& in);
std::string auditoria_listar_texto(Estado& e, const ListarIn& in);

}  // namespace vormali
