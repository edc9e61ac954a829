// Local stand-ins for outside HTTP services, for tests: a plain or TLS HTTP server with scripted replies, a
// throw-away certificate authority made with OpenSSL at test time, and an HTTP proxy that opens CONNECT
// tunnels and forwards absolute-form requests, with or without Basic authorisation.
//
// Every server listens on a free port of 127.0.0.1, serves each connection on a thread of its own (one
// request per connection, as the program's client always sends "Connection: close"), records what arrived,
// and on destruction closes every connection it still holds and joins its threads.
//
//   using namespace vormali::teste;
//   ServidorHttp srv([](const PedidoRecebido& p) {
//       if (p.alvo == "/v1/web/humano") return resposta_json(200, {{"ok", true}});
//       return resposta_http(404, "nada");
//   });
//   // "http://127.0.0.1:PORT/v1/web/humano", with the defaults of the Internet settings (no proxy):
//   auto r = vormali::pedido_get_json({}, srv.url("/v1/web/humano"));
//   srv.pedidos()[0].cabecalho("user-agent");  // what the client sent
//
//   AutoridadeTeste ac;                 // test CA + server certificate for "localhost" and 127.0.0.1
//   ac.confiar();                       // the client trusts it (SSL_CERT_FILE) until `ac` is destroyed
//   ServidorHttp https(handler, &ac);   // same server over TLS; https.url("/x") = "https://localhost:PORT/x"
//
//   ProxyConnect proxy;                          // open proxy
//   ProxyConnect fechado(Credenciais{"ana", "s"});  // answers 407 without "Proxy-Authorization: Basic ..."
//   proxy.endereco()                             // "http://127.0.0.1:PORT", for ConfigInternet::proxy
//   proxy.pedidos()                              // request heads received ("CONNECT h:p HTTP/1.1\r\n...")
//   proxy.desviar("api.exemplo.ao:443", "127.0.0.1:" + std::to_string(https.porta()));
//
// A reply is raw bytes (write chunked bodies, broken heads, anything) plus what to do afterwards: close the
// connection, reset it (RST), or hold it open without a word until the server is destroyed (time-outs).
// Thread-safe: the recorded requests are behind a mutex; handlers run on the connection threads.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apoio/apoio.hpp"
#include "core/json.hpp"

namespace vormali::teste {

struct PedidoRecebido {
    std::string metodo;
    std::string alvo;  // the request target as sent ("/a?b=1", or "http://h:p/a" through a proxy)
    std::vector<std::pair<std::string, std::string>> cabecalhos;  // in arrival order, names as sent
    std::string corpo;
    std::string cabeca;  // the raw head, request line included, up to and without the empty line
    std::string sni;     // the TLS server name the client sent (TLS only)
    // The value of the first header of that name (case-insensitive), if any.
    std::optional<std::string> cabecalho(std::string_view nome) const;
};

struct Resposta {
    enum class Fim { Fechar, Reiniciar, Suspender };
    std::string bytes;
    Fim fim = Fim::Fechar;
};

// "HTTP/1.1 <status> X", the headers, "Content-Length" of the body, the body.
Resposta resposta_http(int status, std::string corpo = {},
                       std::vector<std::pair<std::string, std::string>> cabecalhos = {});
// The same with a JSON body and "Content-Type: application/json".
Resposta resposta_json(int status, const json& corpo);

// A certificate authority made at construction (EC P-256 keys) and one server certificate it signed.
class AutoridadeTeste {
  public:
    // `nomes`: the server certificate's names (DNS names or IP addresses).
    explicit AutoridadeTeste(std::vector<std::string> nomes = {"localhost", "127.0.0.1"});
    ~AutoridadeTeste();
    AutoridadeTeste(const AutoridadeTeste&) = delete;
    AutoridadeTeste& operator=(const AutoridadeTeste&) = delete;

    // The CA certificate in PEM, in a file of a temporary folder.
    const std::filesystem::path& ficheiro_ac() const { return ficheiro_ac_; }
    // Makes the program's TLS client trust this CA (instead of the system store) while this object lives.
    void confiar();
    // A server-side TLS context with the certificate and its key. The caller frees it (SSL_CTX_free).
    SSL_CTX* contexto_servidor() const;

  private:
    PastaTemporaria pasta_;
    std::filesystem::path ficheiro_ac_;
    EVP_PKEY* chave_servidor_ = nullptr;
    X509* certificado_servidor_ = nullptr;
    bool confiado_ = false;
    std::optional<std::string> anterior_;
};

// The bytes the server at `porta` of 127.0.0.1 answers to `pedido` (a whole request, as sent), read until it
// closes (at most 120 s between two reads); none when nothing listens there. A relay's way to pass a request
// on.
std::optional<std::string> reencaminhar(uint16_t porta, const std::string& pedido);

// A port of 127.0.0.1 on which nothing listens (connections are refused).
uint16_t porta_fechada();

// A port free for a station server (on every address, IPv4 and IPv6) with its tunnel's entrance two above it
// on 127.0.0.1, from the system's wide ephemeral range, so that test programs running side by side do not
// pick the same one.
uint16_t portas_livres();

// A port of 127.0.0.1 whose accept queue is full: new connection attempts get no answer (connect time-outs).
class EscutaCheia {
  public:
    EscutaCheia();
    ~EscutaCheia();
    EscutaCheia(const EscutaCheia&) = delete;
    EscutaCheia& operator=(const EscutaCheia&) = delete;
    uint16_t porta() const { return porta_; }

  private:
    int escuta_ = -1;
    int enchimento_ = -1;
    uint16_t porta_ = 0;
};

// Base of the servers: the listening socket, the accept thread and the connection threads.
class ServidorBase {
  public:
    ServidorBase(const ServidorBase&) = delete;
    ServidorBase& operator=(const ServidorBase&) = delete;
    uint16_t porta() const { return porta_; }

  protected:
    ServidorBase();
    virtual ~ServidorBase();
    // Starts accepting; each connection runs atender(fd) on its own thread. Call last in the constructor.
    void iniciar();
    // Stops accepting, wakes every waiting connection and joins the threads. Call first in the destructor.
    void parar();
    virtual void atender(int fd) = 0;
    // Blocks until the server stops (for replies that hold the connection open).
    void esperar_paragem();
    // Whether the server is stopping (for loops that relay data).
    bool a_parar();

  private:
    int escuta_ = -1;
    uint16_t porta_ = 0;
    std::thread aceitar_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool parado_ = false;
    std::vector<int> abertas_;
    std::vector<std::thread> ligacoes_;
};

// An HTTP server with a scripted reply per request; TLS when given a certificate authority.
class ServidorHttp : public ServidorBase {
  public:
    using Tratador = std::function<Resposta(const PedidoRecebido&)>;
    explicit ServidorHttp(Tratador tratador, const AutoridadeTeste* ac = nullptr);
    ~ServidorHttp() override;

    // "http://127.0.0.1:PORT" + caminho, or "https://localhost:PORT" + caminho over TLS.
    std::string url(std::string_view caminho = "") const;
    std::vector<PedidoRecebido> pedidos() const;

  private:
    void atender(int fd) override;
    Tratador tratador_;
    SSL_CTX* tls_ = nullptr;
    mutable std::mutex mutex_pedidos_;
    std::vector<PedidoRecebido> pedidos_;
};

// A TCP server on 127.0.0.1 whose every connection runs the test's own function on the raw socket, for
// hostile peers: a reply line without end, a reply dripped slowly, a body far larger than anyone should read.
// The function gets the connection and a test of whether the server is stopping, and must end (bounded loops)
// when that turns true or a write fails; the connection is closed after it.
//
//   ServidorBruto srv([](ConexaoBruta& c) {
//       c.escrever("HTTP/1.1 200 OK\r\n");
//       for (int i = 0; i < 100 && !c.a_parar() && c.escrever("X"); ++i) c.pausa(100ms);
//   });
class ServidorBruto;
class ConexaoBruta {
  public:
    // Writes every byte; false when the peer has gone.
    bool escrever(std::string_view dados);
    // What the peer sent, up to `n` bytes, waiting at most `espera` for the first; empty when nothing came.
    std::string ler(size_t n, std::chrono::milliseconds espera);
    bool a_parar() const;
    // Sleeps, waking early when the server stops.
    void pausa(std::chrono::milliseconds d) const;

  private:
    friend class ServidorBruto;
    ConexaoBruta(int fd, ServidorBruto& srv) : fd_(fd), srv_(srv) {}
    int fd_;
    ServidorBruto& srv_;
};

class ServidorBruto : public ServidorBase {
  public:
    using Tratador = std::function<void(ConexaoBruta&)>;
    explicit ServidorBruto(Tratador tratador);
    ~ServidorBruto() override;
    // "http://127.0.0.1:PORT" + caminho.
    std::string url(std::string_view caminho = "") const;
    // Connections accepted so far.
    int ligacoes() const;

  private:
    friend class ConexaoBruta;
    void atender(int fd) override;
    Tratador tratador_;
    std::atomic<int> ligacoes_{0};
};

struct Credenciais {
    std::string utilizador;
    std::string senha;
};

// A forward HTTP proxy: CONNECT opens a tunnel to the named host and port; an absolute-form request is sent
// on, as received, to the host of its target. With credentials it answers 407 unless the request carries
// the matching Basic authorisation. `resposta_fixa`, when set, is the raw reply given to every request.
class ProxyConnect : public ServidorBase {
  public:
    explicit ProxyConnect(std::optional<Credenciais> credenciais = std::nullopt,
                          std::optional<std::string> resposta_fixa = std::nullopt);
    ~ProxyConnect() override;

    // "http://127.0.0.1:PORT".
    std::string endereco() const;
    // Sends requests for `de` ("host:port" as the client names it) to `para` ("127.0.0.1:PORT"), so that
    // tests can use public-looking names, which the client never sends to a local address itself.
    void desviar(std::string de, std::string para);
    // The request heads received (request line and headers), in arrival order.
    std::vector<std::string> pedidos() const;

  private:
    void atender(int fd) override;
    std::optional<Credenciais> credenciais_;
    std::optional<std::string> resposta_fixa_;
    mutable std::mutex mutex_pedidos_;
    std::vector<std::string> pedidos_;
    std::map<std::string, std::string> desvios_;
};

}  // namespace vormali::teste
