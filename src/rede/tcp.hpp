// The TCP layer the program's servers stand on (the station server and the integration API): named threads
// with a chosen stack, listening sockets and accepted connections with a time-out on every read and write.
// Asio stays inside tcp.cpp; callers see plain bytes and texts.
//
// Thread-safety: an `EscutaTcp` is used by the one thread that accepts on it, except `porta()`; a
// `LigacaoTcp` by one thread at a time. `iniciar_fio` may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vormali {

// Starts a detached thread with its name (cut to the kernel's 15 characters) and stack size (0: the
// system's default). False when it cannot be started, with errno set to the reason.
bool iniciar_fio(const char* nome, size_t pilha, std::function<void()> corpo);

// One accepted TCP connection.
class LigacaoTcp {
  public:
    struct Impl;
    explicit LigacaoTcp(std::unique_ptr<Impl> impl);
    ~LigacaoTcp();
    LigacaoTcp(const LigacaoTcp&) = delete;
    LigacaoTcp& operator=(const LigacaoTcp&) = delete;

    // The peer's address as text ("203.0.113.9", "::1", an IPv4 client of a dual-stack socket as
    // "::ffff:203.0.113.9"); none when it cannot be read.
    std::optional<std::string> endereco_par() const;

    struct Lida {
        size_t n = 0;      // 0 with an empty `erro`: the peer closed its side
        std::string erro;  // the system's text of a failed read ("" when the read worked)
        bool tempo_esgotado = false;
    };
    // One read of at most `maximo` bytes into `destino`, waiting at most `tempo`.
    Lida ler_algum(char* destino, size_t maximo, std::chrono::milliseconds tempo);
    // Writes every byte, each write waiting at most `tempo`; false on an error or a time-out.
    bool escrever(std::string_view bytes, std::chrono::milliseconds tempo);
    // Ends the sending side (the peer reads the end of the stream); errors ignored.
    void fechar_envio();
    // Reads and drops what the peer still sends, up to `maximo` bytes or until it closes or `tempo` passes,
    // so that closing with unread bytes does not reset the connection before the peer reads the reply.
    void esvaziar(std::chrono::milliseconds tempo, size_t maximo);
    // Closes the socket; errors ignored.
    void fechar();

  private:
    std::unique_ptr<Impl> impl_;
};

// One listening TCP socket, closed in child processes, backlog 128.
class EscutaTcp {
  public:
    struct Opcoes {
        bool so_v6 = false;               // IPv6 sockets: refuse IPv4 clients (false: dual stack)
        bool reutilizar_endereco = true;  // SO_REUSEADDR
    };
    EscutaTcp();
    ~EscutaTcp();
    EscutaTcp(const EscutaTcp&) = delete;
    EscutaTcp& operator=(const EscutaTcp&) = delete;

    // Opens, binds to `endereco` (an IPv4 or IPv6 address text: "0.0.0.0", "::", "127.0.0.1", "::1") and
    // `porta` (0: one the system chooses) and listens. Returns the system's error text, or none when it
    // listens. On an error the socket is closed.
    std::optional<std::string> abrir(std::string_view endereco, uint16_t porta, const Opcoes& opcoes);
    // The port it listens on (0 when it is not open).
    uint16_t porta() const;
    // Waits for the next connection; none (with `erro` set) when accepting failed.
    std::unique_ptr<LigacaoTcp> aceitar(std::string& erro);
    void fechar();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Connects to the address and port and closes at once, giving up after `tempo`; failures ignored. Wakes a
// thread blocked accepting on that port.
void tocar_porta(std::string_view endereco, uint16_t porta, std::chrono::milliseconds tempo);

}  // namespace vormali
