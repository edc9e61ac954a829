// Program start-up shared by every entrance (window, console, window-less server), in its fixed order: data
// folder, installation key, proxy settings, a restore handed over from the last run, the database with its
// migrations, the encipherment of plain secrets, the state and the current station, the backup at opening,
// the station network role with its servers, and the background tasks.
//
// A step without which no call could be served (data folder, key, database, station) ends the start-up with
// its Erro; every other problem prints one line on standard error and the start goes on.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/estado.hpp"

namespace vormali {

class Agendador;

struct OpcoesArranque {
    std::optional<std::filesystem::path> pasta_dados;  // default: the XDG data folder of "ao.sardup.app"
    // Where the network role's client task and the background tasks run. None: the start-up stops after the
    // backup at opening and the process-wide cells (tests that only need a started installation).
    // REQUIRES: the scheduler lives until the process ends.
    Agendador* agendador = nullptr;
};

inline constexpr const char* kIdentificador = "ao.sardup.app";
inline constexpr const char* kFicheiroBase = "sardup.db";
inline constexpr const char* kFicheiroPosto = "posto.json";
inline constexpr const char* kFicheiroRestauro = "restaurar.json";
inline constexpr const char* kSufixoRestauro = "-restaurar";

// The default application data folder.
std::filesystem::path pasta_dados_padrao();

// Runs the start-up steps in order and returns the state. A step that must end the program throws Erro; other
// problems print one line on standard error and the start goes on.
std::unique_ptr<Estado> arrancar(const OpcoesArranque& opcoes);

// The clean end shared by every entrance (end of input, a stop signal, the window closed): the database's
// write-ahead log is written into "sardup.db" and its connections closed, so that a copy of "sardup.db" alone
// holds every committed row. A failure prints one line on standard error. Safe to call more than once.
void encerrar(Estado& e);

// The station id named in "posto.json", or 1 when the file is missing, unreadable or holds no valid id.
int64_t ler_posto_json(const std::filesystem::path& pasta_dados);

// Applies the restore handed over in "restaurar.json" of the data folder, when there is one, and consumes the
// hand-over whatever happens. Prints "Cópia de segurança restaurada: " + origem on success (when "origem" is
// a text) or "O restauro da cópia de segurança falhou: " + the error's text. The live database and its
// write-ahead log are touched only once the prepared copy has been written and synced beside them.
void aplicar_restauro_pendente(const std::filesystem::path& pasta_dados);

}  // namespace vormali
