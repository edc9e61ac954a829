// The request pipeline of the integration API: the single path every parsed request takes between the
// connection and the route handlers. In order: the "/api/v1" prefix, the path segments, the two open routes
// (health and the OpenAPI document), the route table's paths, the settings, the access-token check of
// requests that came through the tunnel, the lock-out of addresses (an IPv6 one by its /64) that sent too
// many bad keys, the key (its text, form, row, secret, states, address list and user), the effective
// permissions and station, the per-key limit of requests per minute, and the dispatcher.
//
// Thread-safe: the per-address failure counts and per-key minute counts live in the state's API part, each
// behind its own lock, never held across a database call or an outgoing request.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "services/api/chaves.hpp"
#include "services/api/enderecos.hpp"

namespace vormali {

struct ResultadoPipeline {
    RespostaApi resposta;
    std::optional<int64_t> chave_id;  // the key row the request named, once identified
    bool chave_aceite = false;        // the key passed authentication
};

// Never throws: every problem becomes an error reply.
ResultadoPipeline processar_pedido_api(Estado& e, const PedidoApi& pedido, const EnderecoIp& cliente);

// The pipeline in two steps, so that a request's body is read only once its key has been accepted: every
// step up to the route (the request's body not looked at), then the route with the body.
struct PreparacaoApi {
    ResultadoPipeline resultado;  // the reply when the request ends before its route
    bool pronta = false;          // the key was accepted and the route is to run
    std::optional<ChaveAutenticada> chave;
    std::vector<std::string> segmentos;
    std::optional<int64_t> resto;  // requests left in the key's minute
};
PreparacaoApi preparar_pedido_api(Estado& e, const PedidoApi& pedido, const EnderecoIp& cliente);
ResultadoPipeline concluir_pedido_api(Estado& e, PreparacaoApi preparacao, const PedidoApi& pedido);

// The reply of an Erro of a service call: Msg 422 "validacao", NaoAutenticado 401, SemPermissao 403,
// NaoEncontrado 404, Db and Migracao 500 "erro_interno" (the detail kept for the log only), Json 400.
RespostaApi resposta_do_erro(const Erro& erro);
// The generic 500 "erro_interno"; the detail goes to the request log only.
RespostaApi erro_interno(const std::string& detalhe);
// The same reply as resposta_erro for a composed message.
RespostaApi resposta_erro_texto(uint16_t estado, std::string_view codigo, const std::string& mensagem);

// The key text of "Authorization: Bearer ..." or "X-API-Key", or none.
std::optional<std::string> ler_chave_pedido(const std::map<std::string, std::string>& cabecalhos);

// Counts one failed authentication of the address. The windows that have ended leave the table from the
// oldest, once it holds more than 10,000 callers; at `kFalhasApiEnderecosMaximos` callers with live windows,
// a new caller takes the place of the window nearest its end (a caller locked out only when every caller is).
// Costs a few ordered look-ups and removals, never a scan of the table.
inline constexpr size_t kFalhasApiEnderecosMaximos = 50000;
void registar_falha_chave(Estado& e, const EnderecoIp& cliente);

// The table of failing callers, for its bounds: the callers it holds, and the entries its counting has looked
// at besides each caller's own, since the start.
struct TabelaFalhasApi {
    size_t chamadores = 0;
    uint64_t vistas = 0;
};
TabelaFalhasApi tabela_falhas_api(Estado& e);

}  // namespace vormali
