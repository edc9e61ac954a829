// The data folder and its files: the default folder, the station file "posto.json" and the restore handed
// over in "restaurar.json" from the last run. The start-up sequence that uses them is shell/arranque.hpp.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vormali {

inline constexpr const char* kIdentificador = "ao.sardup.app";
inline constexpr const char* kFicheiroBase = "sardup.db";
inline constexpr const char* kFicheiroPosto = "posto.json";
inline constexpr const char* kFicheiroRestauro = "restaurar.json";

// The default application data folder.
std::filesystem::path pasta_dados_padrao();

// The station id named in "posto.json", or 1 when the file is missing, unreadable or holds no valid id.
int64_t ler_posto_json(const std::filesystem::path& pasta_dados);

// What a start-up restore replaced, kept beside the restored database until it has opened: the previous
// database file (a second name of it, "sardup.db.antes-do-restauro"; none when there was no database) and
// its write-ahead-log files moved aside.
struct RestauroAplicado {
    std::optional<std::filesystem::path> base_anterior;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> afastados;  // aside -> original
};

// Applies the restore handed over in "restaurar.json" of the data folder, when there is one, and consumes the
// hand-over whatever happens. When it names "copia_da_base_atual", the current database is first copied
// there ("VACUUM INTO"; a database that cannot be read whole, such as a damaged one, is copied byte for byte
// with its log instead, with a line on standard error); if no copy can be made nothing is replaced. Prints
// "Cópia de segurança restaurada: " + origem on success (when "origem" is a text) or "O restauro da cópia de
// segurança falhou: " + the error's text. The live database and its write-ahead log are touched only once
// the prepared copy has been written and synced beside them; the log is moved aside for the replacement and
// put back if it fails. What was replaced is returned (none when nothing was): the caller ends the restore
// with `concluir_restauro` once the restored database has opened, or `desfazer_restauro` when it does not.
std::optional<RestauroAplicado> aplicar_restauro_pendente(const std::filesystem::path& pasta_dados);

// The restored database opened: what it replaced is removed.
void concluir_restauro(const RestauroAplicado& r);

// The restored database cannot be opened (`erro`): the previous database and its log go back in its place
// (without a previous database, the restored file is removed), and standard error says so: "A cópia
// restaurada não abre (" + erro + "): a base de dados anterior foi reposta.".
void desfazer_restauro(const std::filesystem::path& pasta_dados, const RestauroAplicado& r,
                       const std::string& erro);

}  // namespace vormali
