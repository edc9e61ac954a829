// HTTP/1.1 client: address parsing, connection (direct, through a proxy, CONNECT tunnel), TLS, request head,
// response reading and parsing, chunked bodies and redirects.
//
// Transport is Asio/Beast (a private io_context per request; each socket operation runs with its own
// deadline), TLS is Asio's OpenSSL stream. The response head is parsed here because the rules for telling a
// complete response, the accepted status lines and the error texts are this program's own.
#include "core/http.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ligacao.hpp"
#include "core/ligar_tcp.hpp"
#include "core/papel_rede.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr size_t kTamanhoLeitura = 65'536;
constexpr size_t kLimiteCabecaProxy = 16'384;
constexpr int kMaxPedidos = 6;  // the first request and 5 redirects

[[noreturn]] void falhar(std::string texto) {
    throw erro_msg(texto);
}

bool comeca(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

bool e_digito(char c) {
    return c >= '0' && c <= '9';
}

// Control characters (and DEL) that could split or end a request line or a header line.
bool tem_controlo(std::string_view s, bool permitir_tab) {
    // Read as unsigned, so that the bytes of UTF-8 letters (0x80 and up) are not taken for
    // negative values below 0x20.
    for (unsigned char c : s)
        if ((c < 0x20 && !(permitir_tab && c == '\t')) || c == 0x7f) return true;
    return false;
}

// Unsigned number in base 10 or 16 with an optional leading "+", at most `maximo`.
std::optional<uint64_t> ler_numero(std::string_view s, uint64_t maximo, unsigned base = 10) {
    // An empty text, a lone "+", any other character (spaces and "-" included) and a value above
    // `maximo` all give nullopt, so callers trim first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        uint64_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint64_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<uint64_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<uint64_t>(c - 'A' + 10);
        else
            return std::nullopt;
        // Checked before multiplying, so `v` cannot wrap around. With a maximum of 65535 and v =
        // 6553, the digit 6 gives (65535 - 6) / 10 = 6552 and is refused, while the digit 5 gives
        // 6553 and passes. `maximo` must be at least as large as a digit of the base.
        if (v > (maximo - d) / base) return std::nullopt;
        v = v * base + d;
    }
    return v;
}

}  // namespace

// Copies well-formed UTF-8 as it is and puts U+FFFD in place of each malformed piece, so that text
// taken from a reply can go into messages. The bytes E2 82 41 become one U+FFFD and "A": the cut
// sequence is consumed as one piece and the "A" is read afresh.
std::string utf8_substituido(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        // `minimo` is the smallest code point that needs a sequence of this length. A smaller one
        // is an overlong form: C0 80 decodes to 0, below 0x80, and is replaced.
        uint32_t cp = 0, minimo = 0;
        if (c < 0x80) {
            r.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            n = 2, cp = c & 0x1f, minimo = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            n = 3, cp = c & 0x0f, minimo = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            n = 4, cp = c & 0x07, minimo = 0x10000;
        }
        // `k` counts the bytes that belong together, starting with the lead byte. It stays 1 for a
        // stray continuation byte (n = 0), so `i` moves forward in either branch and the loop
        // ends.
        size_t k = 1;
        while (n != 0 && k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
            ++k;
        }
        if (n != 0 && k == n && cp >= minimo && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff)) {
            r.append(s.substr(i, n));
            i += n;
        } else {
            r.append("\xef\xbf\xbd");
            i += k;
        }
    }
    return r;
}

namespace {

// Splits on runs of blanks and yields no empty words. The results are views into `s`, which must
// outlive them.
std::vector<std::string_view> palavras(std::string_view s) {
    std::vector<std::string_view> r;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
        size_t j = i;
        while (j < s.size() && !(s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n'))
            ++j;
        if (j > i) r.push_back(s.substr(i, j - i));
        i = j;
    }
    return r;
}

// The status: the second word of the first line.
std::optional<uint16_t> status_da_linha(std::string_view linha) {
    // "HTTP/1.1 200 OK" gives 200, and so does a line without a reason phrase. A second word that
    // is no number up to 65535 gives nullopt.
    auto p = palavras(linha);
    if (p.size() < 2) return std::nullopt;
    auto v = ler_numero(p[1], 0xffff);
    if (!v) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

struct Endereco {
    bool tls = false;
    std::string host;
    uint16_t porta = 0;
    std::string caminho;
    uint16_t porta_omissao() const { return tls ? 443 : 80; }
    // The Host header's value: the port is written only when it is not the scheme's usual one, so
    // host "loja" with TLS gives "loja" on port 443 and "loja:8443" on port 8443.
    std::string valor_host() const {
        return porta == porta_omissao() ? host : host + ":" + std::to_string(porta);
    }
};

// Splits an address into scheme, host, port and path. The path keeps everything from the first "/"
// on and is "/" when there is none. Control characters are refused first, as host and path are
// later written into the request head.
Endereco analisar_endereco(std::string_view endereco) {
    auto invalido = [&] { falhar("Endereço inválido: " + std::string(endereco)); };
    if (tem_controlo(endereco, false)) invalido();
    Endereco e;
    std::string_view resto;
    if (comeca(endereco, "https://")) {
        e.tls = true;
        resto = endereco.substr(8);
    } else if (comeca(endereco, "http://")) {
        resto = endereco.substr(7);
    } else {
        invalido();
    }
    size_t barra = resto.find('/');
    std::string_view autoridade = resto.substr(0, barra);
    e.caminho = barra == std::string_view::npos ? "/" : std::string(resto.substr(barra));
    e.porta = e.porta_omissao();
    std::string_view host = autoridade;
    // The last colon starts a port only when nothing but digits follows it. "[::1]:8080" gives
    // host "[::1]" and port 8080; in "[::1]" the text after the last colon is "1]", so the whole
    // stays the host, brackets included.
    size_t dois = autoridade.rfind(':');
    if (dois != std::string_view::npos) {
        std::string_view t = autoridade.substr(dois + 1);
        if (!t.empty() && std::all_of(t.begin(), t.end(), e_digito)) {
            host = autoridade.substr(0, dois);
            if (auto v = ler_numero(t, 0xffff)) e.porta = static_cast<uint16_t>(*v);
        }
    }
    if (host.empty()) invalido();
    e.host = std::string(host);
    return e;
}

// The host as the resolver and the certificate check want it: an IPv6 literal without its brackets.
std::string host_sem_parenteses(const std::string& h) {
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return h.substr(1, h.size() - 2);
    return h;
}

std::string texto_openssl() {
    // Takes the oldest queued error and empties the rest of the thread's queue, so that a leftover
    // is not reported as the cause of a later failure.
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "erro desconhecido";
    char b[256];
    ERR_error_string_n(e, b, sizeof b);
    return b;
}

}  // namespace

// Walks the chunks: a size line in hexadecimal, that many bytes, CRLF. For
// "4\r\nabcd\r\n0\r\n\r\n" the size line ends at 1, the data starts at 3 and the next size line at
// 3 + 4 + 2 = 9, where the 0 ends the walk. With a null `saida` it only judges the state. When the
// result is not Completo, `saida` may already hold the earlier chunks.
EstadoChunked decodificar_chunked(std::string_view d, std::string* saida) {
    size_t pos = 0;
    while (true) {
        // `pos` skips the CRLF after the data without looking at it, so it can lie past the end
        // when the data has arrived and its CRLF has not.
        if (pos > d.size()) return EstadoChunked::Truncado;
        size_t fim = d.find("\r\n", pos);
        if (fim == std::string_view::npos) return EstadoChunked::Truncado;
        std::string linha = utf8_substituido(d.substr(pos, fim - pos));
        // Anything after ";" is a chunk extension and is dropped; without one, find() gives npos
        // and substr() keeps the whole line.
        linha = aparar(std::string_view(linha).substr(0, linha.find(';')));
        auto tamanho = ler_numero(linha, UINT64_MAX, 16);
        if (!tamanho) return EstadoChunked::Invalido;
        if (*tamanho == 0) return EstadoChunked::Completo;
        size_t inicio = fim + 2;
        // Compared by subtraction because `inicio` plus a huge announced size could wrap around.
        // `inicio` is at most d.size(), as the CRLF before it was found.
        if (*tamanho > d.size() - inicio) return EstadoChunked::Truncado;
        if (saida) saida->append(d.substr(inicio, *tamanho));
        pos = inicio + *tamanho + 2;
    }
}

namespace {

// The outcome of one socket operation: its error, if any, and the number of bytes moved.
struct Lida {
    error_code ec;
    size_t n = 0;
};

std::vector<std::string> textos_dos_enderecos(const std::vector<tcp::endpoint>& enderecos) {
    std::vector<std::string> r;
    for (const auto& ep : enderecos)
        r.push_back(ep.address().to_string());
    return r;
}

// One request's connection: a private io_context, the TCP stream, and the TLS stream over it once TLS starts.
using Prazo = std::optional<std::chrono::steady_clock::time_point>;

// The calls have an order: ligar() first, then escrever() and ler_algum(), with iniciar_tls() in
// between for https, after the proxy's tunnel if there is one. Once ligar() has succeeded, one of
// `tcp_` and `ssl_` holds the stream and base() finds it. Operations block the calling thread, and
// running out of the whole request's time surfaces as an exception from whichever one is under
// way.
class Ligacao {
  public:
    // A read time of 0 keeps the member's ten-year default, which stands for no time-out. Larger
    // values are capped at 3650 days, so that the conversion to the clock's finer unit cannot
    // overflow.
    Ligacao(const OpcoesHttp& opcoes, uint64_t tempo_leitura, Prazo prazo) : opcoes_(opcoes), prazo_(prazo) {
        if (tempo_leitura != 0)
            leitura_ = std::chrono::seconds(std::min<uint64_t>(tempo_leitura, 86400ull * 3650));
    }

    // Resolves and connects, trying each resolved address in turn; with `verificar`, only once the
    // addresses passed it.
    void ligar(const std::string& host, uint16_t porta, const std::string& rotulo,
               const std::function<void(const std::vector<std::string>&)>& verificar = {}) {
        tcp::resolver resolver(ioc_);
        error_code ec;
        auto resultado = resolver.resolve(host_sem_parenteses(host), std::to_string(porta),
                                          tcp::resolver::numeric_service, ec);
        if (ec) falhar("Não foi possível resolver " + host + ": " + texto_erro_sistema(ec));
        std::vector<tcp::endpoint> enderecos;
        for (const auto& r : resultado)
            enderecos.push_back(r.endpoint());
        if (enderecos.empty()) falhar("Não foi possível resolver " + host);
        // The connection below uses the very list that was checked. Resolving the name again could
        // give other addresses than those `verificar` saw.
        if (verificar) verificar(textos_dos_enderecos(enderecos));
        tcp::socket s = ligar_enderecos(
            ioc_.get_executor(), enderecos,
            std::chrono::duration_cast<std::chrono::milliseconds>(tempo(opcoes_.tempo_ligar)), ec);
        // Asked first, so that a failure caused by the whole request's deadline is reported as
        // such; otherwise it returns and the plain connection error follows.
        if (ec) falhar_se_esgotado();
        if (ec) falhar("Sem ligação " + rotulo + ": " + texto_erro_sistema(ec));
        tcp_.emplace(std::move(s));
    }

    // Past the whole request's time: the failure that says so.
    void falhar_se_esgotado() const {
        if (!prazo_ || std::chrono::steady_clock::now() < *prazo_) return;
        // Rounded up, so that a limit below one second is not reported as 0 s.
        const auto segundos = std::chrono::ceil<std::chrono::seconds>(opcoes_.prazo_total).count();
        falhar("Tempo esgotado: o pedido não terminou em " + std::to_string(segundos) + " s.");
    }

    void iniciar_tls(const std::string& host) {
        try {
            ctx_.emplace(ssl::context::tls_client);
        } catch (const std::exception& e) {
            falhar(std::string("TLS: ") + e.what());
        }
        error_code ec;
        // The system store through OpenSSL's default paths: SSL_CERT_FILE and SSL_CERT_DIR apply.
        ctx_->set_default_verify_paths(ec);
        if (!ec) ctx_->set_verify_mode(ssl::verify_peer, ec);
        if (ec) falhar("TLS: " + texto_erro_sistema(ec));
        // The connected socket moves into the TLS stream. `tcp_` is emptied at once, so that what
        // follows goes through `ssl_` alone.
        ssl_.emplace(std::move(*tcp_), *ctx_);
        tcp_.reset();
        SSL* s = ssl_->native_handle();
        const std::string nome = host_sem_parenteses(host);
        error_code ip_ec;
        asio::ip::make_address(nome, ip_ec);
        // A certificate names hosts and IP addresses separately, so a literal address is compared
        // with the addresses. It gets no SNI either, which carries only host names. For a name,
        // SSL_set1_host is what ties the certificate to it: verify_peer alone accepts a valid
        // chain issued for another host.
        if (!ip_ec) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), nome.c_str()) != 1)
                falhar("TLS: " + texto_openssl());
        } else {
            if (SSL_set_tlsext_host_name(s, nome.c_str()) != 1 || SSL_set1_host(s, nome.c_str()) != 1)
                falhar("TLS: " + texto_openssl());
        }
        base().expires_after(tempo(leitura_));
        Lida r = esperar([&](auto h) {
            // The handshake reports only an error code, while esperar()'s handler also takes a
            // byte count, hence the wrapper with 0.
            ssl_->async_handshake(ssl::stream_base::client, [h](error_code e) mutable { h(e, 0); });
        });
        if (r.ec) falhar_se_esgotado();
        if (r.ec) falhar("Ligação segura a " + host + " falhou: " + texto_erro_sistema(r.ec));
    }

    // Sends head and body as one sequence of two buffers, without copying the body, and finishes
    // only when both are written or an error comes. The error is returned, as each caller words
    // its own message. The views stay valid because the call blocks until the handler has run.
    error_code escrever(std::string_view cabeca, std::string_view corpo) {
        std::array<asio::const_buffer, 2> b{asio::buffer(cabeca), asio::buffer(corpo)};
        base().expires_after(tempo(opcoes_.tempo_escrita));
        Lida r = esperar([&](auto h) {
            if (ssl_)
                asio::async_write(*ssl_, b, h);
            else
                asio::async_write(*tcp_, b, h);
        });
        if (r.ec) falhar_se_esgotado();
        return r.ec;
    }

    // Gives whatever has arrived, possibly far less than `tamanho`. The end of the stream comes
    // back as asio::error::eof in `ec`, and the caller decides whether it is a failure.
    Lida ler_algum(char* destino, size_t tamanho) {
        base().expires_after(tempo(leitura_));
        Lida r = esperar([&](auto h) {
            if (ssl_)
                ssl_->async_read_some(asio::buffer(destino, tamanho), h);
            else
                tcp_->async_read_some(asio::buffer(destino, tamanho), h);
        });
        if (r.ec) falhar_se_esgotado();
        return r;
    }

  private:
    beast::tcp_stream& base() { return ssl_ ? ssl_->next_layer() : *tcp_; }

    // One operation's time-out, cut to what is left of the whole request's time.
    std::chrono::steady_clock::duration tempo(std::chrono::steady_clock::duration operacao) const {
        // With a 30 s operation time-out and 4 s left of the whole request, the operation gets 4
        // s. When nothing is left it throws before the operation starts.
        if (!prazo_) return operacao;
        falhar_se_esgotado();
        return std::min(operacao,
                        std::chrono::steady_clock::duration(*prazo_ - std::chrono::steady_clock::now()));
    }

    // Turns one asynchronous operation into a blocking call: it starts it, then runs the private
    // io_context until no work is left. The handler may therefore hold `r` by reference, as it has
    // run before this function returns. The asynchronous form is needed because tcp_stream's
    // time-outs apply to asynchronous operations only.
    template <class Iniciar>
    Lida esperar(Iniciar iniciar) {
        Lida r;
        iniciar([&r](error_code ec, std::size_t n) {
            r.ec = ec;
            r.n = n;
        });
        // run() leaves the context stopped when it runs out of work. Without restart() the next
        // operation's run() would return at once, and its empty `r` would look like a success with
        // 0 bytes.
        ioc_.restart();
        ioc_.run();
        // Beast's own time-out code is mapped to the system's, so that the error text is the same
        // as for any other connection that timed out.
        if (r.ec == beast::error::timeout) r.ec = asio::error::timed_out;
        return r;
    }

    // Held by reference: the options must outlive the connection.
    const OpcoesHttp& opcoes_;
    Prazo prazo_;
    std::chrono::steady_clock::duration leitura_ = std::chrono::hours(24 * 365 * 10);
    // Declared before the streams so that it is destroyed after them; a socket must not outlive
    // its io_context.
    asio::io_context ioc_;
    std::optional<beast::tcp_stream> tcp_;
    std::optional<ssl::context> ctx_;
    std::optional<ssl::stream<beast::tcp_stream>> ssl_;
};

// Opens the tunnel through the proxy: CONNECT, then the proxy's reply head read one byte at a time, so that
// nothing after it is taken from the stream before TLS starts.
void abrir_tunel(Ligacao& l, const ProxyEscolhido& p, const Endereco& e, const std::string& host_alvo) {
    const std::string proxy = p.host + ":" + std::to_string(p.porta);
    // `host_alvo` may be the checked address instead of the name, and the proxy is asked for
    // exactly that; the messages further down still show the name in `e.host`.
    const std::string alvo = host_alvo + ":" + std::to_string(e.porta);
    std::string pedido =
        "CONNECT " + alvo + " HTTP/1.1\r\nHost: " + alvo + "\r\nUser-Agent: " + kAgenteHttp + "\r\n";
    if (p.autorizacao) pedido += "Proxy-Authorization: " + *p.autorizacao + "\r\n";
    pedido += "\r\n";
    if (error_code ec = l.escrever(pedido, {})) falhar("Envio ao proxy falhou: " + texto_erro_sistema(ec));

    std::string cabeca;
    // Ends when the last four bytes are the blank line that closes the head. A proxy that keeps
    // sending without one is cut off at kLimiteCabecaProxy.
    while (cabeca.size() < 4 || cabeca.compare(cabeca.size() - 4, 4, "\r\n\r\n") != 0) {
        if (cabeca.size() >= kLimiteCabecaProxy) falhar("Resposta do proxy inválida.");
        char c;
        Lida r = l.ler_algum(&c, 1);
        if (r.ec == asio::error::eof) falhar("O proxy " + proxy + " fechou a ligação.");
        if (r.ec) falhar("Resposta do proxy interrompida: " + texto_erro_sistema(r.ec));
        cabeca.push_back(c);
    }
    std::string texto = utf8_substituido(cabeca);
    std::string linha = texto.substr(0, texto.find('\n'));
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    auto status = status_da_linha(linha);
    // An unreadable status is an empty optional, equal to neither 200 nor 407, and so reaches the
    // last failure, which quotes the line received.
    if (status == 200) return;
    if (status == 407)
        falhar("O proxy " + proxy +
               " pede utilizador e senha (407): indique-os em Configurações → Rede → Ligação à Internet.");
    falhar("O proxy " + proxy + " recusou a ligação a " + e.host + ": " + linha);
}

// Whether the bytes read so far hold a complete response, judged by its head.
bool resposta_completa(const std::string& buf, size_t fim_cabeca, bool head) {
    // Lower-cased so that header names match in any case. The lookups below use this copy for the
    // head and `buf` itself for the body. `fim_cabeca` must be where "\r\n\r\n" was found, or the
    // subtraction on the next line would wrap around.
    const std::string cabeca = minusculas_ascii(std::string_view(buf).substr(0, fim_cabeca));
    const size_t corpo = buf.size() - fim_cabeca - 4;
    size_t fim_linha = cabeca.find("\r\n");
    auto status = status_da_linha(std::string_view(cabeca).substr(0, fim_linha));
    // Replies to HEAD and those with status 1xx, 204 or 304 carry no body, whatever length their
    // head announces, so waiting for one would only run into the time-out.
    if (head || (status && (*status == 204 || *status == 304 || (*status >= 100 && *status <= 199))))
        return true;
    size_t pos = fim_linha == std::string::npos ? cabeca.size() : fim_linha + 2;
    while (pos < cabeca.size()) {
        size_t fim = cabeca.find("\r\n", pos);
        if (fim == std::string::npos) fim = cabeca.size();
        std::string_view linha = std::string_view(cabeca).substr(pos, fim - pos);
        pos = fim + 2;
        // The first header that settles the length decides. An unreadable Content-Length answers
        // false, and reading then goes on until the server closes.
        if (comeca(linha, "content-length:")) {
            auto n = ler_numero(aparar(linha.substr(15)), UINT64_MAX);
            return n && corpo >= *n;
        }
        if (comeca(linha, "transfer-encoding:") && linha.find("chunked") != std::string_view::npos) {
            // The cheap look at the last five bytes comes first, so the chunks are not walked
            // again after each read. An invalid body also counts as complete: reading stops and
            // interpretar() reports the error.
            if (corpo < 5 || buf.compare(buf.size() - 5, 5, "0\r\n\r\n") != 0) return false;
            // Data that itself ends in "0\r\n" is not the last chunk: only a walk over the chunks tells.
            return decodificar_chunked(std::string_view(buf).substr(fim_cabeca + 4), nullptr) !=
                   EstadoChunked::Truncado;
        }
    }
    // No length was announced, so the body ends when the server closes the connection.
    return false;
}

// What one request yields inside this client; `localizacao` is used to follow redirects and is not
// passed on to the caller.
struct Resposta {
    uint16_t status = 0;
    std::string corpo;
    std::optional<std::string> localizacao;
};

// The data of the chunks that arrived, the last one possibly cut short: for a reply read only in part.
std::string chunked_parcial(std::string_view d) {
    // Unlike decodificar_chunked, it keeps the data of an unfinished chunk: "a\r\nabc" announces
    // 10 bytes, has 3 and gives "abc". A missing, unreadable or zero size line simply ends the
    // walk.
    std::string saida;
    size_t pos = 0;
    while (pos < d.size()) {
        const size_t fim = d.find("\r\n", pos);
        if (fim == std::string_view::npos) break;
        std::string linha = utf8_substituido(d.substr(pos, fim - pos));
        linha = aparar(std::string_view(linha).substr(0, linha.find(';')));
        const auto tamanho = ler_numero(linha, UINT64_MAX, 16);
        if (!tamanho || *tamanho == 0) break;
        const size_t inicio = fim + 2;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(*tamanho, d.size() - inicio));
        saida.append(d.substr(inicio, n));
        if (n < *tamanho) break;
        pos = inicio + n + 2;
    }
    return saida;
}

// `parcial`: only the start of the body was read (OpcoesHttp::corpo_maximo); a body cut short is what was
// asked for.
Resposta interpretar(const std::string& buf, bool head, bool parcial = false) {
    size_t fim_cabeca = buf.find("\r\n\r\n");
    if (fim_cabeca == std::string::npos) falhar("Resposta HTTP inválida.");
    // Only the head is made valid UTF-8, since its text goes into strings such as the redirect's
    // address. The body is taken from `buf` byte for byte.
    const std::string cabeca = utf8_substituido(std::string_view(buf).substr(0, fim_cabeca));
    std::string_view corpo = std::string_view(buf).substr(fim_cabeca + 4);

    Resposta r;
    size_t fim_linha = cabeca.find("\r\n");
    auto status = status_da_linha(std::string_view(cabeca).substr(0, fim_linha));
    if (!status) falhar("Resposta HTTP inválida.");
    r.status = *status;

    std::optional<uint64_t> comprimento;
    bool chunked = false;
    size_t pos = fim_linha == std::string::npos ? cabeca.size() : fim_linha + 2;
    while (pos < cabeca.size()) {
        size_t fim = cabeca.find("\r\n", pos);
        if (fim == std::string::npos) fim = cabeca.size();
        std::string_view linha = std::string_view(cabeca).substr(pos, fim - pos);
        pos = fim + 2;
        size_t dois = linha.find(':');
        if (dois == std::string_view::npos) continue;
        std::string nome = minusculas_ascii(aparar(linha.substr(0, dois)));
        std::string valor = aparar(linha.substr(dois + 1));
        if (nome == "location")
            r.localizacao = valor;
        else if (nome == "content-length")
            comprimento = ler_numero(valor, UINT64_MAX);
        else if (nome == "transfer-encoding" && minusculas_ascii(valor).find("chunked") != std::string::npos)
            chunked = true;
    }

    const bool sem_corpo = head || r.status == 204 || r.status == 304 || (r.status >= 100 && r.status <= 199);
    // Chunked framing wins over a Content-Length when both are present. Bytes beyond the announced
    // length are dropped: with a length of 5 and 8 bytes received, the body is the first 5.
    // Without either header the body is what came before the close.
    if (chunked && !sem_corpo) {
        r.corpo = parcial ? chunked_parcial(corpo) : corpo_chunked(corpo);
    } else if (comprimento) {
        // A body shorter than its announced length was cut off on the way.
        if (!sem_corpo && !parcial && corpo.size() < *comprimento) falhar("Resposta HTTP truncada.");
        r.corpo = std::string(corpo.substr(0, std::min<uint64_t>(*comprimento, corpo.size())));
    } else {
        r.corpo = std::string(corpo);
    }
    return r;
}

}  // namespace

RespostaHttp interpretar_resposta_http(const std::string& bytes, bool head) {
    // Puts bytes already in memory through the same two steps as a reply from the network, the
    // completeness check and then the interpretation. The check's answer is not needed here, as
    // there is nothing more to read.
    if (size_t fim = bytes.find("\r\n\r\n"); fim != std::string::npos)
        (void)resposta_completa(bytes, fim, head);
    Resposta r = interpretar(bytes, head);
    return RespostaHttp{r.status, std::move(r.corpo)};
}

namespace {

// The address a proxy is asked for, when the caller checks addresses: the host resolved here and checked,
// its first address written as a host (IPv6 in brackets); the name itself when it does not resolve here
// (the proxy may resolve names this computer cannot).
std::string host_para_proxy(const Endereco& e, const OpcoesHttp& opcoes) {
    // Without a check to make, the name goes to the proxy unchanged and no lookup is done here.
    if (!opcoes.verificar_enderecos) return e.host;
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    error_code ec;
    auto resultado = resolver.resolve(host_sem_parenteses(e.host), std::to_string(e.porta),
                                      tcp::resolver::numeric_service, ec);
    std::vector<tcp::endpoint> enderecos;
    if (!ec)
        for (const auto& r : resultado)
            enderecos.push_back(r.endpoint());
    if (enderecos.empty()) return e.host;
    // The check sees the full list, although only the first address is then given to the proxy.
    opcoes.verificar_enderecos(textos_dos_enderecos(enderecos));
    const auto a = enderecos.front().address();
    return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
}

// One request over one fresh connection, without following redirects: connect, open the tunnel and
// start TLS where needed, send, read until the reply is complete, interpret. `prazo` is an
// absolute moment, so a chain of calls can share it.
Resposta um_pedido(const ConfigInternet& internet, std::string_view metodo, const Endereco& e,
                   const CabecalhosHttp& cabecalhos, const std::optional<std::string>& corpo,
                   uint64_t tempo_leitura, const OpcoesHttp& opcoes, Prazo prazo) {
    const std::optional<ProxyEscolhido> proxy = proxy_para(internet, e.host, e.tls);
    Ligacao l(opcoes, tempo_leitura, prazo);
    std::string host_alvo = e.host;
    if (proxy) {
        host_alvo = host_para_proxy(e, opcoes);
        // No address check is passed here, as this connects to the proxy itself; the target's
        // addresses were checked by host_para_proxy.
        l.ligar(proxy->host, proxy->porta, "ao proxy " + proxy->host + ":" + std::to_string(proxy->porta));
    } else {
        l.ligar(e.host, e.porta, "a " + e.host, opcoes.verificar_enderecos);
    }
    if (e.tls) {
        if (proxy) abrir_tunel(l, *proxy, e, host_alvo);
        // Uses the name even when the tunnel was opened to a checked address, because SNI and the
        // certificate go by the name.
        l.iniciar_tls(e.host);
    }

    const std::string valor_host = e.valor_host();
    // Through a proxy, the request names the address checked, when there is one, with the Host still the
    // name.
    const std::string autoridade_alvo =
        host_alvo == e.host
            ? valor_host
            : (e.porta == e.porta_omissao() ? host_alvo : host_alvo + ":" + std::to_string(e.porta));
    // A proxy needs the full address in the request line for plain http. Directly, or inside the
    // tunnel, the server gets only the path.
    const std::string alvo = (proxy && !e.tls) ? "http://" + autoridade_alvo + e.caminho : e.caminho;
    // "Connection: close" lets a body without a length end with the connection. "identity" asks
    // for an uncompressed body, as nothing here decompresses one.
    std::string cabeca = std::string(metodo) + " " + alvo + " HTTP/1.1\r\nHost: " + valor_host +
                         "\r\nUser-Agent: " + kAgenteHttp +
                         "\r\nConnection: close\r\nAccept-Encoding: identity\r\n";
    // For https the proxy's credentials already went with CONNECT; repeated here they would reach
    // the target server through the tunnel.
    if (proxy && !e.tls && proxy->autorizacao)
        cabeca += "Proxy-Authorization: " + *proxy->autorizacao + "\r\n";
    for (const auto& [nome, valor] : cabecalhos)
        cabeca += nome + ": " + valor + "\r\n";
    // An empty body still announces length 0, while an absent one sends no Content-Length at all.
    if (corpo) cabeca += "Content-Length: " + std::to_string(corpo->size()) + "\r\n";
    cabeca += "\r\n";
    if (error_code ec = l.escrever(cabeca, corpo ? std::string_view(*corpo) : std::string_view()))
        falhar("Envio falhou: " + texto_erro_sistema(ec));

    const bool head = metodo == "HEAD";
    std::string buf;
    std::vector<char> bloco(kTamanhoLeitura);
    size_t fim_cabeca = std::string::npos;
    bool parcial = false;
    while (true) {
        Lida r = l.ler_algum(bloco.data(), bloco.size());
        if (r.ec) {
            if (r.ec == asio::error::eof) break;
            const bool fim_abrupto =
                r.ec == ssl::error::stream_truncated || r.ec == asio::error::connection_aborted;
            // Some servers drop the connection without TLS's closing message. What has arrived is
            // then left to interpretar(), which refuses a body shorter than its announced length;
            // with nothing received it is a read failure.
            if (fim_abrupto && !buf.empty()) break;
            falhar("Leitura falhou: " + texto_erro_sistema(r.ec));
        }
        if (r.n == 0) break;
        const size_t antes = buf.size();
        buf.append(bloco.data(), r.n);
        // The blank line may be split between two reads, so the search goes back 3 bytes. With 100
        // bytes held, ending in "\r\n\r", and "\n" arriving next, it starts at 97 and finds it
        // there.
        if (fim_cabeca == std::string::npos) fim_cabeca = buf.find("\r\n\r\n", antes < 3 ? 0 : antes - 3);
        // `corpo_maximo` counts the bytes as received, chunk size lines included. It is tested
        // before `limite_resposta`, so a reply cut here on purpose is not refused as too large.
        if (fim_cabeca != std::string::npos && opcoes.corpo_maximo &&
            buf.size() - fim_cabeca - 4 >= *opcoes.corpo_maximo) {
            // The start of the body is all the caller wants: the rest is left unread.
            buf.resize(fim_cabeca + 4 + *opcoes.corpo_maximo);
            parcial = true;
            break;
        }
        if (buf.size() > opcoes.limite_resposta) falhar("Resposta demasiado grande.");
        if (fim_cabeca != std::string::npos && resposta_completa(buf, fim_cabeca, head)) break;
    }
    // With `corpo_maximo` set the body is read as partial even when the reply ended sooner, so one
    // shorter than announced is no error for such a caller.
    return interpretar(buf, head, parcial || (opcoes.corpo_maximo && fim_cabeca != std::string::npos));
}

}  // namespace

std::string corpo_chunked(std::string_view dados) {
    std::string saida;
    // falhar() does not return, so the Truncado case cannot run on into the next. What `saida` had
    // gathered is discarded with the exception.
    switch (decodificar_chunked(dados, &saida)) {
        case EstadoChunked::Completo:
            return saida;
        case EstadoChunked::Truncado:
            falhar("Resposta HTTP truncada.");
        case EstadoChunked::Invalido:
            break;
    }
    falhar("Resposta HTTP inválida.");
}

RespostaHttp pedido_http(const ConfigInternet& internet, std::string_view metodo, std::string_view endereco,
                         const CabecalhosHttp& cabecalhos, const std::optional<std::string>& corpo,
                         uint64_t tempo_leitura_segundos, const OpcoesHttp& opcoes) {
    // A space in the method would shift the words of the request line, and a line break in a
    // header would start another one. Header values may contain tabs, names may not.
    if (tem_controlo(metodo, false) || metodo.find(' ') != std::string_view::npos)
        falhar("Método HTTP inválido.");
    for (const auto& [nome, valor] : cabecalhos)
        if (tem_controlo(nome, false) || tem_controlo(valor, true)) falhar("Cabeçalho HTTP inválido.");

    CabecalhosHttp enviar = cabecalhos;
    std::string atual(endereco);
    std::optional<Endereco> anterior;
    Prazo prazo;
    // Fixed once, before the loop, so all redirects share the same total time instead of each
    // starting anew. A total of 0 means no overall limit.
    if (opcoes.prazo_total.count() > 0) prazo = std::chrono::steady_clock::now() + opcoes.prazo_total;
    for (int pedidos = 1;; ++pedidos) {
        Endereco e = analisar_endereco(atual);
        if (anterior) {
            // `anterior` is the hop just before, not the first address, so a step down to http is
            // refused anywhere in the chain.
            if (anterior->tls && !e.tls) falhar("Redireccionamento de https para http recusado.");
            // The caller's headers may carry credentials or signatures meant for the first host only.
            if (minusculas_ascii(anterior->host) != minusculas_ascii(e.host) || anterior->porta != e.porta)
                enviar.clear();
        }
        Resposta r = um_pedido(internet, metodo, e, enviar, corpo, tempo_leitura_segundos, opcoes, prazo);
        const bool redireccao =
            r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
        // Redirects are followed for GET only. With another method, or without a Location, the
        // caller gets the 3xx reply as it is.
        if (!redireccao || metodo != "GET" || !r.localizacao)
            return RespostaHttp{r.status, std::move(r.corpo)};
        // Checked after the reply: the sixth request may still succeed, but if it redirects again
        // the chain is given up.
        if (pedidos >= kMaxPedidos) falhar("Demasiados redireccionamentos.");
        // A Location that is only a path is completed with the current scheme, host and port: "/b"
        // from host "loja" on port 443 keeps all three. The port is written out each time, and
        // valor_host() drops it again when it is the usual one.
        if (comeca(*r.localizacao, "http"))
            atual = *r.localizacao;
        else
            atual = std::string(e.tls ? "https" : "http") + "://" + e.host + ":" + std::to_string(e.porta) +
                    *r.localizacao;
        // Moved only now, because building the next address still reads `e`.
        anterior = std::move(e);
    }
}

RespostaHttp pedido_post_json(const ConfigInternet& internet, std::string_view endereco,
                              std::string corpo_json) {
    // The last number in this call and in the two below is the read time-out in seconds. It limits
    // each wait for data, not the request as a whole.
    return pedido_http(internet, "POST", endereco,
                       {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                       std::move(corpo_json), 30);
}

RespostaHttp pedido_get_json(const ConfigInternet& internet, std::string_view endereco) {
    return pedido_http(internet, "GET", endereco, {{"Accept", "application/json"}}, std::nullopt, 10);
}

RespostaHttp pedido_post(const ConfigInternet& internet, std::string_view endereco,
                         const CabecalhosHttp& cabecalhos, std::string corpo) {
    return pedido_http(internet, "POST", endereco, cabecalhos, std::move(corpo), 15);
}

}  // namespace vormali
