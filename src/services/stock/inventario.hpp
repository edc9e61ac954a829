// The year-end stock inventory that the SAF-T (AO) inventory file is made from: the stocked products with
// their quantity, unit cost and value on 31 December of a year, classified by inventory type. An ended year
// is read from the stock journal as it stood that day; the current year from the present stock, marked
// provisional. The front end turns the reply into the file; nothing is written here.
//
// Thread-safe: reads on pooled connections.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;

// Input of "saft.inventario".
struct InventarioIn {
    int32_t ano = 0;

    static constexpr std::string_view nome_registo = "InventarioIn";
    static constexpr auto campos() { return std::tuple{campo("ano", &InventarioIn::ano)}; }
};

// Body of "saft.inventario": permission "sistema.saft". Refuses a year before 2000 or after the current one
// with "Indique um exercício já começado (o ano do inventário).". Replies {ano, data_referencia,
// data_geracao, provisorio, empresa {nif, nome}, software {nome, versao, certificado}, metodo_custeio,
// sem_operacoes, total_artigos, total_valor, por_tipo, linhas, negativos}.
json saft_inventario(Estado& e, const InventarioIn& in);

}  // namespace vormali
