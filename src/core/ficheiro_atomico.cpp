// The atomic file writer: temporary file, fsync, rename (or link), folder fsync.
#include "core/ficheiro_atomico.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/cripto.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

[[noreturn]] void falhar(int erro) {
    throw std::system_error(erro, std::generic_category());
}

// A single write() may take fewer bytes than it is offered, so the loop goes on from `feito` until
// all `n` are written: of 10 bytes with 6 taken, the next call offers 4 from offset 6. A call
// interrupted by a signal is repeated.
void escrever_tudo(int fd, const char* dados, size_t n) {
    for (size_t feito = 0; feito < n;) {
        ssize_t k = ::write(fd, dados + feito, n - feito);
        if (k < 0) {
            if (errno == EINTR) continue;
            falhar(errno);
        }
        feito += static_cast<size_t>(k);
    }
}

// Makes the new directory entry itself durable, which the fsync of the file does not cover. A
// destination given as a bare name has an empty parent path, hence ".".
void sincronizar_pasta(const std::filesystem::path& pasta) {
    int fd = ::open(pasta.empty() ? "." : pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

EscritaAtomica::EscritaAtomica(std::filesystem::path destino, mode_t modo, bool modo_exato)
    : destino_(std::move(destino)) {
    // The temporary name only adds a suffix to the destination path, so both lie in the same
    // folder: rename() and link() do not work across file systems.
    temporario_ = destino_;
    temporario_ += ".tmp-" + hex_minusculo(bytes_aleatorios(8));
    fd_ = ::open(temporario_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
    if (fd_ < 0) falhar(errno);
    // open() applies the umask and fchmod() does not: 0644 under a umask of 077 is created as 0600
    // and set back to 0644 here. A constructor that throws gets no destructor call, so this branch
    // cleans up itself.
    if (modo_exato && ::fchmod(fd_, modo) != 0) {
        int erro = errno;
        ::close(fd_);
        ::unlink(temporario_.c_str());
        falhar(erro);
    }
}

EscritaAtomica::~EscritaAtomica() {
    if (fd_ >= 0) ::close(fd_);
    if (!concluida_) ::unlink(temporario_.c_str());
}

void EscritaAtomica::escrever(std::string_view dados) {
    if (fd_ < 0) falhar(EBADF);
    escrever_tudo(fd_, dados.data(), dados.size());
}

void EscritaAtomica::copiar(const std::filesystem::path& origem) {
    if (fd_ < 0) falhar(EBADF);
    int de = ::open(origem.c_str(), O_RDONLY | O_CLOEXEC);
    if (de < 0) falhar(errno);
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(de, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int erro = errno;
            ::close(de);
            falhar(erro);
        }
        if (n == 0) break;
        // `de` is a plain descriptor with no owner, so it has to be closed by hand before the
        // exception goes on.
        try {
            escrever_tudo(fd_, buf, static_cast<size_t>(n));
        } catch (...) {
            ::close(de);
            throw;
        }
    }
    ::close(de);
}

void EscritaAtomica::sincronizar() {
    if (fd_ < 0) return;
    int erro = ::fsync(fd_) != 0 ? errno : 0;
    if (::close(fd_) != 0 && erro == 0) erro = errno;
    // Cleared even when fsync or close failed, so the destructor does not close the descriptor a
    // second time; from here on escrever() and copiar() fail with EBADF.
    fd_ = -1;
    if (erro != 0) falhar(erro);
}

void EscritaAtomica::concluir(Colocacao colocacao) {
    if (concluida_) return;
    sincronizar();
    if (colocacao == Colocacao::Substituir) {
        if (::rename(temporario_.c_str(), destino_.c_str()) != 0) falhar(errno);
    } else {
        // link() refuses an existing name, so a file made meanwhile by someone else is never replaced.
        if (::link(temporario_.c_str(), destino_.c_str()) != 0) falhar(errno);
        ::unlink(temporario_.c_str());
    }
    // Stays false when rename or link throws, which leaves the destructor to remove the temporary
    // file.
    concluida_ = true;
    sincronizar_pasta(destino_.parent_path());
}

void escrever_ficheiro_atomico(const std::filesystem::path& destino, std::string_view conteudo, mode_t modo,
                               bool modo_exato, Colocacao colocacao) {
    EscritaAtomica f(destino, modo, modo_exato);
    f.escrever(conteudo);
    f.concluir(colocacao);
}

}  // namespace vormali
