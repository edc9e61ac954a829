// The access-token check of requests that came through the tunnel: when the API settings name the access
// service's team domain and the application's audience tag, a request from the Internet must carry the
// service's signed token (a JSON Web Token signed RS256), verified against the team's published keys before
// the API key is looked at. The key set is cached per domain for an hour; a token with a key id the set does
// not know forces one renewal at most every 300 seconds.
//
// Thread-safe: the cached key set of a state is behind one lock, never held during a fetch; the time of the
// last forced renewal is one atomic value of the state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/http.hpp"
#include "core/cripto.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/api/config.hpp"

struct evp_pkey_st;

namespace vormali {

// One public key of the access team.
struct ChaveAccess {
    std::string kid;  // empty when the key set gives none
    std::shared_ptr<evp_pkey_st> chave;
};

// Whether the check applies to the request: both settings filled, and the request arrived on the tunnel's
// entrance (it came over the Internet, whatever it carries) or carries "cf-ray" or "cf-connecting-ip".
bool access_aplica(const ConfigApi& config, const PedidoApi& pedido);

// The check: none when the request may go on, else its refusal (403 or 503 "cloudflare_access").
std::optional<RespostaApi> verificar_access(Estado& e, const ConfigApi& config, const PedidoApi& pedido,
                                            int64_t agora);

// The team's keys, from the cache (per domain, one hour) or fetched ("https://<domain>/cdn-cgi/access/certs",
// 120 s, through the installation's proxy); `forcado` skips the cache. The error text when none can be had.
std::variant<std::vector<ChaveAccess>, std::string> obter_chaves_access(Estado& e, const std::string& dominio,
                                                                        bool forcado);

// Trailing "=" removed, then Base64 with the URL-safe alphabet and no padding; none when it does not decode.
std::optional<Bytes> base64url_decodificar(std::string_view texto);

// One element of a key set: an RSA key from "n" and "e" (at most 4096 bits, exponent at least 2); none when
// it is not one.
std::optional<ChaveAccess> ler_jwk(const json& elemento);

// Whether the signature is RSASSA-PKCS1-v1_5 with SHA-256 of the text under the key.
bool verificar_rs256(const ChaveAccess& chave, std::string_view texto, const Bytes& assinatura);

}  // namespace vormali
