// The methods of the API screen: "api.guardar" (the settings, and the server switched on, moved or off),
// "api.estado" (everything the screen shows) and "api.pedidos" (the request log). Each requires
// "sistema.api".
//
// Plain HTTP: keys and replies cross the network in clear unless the API listens on this computer only
// ("api.rede" off) behind the tunnel; the screen says so.
//
// Thread-safe: the server's state is read and changed under its own locks (api/servidor).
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

// The suffix of an access-service team domain ("empresa.cloudflareaccess.com").
inline constexpr std::string_view kSufixoEquipaAccess = ".cloudflareaccess.com";

struct GuardarApiIn {
    bool ativo = false;
    std::optional<int64_t> porta;
    std::optional<bool> rede;
    std::optional<std::string> cf_equipa;
    std::optional<std::string> cf_aud;
    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{campo("ativo", &GuardarApiIn::ativo), campo("porta", &GuardarApiIn::porta),
                          campo("rede", &GuardarApiIn::rede), campo("cf_equipa", &GuardarApiIn::cf_equipa),
                          campo("cf_aud", &GuardarApiIn::cf_aud)};
    }
};

struct PedidosApiIn {
    std::optional<int64_t> chave_id;
    bool erros = false;
    std::optional<int64_t> limite;
    static constexpr std::string_view nome_registo = "PedidosIn";
    static constexpr auto campos() {
        return std::tuple{campo("chave_id", &PedidosApiIn::chave_id),
                          campo_padrao("erros", &PedidosApiIn::erros),
                          campo("limite", &PedidosApiIn::limite)};
    }
};

// The ports the API holds or will hold: the running server's port and, when the settings make the API
// active, its configured port, each with its tunnel's entrance two above it (when there is one). The station
// server's settings must keep clear of them. Throws nothing: unreadable settings count as inactive.
std::vector<uint16_t> portas_da_api(Estado& e);

json api_guardar(Estado& e, const GuardarApiIn& in);
json api_estado(Estado& e);
// "api.pedidos": the log's rows, newest first (of one key, only errors, at most `limite`, 200 by default, 1
// to 2000): id, data_hora, chave_id, chave (its name), prefixo, ip, metodo, caminho, estado, duracao_ms, erro
// and vezes (the requests without an accepted key the row stands for: those alike in that minute, see
// services/api/registo.hpp; 1 otherwise). The rows still waiting for the log's writer are listed with the
// others, as "api.estado" counts them in their keys' use: neither waits for that writer, which needs the
// write lock a call may hold.
json api_pedidos(Estado& e, const PedidosApiIn& in);

}  // namespace vormali
