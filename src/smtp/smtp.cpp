// SMTP client: the dialogue, written by hand, over Asio/Beast (a private io_context per session; each socket
// operation runs with its own deadline) and Asio's OpenSSL stream for TLS, set up as core/http sets it up.
#include "smtp/smtp.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ligar_tcp.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// The size of one read, not of a line: ler_linha joins as many reads as a reply line needs.
constexpr size_t kBuffer = 8192;
// Added by autenticar to a failure once credentials have been sent; it begins with a full stop
// because it continues the server's own text.
constexpr const char* kConfirmeSenha =
    ". Confirme o utilizador e a senha (no Gmail e no Outlook use uma «senha de aplicação»).";

[[noreturn]] void falhar(std::string texto) {
    throw erro_msg(texto);
}

std::string sem_espacos_finais(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.pop_back();
    return s;
}

// The resolver, the TLS name check and make_address take a bare address, so "[::1]" becomes "::1";
// a host without both brackets passes unchanged.
std::string sem_parenteses(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::string(host);
}

std::string maiusculas_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Splits at LF only, so a CR stays at the end of its piece. There is always at least one piece:
// "a\nb" gives "a" and "b", "a\n" gives "a" and "", and an empty text gives one empty piece.
std::vector<std::string> linhas_de(std::string_view texto) {
    std::vector<std::string> r;
    size_t i = 0;
    while (true) {
        size_t f = texto.find('\n', i);
        r.emplace_back(texto.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i));
        if (f == std::string_view::npos) break;
        i = f + 1;
    }
    return r;
}

// Seeded once per thread at its first use, so threads building messages at the same time need no
// lock.
std::mt19937_64& gerador() {
    thread_local std::mt19937_64 g{std::random_device{}()};
    return g;
}

// Takes the lowest four bits each round and puts the digit in front, so 0x1a0 gives "1a0". The
// loop tests at its end so that zero still gives "0".
std::string hex_sem_zeros(uint64_t v) {
    static constexpr char kDigitos[] = "0123456789abcdef";
    std::string r;
    do {
        r.insert(r.begin(), kDigitos[v & 0xf]);
        v >>= 4;
    } while (v != 0);
    return r;
}

// A reply as ler_resposta leaves it: the code of its last line, and the text of all its lines
// without codes, joined by LF.
struct Resposta {
    uint16_t codigo = 0;
    std::string texto;
};

// One session's connection: the TCP stream, and the TLS stream over it once TLS starts.
class Ligacao {
  public:
    // The clock of the whole conversation starts here, before the name is resolved, so the time
    // spent in ligar counts against it too. The limits are kept by reference and must outlive the
    // object.
    Ligacao(std::string servidor, const LimitesSmtp& limites)
        : servidor_(std::move(servidor)),
          limites_(limites),
          prazo_(std::chrono::steady_clock::now() + limites.conversa) {}

    void ligar(uint16_t porta) {
        tcp::resolver resolver(ioc_);
        error_code ec;
        // numeric_service because the port is given as a number; no service name is looked up.
        auto resultado = resolver.resolve(sem_parenteses(servidor_), std::to_string(porta),
                                          tcp::resolver::numeric_service, ec);
        if (ec)
            falhar("Não foi possível encontrar o servidor de email " + servidor_ + ": " +
                   texto_erro_sistema(ec));
        if (resultado.empty()) falhar("Não foi possível encontrar o servidor de email " + servidor_);
        // Only the first address is tried.
        std::vector<tcp::endpoint> primeiro{resultado.begin()->endpoint()};
        // tempo also throws when resolving the name has already used up the conversation's time.
        tcp::socket s = ligar_enderecos(ioc_.get_executor(), primeiro, tempo(limites_.ligar), ec);
        if (ec) {
            // Checked first, so that a connection cut short by the conversation's limit is
            // reported as that limit and not as an unreachable server. The other operations keep
            // the same order.
            falhar_se_esgotado();
            falhar("Sem ligação ao servidor de email " + servidor_ + ":" + std::to_string(porta) + ": " +
                   texto_erro_sistema(ec));
        }
        tcp_.emplace(std::move(s));
    }

    // The TLS client handshake over the open connection: system trust store, TLS 1.2 or later, the name sent
    // and checked.
    void tls() {
        try {
            ctx_.emplace(ssl::context::tls_client);
        } catch (const std::exception& e) {
            falhar(std::string("TLS: ") + e.what());
        }
        error_code ec;
        ctx_->set_default_verify_paths(ec);
        if (!ec) ctx_->set_verify_mode(ssl::verify_peer, ec);
        if (ec) falhar("TLS: " + texto_erro_sistema(ec));
        if (SSL_CTX_set_min_proto_version(ctx_->native_handle(), TLS1_2_VERSION) != 1)
            falhar("TLS: não foi possível exigir TLS 1.2 ou posterior");
        // A server that closes without a TLS close-notify has closed all the same.
        SSL_CTX_set_options(ctx_->native_handle(), SSL_OP_IGNORE_UNEXPECTED_EOF);
        // The TLS stream takes over the open socket. Once tcp_ is reset, the presence of ssl_ is
        // what sends base(), escrever and ler_linha through TLS, so tls() needs ligar before it
        // and can run only once.
        ssl_.emplace(std::move(*tcp_), *ctx_);
        tcp_.reset();
        SSL* s = ssl_->native_handle();
        const std::string nome = sem_parenteses(servidor_);
        error_code ip_ec;
        asio::ip::make_address(nome, ip_ec);
        // An address literal is matched against the addresses in the certificate and sent without
        // SNI, which carries host names only. A host name is both sent and matched. Without this
        // step the chain would be verified but not whose certificate it is.
        const bool ok =
            !ip_ec ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), nome.c_str()) == 1
                   : SSL_set_tlsext_host_name(s, nome.c_str()) == 1 && SSL_set1_host(s, nome.c_str()) == 1;
        if (!ok) falhar("TLS: não foi possível indicar o nome " + nome);
        base().expires_after(tempo(limites_.leitura));
        // A handshake completes with an error code alone, while the handler of esperar_ec also
        // takes a byte count, hence the wrapper that passes 0.
        error_code r = esperar_ec([&](auto h) {
            ssl_->async_handshake(ssl::stream_base::client, [h](error_code e) mutable { h(e, 0); });
        });
        if (r) falhar_se_esgotado();
        if (r)
            falhar("Ligação segura ao servidor de email " + servidor_ + " falhou: " + texto_erro_sistema(r));
        // A new buffer over the secured connection.
        inicio_ = fim_ = 0;
    }

    // Writes the command and CR LF in one write.
    void escrever(std::string_view comando) {
        // The buffers only point at the caller's text; that is enough because esperar_ec returns
        // after the write has ended. For the message itself, this CR LF completes the final "."
        // line that dados_smtp leaves open.
        std::array<asio::const_buffer, 2> b{asio::buffer(comando), asio::buffer("\r\n", 2)};
        // Set once for the whole write, however many pieces it goes out in, so a large message
        // must leave within this one time.
        base().expires_after(tempo(limites_.escrita));
        error_code ec = esperar_ec([&](auto h) {
            if (ssl_)
                asio::async_write(*ssl_, b, h);
            else
                asio::async_write(*tcp_, b, h);
        });
        if (ec) falhar_se_esgotado();
        if (ec) falhar("Falha ao enviar para o servidor de email: " + texto_erro_sistema(ec));
    }

    // One line up to LF (included), or what came before the end of the stream; at most the line limit.
    std::string ler_linha() {
        std::string linha;
        while (true) {
            // Bytes left from the previous read are used before the socket is touched again, since
            // one read may bring several lines.
            if (inicio_ < fim_) {
                const char* p = std::find(buf_.data() + inicio_, buf_.data() + fim_, '\n');
                // One past the LF, or the end of the data when there is none. With "250 ok\r\n220"
                // in the buffer the LF is at 7, so 8 bytes are taken and "220" waits for the next
                // call.
                const size_t ate = static_cast<size_t>(p - buf_.data()) + (p != buf_.data() + fim_ ? 1 : 0);
                linha.append(buf_.data() + inicio_, ate - inicio_);
                inicio_ = ate;
                // Tested before looking for the LF, so a server that never ends its line is
                // stopped as well; the line exceeds the limit by at most one buffer.
                if (linha.size() > limites_.bytes_linha)
                    falhar("O servidor de email " + servidor_ + " enviou uma linha de resposta com mais de " +
                           std::to_string(limites_.bytes_linha) + " bytes.");
                if (!linha.empty() && linha.back() == '\n') return linha;
            }
            // Each read gets a fresh wait, so a server sending byte by byte never trips this one;
            // the conversation's deadline inside tempo bounds it.
            base().expires_after(tempo(espera_));
            size_t n = 0;
            error_code ec = esperar_ec(
                [&](auto h) {
                    if (ssl_)
                        ssl_->async_read_some(asio::buffer(buf_), h);
                    else
                        tcp_->async_read_some(asio::buffer(buf_), h);
                },
                &n);
            // The stream may end in the middle of a line. What has arrived is returned for
            // ler_resposta to judge; only an end with nothing read is an error here.
            if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
                if (linha.empty()) falhar("O servidor de email " + servidor_ + " fechou a ligação.");
                return linha;
            }
            if (ec) falhar_se_esgotado();
            if (ec) falhar("O servidor de email " + servidor_ + " não respondeu: " + texto_erro_sistema(ec));
            // The buffer is used up whenever this point is reached, so reading over it from the
            // start loses nothing.
            inicio_ = 0;
            fim_ = n;
        }
    }

    // One reply, single- or multi-line, within the limits of lines and bytes of one reply.
    Resposta ler_resposta() {
        Resposta r;
        size_t linhas = 0, bytes = 0;
        while (true) {
            std::string linha = ler_linha();
            // Counted before trimming, so line ends and trailing blanks count towards the limit.
            bytes += linha.size();
            if (++linhas > limites_.linhas_resposta || bytes > limites_.bytes_resposta)
                falhar("O servidor de email " + servidor_ + " enviou uma resposta com mais de " +
                       std::to_string(limites_.linhas_resposta) + " linhas ou " +
                       std::to_string(limites_.bytes_resposta / 1024) + " KiB.");
            if (!utf8_valido(linha))
                falhar("O servidor de email " + servidor_ +
                       " não respondeu: a resposta não é texto UTF-8 válido");
            // Trimming comes before the code is read: "250 \r\n" becomes "250", while "250-\r\n"
            // becomes "250-" and still announces another line.
            linha = sem_espacos_finais(std::move(linha));
            const bool codigo = linha.size() >= 3 && std::all_of(linha.begin(), linha.begin() + 3,
                                                                 [](char c) { return c >= '0' && c <= '9'; });
            if (!codigo) falhar("Resposta inválida do servidor de email: " + linha);
            // Three ASCII digits were just checked, so stoi cannot fail and the value, at most
            // 999, fits. In a multi-line reply the last line's code stands.
            r.codigo = static_cast<uint16_t>(std::stoi(linha.substr(0, 3)));
            // Skips the code and its separator: "250-SIZE 100" adds "SIZE 100". A bare "250" adds
            // only the LF below, so each reply line keeps a line of its own for linhas_de.
            if (linha.size() > 4) r.texto += linha.substr(4);
            r.texto += '\n';
            // Only a "-" after the code announces another line; a blank, or nothing, ends the
            // reply.
            if (linha.size() > 3 && linha[3] == '-') continue;
            r.texto = sem_espacos_finais(std::move(r.texto));
            return r;
        }
    }

    // `espera`: the wait for its reply, when it is not the usual one.
    std::string comando(std::string_view linha, std::initializer_list<uint16_t> esperados,
                        std::string_view etapa,
                        std::optional<std::chrono::milliseconds> espera = std::nullopt) {
        // Strictly one command, then its reply; the next command is not sent before this one is
        // answered.
        escrever(linha);
        // ler_linha reads its wait from espera_, so a longer one is set for this reply and put
        // back after it. If the reading throws, the value stays, but the session ends with the
        // exception.
        espera_ = espera.value_or(limites_.leitura);
        Resposta r = ler_resposta();
        espera_ = limites_.leitura;
        // The code must be one of those listed; any other, even another success code, ends the
        // session with the stage's name, the code and the server's text.
        if (std::find(esperados.begin(), esperados.end(), r.codigo) == esperados.end())
            falhar(std::string(etapa) + ": o servidor de email respondeu " + std::to_string(r.codigo) + " " +
                   r.texto);
        return r.texto;
    }

    // Closes the TCP socket under either kind of stream. The error is dropped because the outcome
    // of the sending is known by then.
    void fechar() {
        error_code ec;
        base().socket().close(ec);
    }

  private:
    // The TCP layer, where time-outs are set and the socket is closed, whether or not TLS lies
    // over it. Valid only after ligar.
    beast::tcp_stream& base() { return ssl_ ? ssl_->next_layer() : *tcp_; }

    // The time-out of one operation, cut to what is left of the whole conversation's time; none left ends
    // the conversation.
    std::chrono::milliseconds tempo(std::chrono::milliseconds operacao) {
        falhar_se_esgotado();
        // Rounded up so that a remainder of 0.4 ms gives a wait of 1 ms rather than none. With 3 s
        // left, a read allowed 300 s waits 3 s.
        const auto resta =
            std::chrono::ceil<std::chrono::milliseconds>(prazo_ - std::chrono::steady_clock::now());
        return std::min(operacao, resta);
    }

    void falhar_se_esgotado() {
        if (std::chrono::steady_clock::now() < prazo_) return;
        const auto segundos = std::chrono::ceil<std::chrono::seconds>(limites_.conversa).count();
        falhar("O servidor de email " + servidor_ + " não concluiu o envio em " + std::to_string(segundos) +
               " s.");
    }

    // Turns an asynchronous operation into a blocking one: `iniciar` starts it with the given
    // handler, then the io_context runs until nothing is pending. The handler may refer to locals
    // because run() returns only after it was called. Asynchronous operations are used because the
    // stream's time-outs apply only to them.
    template <class Iniciar>
    error_code esperar_ec(Iniciar iniciar, size_t* n = nullptr) {
        error_code r;
        size_t lidos = 0;
        iniciar([&r, &lidos](error_code ec, std::size_t k) {
            r = ec;
            lidos = k;
        });
        // A finished run() leaves the context stopped; without the restart, every operation after
        // the first would return at once, not done.
        ioc_.restart();
        ioc_.run();
        // Beast has its own time-out code; callers and error texts get the ordinary one.
        if (r == beast::error::timeout) r = asio::error::timed_out;
        if (n) *n = lidos;
        return r;
    }

    std::string servidor_;
    // This member must stay declared before espera_, whose initial value is read through it.
    const LimitesSmtp& limites_;
    std::chrono::steady_clock::time_point prazo_;
    std::chrono::milliseconds espera_ = limites_.leitura;  // the wait for the reply being read
    // Members are destroyed in reverse order, so the streams declared below go before the context
    // they run on.
    asio::io_context ioc_;
    std::optional<beast::tcp_stream> tcp_;
    std::optional<ssl::context> ctx_;
    std::optional<ssl::stream<beast::tcp_stream>> ssl_;
    std::array<char, kBuffer> buf_{};
    // The unread bytes of buf_ are those from inicio_ up to, not including, fim_; equal values
    // mean that a read is needed.
    size_t inicio_ = 0;
    size_t fim_ = 0;
};

// `ehlo` is the text from comando, already without codes, so the keyword stands alone on its line.
// The whole line must match, in any case.
bool oferece_starttls(const std::string& ehlo) {
    for (const auto& l : linhas_de(ehlo))
        if (maiusculas_ascii(aparar(l)) == "STARTTLS") return true;
    return false;
}

enum class Mecanismo { Plain, Login };

// The first line beginning with AUTH decides, and PLAIN wins whatever the order: "AUTH LOGIN
// PLAIN" gives Plain. LOGIN is taken only when PLAIN is not offered. With no such line, or neither
// name on it, PLAIN is tried and the server's answer decides.
Mecanismo escolher_mecanismo(const std::string& ehlo) {
    for (const auto& l : linhas_de(ehlo)) {
        const std::string m = maiusculas_ascii(l);
        if (m.size() < 4 || m.compare(0, 4, "AUTH") != 0) continue;
        std::vector<std::string> palavras;
        size_t i = 0;
        while (i < m.size()) {
            while (i < m.size() && std::isspace(static_cast<unsigned char>(m[i])))
                ++i;
            size_t j = i;
            while (j < m.size() && !std::isspace(static_cast<unsigned char>(m[j])))
                ++j;
            if (j > i) palavras.push_back(m.substr(i, j - i));
            i = j;
        }
        const auto tem = [&](std::string_view p) {
            return std::find(palavras.begin(), palavras.end(), p) != palavras.end();
        };
        if (tem("PLAIN")) return Mecanismo::Plain;
        if (tem("LOGIN")) return Mecanismo::Login;
        return Mecanismo::Plain;
    }
    return Mecanismo::Plain;
}

// PLAIN sends everything in one command; LOGIN sends the user and then the password, each in
// answer to a 334.
void autenticar(Ligacao& l, const MensagemEmail& m, const std::string& ehlo) {
    const auto com_conselho = [](const Erro& e) { return erro_msg(erro_texto(e) + kConfirmeSenha); };
    if (escolher_mecanismo(ehlo) == Mecanismo::Plain) {
        std::string credencial;
        // The credential is NUL, user, NUL, password, with nothing before the first NUL. The NULs
        // are added as characters because a "\0" literal would append nothing.
        credencial += '\0';
        credencial += m.utilizador;
        credencial += '\0';
        credencial += m.senha;
        try {
            l.comando("AUTH PLAIN " + base64_codificar(credencial), {235}, "Autenticação");
        } catch (const Erro& e) {
            throw com_conselho(e);
        }
        return;
    }
    // Outside the try: no credential has been sent yet, so a refusal here gets no advice about the
    // password.
    l.comando("AUTH LOGIN", {334}, "Autenticação");
    try {
        l.comando(base64_codificar(m.utilizador), {334}, "Autenticação");
        l.comando(base64_codificar(m.senha), {235}, "Autenticação");
    } catch (const Erro& e) {
        throw com_conselho(e);
    }
}

}  // namespace

// The return after the switch serves only a value outside the enumeration.
std::string_view nome_seguranca(Seguranca s) {
    switch (s) {
        case Seguranca::SSL:
            return "SSL";
        case Seguranca::STARTTLS:
            return "STARTTLS";
        case Seguranca::NENHUMA:
            return "NENHUMA";
    }
    return "SSL";
}

// Judges the text alone, without resolving it: another name that leads to this machine gives
// false, and so does anything that is neither "localhost" nor an address.
bool servidor_local(std::string_view servidor) {
    const std::string s = minusculas_ascii(sem_parenteses(aparar(servidor)));
    if (s == "localhost") return true;
    error_code ec;
    const auto a = asio::ip::make_address(s, ec);
    return !ec && a.is_loopback();
}

bool email_valido(std::string_view texto) {
    const std::string t = aparar(texto);
    const size_t arroba = t.find('@');
    if (arroba == std::string::npos || arroba == 0) return false;
    const std::string_view dominio = std::string_view(t).substr(arroba + 1);
    // The search for a dot comes first: an empty domain has none, so front() is never called on
    // it.
    if (dominio.find('.') == std::string_view::npos || dominio.front() == '.') return false;
    if (t.size() > 254 || t.back() == '.') return false;
    // As unsigned char, bytes of accented letters lie above "~" and are refused. Refusing
    // controls, blanks and angle brackets also keeps an address from ending the "<...>" of a MAIL
    // FROM or RCPT TO command.
    for (unsigned char c : t) {
        if (c < '!' || c > '~') return false;
        if (std::string_view("\"(),:;<>[\\]").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return dominio.find('@') == std::string_view::npos;
}

std::vector<std::string> lista_emails(std::string_view texto) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i <= texto.size()) {
        size_t f = texto.find_first_of(",; ", i);
        if (f == std::string_view::npos) f = texto.size();
        std::string peca = aparar(texto.substr(i, f - i));
        if (!peca.empty()) {
            if (!email_valido(peca)) throw erro_msg("Endereço de email inválido: " + peca);
            r.push_back(std::move(peca));
        }
        i = f + 1;
    }
    return r;
}

// Dropping CR and LF keeps a subject or name from starting a header of its own. "Olá" becomes
// "=?UTF-8?B?T2zDoQ==?=".
std::string cabecalho_mime(std::string_view valor) {
    std::string limpo;
    limpo.reserve(valor.size());
    for (char c : valor)
        if (c != '\r' && c != '\n') limpo += c;
    const bool simples = std::all_of(limpo.begin(), limpo.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (simples) return limpo;
    return "=?UTF-8?B?" + base64_codificar(limpo) + "?=";
}

// Each full line of 76 characters carries 57 bytes. The break goes before every line but the
// first, so none follows the last and the caller adds its own.
std::string base64_mime(std::string_view bytes) {
    const std::string b = base64_codificar(bytes);
    std::string r;
    r.reserve(b.size() + b.size() / 76 * 2);
    for (size_t i = 0; i < b.size(); i += 76) {
        if (i > 0) r += "\r\n";
        r.append(b, i, 76);
    }
    return r;
}

std::string data_rfc2822(Instante quando) {
    static constexpr const char* kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(quando);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The offset from UTC in minutes, negative to the west. The sign is printed apart so the
    // division works on a positive number: -12600 s is -210 min, written "-0330".
    const long desvio = tm.tm_gmtoff / 60;
    const long absoluto = desvio < 0 ? -desvio : desvio;
    char b[64];
    // Built from the tables above because strftime would take its names from the locale.
    std::snprintf(b, sizeof b, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDias[tm.tm_wday % 7],
                  tm.tm_mday, kMeses[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  desvio < 0 ? '-' : '+', absoluto / 60, absoluto % 60);
    return b;
}

std::string smtp_mensagem(const MensagemEmail& m, Instante quando) {
    const size_t arroba = m.remetente.find('@');
    const std::string dominio =
        arroba == std::string::npos ? std::string(kHostLocalSmtp) : m.remetente.substr(arroba + 1);
    // Only m.para is named; smtp_enviar gives the addresses of m.copia to the server, and no
    // header shows them.
    std::string para;
    for (const auto& p : m.para)
        para += (para.empty() ? "" : ", ") + p;
    const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(quando.time_since_epoch()).count();
    // Tells apart the Message-IDs of messages built within the same second.
    const uint32_t aleatorio = static_cast<uint32_t>(gerador()());

    std::string r;
    r += "From: " + cabecalho_mime(m.nome) + " <" + m.remetente + ">\r\n";
    r += "To: " + para + "\r\n";
    r += "Subject: " + cabecalho_mime(m.assunto) + "\r\n";
    r += "Date: " + data_rfc2822(quando) + "\r\n";
    r +=
        "Message-ID: <" + std::to_string(segundos) + "." + hex_sem_zeros(aleatorio) + "@" + dominio + ">\r\n";
    r += "MIME-Version: 1.0\r\n";
    r += "X-Mailer: Vormali\r\n";
    // Writes the content headers, the blank line that ends them and the encoded body. For a plain
    // message these headers continue the message's own; in an alternative they open one part.
    const auto parte = [&r](std::string_view tipo, std::string_view corpo) {
        r += "Content-Type: ";
        r += tipo;
        r += "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        r += base64_mime(corpo);
        r += "\r\n";
    };
    if (!m.html) {
        parte("text/plain", m.texto);
        return r;
    }
    // The boundary cannot turn up inside a part: the bodies are Base64, whose alphabet has no "-".
    const std::string fronteira = "vormali-" + hex_sem_zeros(gerador()());
    r += "Content-Type: multipart/alternative; boundary=\"" + fronteira + "\"\r\n\r\n";
    r += "--" + fronteira + "\r\n";
    // The plain text goes first because readers of multipart/alternative prefer the last form they
    // can show, here the HTML.
    parte("text/plain", m.texto);
    r += "--" + fronteira + "\r\n";
    parte("text/html", *m.html);
    r += "--" + fronteira + "--\r\n";
    return r;
}

// The server takes a line holding only "." as the end of the message, hence the doubled dots.
// ".a\r\nb\r\n" becomes "..a\r\nb\r\n.", and escrever adds the last CR LF. Only CR LF pairs count
// as line ends here.
std::string dados_smtp(const std::string& mensagem) {
    std::string r;
    r.reserve(mensagem.size() + 64);
    size_t i = 0;
    while (true) {
        size_t f = mensagem.find("\r\n", i);
        std::string_view peca =
            std::string_view(mensagem).substr(i, f == std::string::npos ? std::string::npos : f - i);
        if (!peca.empty() && peca.front() == '.') r += '.';
        r += peca;
        if (f == std::string::npos) break;
        r += "\r\n";
        i = f + 2;
    }
    // The split kept the message's own final CR LF; removing it avoids an empty line before the
    // closing dot.
    while (r.size() >= 2 && r.compare(r.size() - 2, 2, "\r\n") == 0)
        r.resize(r.size() - 2);
    r += "\r\n.";
    return r;
}

// Checks the message before any connection, then runs the dialogue in its fixed order: greeting,
// EHLO, STARTTLS if chosen, authentication, sender, recipients, data. Any failure up to the reply
// to the data throws, and the connection closes as the Ligacao is destroyed.
std::string smtp_enviar(const MensagemEmail& m, const LimitesSmtp& limites) {
    if (m.para.empty()) falhar("Indique o endereço de email do destinatário.");
    if (!email_valido(m.remetente)) falhar("Configure o email do remetente (Configurações › Email).");
    // The password crosses a plain connection only to this machine.
    if (m.seguranca == Seguranca::NENHUMA && !m.utilizador.empty() && !servidor_local(m.servidor))
        falhar(kSenhaSemSeguranca);

    Ligacao l(m.servidor, limites);
    l.ligar(m.porta);
    // With implicit TLS the handshake comes before the greeting; with STARTTLS it comes only after
    // the server has agreed to it.
    if (m.seguranca == Seguranca::SSL) l.tls();
    // The server speaks first, so this reply is read without a command.
    Resposta saudacao = l.ler_resposta();
    if (saudacao.codigo != 220)
        falhar("O servidor de email recusou a ligação: " + std::to_string(saudacao.codigo) + " " +
               saudacao.texto);

    const std::string ehlo_cmd = "EHLO " + std::string(kHostLocalSmtp);
    std::string ehlo = l.comando(ehlo_cmd, {250}, "Apresentação (EHLO)");
    if (m.seguranca == Seguranca::STARTTLS) {
        if (!oferece_starttls(ehlo))
            falhar("O servidor de email não aceita STARTTLS: escolha SSL/TLS (porta 465).");
        l.comando("STARTTLS", {220}, "Início da ligação segura (STARTTLS)");
        l.tls();
        // What the server offered before TLS no longer holds: it is asked again, and the mechanism
        // is chosen from this second answer.
        ehlo = l.comando(ehlo_cmd, {250}, "Apresentação (EHLO)");
    }
    if (!m.utilizador.empty()) autenticar(l, m, ehlo);
    l.comando("MAIL FROM:<" + m.remetente + ">", {250}, "Remetente");
    // A refused recipient throws before DATA, so the message then goes to nobody. 251 also counts
    // as accepted: the server will forward the mail.
    for (const auto* lista : {&m.para, &m.copia})
        for (const auto& endereco : *lista)
            l.comando("RCPT TO:<" + endereco + ">", {250, 251}, "Destinatário " + endereco);
    l.comando("DATA", {354}, "Envio da mensagem");
    // This 250 is the server's acceptance of the message, and it has its own, longer wait.
    const std::string resposta =
        l.comando(dados_smtp(smtp_mensagem(m)), {250}, "Envio da mensagem", limites.fim_dados);
    // Only written; the reply to QUIT is not awaited.
    try {
        l.escrever("QUIT");
    } catch (const Erro&) {
        // The message is delivered; a failed goodbye changes nothing.
    }
    l.fechar();
    return resposta;
}

}  // namespace vormali
