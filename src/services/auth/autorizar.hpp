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

// "auth.autorizar": needs a session; {"id", "nome", "limite_desconto" (null when not finite)}, or "PIN
// inválido.".
json auth_autorizar(Estado& e, const AutorizarIn& in);

}  // namespace vormali
