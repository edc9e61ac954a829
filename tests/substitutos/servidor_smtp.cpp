// Stand-in mail server: scripted SMTP replies over plain, STARTTLS or implicit TLS connections.
#include "substitutos/servidor_smtp.hpp"

#include <sys/socket.h>

#include <cctype>
#include <stdexcept>

namespace vormali::teste {

namespace {

// One connection, plain or TLS, read line by line.
struct CanalSmtp {
    int fd = -1;
    SSL* ssl = nullptr;
    // Bytes received beyond the last line handed out. One read can bring several commands, or half
    // of one, so they wait here for the next call of `linha`.
    std::string buf;

    // Gives the number of bytes read, or 0 for a closed connection, an error and a timeout alike,
    // so callers have a single end condition.
    long ler(char* b, size_t n) {
        if (ssl) {
            int k = SSL_read(ssl, b, static_cast<int>(n));
            return k > 0 ? k : 0;
        }
        ssize_t k = ::recv(fd, b, n, 0);
        return k > 0 ? static_cast<long>(k) : 0;
    }
    // Repeats until all of `d` is out, since one send may take only part of it. False means the
    // peer is gone, possibly after receiving a part.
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
    // One line with its CR LF; none when the peer went away first.
    std::optional<std::string> linha() {
        while (true) {
            // Look in the buffer before reading: the wanted line may have come with the previous
            // one, and a read would then block for bytes the client is not going to send.
            size_t f = buf.find('\n');
            if (f != std::string::npos) {
                std::string l = buf.substr(0, f + 1);
                buf.erase(0, f + 1);
                return l;
            }
            char b[4096];
            long k = ler(b, sizeof b);
            if (k <= 0) return std::nullopt;
            buf.append(b, static_cast<size_t>(k));
        }
    }
};

// Takes off every trailing CR and LF, so records and scripted replies see "QUIT" whether the
// client ended it with CR LF or LF alone.
std::string sem_fim_de_linha(std::string l) {
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
        l.pop_back();
    return l;
}

// Prefix test ignoring case, as SMTP verbs may come in either: "mail from:<a>" matches "MAIL
// FROM:". The unsigned char casts keep bytes above 127 valid for `toupper`.
bool comeca(const std::string& s, std::string_view p) {
    if (s.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(p[i])))
            return false;
    return true;
}

}  // namespace

ServidorSmtp::ServidorSmtp(Config config) : config_(std::move(config)) {
    if (config_.ac) tls_ = config_.ac->contexto_servidor();
    // Without a context no handshake could be made. Throwing here, before `iniciar`, means no
    // thread has been started yet.
    if (config_.modo == Modo::Ssl && !tls_)
        throw std::logic_error("ServidorSmtp: SSL sem autoridade de teste");
    // Last step: from here connections may be served on other threads, which read `config_` and
    // `tls_` without a lock.
    iniciar();
}

ServidorSmtp::~ServidorSmtp() {
    // Must come first: it joins the connection threads, which still use `tls_` and the records of
    // this class.
    parar();
    if (tls_) SSL_CTX_free(tls_);
}

std::vector<std::string> ServidorSmtp::comandos() const {
    std::lock_guard l(m_);
    std::vector<std::string> r;
    for (const auto& c : comandos_)
        r.push_back(c.linha);
    return r;
}

std::vector<ServidorSmtp::Comando> ServidorSmtp::comandos_com_tls() const {
    std::lock_guard l(m_);
    return comandos_;
}

std::vector<std::string> ServidorSmtp::mensagens() const {
    std::lock_guard l(m_);
    return mensagens_;
}

std::vector<std::string> ServidorSmtp::nomes_sni() const {
    std::lock_guard l(m_);
    return sni_;
}

int ServidorSmtp::ligacoes() const {
    std::lock_guard l(m_);
    return aceites_;
}

void ServidorSmtp::esperar_fim(int n) {
    std::unique_lock l(m_);
    // Counts endings since the server started, not since this call. After 60 seconds it returns
    // anyway without reporting it, so the test's own checks must notice what is absent.
    cv_.wait_for(l, std::chrono::seconds(60), [&] { return terminadas_ >= n; });
}

void ServidorSmtp::atender(int fd) {
    {
        // Counted before any handshake, so a connection whose TLS fails is included in `ligacoes`.
        std::lock_guard l(m_);
        ++aceites_;
    }
    CanalSmtp c{fd, nullptr, {}};
    // Performs the server side of the handshake, for implicit TLS and STARTTLS alike. `c.ssl`
    // stays set on failure too, and `terminar` frees it.
    const auto apertar_mao = [&]() {
        c.ssl = SSL_new(tls_);
        SSL_set_fd(c.ssl, fd);
        const bool ok = SSL_accept(c.ssl) == 1;
        if (ok) {
            const char* sni = SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name);
            std::lock_guard l(m_);
            // Only completed handshakes are recorded; a client that sent no server name leaves an
            // empty string, keeping one entry per handshake.
            sni_.push_back(sni ? sni : "");
        }
        // Drops whatever was read in clear before the handshake, so that it is not taken for
        // commands received over TLS.
        c.buf.clear();
        return ok;
    };
    // Every way out of `atender` goes through here exactly once; a path that skipped it would
    // leave `esperar_fim` waiting for its full time. The descriptor itself is closed by
    // `ServidorBase` after `atender` returns.
    const auto terminar = [&] {
        if (c.ssl) {
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        std::lock_guard l(m_);
        ++terminadas_;
        cv_.notify_all();
    };
    if (config_.modo == Modo::Ssl && !apertar_mao()) return terminar();
    c.escrever(config_.saudacao);
    if (config_.fechar_apos_saudacao) {
        // End our side only and read what the client still sends until it closes: closing with its EHLO
        // unread would reset the connection instead of ending it.
        ::shutdown(fd, SHUT_WR);
        char resto[512];
        while (::recv(fd, resto, sizeof resto, 0) > 0) {
        }
        return terminar();
    }

    while (auto bruta = c.linha()) {
        const std::string linha = sem_fim_de_linha(*bruta);
        {
            std::lock_guard l(m_);
            // Recorded before any reply is sent, so a client that has its answer can count on the
            // command being in the list.
            comandos_.push_back({linha, c.ssl != nullptr});
        }
        bool dados_ja_aceites = false;
        if (config_.responder) {
            if (auto r = config_.responder(linha)) {
                c.escrever(*r);
                // A scripted reply replaces the default one and ends the step, with one exception:
                // a "354..." to DATA means the client will now send the message, which must still
                // be read. After a "550..." the next line is a command again.
                if (!comeca(linha, "DATA") || r->substr(0, 3) != "354") continue;
                dados_ja_aceites = true;
            }
        }
        if (comeca(linha, "DATA")) {
            if (!dados_ja_aceites) c.escrever("354 Termine com <CRLF>.<CRLF>\r\n");
            std::string dados;
            while (true) {
                auto l = c.linha();
                // The client left in the middle of the data: the incomplete message is not
                // recorded.
                if (!l) return terminar();
                // Only a line of exactly a dot and CR LF ends the data. Lines are stored as they
                // came, so one starting with a doubled dot keeps both.
                if (*l == ".\r\n") break;
                dados += *l;
            }
            {
                std::lock_guard g(m_);
                mensagens_.push_back(dados);
            }
            std::optional<std::string> r;
            // The script is asked about the end of the data under the name ".", which is not added
            // to the recorded commands.
            if (config_.responder) r = config_.responder(".");
            c.escrever(r ? *r : "250 2.0.0 Ok: guardada como A1B2C3\r\n");
        } else if (comeca(linha, "EHLO ") || comeca(linha, "HELO ")) {
            std::vector<std::string> l{"smtp.teste"};
            l.insert(l.end(), config_.extensoes.begin(), config_.extensoes.end());
            std::string r;
            // Every line but the last takes "250-", the mark of a continued reply. With the
            // default extensions: "250-smtp.teste", "250-AUTH PLAIN LOGIN", "250 8BITMIME".
            for (size_t i = 0; i < l.size(); ++i)
                r += std::string(i + 1 < l.size() ? "250-" : "250 ") + l[i] + "\r\n";
            c.escrever(r);
        } else if (comeca(linha, "STARTTLS") && tls_ && !c.ssl) {
            // The reply must go out in clear before the handshake starts. This branch needs a
            // context and a connection still plain; otherwise STARTTLS falls through to the 500
            // reply.
            c.escrever("220 2.0.0 Pronto para TLS\r\n");
            if (!apertar_mao()) return terminar();
        } else if (comeca(linha, "AUTH PLAIN")) {
            c.escrever("235 2.7.0 Autenticado\r\n");
        } else if (comeca(linha, "AUTH LOGIN")) {
            c.escrever("334 VXNlcm5hbWU6\r\n");
            // Two client lines follow: the first is answered with the second 334, the next with
            // 235. Both are recorded among the commands.
            for (const char* seguinte : {"334 UGFzc3dvcmQ6\r\n", "235 2.7.0 Autenticado\r\n"}) {
                auto l = c.linha();
                if (!l) return terminar();
                {
                    std::lock_guard g(m_);
                    comandos_.push_back({sem_fim_de_linha(*l), c.ssl != nullptr});
                }
                std::optional<std::string> r;
                if (config_.responder) r = config_.responder(sem_fim_de_linha(*l));
                c.escrever(r ? *r : seguinte);
                // A scripted reply ends the exchange early, so a refusal after the first line
                // makes the client's next line an ordinary command.
                if (r) break;
            }
        } else if (comeca(linha, "MAIL FROM:") || comeca(linha, "RCPT TO:")) {
            c.escrever("250 2.1.0 Ok\r\n");
        } else if (comeca(linha, "QUIT")) {
            c.escrever("221 2.0.0 Adeus\r\n");
            break;
        } else {
            c.escrever("500 5.5.2 Comando desconhecido\r\n");
        }
    }
    terminar();
}

}  // namespace vormali::teste
