// The routing step, the first of a call's road: rotear_chamada (this station's window or console) ->
// executar_com_auditoria (metodos/executar.hpp) -> despachar (metodos/despachar.hpp) -> the command body of
// the method table (metodos/tabela.hpp); on a client station the call is forwarded to the server station
// instead (rede/cliente.hpp). Thread-safe: many calls run at the same time; each shares only the Estado.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "metodos/resposta.hpp"

namespace vormali {

// The routing step of a call from this station's own window or console. On a stand-alone or server station,
// and for the methods their area keeps on this station (Lugar::local), the call runs here through the audited
// method layer. On a client station it is forwarded to the server (blocking this thread for the exchange) and
// the server's answer is mirrored: the answer of the methods an area declares as the session's becomes the
// local session ("auth.logout" clears it), a chosen station's id becomes
// the local station's and "posto.json"'s, and the local station is refreshed after "posto.selecionar",
// "posto.guardar" and "auth.login". The file a method makes for its caller (da_ficheiro_a_quem_pede) is
// fetched from the server and written in this station's exports folder, which the reply's "ficheiro" then
// names. A failed forwarding changes nothing here. Throws Erro.
json rotear_chamada(Estado& e, std::string_view metodo, json params);
// The same for an entrance that sends the reply as text: a call run here gives its text body's reply as it is
// (executar_resposta); a forwarded one the server's answer, mirrored as above.
// `chave`, the key the page made for the call and keeps with it (a sale's), is the call's request id on
// every road: forwarded, the request's id (rede/cliente.hpp); run here, the key its reply is recorded under
// (executar_resposta_sob_chave). kMetodoDesfecho (rede/desfechos.hpp), what became of a call made under a
// key, is forwarded by a client station and answered here by any other from this station's own records.
Resposta rotear_chamada_resposta(Estado& e, std::string_view metodo, json params,
                                 const std::optional<std::string>& chave = std::nullopt);

}  // namespace vormali
