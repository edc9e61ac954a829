// Work on articles outside the article form: attaching a scanned code to an article as an extra (pack) code
// ("artigos.associarCodigo"), asking whether a code is taken by another article ("artigos.codigoUsado"), and
// one change applied to a selection of up to 5 000 articles ("artigos.lote": a price change by a percentage
// with optional rounding, a family, an inventory type, activation or deactivation), each changed article with
// its own audit row.
//
// Thread-safe: every body runs on pooled connections; each saving method is one write transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/entrada.hpp"

namespace vormali {

struct Estado;

// Input of "artigos.associarCodigo".
struct AssociarCodigoIn {
    int64_t artigo_id = 0;
    std::string codigo;
    std::optional<double> quantidade;  // none: 1
    std::optional<std::string> descricao;
    static constexpr std::string_view nome_registo = "AssociarCodigoIn";
    static constexpr auto campos() {
        return std::tuple{campo("artigo_id", &AssociarCodigoIn::artigo_id),
                          campo("codigo", &AssociarCodigoIn::codigo),
                          campo("quantidade", &AssociarCodigoIn::quantidade),
                          campo("descricao", &AssociarCodigoIn::descricao)};
    }
};

// Input of "artigos.codigoUsado".
struct CodigoUsadoIn {
    std::string codigo;
    std::optional<int64_t> id;  // the article being edited; none: a new article
    static constexpr std::string_view nome_registo = "CodigoUsadoIn";
    static constexpr auto campos() {
        return std::tuple{campo("codigo", &CodigoUsadoIn::codigo), campo("id", &CodigoUsadoIn::id)};
    }
};

// Input of "artigos.lote".
struct ArtigosLoteIn {
    std::vector<int64_t> ids;
    std::string accao;  // "preco", "familia", "tipo_inventario", "activar" or "desactivar"
    std::optional<int64_t> familia_id;
    std::optional<double> percentagem;
    std::optional<int64_t> arredondar;  // kwanza; none or <= 0: no rounding
    std::optional<std::string> tipo_inventario;
    static constexpr std::string_view nome_registo = "ArtigosLoteIn";
    static constexpr auto campos() {
        return std::tuple{campo("ids", &ArtigosLoteIn::ids),
                          campo("accao", &ArtigosLoteIn::accao),
                          campo("familia_id", &ArtigosLoteIn::familia_id),
                          campo("percentagem", &ArtigosLoteIn::percentagem),
                          campo("arredondar", &ArtigosLoteIn::arredondar),
                          campo("tipo_inventario", &ArtigosLoteIn::tipo_inventario)};
    }
};

// The new level-1 price with VAT of the bulk price change: `atual` changed by `percentagem`, rounded to the
// nearest multiple of `passo` cêntimos (halves up; 0 = no rounding), never below 0. Pure.
int64_t novo_preco_lote(int64_t atual, double percentagem, int64_t passo);

// "artigos.associarCodigo" (permission "artigos.editar"): stores the code with its ALTERAR audit row in one
// write transaction and answers what "artigos.codigo" answers for it.
json artigos_associar_codigo(Estado& e, const AssociarCodigoIn& in);
// "artigos.codigoUsado" (a session): null, or {"id", "referencia", "descricao", "ativo"} of another article
// holding the code as its reference, barcode or extra code.
json artigos_codigo_usado(Estado& e, const CodigoUsadoIn& in);
// "artigos.lote" (permission "artigos.editar"): {"alterados"}. The whole change, with its audit rows, is one
// write transaction: a failure part-way leaves every article as it was.
json artigos_lote(Estado& e, const ArtigosLoteIn& in);

}  // namespace vormali
