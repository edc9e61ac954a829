// The data folder and its files: the default folder, the station file "posto.json" and the restore handed
// over in "restaurar.json" from the last run. The start-up sequence that uses them is shell/arranque.hpp.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vormali {

inline constexpr const char* kIdentificador = "ao.sardup.app";
inline constexpr const char* kFicheiroBase = "sardup.db";
inline constexpr const char* kFicheiroPosto = "posto.json";
inline constexpr const char* kFicheiroRestauro = "restaurar.json";
// The backups' folder of the data folder, where a restore request also writes its pending copy, "restauro-
// pendente-<ts>.db" (an earlier version wrote "restauro-pendente.db"): the only file a hand-over's restore
// removes once it has used or refused it.
inline constexpr const char* kPastaCopias = "copias";
inline constexpr std::string_view kPrefixoPendente = "restauro-pendente-";
// Whether a file name is one a restore request gives its pending copy (this version's or the earlier one).
bool nome_de_copia_pendente(std::string_view nome);

// The default application data folder.
std::filesystem::path pasta_dados_padrao();

// The whole content of a file (the hand-over files of this folder are read so); none when it cannot be
// opened or read.
std::optional<std::string> ler_texto(const std::filesystem::path& caminho);

// The station id named in "posto.json", or 1 when the file is missing, unreadable or holds no valid id.
int64_t ler_posto_json(const std::filesystem::path& pasta_dados);

// The hand-over between the start that replaces the database with a restored copy and the end of that start:
// while it exists, the restored database has not yet been seen to start, and the next start puts the
// previous one back (`repor_restauro_interrompido`).
inline constexpr const char* kFicheiroRestauroPorConfirmar = "restauro-por-confirmar.json";

// What a start-up restore replaced, kept beside the restored database until a start on it has completed: the
// previous database file (a second name of it, "sardup.db.antes-do-restauro"; none when there was no
// database) and its write-ahead-log files moved aside.
struct RestauroAplicado {
    std::optional<std::filesystem::path> base_anterior;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> afastados;  // aside -> original
};

// The check a pending copy must pass at the start that applies it (the backups' `validar_copia`, given by the
// start-up); it throws Erro with the reason.
using VerificarCopia = std::function<void(const std::filesystem::path&)>;

// Applies the restore handed over in "restaurar.json" of the data folder, when there is one. The hand-over is
// removed once the restore is applied or has failed, never before: a start stopped while it checks or copies
// leaves it, and the next start tries again. A hand-over that is not one (not a JSON object with a text
// "ficheiro"), that names no file that exists, or whose "ficheiro" or "copia_da_base_atual" is a file of the
// installation in use (its database and every name beside it that begins with the database's, such as its
// logs and journals, its key or hand-over files, compared as files: however the path is spelled, through
// links too; or the copy of the current database over the pending copy) is removed with the line "O restauro
// da cópia de segurança falhou: " + why, and nothing else is touched. The pending copy is first checked with
// `verificar` (when given): a copy it refuses is removed (only when it is a pending copy of the program's,
// `kPrefixoPendente` in `kPastaCopias`: a user's own file or a backup the hand-over names stays) and nothing
// is replaced. When the hand-over names "copia_da_base_atual", the current database is then copied there
// ("VACUUM INTO"; a database that cannot be read whole, such as a damaged one, is copied byte for byte with
// its log instead, with a line on standard error), never over a file that exists (the hand-over notes the
// copy once it is made, "copia_da_base_atual_feita", so that a start stopped after it goes on without it); if
// no copy can be made nothing is replaced. Prints "Cópia de segurança restaurada: " + origem on success (when
// "origem" is a text) or "O restauro da cópia de segurança falhou: " + the error's text. The live database
// and its write-ahead log are touched only once the prepared copy has been written and synced beside them and
// kFicheiroRestauroPorConfirmar written; the log is moved aside for the replacement and put back if it fails.
// What was replaced is returned (none when nothing was): the caller ends the restore with `concluir_restauro`
// once a start on the restored database has completed, or `desfazer_restauro` when it does not.
std::optional<RestauroAplicado> aplicar_restauro_pendente(const std::filesystem::path& pasta_dados,
                                                          const VerificarCopia& verificar = {});

// A start on the restored database completed: what it replaced is removed, the hand-over of the restore
// first (from then on the restored database is the database).
void concluir_restauro(const std::filesystem::path& pasta_dados, const RestauroAplicado& r);

// The start on the restored database failed (`erro`): the previous database and its log go back in its place
// (without a previous database, the restored file is removed), and standard error says so: "A cópia
// restaurada não arrancou (" + erro + "): a base de dados anterior foi reposta.". Each step is one that a
// later `repor_restauro_interrompido` can take again where this one stopped.
void desfazer_restauro(const std::filesystem::path& pasta_dados, const RestauroAplicado& r,
                       const std::string& erro);

// The start before this one replaced the database with a restored copy and never completed (the program was
// stopped, or stopped itself, before a sign-in could be served): the previous database is put back as
// `desfazer_restauro` does, with the line "O último arranque na cópia restaurada não chegou ao fim: a base de
// dados anterior foi reposta.". True when it found such a restore. Called by the start before anything else
// touches the database.
bool repor_restauro_interrompido(const std::filesystem::path& pasta_dados);

}  // namespace vormali
