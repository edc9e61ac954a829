// The year-end stock inventory that the SAF-T (AO) inventory file is made from: the stocked products with
// their quantity, unit cost and value on 31 December of a year, classified by inventory type. An ended year
// is read from the stock journal as it stood that day; the current year from the present stock, marked
// provisional. "saft.exportarInventario" writes the inventory file of that reply into the exports folder.
//
// Thread-safe: reads on pooled connections; the file is written whole under a temporary name and renamed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/json.hpp"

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

// The inventory file of a reply of "saft.inventario": UTF-8 text, one header line and one line per inventory
// line, fields separated by ";" ("ProductCategory;ProductCode;ProductDescription;ProductNumberCode;
// ClosingStockQuantity;UnitOfMeasure;ClosingStockValue"): the inventory type code, the reference, the
// description, the barcode (the reference without one), the quantity with a decimal point and at most three
// decimals, the unit, the value in kwanzas with two decimals. A text holding ";" or a double quote is quoted,
// its quotes doubled; line breaks become blanks. Lines end with CR LF.
std::string inventario_csv(const json& inventario);

// Body of "saft.exportarInventario": the checks and the reply of "saft.inventario", then its file
// "SAFT_AO_Inventario_<NIF>_<ano>.csv" written into the exports folder. Refuses a company tax number that is
// not made of letters and digits. Replies {ficheiro (the full path), bytes, ano, provisorio, artigos, valor,
// negativos (the articles left out for a negative quantity)}.
json saft_exportar_inventario(Estado& e, const InventarioIn& in);

}  // namespace vormali
