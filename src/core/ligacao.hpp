// Internet connection settings and the choice of the HTTP proxy for each outgoing request.
//
// The settings live in "internet.json" in the data folder and, while the program runs, in a cell of the
// installation's state (`Estado`): start-up fills it from the file, `internet.guardar` writes the file and
// replaces it. Every request of the HTTP client is given the settings of the installation it works for
// (`internet_config_actual(e)`) and asks `proxy_para`, which uses the proxy the user wrote, or else (when
// allowed) the proxy named by the environment variables, and never a proxy for local names and private
// addresses.
//
// Thread-safe: the cell is behind a read-write lock held only while copying; environment variables are read
// again at every choice, so a change of them is seen by the next request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace vormali {

struct Estado;

inline constexpr const char* kFicheiroInternet = "internet.json";

// The settings record, fields in the order of the file.
struct ConfigInternet {
    std::string proxy;       // the proxy as the user wrote it; blank = none
    std::string utilizador;  // blank = the user of the proxy text
    std::string senha;       // the password in the enciphered "qxs1:" form, or ""
    std::string excepcoes;   // hosts that never use the configured proxy, separated by ",", ";" or spaces
    bool do_sistema = true;  // with no proxy written, use the environment's
    bool operator==(const ConfigInternet&) const = default;
};

// The chosen proxy of one request.
struct ProxyEscolhido {
    std::string host;
    uint16_t porta = 0;
    std::optional<std::string> autorizacao;  // Proxy-Authorization value, "Basic ..."
    std::string origem;                      // "configurado", "HTTP_PROXY" or "HTTPS_PROXY"
    bool operator==(const ProxyEscolhido&) const = default;
};

// A parsed proxy text.
struct EnderecoProxy {
    std::string host;
    uint16_t porta = 0;
    std::optional<std::string> utilizador;
    std::optional<std::string> senha;
    bool operator==(const EnderecoProxy&) const = default;
};

// The cell of one installation: empty (the defaults) until start-up fills it.
class DefinicoesInternet {
  public:
    // A copy of the value, or the defaults while the cell is empty.
    ConfigInternet actual() const;
    // Replaces the value.
    void definir(ConfigInternet config);

  private:
    mutable std::shared_mutex m_;
    std::optional<ConfigInternet> config_;  // GUARDED_BY(m_)
};

// A copy of the installation's settings, or the defaults while its cell is empty.
ConfigInternet internet_config_actual(Estado& e);
// Replaces the installation's settings: every later request made for it uses them.
void definir_internet_config(Estado& e, ConfigInternet config);
// The installation's cell, shared with a thread that may outlive the call that starts it (the tunnel's
// worker reads the settings in use at each of its requests).
std::shared_ptr<DefinicoesInternet> definicoes_internet(Estado& e);

// Reads "internet.json" of the data folder; a missing, unreadable or malformed file (a key given twice, a
// value of the wrong type) gives the defaults. Never fails.
ConfigInternet ler_internet_json(const std::filesystem::path& pasta_dados);
// The file's text: the five keys in the record's order, two-space indentation, no final newline.
std::string texto_internet_json(const ConfigInternet& config);

// The proxy for a request to `host` (with TLS or not) under the settings `config`, or none.
std::optional<ProxyEscolhido> proxy_para(const ConfigInternet& config, std::string_view host, bool tls);

// Parses a proxy text ("http://user:pass@host:port/"). Throws Erro Msg with the text shown to the user; an
// address with no host before its port (":3128", "http://:3128", "") is "Indique o proxy como
// http://endereço:porta." (a bare IPv6 address such as "::1" is a host).
EnderecoProxy analisar_proxy(std::string_view texto);

// Whether `host` matches an item of the exception list ("*", "*.domain", ".domain", "domain", "a.b.c.d/n").
bool host_sem_proxy(std::string_view host, std::string_view lista);

// "Basic " + Base64(user ":" password), or none without a user.
std::optional<std::string> autorizacao_basic(const std::optional<std::string>& utilizador,
                                             const std::optional<std::string>& senha);

// The first of the named environment variables that is set (and valid UTF-8) decides: its trimmed value,
// or none when it is blank.
std::optional<std::string> ler_variavel_proxy(std::initializer_list<const char*> nomes);

}  // namespace vormali
