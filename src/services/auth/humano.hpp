// The human check of password logins that come over the Internet: the site key the login page needs to show
// the challenge box, and the verdict on the box's token, both asked of the maker's web service
// ("/v1/web/humano"). Calls from the station's own window, the local network and the integration API never go
// through it.
//
// Thread-safety: the site-key cache and the verified-device map live in the Estado, each behind its own lock,
// held only to read or update them, never across a network exchange.
#pragma once

#include <optional>
#include <string>

#include "core/estado.hpp"

namespace vormali {

// True when the running call came through the browser access over the Internet. Never fails.
bool pedido_pela_internet();

// The site key when a human check applies to the running call: over the Internet, "web.proprio" not "1", and
// the service gave a key (cached 3600 s after an answer, 300 s after a failed fetch). Never fails.
std::optional<std::string> chave_site_humano(Estado& e);

// Step one of a password login. Does nothing unless a site key applies; a device that passed within 600 s
// passes again without a token. Otherwise the token is judged by the maker's service: only an explicit
// positive verdict passes; a refused or missing verdict, or no token, throws Erro Msg "Confirme que não é um
// robô (a caixa da Cloudflare, por cima do botão Entrar) e tente outra vez.". When the service cannot be
// reached the login goes on (one line on standard error) and the device counts as checked.
void verificar_humano(Estado& e, const std::optional<std::string>& token);

}  // namespace vormali
