// The program's own HTTP/1.1 client. Every outgoing HTTP request goes through `pedido_http`: one request on
// its own TCP connection ("Connection: close"), through the proxy that `proxy_para` chooses from the
// Internet connection settings the caller gives (those of the installation it works for,
// `internet_config_actual(e)` of core/ligacao; plain forward for "http", a CONNECT tunnel for "https"), TLS
// for "https" addresses (system trust store, host-name check, SNI), chunked or Content-Length bodies, and up
// to 5 redirects of GET requests. Nothing is reused, cached or compressed; no cookies are kept.
//
// Trust: the system trust store is loaded, for each connection, through OpenSSL's default paths, so the
// standard variables SSL_CERT_FILE and SSL_CERT_DIR work as they do for any OpenSSL program (a shop behind an
// inspecting proxy trusts its authority that way). Every client built on this one (the tax authority's, the
// maker's web service, webhooks, updates) inherits it.
//
// Every failure is an Erro Msg with one of this module's fixed texts. URLs and caller headers holding control
// characters are refused before anything is sent; a redirect from https to http is refused, and the caller's
// headers are not sent on to a different host. A body cut short of its Content-Length or of its last chunk is
// an error.
//
// Thread-safe: no shared state (the settings come with each request); blocking. Call it (or the call forms)
// from a blocking thread, never from a thread that runs timers or servers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vormali {

struct ConfigInternet;

// VORMALI_VERSAO is the project version of the top CMakeLists.txt, the one source of the version.
inline constexpr const char* kAgenteHttp = "Vormali/" VORMALI_VERSAO;

// Extra header lines, sent in order after the fixed ones.
using CabecalhosHttp = std::vector<std::pair<std::string, std::string>>;

struct RespostaHttp {
    uint16_t status = 0;
    std::string corpo;  // the body's bytes
};

// Limits of one request; the defaults are the program's. Tests shorten them.
struct OpcoesHttp {
    std::chrono::milliseconds tempo_ligar{15'000};    // each TCP connect attempt
    std::chrono::milliseconds tempo_escrita{60'000};  // each write
    uint64_t limite_resposta = 629'145'600;           // head and body together; one byte more fails
    // The whole request, from the first connection to the last byte read (redirects included); zero: no
    // limit beyond the other time-outs. Past it the request fails with "Tempo esgotado: o pedido não
    // terminou em N s.".
    std::chrono::milliseconds prazo_total{0};
    // When set, only this much of the body is read: the reply's status and the first bytes of its body are
    // kept, the rest is never read, and a body cut there is no error.
    std::optional<uint64_t> corpo_maximo;
    // When set, called with the addresses the host resolved to (numeric texts, IPv6 without brackets)
    // before any connection; it throws to refuse them. The connection then goes to those very addresses,
    // never to a second resolution of the name; through a proxy, the proxy is asked for the first of them.
    std::function<void(const std::vector<std::string>& enderecos)> verificar_enderecos;
};

// Sends one request, through the proxy `internet` chooses for each address on the way, and returns the final
// response's status and body. `corpo` absent: no body and no Content-Length; present (even empty): sent with
// Content-Length. `tempo_leitura_segundos` limits each wait for incoming data (0: no limit). Throws Erro Msg.
RespostaHttp pedido_http(const ConfigInternet& internet, std::string_view metodo, std::string_view endereco,
                         const CabecalhosHttp& cabecalhos, const std::optional<std::string>& corpo,
                         uint64_t tempo_leitura_segundos, const OpcoesHttp& opcoes = {});

// How a body in chunked transfer coding stands: complete (up to its last chunk), cut short, or with a size
// line that is not a hexadecimal number.
enum class EstadoChunked { Completo, Truncado, Invalido };
// Walks the chunks of `dados` (from the first size line); when complete and `saida` is given, the data of
// every chunk joined is appended to it. Extensions and trailers are dropped.
EstadoChunked decodificar_chunked(std::string_view dados, std::string* saida);

// UTF-8 text with each invalid sequence replaced by U+FFFD.
std::string utf8_substituido(std::string_view s);

// Decodes a body in chunked transfer coding (extensions and trailers dropped). Throws Erro Msg
// "Resposta HTTP truncada." or "Resposta HTTP inválida.".
std::string corpo_chunked(std::string_view dados);

// Reads the bytes of one whole response as the client does once it has them all: whether they are complete
// (as judged while reading), then the status and the body (chunked or Content-Length). `head`: the answer to
// a HEAD request. Throws Erro Msg "Resposta HTTP inválida." or "Resposta HTTP truncada.". The client's own
// reading; exposed for the fuzz target.
RespostaHttp interpretar_resposta_http(const std::string& bytes, bool head);

// The call forms. Blocking; run them on a blocking thread.
// POST of JSON bytes, "Content-Type" and "Accept" application/json, read time-out 30 s.
RespostaHttp pedido_post_json(const ConfigInternet& internet, std::string_view endereco,
                              std::string corpo_json);
// GET with "Accept: application/json", read time-out 10 s.
RespostaHttp pedido_get_json(const ConfigInternet& internet, std::string_view endereco);
// POST with the caller's headers and body, read time-out 15 s.
RespostaHttp pedido_post(const ConfigInternet& internet, std::string_view endereco,
                         const CabecalhosHttp& cabecalhos, std::string corpo);

}  // namespace vormali
