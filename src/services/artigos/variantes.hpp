// Article variants and ISBN checks. "artigos.variantes" creates, from one base article, one article per
// combination of the values of its variant axes (sizes, colours, ...), each with a reference and description
// derived from the base and the combination and the combination recorded in its sector data. `isbn_valido`
// and `normalizar_isbn` serve the catalogue when a bookshop saves an article or a code is scanned.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// Shape test only (no check digit): after removing blanks and hyphens, 13 ASCII digits beginning with 978 or
// 979, or nine ASCII digits followed by a digit, X or x. Pure.
bool isbn_valido(std::string_view texto);
// The 13-digit form of an ISBN-10 or ISBN-13 whose check digit is right, or none. Pure.
std::optional<std::string> normalizar_isbn(std::string_view texto);

// One variant axis: its name (a key of the sector data) and its values.
struct EixoVariante {
    std::string nome;
    std::vector<std::string> valores;
    static constexpr std::string_view nome_registo = "Eixo";
    static constexpr auto campos() {
        return std::tuple{campo("nome", &EixoVariante::nome), campo("valores", &EixoVariante::valores)};
    }
};

// Input of "artigos.variantes".
struct VariantesIn {
    int64_t artigo_id = 0;
    std::vector<EixoVariante> eixos;
    static constexpr std::string_view nome_registo = "VariantesIn";
    static constexpr auto campos() {
        return std::tuple{campo("artigo_id", &VariantesIn::artigo_id), campo("eixos", &VariantesIn::eixos)};
    }
};

// The code a value contributes to a variant's reference: ASCII letters in capitals, digits, the Portuguese
// accented vowels and cedilla folded to their base letter, everything else dropped; at most 6 characters.
// Pure.
std::string codigo_valor_variante(std::string_view valor);

// The axes as they take part in the combinations: names trimmed and lower-cased, blank values dropped, axes
// without values dropped. Throws Erro Msg when no axis is left, an axis name is not made of a-z and "_", or
// the combinations are more than 200. Pure.
std::vector<EixoVariante> preparar_eixos(const std::vector<EixoVariante>& eixos);

// Body of "artigos.variantes" (permission "artigos.criar"): {"criados": [{"descricao", "id", "referencia"}],
// "existentes": n}.
json artigos_variantes(Estado& e, const VariantesIn& in);

}  // namespace vormali
