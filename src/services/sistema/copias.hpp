// Backups of the database: the one routine that makes them (on request, periodically, when the program opens
// and at cash close) and the pieces the restore and the system methods share: a consistent copy of the open
// database, the check that a file is a usable copy, the listing and retention of a folder's backups, the
// backup settings, the encrypted backup format and the due rule.
//
// Files: local copies "vormali-<ts>.db" in the folder "copias" of the data folder, each with its verification
// mark "vormali-<ts>.verificada" once it passed the check; external copies "vormali-<NIF>-<ts>.db" or ".qxc"
// in the external folder. <ts> is the local "%Y%m%d-%H%M%S" of the run. Each copy is written as
// "<its name>.tmp-<16 hex digits>" (never listed) and takes its name only when whole (locally: and checked);
// a run clears what runs cut short left under those temporary names, and nothing else.
//
// Thread-safety: runs of `fazer_copia_seguranca` on one Estado are serialised by a lock of their own; the
// other functions hold no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cripto.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/pasta_dados.hpp"

namespace vormali {

class Pool;

inline constexpr const char* kPrefixoCopia = "vormali-";
// The pages of a damaged database saved by a backup run.
inline constexpr const char* kPrefixoDanificada = "danificada-";
inline constexpr std::string_view kMagiaCopia = "QXCOPIA1";
// Magic, salt and nonce before the ciphertext, tag after it.
inline constexpr size_t kCabecalhoCifrado = 36;
inline constexpr size_t kExtraCifrado = 52;

struct ConfigCopias {
    int64_t intervalo_horas = 4;  // 0..168; 0 = no periodic copies
    int64_t manter = 30;          // 3..365 copies per folder
    std::string pasta_externa;    // as stored; blank = no external copy
    bool cifrar_externa = false;
};

// The backup settings from `config` ("copias.intervalo_horas", "copias.manter", "copias.pasta_externa",
// "copias.cifrar_externa"), each missing or unreadable value taking its default. Throws Erro Db.
ConfigCopias ler_config_copias(Pool& pool);

// "copias.intervalo_horas" and "copias.manter" as stored texts are read (exposed for their tests).
int64_t ler_intervalo_horas(const std::optional<std::string>& valor);
int64_t ler_manter(const std::optional<std::string>& valor);

struct EntradaCopia {
    int64_t segundos = 0;  // modification time since the epoch; 0 when it cannot be read
    int64_t nanos = 0;
    std::filesystem::path caminho;
};

// The backups of a folder (names beginning with `prefixo`, ending ".db" or ".qxc"), oldest first (by
// modification time, then path). A missing or unreadable folder gives an empty list.
std::vector<EntradaCopia> listar_copias(const std::filesystem::path& pasta, std::string_view prefixo);

// The path of a copy's verification mark: its extension replaced by "verificada".
std::filesystem::path marca_verificacao(const std::filesystem::path& copia);

// Whether the name is that of a routine's own local copy ("vormali-<ts>.db" or "vormali-<ts>-<n>.db"), the
// kind whose missing mark means its check failed or its run was cut short.
bool copia_da_rotina(std::string_view nome);

// The local backups that count: `listar_copias` of "copias" without the routine's own copies that have no
// mark (safety copies count without one).
std::vector<EntradaCopia> copias_locais_validas(const std::filesystem::path& pasta_copias);

// Keeps the newest `manter` backups of the folder, removing the oldest with their marks; removal failures
// are ignored. In the local folder pass `so_validas` so that unmarked routine copies are left out of the
// count.
void aplicar_retencao(const std::filesystem::path& pasta, std::string_view prefixo, int64_t manter,
                      bool so_validas = false);

// Writes a consistent copy of the open database to `destino` ("VACUUM INTO"; on a database marked damaged,
// its pages as they are), replacing a file already there; a copy that fails leaves no file behind. Throws
// Erro Msg "Não foi possível substituir {}: {}", or "Não foi possível gravar {}: {}" when the file cannot be
// made or written (a full disk among them), each with the system's reason in Portuguese, or Erro Db.
void copiar_base(Pool& pool, const std::filesystem::path& destino);

// Checks that the file is a usable database copy of this system whose schema is not newer than this
// program's, on a connection of its own (a missing file is not created): its integrity, its migration
// records (each a script of this program applied whole, with its checksum, none missing up to the highest)
// and its schema, which must be exactly what those scripts build (services/sistema/esquema.hpp; the message
// names the first difference). The messages name the file as `nome_mostrado` (the file the user chose, when
// the one checked is a copy of it), else by its path; a file that is no database, or that is cut short or
// damaged (its integrity check fails), is "{nome} não é uma cópia de segurança do Vormali ({razão})." with
// the reason in Portuguese. Throws Erro Msg or Erro Db.
void validar_copia(const std::filesystem::path& ficheiro, const std::string& nome_mostrado = {});

// The check of a copy that a restore puts in place of the database (at the request and again at the start
// that applies it): `validar_copia`, then its content: no row that refers to a row it does not have
// (PRAGMA foreign_key_check), and its `empresa` holds the company's one row, unless the copy holds exactly
// what a new installation holds before its first-run setup (`e_instalacao_nova`, services/sistema/esquema:
// a backup made before the setup). Whether someone can sign in to it is the start's check, on the migrated
// database. Throws Erro Msg "A cópia está danificada (a linha {} da tabela «{}» refere um registo de «{}» que
// não existe).", "A cópia não tem os dados da empresa." or "A cópia tem mais de uma empresa.", or those of
// `validar_copia`.
void validar_copia_a_restaurar(const std::filesystem::path& ficheiro, const std::string& nome_mostrado = {});

// The source of the salt and nonce of an encrypted copy (tests give fixed bytes).
using FonteAleatoria = std::function<Bytes(size_t)>;

// The encrypted backup file of a plain copy: "QXCOPIA1", 16-byte salt, 12-byte nonce, AES-256-GCM
// ciphertext and its 16-byte tag, under a key derived from the password with PBKDF2-HMAC-SHA256 (100000
// iterations). Throws Erro Msg when the cipher cannot be set up. The routine's external copy is the same
// file, written from the local copy a piece at a time.
Bytes cifrar_copia(std::string_view claro, std::string_view senha, const FonteAleatoria& aleatorio = {});

// Deciphers the encrypted backup file `cifrado` into `destino`, a piece at a time (whatever the file's size,
// it holds a few MB in memory). The plain bytes go to a temporary file beside `destino`, which takes its
// place only once the authentication tag has been checked: nothing deciphered is used before the whole file
// is known to be what was encrypted with that password. Before reading on, the first bytes are deciphered and
// must begin an SQLite database whose own size (when its header gives one) is the file's: a wrong password,
// or a file that was never such a copy, is refused without reading it through. Throws Erro Msg "O ficheiro
// não é uma cópia cifrada do Vormali." (shorter than its frame, or without the magic), "Senha errada (ou
// cópia danificada)." (a wrong password, a byte changed, a length that is not the database's), or the
// system's text of a read or write failure.
void decifrar_copia(const std::filesystem::path& cifrado, std::string_view senha,
                    const std::filesystem::path& destino);

// Whether a backup is due (never on a database marked damaged, nor on one without its company: a new
// installation before its setup): none counted yet; at opening, the newest is from another calendar day; else
// the interval (when not 0) has run out since the newest. Throws Erro Db.
bool copia_devida(Estado& e, bool ao_abrir);

// Makes one backup with its reason text ("Cópia manual", "Cópia automática periódica", "Cópia automática ao
// abrir", "Cópia no fecho de caixa"): local copy, check, mark, retention, "copias.ultima", the external copy
// (copied, or enciphered in 1 MiB pieces, from the local copy a piece at a time, so that the memory a run
// takes does not grow with the database; its failures recorded in "copias.erro_externa", never thrown) and
// the COPIA_SEGURANCA audit row. Replies {"ficheiro", "externa"}. Throws Erro. Checks no session: the callers
// do. On a database marked damaged only its pages are saved, as "danificada-" + ts + ".db" in "copias" (not a
// backup: never checked, listed or retained), and nothing is written to the database; "externa" is null.
json fazer_copia_seguranca(Estado& e, const std::string& motivo);

// The local "%Y%m%d-%H%M%S" of now, for the names of copies.
std::string carimbo_copia();

// The path `pasta`/`base` + `ext`, or, when a file or a link stands there, the first of `base` + "-2" +
// `ext`,
// "-3"... that is free: a copy made in the same second as another never takes its place.
std::string caminho_livre(const std::filesystem::path& pasta, const std::string& base,
                          const std::string& ext);

}  // namespace vormali
