// Webhooks ("avisos automáticos"): the receivers other software registers, the queue of events the database
// triggers record (migrations 26 and 34), one delivery per event and receiver, and the signed POST of one
// delivery with its retry schedule.
//
// The background task of core/tarefas calls `passagem_avisos_webhooks` every 10 seconds (through the hook of
// core/ganchos): it turns undistributed events into deliveries, attempts the due ones, closes finished events
// and purges old ones. Each attempt (`entregar_aviso`) builds the notice from the data as they are at that
// moment, signs it with the receiver's secret (HMAC-SHA256 over "<timestamp>.<body>"), sends it with the
// program's HTTP client on the blocking pool and records the outcome.
//
// Receivers on this machine (any of its interfaces' addresses) or on the local network (private and
// link-local addresses, and every address of the networks of this machine's interfaces, public ones too),
// also through an IPv6 form that carries such an IPv4 address, are refused unless the `config` row
// "webhooks.enderecos_locais" is "1": the address is checked when saved and, by the addresses its host
// resolves to, at every attempt, which then connects to the very addresses checked. Redirects are never
// followed; an attempt lasts at most 15 s in all and reads at most 64 KiB of the reply's body.
//
// Thread-safe: no state besides the database; the task and the methods interleave only between statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

class Conexao;
class Pool;

// The four event types a receiver may subscribe, with their labels, in their listed order.
struct TipoEventoAviso {
    std::string_view id;
    std::string_view descricao;
};
inline constexpr TipoEventoAviso kTiposEventoAviso[] = {
    {"documento.emitido", "Documento emitido (vendas, compras, recibos, stock)"},
    {"documento.anulado", "Documento anulado"},
    {"stock.alterado", "Existências de um artigo alteradas"},
    {"artigo.alterado", "Artigo criado ou alterado (preços, descrição, activo)"},
};

inline constexpr const char* kConfigEnderecosLocais = "webhooks.enderecos_locais";
inline constexpr const char* kMensagemEnderecoLocal =
    "O endereço dos avisos não pode ser desta máquina nem da rede local.";

// Deliveries attempted per pass, webhooks whose deliveries are attempted at once, events distributed per
// pass, attempts of one delivery.
inline constexpr int kEntregasPorPassagem = 25;
inline constexpr int kWebhooksEmParalelo = 4;
inline constexpr int kEventosPorPassagem = 1000;
inline constexpr int kTentativasMaximas = 8;

// One due delivery, as the pass selects it (and "api.webhookTestar" reads its test delivery).
struct EntregaDevida {
    int64_t id = 0;
    int64_t tentativas = 0;
    int64_t webhook_id = 0;
    std::string url;
    std::string segredo;  // enciphered ("qxs1:...") as stored
    std::string tipo;
    std::optional<int64_t> objecto_id;
    std::string criado_em;
};

// The error of an attempt whose webhook secret cannot be opened: the delivery has been made "FALHADA"
// (code 0, the deciphering message as its error) and nothing was sent.
class ErroSegredoAviso : public Erro {
  public:
    explicit ErroSegredoAviso(std::string texto) : Erro(Erro::Tipo::Msg, std::move(texto)) {}
};

// The `dados` of a notice: the object of the event as it is now, or null (unknown type, object gone).
// Throws Erro Db.
json dados_aviso(Conexao& c, std::string_view tipo, std::optional<int64_t> objecto_id);

// The sum, as a real number, of a member over the objects of a list whose member is a number; null when the
// sum is not finite.
json somar_campo_aviso(const json& lista, std::string_view membro);

// The 64 lower-case hexadecimal digits of HMAC-SHA256(secret, "<timestamp>.<body>").
std::string assinatura_aviso(std::string_view segredo, int64_t timestamp, std::string_view corpo);

// The wait before the next attempt after a failure, by the attempts made before the failed one; none when
// the failure was the last attempt allowed.
std::optional<int64_t> espera_apos_falha_segundos(int64_t tentativas_antes);

// Makes one attempt of one delivery and records its outcome on the delivery and on its webhook. True when
// the receiver accepted it (2xx). A refused or failed request is a recorded attempt, never an error. Throws
// ErroSegredoAviso (see above), or Erro Db when the data cannot be read or the outcome recorded.
bool entregar_aviso(Estado& e, const EntregaDevida& entrega);

// Refuses (Erro Msg kMensagemEnderecoLocal) an address whose host is, or resolves to, an address of this
// machine, a link-local, private or unspecified address, unless local addresses are allowed. A host that
// does not resolve is let through (the request itself then fails). `url` must have passed the format check.
void verificar_destino_aviso(Conexao& c, std::string_view url);

// Whether a numeric address is one a receiver may not have: one of `desta_maquina` (this machine's addresses,
// numeric, each with "/" and its network's prefix length when it has one) or another on one of their
// networks (its network and broadcast addresses too, public networks included), unspecified, loopback,
// multicast, private, shared, link-local or reserved, or an IPv6 form that carries such an IPv4 address
// (mapped, compatible, translated, NAT64, 6to4, Teredo). Text that is no address is forbidden.
bool endereco_aviso_proibido(std::string_view endereco, const std::vector<std::string>& desta_maquina);
// The addresses of this machine's interfaces, numeric; and the same with their networks' prefix lengths
// ("192.0.2.2/24").
std::vector<std::string> enderecos_desta_maquina_texto();
std::vector<std::string> redes_desta_maquina_texto();

// A delivery read as the pass reads its due ones, whatever its state; none when there is no such delivery.
// Throws Erro Db.
std::optional<EntregaDevida> ler_entrega_aviso(Pool& pool, int64_t id);

// One pass of the background task: fan-out, due deliveries, closing, purge. The due deliveries are taken in
// ascending id, without those of webhooks still busy from an earlier pass, and each webhook's are sent in
// order on a blocking thread of its own, several webhooks at once: a slow receiver never holds up another's.
// A delivery that cannot be attempted (its secret, the database) prints its line on standard error.
// `esperar`: the pass returns once its attempts have ended (the background task does not wait: the next
// pass leaves the busy webhooks out). Throws the error of the fan-out, closing or purge.
void passagem_avisos_webhooks(Estado& e, bool esperar = true);

}  // namespace vormali
