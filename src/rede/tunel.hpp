// The tunnel client "cloudflared", which carries browsers from the Internet to the station server's tunnel
// entrance (127.0.0.1, the station port plus two). One pinned release of the client is fetched from its
// publisher's release service the first time it is needed, checked against the SHA-256 digest pinned here for
// this computer's release file (which must also be the digest the release publishes), installed into the
// folder "cloudflared" of the data folder (0700) and run with the tunnel token in its environment only.
//
// Each installation (`Estado`) has its own tunnel state (`iniciar_tunel`, `parar_tunel`, `estado_tunel`) and
// one operating-system thread per start of its tunnel: the worker installs the client when it is missing (or
// no longer matches its digest, checked before every start), runs it, keeps its last output lines and starts
// it again when it ends, pausing 5, 10, 20, 40 and then 60 s after failures in a row (through `dormir` of
// core/pausa). Its requests go through the proxy of the installation's Internet settings in use at each one.
// A worker acts only while the generation it was started for is current, so a restart or a stop needs no
// join. A worker shares the ownership of what it touches (the tunnel state, the Internet settings), so it
// may outlive its Estado safely: when the Estado ends, its tunnel stops (the client is killed) and each
// worker ends at its next check, having changed nothing.
//
// The release service's API and download addresses are built in; the environment variables
// VORMALI_RELEASES_API and VORMALI_RELEASES_DESCARGAS replace them (read at each installation).
//
// Thread-safe: one lock guards the state, held only for a lookup or an update (and for the kill and wait of
// `parar_tunel`), never across network, file or pipe work.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace vormali {

struct Estado;

inline constexpr const char* kVersaoCloudflared = "2026.10.7";
inline constexpr const char* kPastaCloudflared = "cloudflared";
inline constexpr const char* kApiReleasesOmissao = "https://api.github.com";
inline constexpr const char* kDescargasReleasesOmissao = "https://github.com";
inline constexpr const char* kVariavelApiReleases = "VORMALI_RELEASES_API";
inline constexpr const char* kVariavelDescargasReleases = "VORMALI_RELEASES_DESCARGAS";

inline constexpr const char* kCloudflaredNaoConfere =
    "O cloudflared descarregado não confere com o resumo publicado: não foi instalado.";

// This computer's release file: "cloudflared-linux-amd64" or "cloudflared-linux-arm64"; "" on a processor
// the client has no release for.
std::string_view activo_cloudflared();

// The installed client: <data folder>/cloudflared/cloudflared-<version>.
std::filesystem::path programa_cloudflared(const std::filesystem::path& pasta_dados);

// Makes sure the installation's client is installed in its data folder and matches its pinned digest,
// fetching and installing it (through the installation's proxy) when it is missing or was changed
// (blocking). The failure's text, or none when it is ready to run.
std::optional<std::string> preparar_cloudflared(Estado& e);

// Starts the installation's client with this token (installed in its data folder), ending any earlier client
// (SIGKILL) and worker. Returns at once.
void iniciar_tunel(Estado& e, const std::string& token);

// Stops the installation's client: kills it and waits for it to end. The output lines and the last error
// stay.
void parar_tunel(Estado& e);

// {"a_correr", "ligado", "erro" (text or null), "linhas" (the newest 12 output lines at most, newest first)}.
json estado_tunel(Estado& e);

// The SHA-256 digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// ---- for tests ----

// Replaces the pinned digests (release file name -> digest) for the whole process; none restores the
// built-in table.
void definir_resumos_cloudflared(std::optional<std::map<std::string, std::string>> resumos);

// Waits until `condicao` holds for `estado_tunel(e)` (checked at each change of the state); false when the
// time ran out first.
bool esperar_tunel(Estado& e, const std::function<bool(const json&)>& condicao,
                   std::chrono::milliseconds limite);

// Waits until at most `n` worker threads are left in the whole process (of every installation, also of those
// already ended); false when the time ran out first.
bool esperar_trabalhadores_tunel(size_t n, std::chrono::milliseconds limite);

// Every output line the installation's tunnel kept (at most 40), oldest first.
std::vector<std::string> linhas_tunel(Estado& e);

}  // namespace vormali
