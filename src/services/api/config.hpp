// The integration API's settings (`config` keys "api.ativo", "api.porta", "api.rede", "api.cf_equipa" and
// "api.cf_aud") as the program uses them. Thread-safe: each read borrows one pooled connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"

namespace vormali {

inline constexpr uint16_t kPortaApi = 7800;

struct ConfigApi {
    bool ativo = false;
    uint16_t porta = kPortaApi;
    bool rede = true;
    std::string cf_equipa;
    std::string cf_aud;
};

// "api.porta" trimmed and read as an unsigned 16-bit decimal number ("+" allowed); 7800 when missing, not
// such a number, or 0.
uint16_t porta_api_de(const std::optional<std::string>& valor);

// Reads the settings. Throws Erro Db.
ConfigApi api_config(Pool& pool);

}  // namespace vormali
