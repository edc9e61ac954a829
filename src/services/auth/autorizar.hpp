// Supervisor authorisation by PIN: at the counter, an operation that needs more than the signed-in cashier
// has (a permission he lacks, a discount above his limit, a sale over a customer's credit limit) goes on
// under the authority of a supervisor who types his PIN, without a change of session. The front end asks
// beforehand with "auth.autorizar"; the issue of sales documents calls `autorizar_supervisor` itself and
// records the returned user as the document's authoriser.
//
// Wrong supervisor PINs are limited: failures are counted per signed-in account and per device; after five,
// further attempts from that account or device are held back for 5 minutes, and each failure is written to
// the access log. Callers at the counter use `autorizar_supervisor`, never the bare check.
//
// Thread-safety: safe from any thread; the failure counts live in the Estado behind one lock, never held
// across database or hashing work. Counts are in memory only and empty after a start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct AutorizarIn {
    std::string pin;
    std::string permissao;
    std::optional<double> desconto;  // percentage; absent = 0
    static constexpr std::string_view nome_registo = "AutorizarIn";
    static constexpr auto campos() {
        return std::tuple{campo("pin", &AutorizarIn::pin), campo("permissao", &AutorizarIn::permissao),
                          campo("desconto", &AutorizarIn::desconto)};
    }
};

// The user whose PIN authorised.
struct Autorizador {
    int64_t id = 0;
    std::string nome;
    double limite_desconto = 0;  // 0 or less = no limit
};

// The bare check: the first active user (table order) whose PIN verifies the trimmed PIN must hold every code
// and have a limit that covers the discount. None when the PIN is blank or no active user's PIN matches.
// Throws Erro Msg "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação." or
// Erro Db. Writes and counts nothing.
std::optional<Autorizador> autorizar_por_pin(Estado& e, std::string_view pin,
                                             const std::vector<std::string>& codigos, double desconto);

// The check as the counter uses it, for the signed-in `chamador`: refused with "Demasiadas tentativas com PIN
// de autorização. Aguarde 5 minutos." while his account or his device is held back; a PIN that matches no
// active user is counted against both and written to the access log ("FALHA", "PIN de autorização errado")
// before answering none; a successful authorisation clears both counts. Otherwise as autorizar_por_pin.
std::optional<Autorizador> autorizar_supervisor(Estado& e, const Sessao& chamador, std::string_view pin,
                                                const std::vector<std::string>& codigos, double desconto);

// A supervisor PIN verified before the documents' lock. A sale given a PIN verifies it first, with no lock
// held (one Argon2 verification per active user holding a PIN); the checks inside its write transaction then
// only compare what was found (autorizar_supervisor_verificado), so the lock is held for no hash.
struct PinVerificado {
    std::string pin;  // trimmed, not empty
    // (id, pin_hash) of the active users holding a PIN, in table order, as they were read.
    std::vector<std::pair<int64_t, std::string>> candidatos;
    std::optional<int64_t> utilizador;  // the first of them whose hash verifies the PIN
    bool verificado = false;            // false: the caller was held back, nothing was verified
    // A wrong PIN counted inside the transaction, whose access-log rows wait for its end
    // (registar_falha_pin): the caller, and whether this failure began a hold-back.
    std::optional<Sessao> falha;
    bool falha_retem = false;
};

// The PIN given with a sale, verified against every active user holding a PIN (stopping at the first match);
// none for an absent or blank PIN. Nothing is verified while the signed-in caller is held back (his attempt
// is refused when the PIN turns out to be needed). Writes and counts nothing. Throws Erro Db.
std::optional<PinVerificado> verificar_pin_antes(Estado& e, const std::optional<std::string>& pin);

// autorizar_supervisor over a PIN verified before: the same hold-backs, counts, errors and result, with no
// hashing as long as the active users' PIN hashes are those `v` saw (else the PIN is verified again). A wrong
// PIN is counted at once, its access-log rows kept in `v` for registar_falha_pin: the caller's write
// transaction holds the database's write lock, and they are written once it has ended.
std::optional<Autorizador> autorizar_supervisor_verificado(Estado& e, const Sessao& chamador,
                                                           PinVerificado& v,
                                                           const std::vector<std::string>& codigos,
                                                           double desconto);
// Writes the access-log rows of the wrong PIN that `v` holds, once; nothing when it holds none.
void registar_falha_pin(Estado& e, PinVerificado& v);

// "auth.autorizar": needs a session; {"id", "nome", "limite_desconto" (null when not finite)}, or "PIN
// inválido.".
json auth_autorizar(Estado& e, const AutorizarIn& in);

}  // namespace vormali
