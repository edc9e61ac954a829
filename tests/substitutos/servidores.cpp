// Local stand-ins for outside HTTP services: scripted HTTP(S) server, test CA, forward proxy.
#include "substitutos/servidores.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>

#include "core/cripto.hpp"

namespace vormali::teste {

namespace {

// Lower-cases ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string minusculas(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Trims only spaces and tabs, the blanks HTTP allows around a header value.
std::string aparar_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

// A connection, plain or TLS.
struct Canal {
    int fd = -1;
    SSL* ssl = nullptr;
    // Gives 0 for an orderly close and for an error alike; callers stop reading in both cases.
    long ler(char* b, size_t n) {
        if (ssl) {
            int k = SSL_read(ssl, b, static_cast<int>(n));
            return k > 0 ? k : 0;
        }
        ssize_t k = ::recv(fd, b, n, 0);
        return k > 0 ? static_cast<long>(k) : 0;
    }
    // Loops because a send may accept only part of the data. `MSG_NOSIGNAL` turns a vanished peer
    // into a false result instead of a SIGPIPE.
    bool escrever(std::string_view d) {
        while (!d.empty()) {
            long k;
            if (ssl) {
                int r = SSL_write(ssl, d.data(), static_cast<int>(d.size()));
                k = r > 0 ? r : -1;
            } else {
                ssize_t r = ::send(fd, d.data(), d.size(), MSG_NOSIGNAL);
                k = r > 0 ? static_cast<long>(r) : -1;
            }
            if (k <= 0) return false;
            d.remove_prefix(static_cast<size_t>(k));
        }
        return true;
    }
};

// Reads up to the end of the head; `resto` gets the bytes read after it. False when the peer went away.
bool ler_cabeca(Canal& c, std::string& cabeca, std::string& resto) {
    std::string buf;
    char b[4096];
    while (true) {
        // The search restarts over the whole buffer on each round, so a blank line split between
        // two reads is still found.
        size_t fim = buf.find("\r\n\r\n");
        if (fim != std::string::npos) {
            // The head loses its final CR LF CR LF. Whoever forwards it has to add those four
            // bytes back, as `ProxyConnect` does.
            cabeca = buf.substr(0, fim);
            resto = buf.substr(fim + 4);
            return true;
        }
        long k = c.ler(b, sizeof b);
        if (k <= 0) return false;
        buf.append(b, static_cast<size_t>(k));
    }
}

// Splits a head as cut by `ler_cabeca`. It is lenient: a request line without spaces leaves method
// and target unset, and header lines without a colon are skipped.
PedidoRecebido interpretar_pedido(const std::string& cabeca) {
    PedidoRecebido p;
    p.cabeca = cabeca;
    size_t fim = cabeca.find("\r\n");
    std::string linha = cabeca.substr(0, fim);
    size_t a = linha.find(' ');
    // With no first space, `a + 1` would wrap round to 0 and search from the start, hence the
    // separate case.
    size_t b = linha.find(' ', a == std::string::npos ? a : a + 1);
    if (a != std::string::npos) {
        p.metodo = linha.substr(0, a);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2
        // characters from position 4: "/a".
        p.alvo = linha.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    }
    size_t pos = fim == std::string::npos ? cabeca.size() : fim + 2;
    while (pos < cabeca.size()) {
        size_t f = cabeca.find("\r\n", pos);
        // The last header has no CR LF of its own, as the head was cut before it; it runs to the
        // end of the text.
        if (f == std::string::npos) f = cabeca.size();
        std::string l = cabeca.substr(pos, f - pos);
        pos = f + 2;
        // Split at the first colon only, so "Host: localhost:8080" keeps its port in the value.
        size_t d = l.find(':');
        if (d == std::string::npos) continue;
        p.cabecalhos.emplace_back(l.substr(0, d), aparar_ascii(std::string_view(l).substr(d + 1)));
    }
    return p;
}

// Connects by TCP and gives the descriptor, which the caller must close, or -1 when the name does
// not resolve or no address accepts.
int ligar_a(const std::string& host, const std::string& porta) {
    addrinfo dicas{};
    dicas.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    std::string h = host;
    // An IPv6 host in a URL or CONNECT target is bracketed, but `getaddrinfo` wants it bare:
    // "[::1]" becomes "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (::getaddrinfo(h.c_str(), porta.c_str(), &dicas, &lista) != 0) return -1;
    int fd = -1;
    // Tries each resolved address in turn, so a name resolving to both IPv6 and IPv4 still works
    // when the server listens on one of them.
    for (addrinfo* a = lista; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        // Reset after a failed attempt, so that -1 is what remains when the list runs out.
        fd = -1;
    }
    ::freeaddrinfo(lista);
    return fd;
}

void verificar(bool ok, const char* o_que) {
    if (!ok) throw std::runtime_error(std::string("AutoridadeTeste: ") + o_que);
}

// Adds one extension written in OpenSSL's configuration syntax. `c` must already have its public
// key, from which the "hash" key identifier is computed, and must not be signed yet, as the
// signature covers the extensions.
void acrescentar_extensao(X509* c, X509* emissor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor, c, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    verificar(e != nullptr, "extensão");
    X509_add_ext(c, e, -1);
    // `X509_add_ext` stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(e);
}

// Builds an unsigned certificate with no issuer; the caller sets the issuer, adds the extensions
// and signs last. The caller also owns the result.
X509* novo_certificado(EVP_PKEY* chave, const char* nome_comum, long serie) {
    X509* c = X509_new();
    // Versions count from zero: 2 stands for X.509 v3, the version that allows extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serie);
    // Valid from an hour ago, which tolerates a small clock difference, until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, chave);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(nome_comum), -1, -1, 0);
    return c;
}

}  // namespace

// Compares names without regard to ASCII case and gives the first match when a header is repeated.
std::optional<std::string> PedidoRecebido::cabecalho(std::string_view nome) const {
    std::string n = minusculas(std::string(nome));
    for (const auto& [k, v] : cabecalhos)
        if (minusculas(k) == n) return v;
    return std::nullopt;
}

Resposta resposta_http(int status, std::string corpo,
                       std::vector<std::pair<std::string, std::string>> cabecalhos) {
    // The reason phrase is just "X", since clients go by the number. `resposta_http(200, "ok")`
    // gives the status line "HTTP/1.1 200 X", then "Content-Length: 2", a blank line and "ok".
    std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    for (const auto& [k, v] : cabecalhos)
        r += k + ": " + v + "\r\n";
    // The length is always added here, so `cabecalhos` should not carry one of its own.
    r += "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
    return Resposta{std::move(r)};
}

Resposta resposta_json(int status, const json& corpo) {
    return resposta_http(status, corpo.dump(), {{"Content-Type", "application/json"}});
}

// --- AutoridadeTeste --------------------------------------------------------------------------------------

AutoridadeTeste::AutoridadeTeste(std::vector<std::string> nomes) {
    // The authority's key lives only in this constructor. Once it ends, no further certificate can
    // be issued under the same authority.
    EVP_PKEY* chave_ac = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    chave_servidor_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    verificar(chave_ac && chave_servidor_, "chaves");

    X509* ac = novo_certificado(chave_ac, "Vormali AC de teste", 1);
    // Issuer equal to subject and signed with its own key: a self-signed root.
    X509_set_issuer_name(ac, X509_get_subject_name(ac));
    acrescentar_extensao(ac, ac, NID_basic_constraints, "critical,CA:TRUE");
    acrescentar_extensao(ac, ac, NID_key_usage, "critical,keyCertSign,cRLSign");
    acrescentar_extensao(ac, ac, NID_subject_key_identifier, "hash");
    verificar(X509_sign(ac, chave_ac, EVP_sha256()) > 0, "assinatura da AC");

    std::string alternativos;
    for (const auto& n : nomes) {
        // Room for the longer of the two address forms, 16 bytes for IPv6. The parsed bytes are
        // not used; only whether the name parses matters.
        unsigned char ip[16];
        bool e_ip = inet_pton(AF_INET, n.c_str(), ip) == 1 || inet_pton(AF_INET6, n.c_str(), ip) == 1;
        alternativos += (alternativos.empty() ? "" : ",") + std::string(e_ip ? "IP:" : "DNS:") + n;
    }
    certificado_servidor_ =
        novo_certificado(chave_servidor_, nomes.empty() ? "servidor" : nomes[0].c_str(), 2);
    // The issuer name has to equal the authority's subject, which is how a client finds the root
    // for this certificate.
    X509_set_issuer_name(certificado_servidor_, X509_get_subject_name(ac));
    acrescentar_extensao(certificado_servidor_, ac, NID_basic_constraints, "critical,CA:FALSE");
    acrescentar_extensao(certificado_servidor_, ac, NID_ext_key_usage, "serverAuth");
    if (!alternativos.empty())
        acrescentar_extensao(certificado_servidor_, ac, NID_subject_alt_name, alternativos.c_str());
    // Signed with the authority's key, not the server's own, and only after every extension is in
    // place.
    verificar(X509_sign(certificado_servidor_, chave_ac, EVP_sha256()) > 0, "assinatura do servidor");

    // Only the public certificate is written; `confiar` points clients to this file.
    ficheiro_ac_ = pasta_ / "ac.pem";
    FILE* f = std::fopen(ficheiro_ac_.c_str(), "w");
    verificar(f != nullptr, "ficheiro da AC");
    PEM_write_X509(f, ac);
    std::fclose(f);
    X509_free(ac);
    EVP_PKEY_free(chave_ac);
}

AutoridadeTeste::~AutoridadeTeste() {
    // The environment is touched only if `confiar` changed it: the former value returns, or the
    // variable is removed if there was none.
    if (confiado_) {
        if (anterior_)
            ::setenv("SSL_CERT_FILE", anterior_->c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
    }
    X509_free(certificado_servidor_);
    EVP_PKEY_free(chave_servidor_);
}

void AutoridadeTeste::confiar() {
    // The former value is saved on the first call only. A second call would otherwise save our own
    // file as the one to restore.
    if (!confiado_) {
        if (const char* v = std::getenv("SSL_CERT_FILE")) anterior_ = v;
        confiado_ = true;
    }
    ::setenv("SSL_CERT_FILE", ficheiro_ac_.c_str(), 1);
}

// Gives a new context that the caller must free. OpenSSL counts references to the certificate and
// key, so the context keeps them alive by itself.
SSL_CTX* AutoridadeTeste::contexto_servidor() const {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    verificar(ctx && SSL_CTX_use_certificate(ctx, certificado_servidor_) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, chave_servidor_) == 1,
              "contexto do servidor");
    return ctx;
}

namespace {

// Tests a port by binding to it and closing at once: nothing stays reserved. IPv6 is tried on all
// addresses, IPv4 on loopback only.
bool porta_livre(int familia, uint16_t porta) {
    int s = ::socket(familia, SOCK_STREAM, 0);
    if (s < 0) return false;
    // With this option a port whose old connections are still in TIME_WAIT counts as free on
    // Linux.
    int sim = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    int r;
    if (familia == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(porta);
        a.sin6_addr = in6addr_any;
        r = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::close(s);
    return r == 0;
}

// A port for a test server to listen on, or 0: drawn at random below the system's ephemeral range (32768 and
// up on Linux), where the outgoing connections of every program on the machine take their local ports. A free
// ephemeral port handed out by the system could be taken by someone's connection between the check and the
// server's bind ("Address already in use"); one below the range is taken only by another test's server, and
// the random draw keeps test programs running side by side apart.
uint16_t porta_do_sistema() {
    // One generator for the whole process, behind a mutex because drawing changes its state. The
    // process number is mixed into the seed so that programs started together draw differently.
    static std::mutex m;
    static std::mt19937 gerador(
        static_cast<std::mt19937::result_type>(std::random_device{}() ^ static_cast<unsigned>(::getpid())));
    std::lock_guard<std::mutex> l(m);
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(gerador));
}

}  // namespace

// Gives a port `p` that was free on IPv6 and IPv4 and whose `p + 2` was free on IPv4, drawing
// again until one fits. For 20000, port 20002 is checked too. The caller should bind soon, since
// nothing holds the ports meanwhile.
uint16_t portas_livres() {
    for (;;) {
        const uint16_t p = porta_do_sistema();
        // The limit of 65533 keeps `p + 2` within 16 bits.
        if (p != 0 && p <= 65533 && porta_livre(AF_INET6, p) && porta_livre(AF_INET, p) &&
            porta_livre(AF_INET, static_cast<uint16_t>(p + 2)))
            return p;
    }
}

// Sends raw bytes to a loopback port and collects the reply until the other side closes. None
// means that the connection failed; an empty text means that it was made but nothing came back.
std::optional<std::string> reencaminhar(uint16_t porta, const std::string& pedido) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each receive to 120 seconds of silence. When it expires the loop below ends as at a
    // close, and what had arrived is returned.
    timeval t{120, 0};
    ::setsockopt(f, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(f);
        return std::nullopt;
    }
    for (std::string_view resto = pedido; !resto.empty();) {
        const ssize_t n = ::send(f, resto.data(), resto.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        resto.remove_prefix(static_cast<size_t>(n));
    }
    std::string r;
    char b[8192];
    for (ssize_t n; (n = ::recv(f, b, sizeof b, 0)) > 0;)
        r.append(b, static_cast<size_t>(n));
    ::close(f);
    return r;
}

// Port 0 in the bind lets the system choose a free port. The socket never listens and is closed,
// so connecting to the number returned is refused as long as no other program takes it.
uint16_t porta_fechada() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A listener whose queue is already full, so that a client's connect hangs instead of being
// accepted or refused.
EscutaCheia::EscutaCheia() {
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With a backlog of 0, Linux still queues one finished connection, which the socket below
    // takes up.
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 0) != 0)
        throw std::runtime_error("substituto: não foi possível escutar");
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    // One connection that is never accepted fills the queue.
    enchimento_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(enchimento_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("substituto: não foi possível encher a fila");
}

EscutaCheia::~EscutaCheia() {
    ::close(enchimento_);
    ::close(escuta_);
}

// --- ServidorBase -----------------------------------------------------------------------------------------

ServidorBase::ServidorBase() {
    // Applies to the whole process. `send` has `MSG_NOSIGNAL`, but OpenSSL writes to the socket
    // without it, and a client that closed early would end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int um = 1;
    ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 leaves the choice to the system, and listening starts here: clients may already
    // connect, and wait in the queue until `iniciar` runs.
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 64) != 0)
        throw std::runtime_error("substituto: não foi possível escutar");
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
}

ServidorBase::~ServidorBase() {
    // A derived class must already have called `parar` in its own destructor, because connection
    // threads run its `atender` and use its members. This call then finds nothing to do, or closes
    // the listener if `iniciar` never ran.
    parar();
}

// Starts the accepting thread. It is called at the end of each derived constructor, not in the
// base one, because the threads call the virtual `atender` on the finished object.
void ServidorBase::iniciar() {
    aceitar_ = std::thread([this] {
        while (true) {
            {
                std::lock_guard l(mutex_);
                if (parado_) return;
            }
            pollfd p{escuta_, POLLIN, 0};
            // Wakes every 50 ms even without clients, so that `parado_` is noticed soon after
            // `parar` sets it.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(escuta_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard l(mutex_);
            // Checked again under the lock: `parar` may have run since the accept and already gone
            // through `abertas_`. A connection added now would not be shut down, and joining its
            // thread could block.
            if (parado_) {
                ::close(fd);
                return;
            }
            // Registered under the same lock as the thread's creation, so `parar` sees both or
            // neither.
            abertas_.push_back(fd);
            ligacoes_.emplace_back([this, fd] {
                atender(fd);
                std::lock_guard l2(mutex_);
                // Removed and closed under one lock. Otherwise `parar` could shut down a
                // descriptor number that the system had already given to something else.
                std::erase(abertas_, fd);
                ::close(fd);
            });
        }
    });
}

// Stops everything in order: mark as stopped, wake blocked threads, join the accepting thread,
// join the connections, close the listener. May be called again, as derived and base destructors
// both do.
void ServidorBase::parar() {
    {
        std::lock_guard l(mutex_);
        if (parado_ && !aceitar_.joinable() && ligacoes_.empty()) return;
        parado_ = true;
        // Shutting down unblocks threads waiting in a read or write, but leaves the closing to
        // each thread, which still uses its descriptor.
        for (int fd : abertas_)
            ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    // Joined before the connection threads are collected, so that no new one can be added
    // afterwards.
    if (aceitar_.joinable()) aceitar_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard l(mutex_);
        // Moved out so that the joins happen without the lock, which each connection thread needs
        // for its last step.
        threads.swap(ligacoes_);
    }
    for (auto& t : threads)
        t.join();
    if (escuta_ >= 0) ::close(escuta_);
    escuta_ = -1;
}

// Blocks a connection thread until `parar` is called; the condition also holds if that has already
// happened.
void ServidorBase::esperar_paragem() {
    std::unique_lock l(mutex_);
    cv_.wait(l, [this] { return parado_; });
}

bool ServidorBase::a_parar() {
    std::lock_guard l(mutex_);
    return parado_;
}

// --- ServidorBruto -----------------------------------------------------------------------------------------

bool ConexaoBruta::escrever(std::string_view d) {
    while (!d.empty()) {
        const ssize_t r = ::send(fd_, d.data(), d.size(), MSG_NOSIGNAL);
        if (r <= 0) return false;
        d.remove_prefix(static_cast<size_t>(r));
    }
    return true;
}

// Waits up to `espera` for data, then makes a single read of at most `n` bytes, so fewer may come.
// Timeout, close and error all give an empty text.
std::string ConexaoBruta::ler(size_t n, std::chrono::milliseconds espera) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(espera.count())) <= 0) return {};
    std::string r(n, '\0');
    const ssize_t k = ::recv(fd_, r.data(), n, 0);
    r.resize(k > 0 ? static_cast<size_t>(k) : 0);
    return r;
}

bool ConexaoBruta::a_parar() const {
    return srv_.a_parar();
}

void ConexaoBruta::pausa(std::chrono::milliseconds d) const {
    const auto fim = std::chrono::steady_clock::now() + d;
    // Sleeps in slices of at most 20 ms, so that a long pause does not delay `parar`. A pause of
    // 50 ms takes about 20, 20 and 10.
    while (!a_parar() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), fim - std::chrono::steady_clock::now()));
}

ServidorBruto::ServidorBruto(Tratador tratador) : tratador_(std::move(tratador)) {
    iniciar();
}

ServidorBruto::~ServidorBruto() {
    parar();
}

std::string ServidorBruto::url(std::string_view caminho) const {
    return "http://127.0.0.1:" + std::to_string(porta()) + std::string(caminho);
}

int ServidorBruto::ligacoes() const {
    return ligacoes_.load();
}

void ServidorBruto::atender(int fd) {
    // Counted before the handler runs, so a test can see the connection while the handler is still
    // busy with it.
    ligacoes_.fetch_add(1);
    ConexaoBruta c(fd, *this);
    tratador_(c);
}

// --- ServidorHttp -----------------------------------------------------------------------------------------

ServidorHttp::ServidorHttp(Tratador tratador, const AutoridadeTeste* ac) : tratador_(std::move(tratador)) {
    // The context must exist before `iniciar`, since `atender` decides by `tls_` whether to make a
    // handshake.
    if (ac) tls_ = ac->contexto_servidor();
    iniciar();
}

ServidorHttp::~ServidorHttp() {
    // Joins the connection threads before the context they use is freed.
    parar();
    if (tls_) SSL_CTX_free(tls_);
}

std::string ServidorHttp::url(std::string_view caminho) const {
    // With TLS the address uses "localhost", so the authority's certificate must cover that name
    // for a checking client to accept it.
    return std::string(tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(porta()) +
           std::string(caminho);
}

std::vector<PedidoRecebido> ServidorHttp::pedidos() const {
    std::lock_guard l(mutex_pedidos_);
    return pedidos_;
}

// Serves one request per connection: handshake if any, head, body, record, handler, reply. The
// descriptor is closed by `ServidorBase` on return.
void ServidorHttp::atender(int fd) {
    Canal c{fd, nullptr};
    if (tls_) {
        c.ssl = SSL_new(tls_);
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) {
            SSL_free(c.ssl);
            return;
        }
    }
    std::string cabeca, corpo;
    if (ler_cabeca(c, cabeca, corpo)) {
        PedidoRecebido p = interpretar_pedido(cabeca);
        if (c.ssl) {
            const char* sni = SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name);
            if (sni) p.sni = sni;
        }
        if (auto n = p.cabecalho("content-length")) {
            size_t falta = std::stoul(*n);
            char b[4096];
            // `corpo` already holds what arrived along with the head, so only the remainder is
            // read. With a length of 10 and 4 bytes there, it waits for 6 more.
            while (corpo.size() < falta) {
                long k = c.ler(b, sizeof b);
                // A body cut short is still recorded and passed on, with the bytes that arrived.
                if (k <= 0) break;
                corpo.append(b, static_cast<size_t>(k));
            }
        }
        p.corpo = corpo;
        {
            std::lock_guard l(mutex_pedidos_);
            // Recorded before the handler runs, so `pedidos` includes a request whose handler is
            // still blocking.
            pedidos_.push_back(p);
        }
        Resposta r = tratador_(p);
        c.escrever(r.bytes);
        // Whatever bytes the reply has go out first; then the connection stays open and silent
        // until the server stops.
        if (r.fim == Resposta::Fim::Suspender) esperar_paragem();
        if (r.fim == Resposta::Fim::Reiniciar) {
            // Lingering for zero seconds makes the later close send a reset instead of an orderly
            // end. The TLS closing message is skipped for the same reason.
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (c.ssl) {
            SSL_shutdown(c.ssl);
        }
    }
    if (c.ssl) SSL_free(c.ssl);
}

// --- ProxyConnect -----------------------------------------------------------------------------------------

ProxyConnect::ProxyConnect(std::optional<Credenciais> credenciais, std::optional<std::string> resposta_fixa)
    : credenciais_(std::move(credenciais)), resposta_fixa_(std::move(resposta_fixa)) {
    iniciar();
}

ProxyConnect::~ProxyConnect() {
    parar();
}

std::string ProxyConnect::endereco() const {
    return "http://127.0.0.1:" + std::to_string(porta());
}

void ProxyConnect::desviar(std::string de, std::string para) {
    // Locked because connection threads look up `desvios_` while a test may be adding to it.
    std::lock_guard l(mutex_pedidos_);
    desvios_[std::move(de)] = std::move(para);
}

std::vector<std::string> ProxyConnect::pedidos() const {
    std::lock_guard l(mutex_pedidos_);
    return pedidos_;
}

void ProxyConnect::atender(int fd) {
    Canal c{fd, nullptr};
    std::string cabeca, resto;
    if (!ler_cabeca(c, cabeca, resto)) return;
    {
        std::lock_guard l(mutex_pedidos_);
        // Recorded before the fixed reply and the credentials check, so refused attempts appear in
        // `pedidos` as well.
        pedidos_.push_back(cabeca);
    }
    if (resposta_fixa_) {
        c.escrever(*resposta_fixa_);
        return;
    }
    PedidoRecebido p = interpretar_pedido(cabeca);
    if (credenciais_) {
        std::string esperado =
            "Basic " + base64_codificar(credenciais_->utilizador + ":" + credenciais_->senha);
        // A missing header gives none, which also differs from the expected text. For user "a" and
        // password "b" the expected value is "Basic YTpi".
        if (p.cabecalho("proxy-authorization") != esperado) {
            c.escrever(
                "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"teste\"\r\n"
                "Content-Length: 0\r\n\r\n");
            return;
        }
    }
    std::string destino;
    if (p.metodo == "CONNECT") {
        destino = p.alvo;
    } else {
        // Absolute form: "http://host:port/path".
        std::string_view a = p.alvo;
        if (a.substr(0, 7) == "http://") a.remove_prefix(7);
        destino = std::string(a.substr(0, a.find('/')));
        if (destino.find(':') == std::string::npos) destino += ":80";
    }
    {
        std::lock_guard l(mutex_pedidos_);
        // Changes only where the proxy connects. The forwarded head and the client's TLS still
        // carry the original name, so a test can serve an outside host locally.
        if (auto it = desvios_.find(destino); it != desvios_.end()) destino = it->second;
    }
    // Split at the last colon, because a bracketed IPv6 host has colons of its own: "[::1]:443"
    // gives "[::1]" and "443".
    size_t dois = destino.rfind(':');
    int acima = ligar_a(destino.substr(0, dois), destino.substr(dois + 1));
    if (acima < 0) {
        c.escrever("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    Canal cima{acima, nullptr};
    if (p.metodo == "CONNECT")
        c.escrever("HTTP/1.1 200 Connection established\r\n\r\n");
    else
        cima.escrever(cabeca + "\r\n\r\n");
    // Bytes that came right after the head, such as a request body or an early TLS hello, were
    // already read and would be lost if not passed on here.
    cima.escrever(resto);

    pollfd fds[2] = {{fd, POLLIN, 0}, {acima, POLLIN, 0}};
    char b[16384];
    // Copies bytes both ways without interpreting them, so TLS passes through untouched. The 100
    // ms poll limit lets the loop notice that the server is stopping.
    while (!a_parar()) {
        int k = ::poll(fds, 2, 100);
        if (k <= 0) continue;
        bool fim = false;
        for (int i = 0; i < 2 && !fim; ++i) {
            // A hang-up or error also leads to the read, whose result of 0 or less then ends the
            // tunnel.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[i].fd, b, sizeof b, 0);
            if (n <= 0) {
                fim = true;
                break;
            }
            // Index `1 - i` is the opposite side: what is read from 0, the client, goes to 1, the
            // destination, and the reverse.
            Canal outro{fds[1 - i].fd, nullptr};
            if (!outro.escrever(std::string_view(b, static_cast<size_t>(n)))) fim = true;
        }
        // The end of either side ends the whole tunnel. The upstream descriptor is closed in this
        // method, the client's by `ServidorBase`.
        if (fim) break;
    }
    ::close(acima);
}

}  // namespace vormali::teste
