// A stand-in mail server for tests, on a free port of 127.0.0.1: TLS from the first byte ("SSL"), plain with
// STARTTLS (offered or not), or plain throughout, with the certificate of the test authority of
// servidores.hpp. It records every command line and every message's data, and answers the usual codes unless
// the test scripts another reply for a command.
//
//   AutoridadeTeste ac;  ac.confiar();
//   ServidorSmtp srv({.modo = ServidorSmtp::Modo::Ssl, .ac = &ac});
//   ... smtp_enviar(mensagem with servidor "localhost", porta srv.porta(), Seguranca::SSL) ...
//   srv.comandos()     // {"EHLO vormali.local", "AUTH PLAIN ...", "MAIL FROM:<...>", ...}
//   srv.mensagens()    // the data of each message as received, without the final "." line
//
// Default replies: greeting 220; EHLO 250 with the extension lines; STARTTLS 220 then the TLS handshake (when
// a certificate authority is given); AUTH PLAIN 235; AUTH LOGIN 334, 334, 235; MAIL and RCPT 250; DATA 354,
// then 250 after the data; QUIT 221; anything else 500.
//
// Thread-safe: records behind a mutex; each connection on a thread of its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "substitutos/servidores.hpp"

namespace vormali::teste {

class ServidorSmtp : public ServidorBase {
  public:
    enum class Modo { Simples, Ssl };
    struct Config {
        Modo modo = Modo::Simples;
        const AutoridadeTeste* ac = nullptr;  // needed for Ssl and for accepting STARTTLS
        // The EHLO reply's lines after the first ("AUTH PLAIN LOGIN", "STARTTLS"...).
        std::vector<std::string> extensoes = {"AUTH PLAIN LOGIN", "8BITMIME"};
        std::string saudacao = "220 smtp.teste ESMTP pronto\r\n";
        bool fechar_apos_saudacao = false;
        // A scripted raw reply (CR LF included) for a command line, or none for the default.
        std::function<std::optional<std::string>(const std::string& comando)> responder;
    };

    struct Comando {
        std::string linha;
        bool seguro = false;  // arrived over TLS
    };

    explicit ServidorSmtp(Config config);
    ~ServidorSmtp() override;

    std::vector<std::string> comandos() const;
    std::vector<Comando> comandos_com_tls() const;
    std::vector<std::string> mensagens() const;
    // The TLS server names the client sent (one per handshake).
    std::vector<std::string> nomes_sni() const;
    // How many connections were accepted.
    int ligacoes() const;
    // Waits until `n` connections have ended (the client's QUIT is then recorded).
    void esperar_fim(int n = 1);

  private:
    void atender(int fd) override;
    Config config_;
    SSL_CTX* tls_ = nullptr;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Comando> comandos_;
    std::vector<std::string> mensagens_;
    std::vector<std::string> sni_;
    int aceites_ = 0;
    int terminadas_ = 0;
};

}  // namespace vormali::teste
