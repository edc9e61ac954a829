// Child programs ("lp", "lpstat", the updater's and sharing's openers): started with posix_spawnp from an
// argument vector, never through a shell, with their standard input, output and error on pipes.
//
// Writing to a child that stops reading fails with EPIPE and never raises SIGPIPE in the program. The child
// always gets reaped: by `esperar`, or, when the object is dropped before that, on a short-lived thread of
// its own, so that the caller does not wait for it. The child starts with the default SIGPIPE action and an
// empty signal mask, whatever the program's own. Output and error are kept up to 1 MiB each (the rest is read
// and dropped).
//
// Thread-safe: one object per child, used by one thread; different objects may run at once (every pipe is
// close-on-exec, so children do not inherit each other's pipes).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vormali {

// Holds SIGPIPE back on the calling thread for its lifetime, so that a write to a pipe or socket nobody reads
// fails with EPIPE instead of raising the signal. Call `epipe()` after a write failed with EPIPE: the signal
// that write raised is then taken back before the thread's mask is restored.
class SigpipeRetido {
  public:
    SigpipeRetido();
    ~SigpipeRetido();
    SigpipeRetido(const SigpipeRetido&) = delete;
    SigpipeRetido& operator=(const SigpipeRetido&) = delete;
    void epipe() { epipe_ = true; }

  private:
    sigset_t antes_;
    bool ja_pendente_ = false;
    bool epipe_ = false;
};

class ProcessoFilho {
  public:
    // Starts `argumentos[0]`, looked up on PATH, with the whole vector as its arguments. Throws
    // std::system_error with the errno when a pipe cannot be made or the program cannot be started.
    explicit ProcessoFilho(const std::vector<std::string>& argumentos);
    ~ProcessoFilho();
    ProcessoFilho(const ProcessoFilho&) = delete;
    ProcessoFilho& operator=(const ProcessoFilho&) = delete;

    // Writes all of `dados` to the child's standard input, reading its output and error meanwhile so that a
    // chatty child cannot block it. Interrupted writes are retried; a write that takes no bytes fails.
    // Returns 0, or the errno of the failure (EPIPE when the child stopped reading).
    int escrever(std::string_view dados);
    // Closes the child's standard input (the child reads end of file).
    void fechar_entrada();
    // Closes standard input, reads output and error to their end and waits for the child. Returns 0, or the
    // errno when waiting failed.
    int esperar();

    // After esperar: the wait status (as waitpid gives it), and what the child wrote.
    int estado() const { return estado_; }
    bool terminou_bem() const;  // exited with status 0
    const std::string& saida() const { return saida_; }
    const std::string& erros() const { return erros_; }

  private:
    bool ler_disponivel(int& fd, std::string& destino);
    void fechar(int& fd);

    pid_t pid_ = -1;
    int entrada_ = -1;
    int saida_fd_ = -1;
    int erros_fd_ = -1;
    bool esperado_ = false;
    int estado_ = 0;
    std::string saida_;
    std::string erros_;
};

}  // namespace vormali
