// The network settings methods: "rede.guardar" (the station's role, port, server address, key and browser
// access, with the connection to the server tested before a client role is saved), "rede.testar" and
// "rede.estado". A client station runs them itself: the routing never forwards "rede." (metodos/despachar).
//
// Thread-safe: the settings cell and the device registry are read under their own locks; the connection test
// works on its own copy of the settings, never on the shared cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// A new network key needs this many characters (Unicode characters, not bytes); an unchanged saved key of at
// least kChaveRedeMinimaAntiga still works, so a shop's network is not cut off by the stricter rule.
inline constexpr size_t kChaveRedeMinima = 12;
inline constexpr size_t kChaveRedeMinimaAntiga = 6;

struct GuardarIn {
    std::string modo;                     // "local", "servidor" or "cliente", exactly
    std::optional<uint32_t> porta;        // absent or 0: 7799; at most 65535
    std::optional<std::string> servidor;  // trimmed; absent = empty
    std::optional<std::string> chave;     // trimmed; absent = empty
    std::optional<bool> web;              // absent or null: keep the saved value
    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{campo("modo", &GuardarIn::modo), campo("porta", &GuardarIn::porta),
                          campo("servidor", &GuardarIn::servidor), campo("chave", &GuardarIn::chave),
                          campo("web", &GuardarIn::web)};
    }
};

// The process-wide handle of the program's state, stored once by the start-up (its `guardar_estado_rede`
// entry point) before the network settings are read. "rede.guardar" opens the station server only for the
// state start-up stored; for any other it answers that the program must be reopened. Only the identity is
// kept and compared, never used to reach a state. Thread-safe.
void guardar_estado_rede(Estado& e);
bool estado_rede_guardado(const Estado& e);

// "rede.guardar" ("sistema.configuracoes"): {"aviso": text or null, "estado": rede.estado's reply}. Throws
// Erro Msg "Modo de rede inválido.", the key rule's text, "A porta N é a da API. Escolha outra para os
// postos em rede (ex.: 7799)." (a server whose port or tunnel entrance, the port plus two, meets the API's
// port or its tunnel entrance), "Indique o endereço do servidor (ex.: 192.168.1.10).", the connection
// test's error (nothing saved), the file's or the server's error. With the role "servidor" the server opens
// at once, or `aviso` is "Feche e reabra a aplicação para abrir o servidor." when the start-up has not
// stored this state; when no server runs yet it opens before anything is saved, and a server that cannot
// open (the port taken by another program) leaves the settings as they were.
json rede_guardar(Estado& e, const GuardarIn& in);

// "rede.testar" (a session): {"ok": true, "empresa": the server's company}. Throws Erro Msg "Esta máquina não
// está configurada como posto cliente." or the forwarding error.
json rede_testar(Estado& e);

// "rede.estado" (a session): the settings (the key in clear only for "sistema.configuracoes"), whether the
// key is short, the protocol version, the serving port, this computer's addresses, whether the browser front
// end is here, the current station and the devices connected to this station's server.
json rede_estado(Estado& e);

}  // namespace vormali
