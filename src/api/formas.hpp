// The API forms of the integration API's records: one article (`artigo_api_json`) from a row of the API's
// article query, one customer or supplier (`entidade_api_json`) read by the API's entity query, one document
// (`documento_api_json`) from the value of "documentos.obter" or "documentos.emitir", and the removal of the
// cost fields (`retirar_custos`) from every reply a key without "api.custos" receives. The read and the write
// endpoints answer with these same forms.
//
// Thread-safe: pure functions and reads on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace vormali {

class Pool;

// The permission that lets a key see costs, margins and profits.
inline constexpr std::string_view kPermissaoCustos = "api.custos";

// True when the key's permission list holds "api.custos".
bool ve_custos(const std::vector<std::string>& permissoes);

// Removes the members "custo", "custo_medio", "valor_custo", "lucro" and "margem" from every object inside
// the value, at every depth of objects and arrays; other values stay.
void retirar_custos(json& valor);

// The API's article query, reading `artigos` as `a` with the columns of the article form, the store's stock
// and the photo flag in the same query; `?1` is the store. Append " WHERE ..." (parameters from `?2`).
const std::string& consulta_artigo_api();

// One row of the article query for the store and id, inactive articles included; none when there is no such
// article (or its VAT rate is gone). Throws Erro Db.
std::optional<json> ler_artigo_api(Pool& pool, int64_t armazem_id, int64_t id);

// The article form of a row of the article query: the six flags as booleans, the cost fields removed unless
// the list holds "api.custos", `promo_atual` (today's promotion, by the program's clock) and `atributos` as
// the JSON value its text holds ({} when it is not a text or not JSON).
json artigo_api_json(json linha, const std::vector<std::string>& permissoes);
// The forms of a list of rows, in their order.
json artigos_api_json(json linhas, const std::vector<std::string>& permissoes);

// The API's customer and supplier query, reading `entidades` as `e` with the record's columns, its balance
// (`saldo`) and its credit still to use (`credito`). Append " WHERE ...".
const std::string& consulta_entidade_api();

// The form of one record of the side ("C" customers, "F" suppliers; a record of type "A" belongs to both),
// inactive records included. Throws RecusaApi 404 "O cliente {id} não existe." / "O fornecedor {id} não
// existe." when there is no such record on that side, Erro Db.
json entidade_api_json(Pool& pool, int64_t id, std::string_view lado);
// The forms of rows of the entity query (`estado` and `ativo` as booleans), in their order.
json entidades_api_json(json linhas);

// The flat document form of the value of "documentos.obter" (or "documentos.emitir"): `documento` with its
// lists, `custos_adicionais` only for keys with "api.custos", and `fe` {estado, url_consulta} when the value
// carries e-invoicing data; the cost fields removed at every depth unless the list holds "api.custos". A
// value whose `documento` is not an object is given back unchanged (null when absent).
json documento_api_json(const json& resposta, const std::vector<std::string>& permissoes);

}  // namespace vormali
