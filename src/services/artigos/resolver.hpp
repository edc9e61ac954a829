// Resolving a scanned code to one active article and, where the code says so, a quantity: the article's own
// barcode or reference, an extra (pack) code that sells several units, or an in-store scale label (an EAN-13
// carrying the article's scale number and a weight or a price, read by the rules of the setting
// "balanca.regras"). "artigos.codigo" answers the article's detail row with what the reading added.
//
// Thread-safe: reads only, on pooled connections; callable without a session (the integration API uses it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/entrada.hpp"
#include "services/artigos/etiqueta.hpp"

namespace vormali {

struct Estado;
class Conexao;
class Pool;

// One scale-label rule: labels that begin with `prefixo` carry `digitos_artigo` digits of the article's scale
// number, then the value with `decimais` decimals; `tipo` "PESO" (a weight) or "PRECO" (a price).
struct RegraBalanca {
    std::string prefixo;
    std::string tipo;
    uint64_t digitos_artigo = 5;
    uint32_t decimais = 3;
};

// The rules of "balanca.regras" (a JSON array of objects, or of arrays in field order), or the two default
// rules ("21" PESO 5 3, "22" PRECO 5 0) when the setting is missing or does not read as such an array. An
// empty array is valid and turns scale labels off. Throws Erro Db.
std::vector<RegraBalanca> regras_balanca(Conexao& c);

// A resolved code: the active article and where a quantity came from (none for a plain hit):
// {"origem": "embalagem", "quantidade", "descricao"} or {"origem": "balanca", "tipo", "valor", "quantidade"}.
struct ResolucaoCodigo {
    int64_t artigo_id = 0;
    std::optional<json> detalhe;
};

// Tries the reading's code forms against the articles' own codes, then their extra codes, then the cleaned
// text as a scale label. None when nothing matches. Throws Erro Msg "O artigo da etiqueta (...) não tem preço
// de venda." for a price label of an article without a price with VAT, Erro Db.
std::optional<ResolucaoCodigo> resolver_codigo_artigo(Pool& pool, const LeituraCodigo& leitura);

// Input of "artigos.codigo" (the record "CodigoIn"; the C++ name is kept apart from the profiles' record).
struct CodigoLidoIn {
    std::string codigo;
    static constexpr std::string_view nome_registo = "CodigoIn";
    static constexpr auto campos() { return std::tuple{campo("codigo", &CodigoLidoIn::codigo)}; }
};

// Body of "artigos.codigo" (a session): null, or the article's detail row (stock in the current station's
// warehouse) with "quantidade_lida", "etiqueta" {"tipo", "valor"} and "gs1" added as the reading gave them.
json artigos_codigo(Estado& e, const CodigoLidoIn& in);

}  // namespace vormali
