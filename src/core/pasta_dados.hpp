// The data folder and its files: the default folder, the station file "posto.json" and the restore handed
// over in "restaurar.json" from the last run. The start-up sequence that uses them is shell/arranque.hpp.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <cstdint>
#include <string>

namespace vormali {

inline constexpr const char* kIdentificador = "ao.sardup.app";
inline constexpr const char* kFicheiroBase = "sardup.db";
inline constexpr const char* kFicheiroPosto = "posto.json";
inline constexpr const char* kFicheiroRestauro = "restaurar.json";

// The default application data folder.
std::filesystem::path pasta_dados_padrao();

// The station id named in "posto.json", or 1 when the file is missing, unreadable or holds no valid id.
int64_t ler_posto_json(const std::filesystem::path& pasta_dados);

// Applies the restore handed over in "restaurar.json" of the data folder, when there is one, and consumes the
// hand-over whatever happens. When it names "copia_da_base_atual", the current database is first copied
// there ("VACUUM INTO"); if that fails nothing is replaced. Prints "Cópia de segurança restaurada: " + origem
// on success (when "origem" is a text) or "O restauro da cópia de segurança falhou: " + the error's text.
// The live database and its write-ahead log are touched only once the prepared copy has been written and
// synced beside them; the log is moved aside for the replacement and put back if it fails.
void aplicar_restauro_pendente(const std::filesystem::path& pasta_dados);

}  // namespace vormali
