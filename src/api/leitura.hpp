// The read endpoints of the integration API: articles (list, by id, by a scanned code, the photo), stock and
// its journal, customers and suppliers with their open documents, documents, the sales, synthesis and stock
// reports and the SAF-T (AO) files. The dispatcher has already checked the route's permission on the key;
// each handler reads its parameters (a bad one ends the request with its 400), queries the database directly
// or calls a method under the key's request context, and gives one reply. Refusals are thrown as `RecusaApi`,
// errors of the database and of methods as `Erro` (the pipeline turns them into replies).
//
// Caller values are always bound; the IN lists hold only integer ids read from the database.
//
// Thread-safe: no state of its own; reads on pooled connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/api/chaves.hpp"

namespace vormali {

// The reply of the GET route `rota` (its path in the route table), or none when it is not a read route.
std::optional<RespostaApi> atender_leitura_api(Estado& e, const ChaveAutenticada& chave,
                                               const PedidoApi& pedido, std::string_view rota,
                                               const std::vector<std::string>& segmentos);

// The LIKE pattern of a search: the text between two "%" ("%" and "_" keep their meaning), none without one.
std::optional<std::string> padrao_pesquisa(const std::optional<std::string>& q);
// The ids as decimal texts joined by ",".
std::string ids_em_texto(const std::vector<int64_t>& ids);
// The first ten characters of a date-time text (its date).
std::optional<std::string> so_data(const std::optional<std::string>& texto);

// The handlers, one per route.
RespostaApi api_artigos_listar(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);
RespostaApi api_artigo_obter(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p,
                             const std::string& segmento_id);
RespostaApi api_artigo_por_codigo(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p,
                                  const std::string& codigo);
RespostaApi api_artigo_foto(Estado& e, const std::string& segmento_id);
RespostaApi api_stock_listar(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);
RespostaApi api_stock_movimentos(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);
// `lado` "C" (clientes) or "F" (fornecedores).
RespostaApi api_entidades_listar(Estado& e, const PedidoApi& p, std::string_view lado);
RespostaApi api_entidade_obter(Estado& e, std::string_view lado, const std::string& segmento_id);
RespostaApi api_entidade_pendentes(Estado& e, const ChaveAutenticada& chave, std::string_view lado,
                                   const std::string& segmento_id);
RespostaApi api_documentos_listar(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);
RespostaApi api_documento_obter(Estado& e, const ChaveAutenticada& chave, const std::string& segmento_id);
RespostaApi api_relatorio_vendas(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);
RespostaApi api_relatorio_sintese(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);
RespostaApi api_relatorio_stock(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);
RespostaApi api_saft(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p);

}  // namespace vormali
