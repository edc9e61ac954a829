// Program start-up shared by every entrance (window, console, window-less server): the data folder, the
// installation key, the database with its migrations, the encipherment of plain secrets and the current
// station.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/estado.hpp"

namespace vormali {

struct OpcoesArranque {
    std::optional<std::filesystem::path> pasta_dados;  // default: the XDG data folder of "ao.sardup.app"
};

inline constexpr const char* kIdentificador = "ao.sardup.app";
inline constexpr const char* kFicheiroBase = "sardup.db";
inline constexpr const char* kFicheiroPosto = "posto.json";

// The default application data folder.
std::filesystem::path pasta_dados_padrao();

// Runs the start-up steps in order and returns the state. A step that must end the program throws Erro; other
// problems print one line on standard error and the start goes on.
std::unique_ptr<Estado> arrancar(const OpcoesArranque& opcoes);

// The station id named in "posto.json", or 1 when the file is missing, unreadable or holds no valid id.
int64_t ler_posto_json(const std::filesystem::path& pasta_dados);

}  // namespace vormali
