// Browser access from the Internet: the settings that say which public address and which tunnel token are in
// use (`web.token` secret, `web.nome`, `web.endereco`, `web.proprio`), the four "web." methods through which
// an administrator turns the access on and off and looks at it, and the requests to the maker's web service
// that hand out and take back addresses ("/v1/web/activar", "/v1/web/estado", "/v1/web/desactivar"). The
// tunnel client itself is rede/tunel; it points at the station server's tunnel entrance on 127.0.0.1 (the
// station port plus two).
//
// The methods run only on the server station's own window: a client station forwards "web." to its server,
// and the station server refuses the prefix from other stations and browsers. Each needs
// "sistema.configuracoes". None runs in one transaction: writes made before a failure stay.
//
// Thread-safe: the settings are read and written through the pool; the tunnel through its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

inline constexpr const char* kSemServidorWeb =
    "Ligue primeiro este computador como servidor em Configurações → Rede: é ele que fica acessível pela "
    "Internet.";
inline constexpr const char* kSemBrowserWeb =
    "Ligue «Permitir postos pelo browser» em Configurações → Rede: o acesso pela Internet abre o Vormali no "
    "browser.";
inline constexpr const char* kChaveFracaWeb =
    "A chave de rede tem menos de 12 caracteres: mude-a em Configurações → Rede antes de abrir o acesso pela "
    "Internet.";

struct EstadoWebIn {
    std::optional<bool> verificar;
    static constexpr std::string_view nome_registo = "EstadoIn";
    static constexpr auto campos() { return std::tuple{campo("verificar", &EstadoWebIn::verificar)}; }
};

struct ActivarIn {
    std::string nome;
    static constexpr std::string_view nome_registo = "ActivarIn";
    static constexpr auto campos() { return std::tuple{campo("nome", &ActivarIn::nome)}; }
};

struct ProprioIn {
    std::string endereco;
    std::string token;
    static constexpr std::string_view nome_registo = "ProprioIn";
    static constexpr auto campos() {
        return std::tuple{campo("endereco", &ProprioIn::endereco), campo("token", &ProprioIn::token)};
    }
};

// The preconditions of Internet access, in order: a server station, browsers allowed, a network key of at
// least 12 characters. Returns the station port. Throws Erro Msg with the first that fails.
uint16_t verificar_acesso_internet(Estado& e);

// The host name of a company's own domain as typed ("HTTPS://Loja.Exemplo.AO/p" -> "loja.exemplo.ao"), or
// none when it is no valid host name.
std::optional<std::string> dominio_proprio(std::string_view endereco);

// The tunnel token in a pasted text (the token alone or the provider's installation command): the last
// white-space separated piece, quotes stripped, that decodes to a JSON object with non-empty texts "a", "t"
// and "s". None when no piece qualifies.
std::optional<std::string> token_tunel(std::string_view texto);

// "web.estado": {servidor, nome, endereco, activo, proprio, porta, porta_tunel, tunel, cloudflared} and, when
// `verificar`, `remoto` (the service's answer, or {"erro": text}).
json web_estado(Estado& e, const EstadoWebIn& in);

// The three changes store their settings with their audit row in the call's one transaction; what they do
// outside the program after it (the tunnel started, the service told of an address given back) runs once that
// is committed (apos_confirmar), and builds the reply, as "web.estado" without `verificar`. The request that
// asks the service for an address is the exception: its reply (the address and its token) is what is stored,
// so it comes before the transaction opens (no lock is held while it waits); a crash after it leaves that
// address given by the service and nothing stored here: the access stays off, and is asked for again.

// "web.activar": an address of the maker's web service under the chosen name. Throws Erro Msg: a
// precondition, an own domain in use, the service's error, an incomplete reply.
json web_activar(Estado& e, const ActivarIn& in);

// "web.activarProprio": the company's own domain and its tunnel token. Throws Erro Msg: a precondition, the
// address, the token, a service address in use.
json web_activar_proprio(Estado& e, const ProprioIn& in);

// "web.desactivar": stops the tunnel first, deletes the settings, then tells the service (unless the domain
// is the company's own: a failure becomes `aviso`).
json web_desactivar(Estado& e);

}  // namespace vormali
