// Child programs on pipes: posix_spawnp with an argument vector, writes without SIGPIPE, and reaping.
#include "core/processo.hpp"
#include "core/fio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

// Runs a child program and talks to it over three pipes. The constructor makes the pipes and
// spawns; `escrever` feeds standard input while collecting output and error through
// `ler_disponivel`; `esperar` closes the input, drains the rest and reaps; the destructor hands a
// child still running to a detached thread. The descriptors carry the state: -1 means closed, and
// `poll` skips negative ones. `SigpipeRetido` keeps SIGPIPE blocked around the writes.
extern char** environ;

namespace vormali {

namespace {

constexpr size_t kLimiteRecolha = 1 << 20;

void fechar_par(int p[2]) {
    for (int k = 0; k < 2; ++k)
        if (p[k] >= 0) ::close(p[k]);
}

void sem_bloqueio(int fd) {
    int f = ::fcntl(fd, F_GETFL);
    if (f >= 0) ::fcntl(fd, F_SETFL, f | O_NONBLOCK);
}

sigset_t so_sigpipe() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}

}  // namespace

// Blocks first, then looks: a SIGPIPE already pending here did not come from this object's writes,
// so the destructor must not consume it.
SigpipeRetido::SigpipeRetido() {
    const sigset_t s = so_sigpipe();
    pthread_sigmask(SIG_BLOCK, &s, &antes_);
    sigset_t pendentes;
    sigpending(&pendentes);
    ja_pendente_ = sigismember(&pendentes, SIGPIPE) == 1;
}

SigpipeRetido::~SigpipeRetido() {
    if (epipe_ && !ja_pendente_) {
        // SIGPIPE from a write is directed at the writing thread: take it back while it is still blocked.
        const sigset_t s = so_sigpipe();
        const timespec zero{};
        while (sigtimedwait(&s, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &antes_, nullptr);
}

ProcessoFilho::ProcessoFilho(const std::vector<std::string>& argumentos) {
    if (argumentos.empty()) throw std::system_error(EINVAL, std::generic_category());
    int entrada[2] = {-1, -1}, saida[2] = {-1, -1}, erros[2] = {-1, -1};
    if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(saida, O_CLOEXEC) != 0 ||
        ::pipe2(erros, O_CLOEXEC) != 0) {
        // Saved before the closes, which may overwrite errno. Pipes not yet made still hold -1 and
        // are skipped.
        const int e = errno;
        fechar_par(entrada), fechar_par(saida), fechar_par(erros);
        throw std::system_error(e, std::generic_category());
    }

    posix_spawn_file_actions_t accoes;
    posix_spawn_file_actions_init(&accoes);
    // The copies dup2 makes lack close-on-exec, so the pipes reach the child only as descriptors
    // 0, 1 and 2.
    posix_spawn_file_actions_adddup2(&accoes, entrada[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&accoes, saida[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&accoes, erros[1], STDERR_FILENO);
    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    // A blocked mask and an ignored SIGPIPE both survive exec, so both are reset explicitly.
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t vazio;
    sigemptyset(&vazio);
    posix_spawnattr_setsigmask(&atributos, &vazio);
    sigset_t por_omissao;
    sigemptyset(&por_omissao);
    sigaddset(&por_omissao, SIGPIPE);
    posix_spawnattr_setsigdefault(&atributos, &por_omissao);

    std::vector<char*> argv;
    argv.reserve(argumentos.size() + 1);
    for (const auto& a : argumentos)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, argv[0], &accoes, &atributos, argv.data(), environ);
    posix_spawn_file_actions_destroy(&accoes);
    posix_spawnattr_destroy(&atributos);

    ::close(entrada[0]), ::close(saida[1]), ::close(erros[1]);
    entrada_ = entrada[1];
    saida_fd_ = saida[0];
    erros_fd_ = erros[0];
    // posix_spawnp returns the error number itself. The destructor does not run when a constructor
    // throws, so the pipes must be closed here.
    if (rc != 0) {
        pid_ = -1;
        fechar(entrada_), fechar(saida_fd_), fechar(erros_fd_);
        throw std::system_error(rc, std::generic_category());
    }
    // `ler_disponivel` reads until EAGAIN; on a blocking pipe it would stall there, and a large
    // write could stall likewise.
    sem_bloqueio(entrada_);
    sem_bloqueio(saida_fd_);
    sem_bloqueio(erros_fd_);
}

ProcessoFilho::~ProcessoFilho() {
    fechar(entrada_), fechar(saida_fd_), fechar(erros_fd_);
    if (pid_ <= 0 || esperado_) return;
    int estado;
    if (::waitpid(pid_, &estado, WNOHANG) != 0) return;  // reaped now, or not ours to reap
    // Still running: reap it off the caller's path.
    iniciar_fio("vormali-filho", [pid = pid_] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void ProcessoFilho::fechar(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Drains `fd` until it would block (returns true) or ends (returns false, with `fd` closed and set
// to -1).
bool ProcessoFilho::ler_disponivel(int& fd, std::string& destino) {
    char buf[16384];
    while (fd >= 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // With 1,048,000 bytes already kept, 576 more fit: of a 16,384-byte read, 15,808 are
            // dropped. Reading goes on past the limit so that the child does not block on a full
            // pipe.
            const size_t cabe = kLimiteRecolha - std::min(kLimiteRecolha, destino.size());
            destino.append(buf, std::min(cabe, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        fechar(fd);  // end of file, or an error: nothing more will come
    }
    return false;
}

int ProcessoFilho::escrever(std::string_view dados) {
    if (entrada_ < 0) return EBADF;
    SigpipeRetido retido;
    int erro = 0;
    size_t feito = 0;
    while (feito < dados.size()) {
        pollfd fds[3] = {{entrada_, POLLOUT, 0}, {saida_fd_, POLLIN, 0}, {erros_fd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            erro = errno;
            break;
        }
        if (fds[1].revents != 0) ler_disponivel(saida_fd_, saida_);
        if (fds[2].revents != 0) ler_disponivel(erros_fd_, erros_);
        // An error on the pipe also sets revents, so a child that stopped reading shows up as the
        // write below failing with EPIPE.
        if (fds[0].revents == 0) continue;
        const size_t resta = std::min<size_t>(dados.size() - feito, 65536);
        const ssize_t n = ::write(entrada_, dados.data() + feito, resta);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            erro = errno;
            break;
        }
        if (n == 0) {
            erro = EIO;
            break;
        }
        feito += static_cast<size_t>(n);
    }

    if (erro == EPIPE) retido.epipe();
    return erro;
}

void ProcessoFilho::fechar_entrada() {
    fechar(entrada_);
}

// Drains before waiting: a child blocked on a full output pipe could not exit, and waitpid would
// not return.
int ProcessoFilho::esperar() {
    fechar_entrada();
    while (saida_fd_ >= 0 || erros_fd_ >= 0) {
        pollfd fds[2] = {{saida_fd_, POLLIN, 0}, {erros_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) ler_disponivel(saida_fd_, saida_);
        if (fds[1].revents != 0) ler_disponivel(erros_fd_, erros_);
    }
    fechar(saida_fd_), fechar(erros_fd_);
    // Set even if waitpid then fails, so that the destructor leaves the pid alone.
    esperado_ = true;
    while (::waitpid(pid_, &estado_, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// False before `esperar`, and for a child killed by a signal.
bool ProcessoFilho::terminou_bem() const {
    return esperado_ && WIFEXITED(estado_) && WEXITSTATUS(estado_) == 0;
}

}  // namespace vormali
