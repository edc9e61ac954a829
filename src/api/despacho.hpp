// The dispatcher of the integration API's routes and the operations every handler shares: the body read as
// a JSON object, a path id, a route's permission with a readable refusal, number checks, unknown fields, flag
// columns turned into booleans, and the report filter. Each refusal is thrown as `RecusaApi`.
//
// The general endpoints are answered here: GET /api/v1/ (company, key and station) and GET /api/v1/tabelas
// (reference tables).
//
// Thread-safe: no state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/api/chaves.hpp"

namespace vormali {

// Chooses the handler by method and path, checks the route's permission on the key before anything else,
// runs the handler and gives its reply (405 for a known path with another method).
RespostaApi atender_rota_api(Estado& e, const ChaveAutenticada& chave, const PedidoApi& pedido,
                             const std::vector<std::string>& segmentos);

// An empty body (or white space only) is {}; text that is not JSON, or JSON that is not an object, is
// refused with 400 "pedido_invalido". Read by the one JSON reader of requests.
json ler_corpo_json(const std::string& corpo);
// A whole number above 0 ("+" or "-" allowed); anything else 404 "Identificador inválido: {segment}".
int64_t ler_id_caminho(const std::string& segmento);
// 403 "sem_permissao" naming the code's label and the code when the key lacks it.
void exigir_permissao_api(const std::vector<std::string>& permissoes, std::string_view codigo);
// Absent or null, or a finite number from 0 to `maximo`.
bool valor_numerico_valido(const json* valor, double maximo);
// 400 "campo_desconhecido" naming the body's keys outside the list, in byte order.
void recusar_campos_desconhecidos(const json& corpo, const std::vector<std::string_view>& aceites);
// Each listed field holding an integer becomes a boolean (not 0 = true).
void campos_booleanos(json& objeto, const std::vector<std::string_view>& nomes);
// The sales-report filter: "posto_id" and "armazem_id" as whole numbers, "canal" "api" or "balcao".
json filtro_relatorio_api(const PedidoApi& pedido);

}  // namespace vormali
