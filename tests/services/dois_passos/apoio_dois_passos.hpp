// Test support: the six-digit code an authenticator application shows for a secret at a time step
// (RFC 4226 truncation written out here, checked against the RFC vectors in test_totp.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/cripto.hpp"

namespace vormali::teste {

inline std::string codigo_totp(const Bytes& segredo, int64_t passo) {
    std::string contador(8, '\0');
    for (int i = 7; i >= 0; --i, passo >>= 8)
        contador[i] = static_cast<char>(passo & 0xff);
    Bytes mac = hmac_sha1(como_texto(segredo), contador);
    int o = mac[19] & 0x0f;
    uint32_t v = ((mac[o] & 0x7fu) << 24) | (mac[o + 1] << 16) | (mac[o + 2] << 8) | mac[o + 3];
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", v % 1000000);
    return buf;
}

}  // namespace vormali::teste
