// Client of the maker's web service (browser access activation, the human check of logins). Requests are
// JSON POSTs to the service's base address followed by a path; a reply counts as a refusal when its HTTP
// status is 400 or more or it is an object whose "ok" is false, and the service's "erro" text is then shown.
//
// The base address is built in; the environment variable VORMALI_SERVICO_WEB replaces it (read at each
// call). Thread-safe: no shared state; blocking (run it on a blocking thread).
#pragma once

#include <string>
#include <string_view>

#include "core/http.hpp"
#include "core/json.hpp"

namespace vormali {

inline constexpr const char* kServicoWebOmissao = "https://servicos.sardup.ao";
inline constexpr const char* kVariavelServicoWeb = "VORMALI_SERVICO_WEB";

// The base address, without trailing "/".
std::string servico_web_base();

// POSTs `valor` as compact JSON to base + `caminho` (read time-out 30 s), through the proxy `internet` (the
// caller's installation's settings) chooses, and returns the reply value. Throws Erro Msg: no connection to
// the service, an unexpected (non-JSON) reply with its status, the service's "erro" text, or the refusal
// text.
json servico_web_post(const ConfigInternet& internet, std::string_view caminho, const json& valor);

// GET of base + `caminho` with "Accept: application/json" (read time-out 10 s); the caller reads the reply.
// Throws the HTTP client's Erro Msg.
RespostaHttp servico_web_get(const ConfigInternet& internet, std::string_view caminho);

}  // namespace vormali
