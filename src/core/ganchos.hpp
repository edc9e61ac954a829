// Entry points that start-up and the background tasks call in subsystems built after the core: backups,
// the station network, the integration API, webhooks, electronic invoicing and the summary e-mail.
//
// Each is a replaceable function whose default stands in for a subsystem not built yet and does nothing
// (answers "no backup due", "no browser access"...). The subsystem's own work puts its function in the
// default (ganchos.cpp). The entry points belong to the Estado: the start-up takes them from its options (a
// test plays a failing subsystem there) or uses the defaults, and a new Estado starts with the defaults.
//
// Thread-safety: set before start-up (or by a test before it starts the program's parts); read afterwards
// from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/papel_rede.hpp"

namespace vormali {

struct Ganchos {
    Ganchos();  // the defaults

    // The routed method call (metodos/despachar), for services that read another area's method reply the
    // way this station's window would (on a client station, from the server station). Throws Erro.
    std::function<json(Estado&, std::string_view metodo, json params)> rotear_chamada;

    // Maintenance: whether an automatic backup is due (at opening: also when the newest is from another day);
    // making one with its reason text.
    std::function<bool(Estado&, bool ao_abrir)> copia_devida;
    std::function<void(Estado&, const std::string& motivo)> fazer_copia_seguranca;

    // Station network: the state handle the network methods use, reading "rede.json" into the current network
    // settings (and returning them), opening the station server, the client station's fetch of its own
    // record, whether browser access from the Internet is allowed here (server station, browsers allowed, a
    // network key of 12 characters or more), and starting it with the tunnel token (also the "web."
    // activations' way to it); whether the browser front end's page can be served here.
    std::function<void(Estado&)> guardar_estado_rede;
    std::function<Config(const std::filesystem::path& pasta_dados)> ler_rede_json;
    std::function<void(Estado&)> abrir_servidor_rede;
    std::function<void(Estado&)> posto_obter_local;
    std::function<bool()> verificar_acesso_internet;
    std::function<void(const std::filesystem::path& pasta_dados, const std::string& token)> iniciar_tunel;
    std::function<bool()> web_disponivel;

    // Integration API: the replaceable state handle, and starting the API when its settings say so (it prints
    // its own failures); the ports the API listens on or will at its next start (its port when it runs or its
    // settings make it active, each with the tunnel's entrance two above it), which the station server must
    // not take.
    std::function<void(Estado&)> guardar_estado_global;
    std::function<void(Estado&)> iniciar_servidor_api;
    std::function<std::vector<uint16_t>(Estado&)> portas_api;

    // Work of the periodic tasks.
    std::function<void(Estado&)> passagem_webhooks;
    std::function<void(Estado&)> processar_fe;
    std::function<void(Estado&)> verificar_resumo_email;
};

// The entry points of the running program.
Ganchos& ganchos(Estado& e);

}  // namespace vormali
