// Software updates: the station's update settings ("atualizacao.json"), the update origin (a web address or a
// shared folder) with the manifest "vormali-atualizacao.json" it publishes, the version rule, the download of
// this platform's package with its SHA-256 and minisign signature checks, and the checks made before an
// installer is opened.
//
// Every package must carry a minisign signature (Ed25519 over the BLAKE2b-512 hash of the file) made by the
// publisher's key built into the program or by a key the station adds in its settings. Remote origins and
// packages are read over https only, and a manifest read from an address may only point at that address's
// own host.
//
// The built-in web-site address and update origin are build constants; the environment variables
// VORMALI_SITE and VORMALI_ORIGEM_ATUALIZACOES replace them (read at each use), as VORMALI_SERVICO_WEB does
// for the maker's web service.
//
// Thread-safe: no shared state. `ler_recurso`, `obter_manifesto` and `descarregar_pacote` block (HTTP or file
// reads): run them on a blocking thread. Their requests go through the proxy of the Internet settings the
// caller gives (its installation's, `internet_config_actual(e)`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vormali {

struct ConfigInternet;

inline constexpr const char* kVersaoAtual = VORMALI_VERSAO;

#if defined(__linux__)
#define VORMALI_SO_ATUALIZACAO "linux"
#elif defined(__APPLE__)
#define VORMALI_SO_ATUALIZACAO "macos"
#elif defined(_WIN32)
#define VORMALI_SO_ATUALIZACAO "windows"
#else
#define VORMALI_SO_ATUALIZACAO "desconhecido"
#endif
#if defined(__x86_64__)
#define VORMALI_ARQ_ATUALIZACAO "x86_64"
#elif defined(__aarch64__)
#define VORMALI_ARQ_ATUALIZACAO "aarch64"
#else
#define VORMALI_ARQ_ATUALIZACAO "desconhecida"
#endif
// The key of this build's package in the manifest's "pacotes".
inline constexpr const char* kPlataforma = VORMALI_SO_ATUALIZACAO "-" VORMALI_ARQ_ATUALIZACAO;

inline constexpr const char* kFicheiroManifesto = "vormali-atualizacao.json";
inline constexpr const char* kFicheiroConfigAtualizacao = "atualizacao.json";
inline constexpr const char* kPastaAtualizacoes = "atualizacoes";

inline constexpr const char* kSiteOmissao = "https://www.sardup.ao";
inline constexpr const char* kVariavelSite = "VORMALI_SITE";
inline constexpr const char* kVariavelOrigem = "VORMALI_ORIGEM_ATUALIZACOES";
// An old origin that is never fetched: settings that still point at it use the built-in origin.
inline constexpr const char* kOrigemSubstituida = "https://github.com/sardup/vormali/releases";

// The publisher's minisign public key (Base64 line). Every package must be signed by it or by the key of
// the station's settings.
inline constexpr const char* kChavePublicaEditor = "RWQsoI5o/PwOFwO6tG7dPIuthfKCe2+/2mmA0/MfspKoo5DLnPBXYBXA";

// The maker's web site, without a trailing "/".
std::string site_base();
// The built-in update origin (the site followed by "/actualizacoes"), without a trailing "/".
std::string origem_oficial();

// The update settings of one station, in the order of the file.
struct ConfigAtualizacao {
    std::string fonte;
    std::string chave_publica;  // trimmed as entered; blank = only the built-in key
    std::optional<std::string> ultima_verificacao;
};

// Never fails: a missing, unreadable or malformed file gives the defaults.
ConfigAtualizacao ler_config_atualizacao(const std::filesystem::path& pasta_dados);
// The file's whole text for these settings. Throws json::exception on text that is not UTF-8.
std::string texto_config_atualizacao(const ConfigAtualizacao& cfg);
// Throws Erro Msg "Não foi possível gravar a configuração: " + the system's error.
void gravar_config_atualizacao(const std::filesystem::path& pasta_dados, const ConfigAtualizacao& cfg);

bool e_url(std::string_view texto);
std::optional<std::string> texto_opcional(std::string_view texto);
// The effective origin of a non-blank fonte.
std::string origem_atualizacoes(std::string_view fonte);

struct Pacote {
    std::string ficheiro;
    std::string sha256;
    std::optional<std::string> assinatura;
};

// In a namespace of its own: vormali::Manifesto is an area's list of methods (core/manifesto.hpp).
namespace atualizacao {
struct Manifesto {
    std::string versao;
    std::optional<std::string> notas;
    std::optional<std::string> data;
    std::map<std::string, Pacote> pacotes;
};
}  // namespace atualizacao

// Reads a manifest's text. Throws Erro Msg "O ficheiro vormali-atualizacao.json é inválido: " + the fault (a
// JSON error, a key given twice, a missing key, a wrong type, a version unfit for a file name).
atualizacao::Manifesto ler_manifesto(std::string_view texto);
// The manifest of the fonte and the base its package names are resolved against. Throws Erro Msg.
std::pair<atualizacao::Manifesto, std::string> obter_manifesto(const ConfigInternet& internet,
                                                               std::string_view fonte);
// The whole content of a local file. Throws std::system_error with the system's error.
std::string ler_ficheiro_inteiro(const std::filesystem::path& caminho);
// The bytes at a location: an https address (GET, 120 s) or a local path. Throws Erro Msg.
std::string ler_recurso(const ConfigInternet& internet, std::string_view local);
// Whether the version is newer than the running one.
bool versao_mais_recente(std::string_view versao);
// Where a package named `ficheiro` lies for the base.
std::string localizacao_pacote(std::string_view base, std::string_view ficheiro);

// ---- Signatures
// ---------------------------------------------------------------------------------------------

// A key or signature text as given, or the text it encodes once more in Base64.
std::string normalizar_texto_minisign(std::string_view texto);
// Whether the text is a minisign public key (the Base64 line or the public-key file).
bool chave_minisign_valida(std::string_view texto);
// Checks a prehashed minisign signature of the bytes against one key. Throws Erro Msg.
void verificar_assinatura_pacote(std::string_view chave, std::string_view assinatura, std::string_view bytes);

// ---- Download and installation
// ------------------------------------------------------------------------------

// Fetches, checks and stores this platform's package in the folder; gives the installer's path and the
// manifest's version. Nothing is written unless every check passes. Throws Erro Msg.
std::pair<std::filesystem::path, std::string> descarregar_pacote(const ConfigInternet& internet,
                                                                 const ConfigAtualizacao& cfg,
                                                                 const std::filesystem::path& pasta);
// Beside each stored installer: its signature as the manifest gave it ("<installer>.minisig") and its SHA-256
// ("<installer>.sha256").
inline constexpr const char* kSufixoAssinatura = ".minisig";

// The canonical path of an installer that lies in the folder, still matches its SHA-256 side file and whose
// kept signature still verifies with the built-in key or the station's (as at the download). Throws Erro
// Msg ("Descarregue de novo a actualização." when a side file is missing).
std::filesystem::path instalador_verificado(const std::filesystem::path& pasta, std::string_view ficheiro,
                                            const ConfigAtualizacao& cfg);
// Starts "xdg-open" with the path in the background (reaped, never waited for). Throws Erro Msg.
void abrir_instalador(const std::filesystem::path& instalador);

}  // namespace vormali
