// Delivery of receipt jobs: device or spool file, TCP socket, or the operating system's print queue.
#include "services/impressao/entrega.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ligar_tcp.hpp"
#include "core/papel_rede.hpp"
#include "core/processo.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;

// The path with symbolic links and ".." resolved as far as it exists; its plain absolute form when that
// fails.
fs::path resolvido(const fs::path& p) {
    std::error_code ec;
    fs::path absoluto = fs::absolute(p, ec);
    if (ec) absoluto = p;
    // Resolving only the part that exists lets a spool file not yet created be compared through
    // its real folder.
    fs::path r = fs::weakly_canonical(absoluto, ec);
    return ec ? absoluto.lexically_normal() : r;
}

// Whether `caminho` is the folder `pasta` or lies anywhere under it.
bool dentro_da_pasta(const fs::path& caminho, const fs::path& pasta) {
    // Both sides go through the same resolution, so a link leading into the folder compares as the
    // folder itself.
    const fs::path alvo = resolvido(caminho);
    const fs::path base = resolvido(pasta);
    auto a = alvo.begin();
    // Compared element by element, not as text: with base "/a/dados", "/a/dados/x" is inside while
    // "/a/dados2" differs at its last element. The folder itself counts as inside.
    for (auto b = base.begin(); b != base.end(); ++b, ++a) {
        if (b->empty()) continue;  // the empty last element of a folder path ending in "/"
        if (a == alvo.end() || *a != *b) return false;
    }
    return true;
}

void enviar_ficheiro(const ConfigEscpos& c, std::string_view trabalho) {
    const std::string& destino = c.destino;
    if (!c.pasta_dados.empty() && dentro_da_pasta(destino, c.pasta_dados))
        throw erro_msg("Não foi possível abrir " + destino +
                       ": o destino fica na pasta de dados do programa.");
    int fd;
    // Opening a device can be interrupted by a signal, which is no failure of the destination;
    // other errors end the loop.
    do {
        fd = ::open(destino.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw erro_msg("Não foi possível abrir " + destino + ": " + texto_erro_sistema(errno));
    // The error is kept in `e` instead of thrown here, so the descriptor is closed first. A write
    // error takes precedence over one from close.
    int e = escrever_tudo(fd, trabalho, false);
    // A device may report a failed transfer only when closed; the descriptor is released either way.
    if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
    if (e != 0) throw erro_msg("Falha a escrever em " + destino + ": " + texto_erro_sistema(e));
}

void enviar_rede(const ConfigEscpos& c, std::string_view trabalho) {
    const std::string endereco = endereco_impressora(c.destino);
    // The last colon separates the port, since an IPv6 host has colons of its own:
    // "[fe80::1]:9100" splits into "[fe80::1]" and "9100". The brackets then come off, because the
    // resolver takes the bare address.
    const size_t dois = endereco.rfind(':');
    std::string host = endereco.substr(0, dois);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string porta = dois == std::string::npos ? std::string() : endereco.substr(dois + 1);

    asio::io_context ioc;
    boost::system::error_code ec;
    tcp::resolver resolver(ioc);
    // With numeric_service the port has to be a number; no service name is looked up.
    auto resultado = resolver.resolve(host, porta, tcp::resolver::numeric_service, ec);
    if (ec) throw erro_msg("Endereço de impressora inválido (" + endereco + "): " + texto_erro_sistema(ec));
    std::vector<tcp::endpoint> enderecos;
    for (const auto& r : resultado)
        enderecos.push_back(r.endpoint());
    if (enderecos.empty()) throw erro_msg("Endereço de impressora inválido: " + endereco);

    tcp::socket s = ligar_enderecos(ioc.get_executor(), enderecos, std::chrono::seconds(4), ec);
    if (ec) throw erro_msg("Sem resposta da impressora em " + endereco + ": " + texto_erro_sistema(ec));
    // SO_SNDTIMEO only has an effect on a blocking socket. In non-blocking mode a full send buffer
    // would give EAGAIN at once, and escrever_tudo would report that as a time-out.
    s.native_non_blocking(false, ec);
    // The limit holds for each send call, not for the job: a slow printer that keeps taking bytes
    // may need longer than 5 s in total.
    const timeval cinco{5, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &cinco, sizeof cinco);  // best effort
    const int e = escrever_tudo(s.native_handle(), trabalho, true);
    s.close(ec);
    if (e != 0) throw erro_msg("Falha a enviar para " + endereco + ": " + texto_erro_sistema(e));
}

void enviar_fila(const ConfigEscpos& c, std::string_view trabalho) {
    // An optional, so that the constructor can run inside the try while the process object lives
    // on after it.
    std::optional<ProcessoFilho> lp;
    try {
        lp.emplace(std::vector<std::string>{"lp", "-d", c.destino, "-o", "raw"});
    } catch (const std::system_error& e) {
        throw erro_msg("Não foi possível executar o «lp»: " + texto_erro_sistema(e.code()));
    }
    if (int e = lp->escrever(trabalho); e != 0) {
        // Not waited for: the child is reaped off this call when `lp` is dropped.
        throw erro_msg("Falha a enviar o talão: " + texto_erro_sistema(e));
    }
    // Two different outcomes: a non-zero `e` means that the waiting itself failed, while
    // terminou_bem tells how `lp` ended.
    if (int e = lp->esperar(); e != 0) throw erro_msg("Falha a imprimir: " + texto_erro_sistema(e));
    if (!lp->terminou_bem()) {
        std::string mensagem;
        // The error output of `lp` may be in another encoding; the round trip through
        // UnicodeString turns ill-formed bytes into U+FFFD, so the message is valid UTF-8.
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(lp->erros().data(), static_cast<int32_t>(lp->erros().size())))
            .toUTF8String(mensagem);
        throw erro_msg("A fila «" + c.destino + "» recusou o talão. " + aparar(mensagem));
    }
}

}  // namespace

int escrever_tudo(int fd, std::string_view dados, bool socket) {
    SigpipeRetido retido;
    size_t feito = 0;
    while (feito < dados.size()) {
        // Both calls may take only part of the data, so `feito` marks where the next pass
        // continues. MSG_NOSIGNAL exists for send alone; write has no such flag.
        const ssize_t n = socket ? ::send(fd, dados.data() + feito, dados.size() - feito, MSG_NOSIGNAL)
                                 : ::write(fd, dados.data() + feito, dados.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Copied before anything else is called, since a later call may overwrite errno.
            const int e = errno;
            if (e == EPIPE) retido.epipe();
            // A blocking socket gives EAGAIN when its send time-out runs out.
            return socket && (e == EAGAIN || e == EWOULDBLOCK) ? ETIMEDOUT : e;
        }
        // Data is still left at this point, so going on after a zero count could loop forever.
        if (n == 0) return EIO;
        feito += static_cast<size_t>(n);
    }
    return 0;
}

std::string endereco_impressora(std::string_view destino) {
    return normalizar_endereco(destino, kPortaImpressora);
}

// A return without an exception means that the file, the socket or `lp` took the whole job, not
// that it came out on paper.
void enviar_para_impressora(const ConfigEscpos& config, std::string_view trabalho) {
    if (config.ligacao == "ficheiro")
        enviar_ficheiro(config, trabalho);
    else if (config.ligacao == "rede")
        enviar_rede(config, trabalho);
    else
        enviar_fila(config, trabalho);
}

}  // namespace vormali
