// The import methods of the earlier system's SQL Server database: the analysis of its tables against the
// import sets ("importar.analisar") and the import from it ("importar.executar"). Like the file methods they
// run only at a station of the shop: a caller from the Internet is refused before any connection is made.
//
// Thread-safety: each call owns its connection; nothing is shared between calls.
#pragma once

#include <string_view>
#include <tuple>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/importar/importacao.hpp"
#include "services/importar/sql_server.hpp"

namespace vormali {

struct ExecutarIn {
    ConexaoIn conexao;
    Opcoes opcoes;
    static constexpr std::string_view nome_registo = "ExecutarIn";
    static constexpr auto campos() {
        return std::tuple{campo("conexao", &ExecutarIn::conexao), campo("opcoes", &ExecutarIn::opcoes)};
    }
};

// "importar.analisar": {"tabelas_total", "reconhecidas", "nao_importadas"}; the column lists come from
// INFORMATION_SCHEMA, and are empty when that query fails.
json importar_analisar(Estado& e, const ConexaoIn& in);

// "importar.executar": the import run's report; its origin text is `servidor` + "/" + `base`, as typed.
json importar_executar(Estado& e, const ExecutarIn& in);

}  // namespace vormali
