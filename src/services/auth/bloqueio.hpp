// Session lock and resume: "auth.bloquear" sets the session's `bloqueada` flag (the dispatcher then refuses
// all but a few methods), "auth.desbloquear" clears it after checking the user's password or PIN. A failed
// resume counts as a failed password; one that locks the account signs the caller out. The lock takes effect
// whatever becomes of its access-log row; a resume only once its row is committed. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct RetomarIn {
    std::optional<std::string> senha;  // as typed; empty counts as absent
    std::optional<std::string> pin;    // trimmed; empty counts as absent
    static constexpr std::string_view nome_registo = "RetomarIn";
    static constexpr auto campos() {
        return std::tuple{campo("senha", &RetomarIn::senha), campo("pin", &RetomarIn::pin)};
    }
};

// "auth.bloquear": the locked session's JSON. Throws Erro NaoAutenticado.
json auth_bloquear(Estado& e);
// "auth.desbloquear": the resumed session's JSON. Throws NaoAutenticado, the failure counter's message, Db.
json auth_desbloquear(Estado& e, const RetomarIn& in);

}  // namespace vormali
