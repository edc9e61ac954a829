// What became of the calls other stations and browsers asked of the station server, kept under each request's
// id (table `pedidos_rede`). The record is written on the call's own connection, inside its transaction, just
// before its COMMIT: the change and the record of it commit together or not at all. A request asked again
// after its reply was lost is then answered from the record instead of being carried out a second time, also
// after the server has restarted. The reply is kept compressed and enciphered with the installation key (a
// few replies hold a secret that is given once), for two days at least; a long text inside it (a logo) is
// kept once for every record that holds it (`pedidos_rede_textos`).
//
// Thread-safe: no state of its own; the connection is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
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

// Writes the record of request `id` on `c`, in the transaction open there, and, about once a day, drops the
// records older than kIdadeDesfechoMs in one batch. Throws Erro Db (a second record of one id included) or
// Erro Msg without an installation key: the caller's transaction must then keep nothing.
void registar_desfecho(Conexao& c, std::string_view id, std::string_view aparelho, std::string_view metodo,
                       const json& resposta);

// The same for a call that succeeded with `dados` (the reply {"ok": true, "dados": dados}); returns the
// compact text of `dados` it wrote, which the caller may send instead of writing it again. Throws as
// registar_desfecho.
std::string registar_desfecho_dados(Conexao& c, std::string_view id, std::string_view aparelho,
                                    std::string_view metodo, const json& dados);

// The record of request `id`, or none. Throws Erro Db, or Erro Msg when its reply cannot be deciphered here
// (a database brought from another installation).
std::optional<DesfechoPedido> ler_desfecho(Pool& pool, std::string_view id);

}  // namespace vormali
