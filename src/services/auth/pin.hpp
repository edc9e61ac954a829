// PIN login: a user types only his PIN and the first active user whose stored PIN matches is signed in, when
// the policy allows it and never over the Internet. Guessing is held back: after 5 failures a station (and,
// for a remote caller, its device) refuses PIN attempts for 300 seconds after the latest failure, and the
// whole installation refuses them after 10 failures within 15 minutes (services/auth/retencao_pin.hpp).
//
// Thread-safety: the failure counts live in the Estado behind one lock, held only for the check-and-count,
// the undo and the clearing, never across database work. A station's count begins, at its first attempt of a
// run, from the access log's failure rows (the PIN failures there since its last PIN login), so a restart
// forgets nothing; a device's count lives only in the run, the installation's count covers it. An attempt is
// counted when it passes the check (under the same lock), so parallel guesses at one station cannot all slip
// past the hold-back.
#pragma once

#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct PinIn {
    std::string pin;             // trimmed before use
    std::optional<bool> trocar;  // absent = false
    static constexpr std::string_view nome_registo = "PinIn";
    static constexpr auto campos() {
        return std::tuple{campo("pin", &PinIn::pin), campo("trocar", &PinIn::trocar)};
    }
};

// "auth.loginPin": the new session's JSON. Throws the PIN login's Erro Msg texts, or those of the login
// steps.
json auth_login_pin(Estado& e, const PinIn& in);

}  // namespace vormali
