// Program start-up shared by every entrance (window, console, window-less server), in its fixed order: data
// folder, installation key, proxy settings, a restore handed over from the last run, the database with its
// migrations, the encipherment of plain secrets, the state and the current station, the backup at opening,
// the station network role with its servers, and the background tasks.
//
// A step without which no call could be served (data folder, key, database, station) ends the start-up with
// its Erro; every other problem prints one line on standard error and the start goes on.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/estado.hpp"
#include "core/ganchos.hpp"
#include "core/pasta_dados.hpp"

namespace vormali {

class Agendador;

struct OpcoesArranque {
    std::optional<std::filesystem::path> pasta_dados;  // default: the XDG data folder of "ao.sardup.app"
    // Where the network role's client task and the background tasks run. None: the start-up stops after the
    // backup at opening and the process-wide cells (tests that only need a started installation).
    // REQUIRES: the scheduler lives until the process ends.
    Agendador* agendador = nullptr;
    // The later subsystems' entry points the state starts with; none: the defaults.
    std::optional<Ganchos> ganchos;
    // Told each line the start-up writes on standard error while it brings an existing database up to date
    // ("A actualizar a base de dados… (passo 1 de 2)"), on the start-up's thread, before the step runs: the
    // window shows it.
    std::function<void(const std::string&)> aviso;
};

// The entry points of the subsystems built so far (the station network), over the defaults of core/ganchos.
Ganchos ganchos_do_programa();

// Runs the start-up steps in order and returns the state. A step that must end the program throws Erro; other
// problems print one line on standard error and the start goes on.
std::unique_ptr<Estado> arrancar(const OpcoesArranque& opcoes);

// The clean end shared by every entrance (end of input, a stop signal, the window closed): the background
// work of the state (task ticks, webhook deliveries) is stopped and waited for, the API's request log
// written, then the database's write-ahead log is written into "sardup.db" and its connections closed, so
// that a copy of "sardup.db" alone holds every committed row. A failure prints one line on standard error.
// Safe to call more than once.
void encerrar(Estado& e);

}  // namespace vormali
