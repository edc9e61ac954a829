// What became of the calls other stations and browsers asked of the station server, kept under each request's
// id (table `pedidos_rede`). The record is written on the call's own connection, inside its transaction, just
// before its COMMIT: the change and the record of it commit together or not at all. A request asked again
// after its reply was lost is then answered from the record instead of being carried out a second time, also
// after the server has restarted. A call whose effect reaches outside the database (a message sent) has its
// outcome recorded once the effect has happened, in a transaction of its own. The reply is kept compressed
// and enciphered with the installation key (a few replies hold a secret that is given once), for two days at
// least; a long text inside it (a logo) is kept once for every record that holds it (`pedidos_rede_textos`).
// A call whose reply is the document it created (a sale) keeps only that document's id: asked again, it is
// answered with the document read again, as "documentos.obter" gives it (Ganchos::documento_criado).
//
// Thread-safe: the time of the next drop of old records is the Estado's, behind its own atomic; the
// connection is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// How long a record is kept, in milliseconds: far beyond the time a client station keeps asking again.
inline constexpr int64_t kIdadeDesfechoMs = 2 * 24 * 3600 * 1000LL;

// A request's record.
struct DesfechoPedido {
    std::string aparelho;  // the public id of the device that asked
    std::string metodo;
    json resposta;  // {"ok": true, "dados": value} or {"ok": false, "erro": text}
};

// Writes the record of request `id` on `c` (a connection to `e`'s database), in the transaction open there,
// and, about once a day, drops the records older than kIdadeDesfechoMs in one batch. Throws Erro Db (a second
// record of one id included) or Erro Msg without an installation key: the caller's transaction must then keep
// nothing.
void registar_desfecho(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                       std::string_view metodo, const json& resposta);

// The same for a call that succeeded with `dados` (the reply {"ok": true, "dados": dados}); returns the
// compact text of `dados` it wrote, which the caller may send instead of writing it again. Throws as
// registar_desfecho.
std::string registar_desfecho_dados(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                                    std::string_view metodo, const json& dados);

// The same for a call that succeeded and whose reply is the document `documento_id` it created, as
// "documentos.obter" reads it (the caller says so, core/escrita.hpp: resposta_e_documento): the record keeps
// that id, not the reply. Throws Erro Db.
void registar_desfecho_documento(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                                 std::string_view metodo, int64_t documento_id);

// The same as registar_desfecho, replacing the record request `id` already has: the outcome of a call whose
// effect reaches outside the database, recorded once that effect has happened (after a record its transaction
// wrote, if any).
void substituir_desfecho(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                         std::string_view metodo, const json& resposta);

// The method a client calls to learn what became of one of its requests without carrying it out: params
// {"id": the request's id, "metodo": its method}; the reply is resposta_desfecho's. Served by the station
// server's call path, and by a station for its own window (metodos/rotear.hpp).
inline constexpr std::string_view kMetodoDesfecho = "pedidos.desfecho";

// The refusal of a request whose id came before from another device, or with a stamp no later than one seen.
inline constexpr const char* kPedidoRepetido = "Pedido repetido recusado.";
// The reply recorded for a request found not made when its client asked what became of it.
inline constexpr const char* kPedidoNaoFeito = "Este pedido não chegou a ser feito.";
// What a request whose record names the document it created answers when that document is not in the
// database any more (a copy of the database from before it was restored).
inline constexpr const char* kDocumentoDoPedidoEmFalta =
    "O documento que este pedido emitiu já não existe nesta base de dados.";

// What became of request `id` of the device `aparelho`, asked without carrying the request out (its client
// lost the reply): its record when it has one; else the record that it was not made ({"ok": false, "erro":
// kPedidoNaoFeito}, under `metodo`) is written now in a transaction of its own, so that a copy of the request
// that comes later is answered from it and never carried out. REQUIRES: no copy of the request is being
// carried out meanwhile (on the station server, the request's turn is held). Throws Erro Db, ler_desfecho's
// errors, or Erro Msg kPedidoRepetido when the record is another device's.
DesfechoPedido desfecho_sem_executar(Estado& e, std::string_view id, std::string_view aparelho,
                                     std::string_view metodo);

// The params of kMetodoDesfecho. Throws Erro Msg "Pedido inválido: indique o id e o método do pedido." when
// either is not a text or is empty.
struct PedidoDesfecho {
    std::string id;
    std::string metodo;
};
PedidoDesfecho ler_pedido_desfecho(const json& params);

// A record as the reply of kMetodoDesfecho: {"feito": true, "dados": the call's reply} for a request carried
// out, {"feito": false, "erro": its refusal} for one refused or not made.
json resposta_desfecho(const DesfechoPedido& d);

// The record of request `id` in `e`'s database, or none; a record that names the document its call created
// holds that document as it reads now (the reply {"ok": true, "dados": the document}). Throws Erro Db, Erro
// Msg when its reply cannot be deciphered here (a database brought from another installation), or Erro Msg
// kDocumentoDoPedidoEmFalta, or what reading the document throws.
std::optional<DesfechoPedido> ler_desfecho(Estado& e, std::string_view id);

}  // namespace vormali
