// Entry points that start-up, the background tasks and lower layers call in the layers above core: the routed
// method call, backups, browser access from the Internet, the station network and the integration API.
//
// Each is a replaceable function. A new Ganchos starts inert (answers "no backup due", "no browser
// access"...) and then takes what the layers above install: each area's manifest (its `ganchos`) and the
// method layer's routed call, through `instalar_ganchos`, which the method layer defines; the entrances add
// theirs at start-up (shell/arranque). The entry points belong to the Estado: the start-up takes them from
// its options (a test plays a failing subsystem there) or uses the program's, and a new Estado starts with
// the defaults.
//
// Thread-safety: set before start-up (or by a test before it starts the program's parts); read afterwards
// from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/papel_rede.hpp"

namespace vormali {

struct Ganchos {
    Ganchos();  // inert, then what every area and the method layer install (instalar_ganchos)

    // The routed method call (metodos/despachar), for services that read another area's method reply the
    // way this station's window would (on a client station, from the server station). Throws Erro.
    std::function<json(Estado&, std::string_view metodo, json params)> rotear_chamada;

    // The documents: the document `documento_id` as "documentos.obter" answers it, read for the record of the
    // call that created it (rede/desfechos.hpp), which keeps only its id: without a session, as the call
    // passed its checks and its record answers only the device that made it. Throws Erro NaoEncontrado when
    // the document is not in the database, Db.
    std::function<json(Estado&, int64_t documento_id)> documento_criado;

    // Maintenance: whether an automatic backup is due (at opening: also when the newest is from another day);
    // making one with its reason text.
    std::function<bool(Estado&, bool ao_abrir)> copia_devida;
    std::function<void(Estado&, const std::string& motivo)> fazer_copia_seguranca;

    // Station network: the state handle the network methods use, reading "rede.json" (start-up installs what
    // it returns as the current network settings), opening the station server, the client station's fetch of
    // its own record, whether browser access from the Internet is allowed here (server station, browsers
    // allowed, a network key of 12 characters or more), and starting it with the tunnel token (also the
    // "web." activations' way to it); whether the browser front end's page can be served here.
    std::function<void(Estado&)> guardar_estado_rede;
    std::function<Config(const std::filesystem::path& pasta_dados)> ler_rede_json;
    std::function<void(Estado&)> abrir_servidor_rede;
    std::function<void(Estado&)> posto_obter_local;
    std::function<bool(Estado&)> verificar_acesso_internet;
    std::function<void(Estado&, const std::string& token)> iniciar_tunel;
    // Installs the installation's tunnel client when it is missing or changed (blocking: it may download it,
    // through the installation's proxy); the failure's text, or none when the client is ready to run.
    std::function<std::optional<std::string>(Estado&)> preparar_tunel;
    std::function<bool()> web_disponivel;

    // Integration API: the replaceable state handle, and starting the API when its settings say so (it prints
    // its own failures); the ports the API listens on or will at its next start (its port when it runs or its
    // settings make it active, each with the tunnel's entrance two above it), which the station server must
    // not take.
    std::function<void(Estado&)> guardar_estado_global;
    std::function<void(Estado&)> iniciar_servidor_api;
    std::function<std::vector<uint16_t>(Estado&)> portas_api;

    // The work of an area's periodic task (by its name in the manifest) in place of the area's own; a test
    // counts or fails ticks here.
    std::map<std::string, std::function<void(Estado&)>, std::less<>> tarefas;
};

// Installs into `g` the entry points of every area's manifest and the method layer's routed call. Defined by
// the method layer (metodos/tabela.cpp), the one place that knows every area.
void instalar_ganchos(Ganchos& g);

// The entry points of the running program.
Ganchos& ganchos(Estado& e);

}  // namespace vormali
