// The write endpoints of the integration API: a document issued (POST /documentos) with its replay
// protection by "Idempotency-Key", a document cancelled (POST /documentos/{id}/anular), and articles,
// customers and suppliers created and changed (POST, PUT and PATCH). None of them writes a business table:
// each checks and reshapes the body and calls the program's own method ("documentos.emitir",
// "documentos.anular", "artigos.guardar", "entidades.guardar") under the key's request context, then answers
// with the record's API form read back.
//
// Refusals are thrown as `RecusaApi`; the called methods' errors as their `Erro` (the pipeline turns it into
// the reply), except the supervisor refusals, translated here.
//
// Thread-safe: no state of their own; each request uses its own pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/api/chaves.hpp"

namespace vormali {

// The permission a key needs to issue a document of the (normalised) type; empty for a type the API does
// not issue.
std::string_view permissao_tipo_api(std::string_view tipo);

// The numeric limits of a document body (422 "validacao" with the first fault).
void validar_limites_documento(const json& corpo);

// The translation of an issue refused for want of a supervisor: 403 "sem_permissao" naming the reason and
// the permission that would let the key's user do it. None for any other error.
std::optional<RespostaApi> traduzir_erro_supervisor(const Erro& erro);

// POST /api/v1/documentos: 201 with the document, or 200 with "Idempotent-Replayed: true" for a header
// value the key has already used.
RespostaApi criar_documento_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave);

// POST /api/v1/documentos/{id}/anular: 200 with the cancelled document. The route has already required
// "documentos.anular".
RespostaApi anular_documento_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave,
                                 const std::string& segmento_id);

// POST /api/v1/artigos (no id, 201) and PUT or PATCH /api/v1/artigos/{id} (200): only the fields sent
// change; prices given with VAT are saved without it at the article's rate.
RespostaApi gravar_artigo_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave,
                              std::optional<int64_t> id);

// POST (no id, 201), PUT and PATCH (200) of customers (`lado` "C") and suppliers ("F"): only the fields
// sent change.
RespostaApi gravar_entidade_api(Estado& e, const PedidoApi& pedido, const ChaveAutenticada& chave,
                                std::string_view lado, std::optional<int64_t> id);

// The write routes: the reply of the route's handler, or none when the route is not a write route.
std::optional<RespostaApi> atender_escrita_api(Estado& e, const ChaveAutenticada& chave,
                                               const PedidoApi& pedido, std::string_view metodo_rota,
                                               std::string_view caminho_rota,
                                               const std::vector<std::string>& segmentos);

}  // namespace vormali
