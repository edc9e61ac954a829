// The program's own SMTP client: one call of `smtp_enviar` sends one message to one mail server over one TCP
// connection (implicit TLS, STARTTLS or plain; AUTH PLAIN or LOGIN), and `smtp_mensagem` builds the message
// itself (headers, one text part or a text-and-HTML alternative, Base64 bodies).
//
// TLS goes through OpenSSL with the system trust store (OpenSSL's default paths, so SSL_CERT_FILE and
// SSL_CERT_DIR apply, as for core/http), TLS 1.2 or later, the server name sent (SNI) and checked against the
// certificate; nothing accepts an unverified certificate. The password never crosses a plain connection to
// another computer: a user with `NENHUMA` is refused unless the server is this machine (`servidor_local`).
//
// Every failure is an Erro Msg with one of this module's Portuguese texts; nothing is retried.
//
// Thread-safe: no shared state (the random generator is per thread); `smtp_enviar` blocks, so run it on a
// blocking thread (services/partilha's `email_enviar` does).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/relogio.hpp"

namespace vormali {

// The name this client gives itself after EHLO, and the Message-ID domain of a sender without one.
inline constexpr std::string_view kHostLocalSmtp = "vormali.local";

enum class Seguranca { SSL, STARTTLS, NENHUMA };

// "SSL", "STARTTLS", "NENHUMA".
std::string_view nome_seguranca(Seguranca s);

// One message and the account that sends it.
struct MensagemEmail {
    std::string servidor;    // host name or address of the mail server
    std::string utilizador;  // login; empty: no authentication
    std::string senha;
    std::string remetente;  // MAIL FROM, the From header and the Message-ID domain
    std::string nome;       // display name in From
    uint16_t porta = 465;
    Seguranca seguranca = Seguranca::SSL;
    std::vector<std::string> para;   // named in To; already checked and trimmed
    std::vector<std::string> copia;  // blind copies: a RCPT TO each, named in no header
    std::string assunto;
    std::string texto;
    std::optional<std::string> html;  // present: an alternative of text and HTML
};

inline constexpr const char* kSenhaSemSeguranca =
    "A senha do email não pode seguir numa ligação sem segurança: escolha SSL/TLS (porta 465) ou STARTTLS "
    "(porta 587).";

// Limits of one session; the defaults are the program's. Tests shorten them. A server is never trusted to end
// what it sends: a reply line, a whole reply and the whole conversation are bounded beside each wait. The
// waits are the mail standard's (RFC 5321, 4.5.3.2): a busy server may take minutes to answer, above all to
// accept the message once it has all of it, and a send called failed while the server still works on it
// would be sent again.
struct LimitesSmtp {
    std::chrono::milliseconds ligar{15'000};        // the connection
    std::chrono::milliseconds leitura{300'000};     // each wait for incoming bytes (and the TLS handshake)
    std::chrono::milliseconds fim_dados{600'000};   // the wait for the reply to the message's end
    std::chrono::milliseconds escrita{180'000};     // each write
    std::chrono::milliseconds conversa{1'200'000};  // the whole session, from the connection to the end
    size_t bytes_linha = 4096;                      // one reply line, its CR LF included
    size_t linhas_resposta = 100;                   // lines of one reply
    size_t bytes_resposta = 65'536;                 // bytes of one reply
};

// Sends the message; returns the server's reply text to the end of the data (its 250). Blocking. Throws Erro
// Msg, also when the server oversteps a limit ("... enviou uma linha de resposta com mais de 4096 bytes.",
// "... enviou uma resposta com mais de 100 linhas ou 64 KiB.", "... não concluiu o envio em 1200 s.").
std::string smtp_enviar(const MensagemEmail& m, const LimitesSmtp& limites = {});

// The whole message as sent after DATA, before dot-stuffing; the Date is `quando` in local time.
std::string smtp_mensagem(const MensagemEmail& m, Instante quando);
inline std::string smtp_mensagem(const MensagemEmail& m) {
    return smtp_mensagem(m, agora());
}

// What follows DATA for a message text: every line beginning with "." gets another in front, the trailing
// CR LF pairs are dropped and CR LF "." is appended (sent as one command line, whose CR LF ends the data).
std::string dados_smtp(const std::string& mensagem);

// The RFC 2822 date-time of an instant in local time, with English names whatever the locale:
// "Sun, 1 Mar 2026 09:05:07 +0100".
std::string data_rfc2822(Instante quando);

// A header value: CR and LF removed; unchanged when it is then printable ASCII, else one encoded word
// "=?UTF-8?B?...?=".
std::string cabecalho_mime(std::string_view valor);

// Standard Base64 with "=" padding, CR LF after every 76 characters when more follow.
std::string base64_mime(std::string_view bytes);

// Whether the server names this machine: "localhost", an IPv4 address of 127.0.0.0/8 or "::1" (brackets
// allowed). Only these may receive a password over a plain connection.
bool servidor_local(std::string_view servidor);

// Whether a trimmed text is an acceptable e-mail address (one at sign, not first; a dot in the domain, not
// first; at most 254 bytes, not ending in "."; printable ASCII without blanks or "\"(),:;<>[\]"). Never
// fails.
bool email_valido(std::string_view texto);

// The addresses of a text typed with commas, semicolons or spaces between them, trimmed, in order, duplicates
// kept; an empty or blank text gives an empty list. Throws Erro Msg "Endereço de email inválido: " + the
// first piece that is not an address.
std::vector<std::string> lista_emails(std::string_view texto);

}  // namespace vormali
