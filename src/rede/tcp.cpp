// The servers' TCP layer on Boost.Asio: every connection has an io_context of its own, run by its thread for
// each read or write, so a time-out is a timer of that context (Beast's tcp_stream) and no connection waits
// on another.
#include "rede/tcp.hpp"

#include <fcntl.h>
#include <pthread.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cerrno>

namespace vormali {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

// What an operation's completion handler was given. The defaults read as success with zero bytes,
// so they count only once the handler has run.
struct Resultado {
    boost::system::error_code ec;
    size_t n = 0;
};

// Runs one asynchronous operation of a private io_context to its end.
template <class Iniciar>
Resultado correr(asio::io_context& ioc, Iniciar iniciar) {
    Resultado r;
    iniciar([&r](boost::system::error_code ec, std::size_t n) {
        r.ec = ec;
        r.n = n;
    });
    // A context whose run() ended for want of work stays stopped. Without the restart the next
    // run() would return at once, and `r` would still say zero bytes and no error, which
    // `ler_algum` reports as a close by the peer.
    ioc.restart();
    ioc.run();
    return r;
}

}  // namespace

bool iniciar_fio(const char* nome, size_t pilha, std::function<void()> corpo) {
    struct Inicio {
        std::string nome;
        std::function<void()> corpo;
    };
    // On the heap because the thread may outlive this call. The thread owns it once created; on
    // failure it is deleted below. The kernel refuses a longer name instead of cutting it:
    // "vormali-http-pedido" becomes "vormali-http-pe".
    auto* inicio = new Inicio{std::string(nome).substr(0, 15), std::move(corpo)};
    pthread_attr_t attr;
    int r = ::pthread_attr_init(&attr);
    if (r == 0 && pilha != 0) r = ::pthread_attr_setstacksize(&attr, pilha);
    if (r == 0) r = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t fio;
    if (r == 0)
        r = ::pthread_create(
            &fio, &attr,
            [](void* p) -> void* {
                std::unique_ptr<Inicio> i(static_cast<Inicio*>(p));
                ::pthread_setname_np(::pthread_self(), i->nome.c_str());
                i->corpo();
                return nullptr;
            },
            inicio);
    ::pthread_attr_destroy(&attr);
    if (r != 0) {
        delete inicio;
        // The pthread functions return their error instead of setting errno. Set after the delete,
        // which could change errno.
        errno = r;
        return false;
    }
    return true;
}

// ---- connections ----

struct LigacaoTcp::Impl {
    // Declared before the stream, which is therefore destroyed first, while its context still
    // exists.
    asio::io_context ioc{1};
    beast::tcp_stream stream{ioc};
};

LigacaoTcp::LigacaoTcp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LigacaoTcp::~LigacaoTcp() = default;

std::optional<std::string> LigacaoTcp::endereco_par() const {
    boost::system::error_code ec;
    auto par = impl_->stream.socket().remote_endpoint(ec);
    if (ec) return std::nullopt;
    return par.address().to_string();
}

LigacaoTcp::Lida LigacaoTcp::ler_algum(char* destino, size_t maximo, std::chrono::milliseconds tempo) {
    // Set anew for each operation, or the previous deadline would still count. When it passes,
    // Beast closes the socket, so no later read or write can succeed.
    impl_->stream.expires_after(tempo);
    Resultado r = correr(
        impl_->ioc, [&](auto fim) { impl_->stream.async_read_some(asio::buffer(destino, maximo), fim); });
    Lida l;
    // Asio reports the peer's close as an error; it is told apart here and returned as zero bytes
    // with an empty `erro`.
    if (r.ec == asio::error::eof) return l;
    if (r.ec) {
        l.tempo_esgotado = r.ec == beast::error::timeout;
        l.erro = r.ec.message();
        // A failure must carry some text, since an empty one means a close.
        if (l.erro.empty()) l.erro = "erro de leitura";
        return l;
    }
    l.n = r.n;
    return l;
}

bool LigacaoTcp::escrever(std::string_view bytes, std::chrono::milliseconds tempo) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes, and each part has the whole `tempo`: 100000
        // bytes sent as 60000 and 40000 may take twice that.
        impl_->stream.expires_after(tempo);
        Resultado r = correr(impl_->ioc, [&](auto fim) {
            impl_->stream.async_write_some(asio::buffer(bytes.data(), bytes.size()), fim);
        });
        if (r.ec || r.n == 0) return false;
        bytes.remove_prefix(r.n);
    }
    return true;
}

void LigacaoTcp::fechar_envio() {
    boost::system::error_code ec;
    impl_->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

void LigacaoTcp::esvaziar(std::chrono::milliseconds tempo, size_t maximo) {
    std::array<char, 4096> lixo;
    // One deadline for the whole drain: with 2000 ms, a first read that took 1500 leaves 500 to
    // the next. `maximo` is checked between reads, so the last may pass it by less than one
    // buffer.
    const auto fim = std::chrono::steady_clock::now() + tempo;
    size_t total = 0;
    while (total < maximo) {
        auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
        if (resta.count() <= 0) break;
        Lida l = ler_algum(lixo.data(), lixo.size(), resta);
        // Covers a close, an error and a time-out alike.
        if (l.n == 0) break;
        total += l.n;
    }
}

void LigacaoTcp::fechar() {
    boost::system::error_code ec;
    impl_->stream.socket().close(ec);
}

// ---- listening sockets ----

struct EscutaTcp::Impl {
    asio::io_context ioc{1};
    tcp::acceptor aceitador{ioc};
    uint16_t porta = 0;
};

EscutaTcp::EscutaTcp() : impl_(std::make_unique<Impl>()) {}
EscutaTcp::~EscutaTcp() {
    fechar();
}

std::optional<std::string> EscutaTcp::abrir(std::string_view endereco, uint16_t porta, const Opcoes& opcoes) {
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(std::string(endereco), ec);
    if (ec) return ec.message();
    tcp::endpoint ep(ip, porta);
    auto& a = impl_->aceitador;
    a.open(ep.protocol(), ec);
    // Set explicitly even when false, because the default is a system setting. This and the
    // address reuse must come before bind to have effect.
    if (!ec && ep.protocol() == tcp::v6()) a.set_option(asio::ip::v6_only(opcoes.so_v6), ec);
    if (!ec && opcoes.reutilizar_endereco) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
        ec = boost::system::error_code(errno, boost::system::system_category());
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(128, ec);
    if (!ec) {
        // Asked of the socket because with `porta` 0 the system chose the number.
        auto local = a.local_endpoint(ec);
        if (!ec) impl_->porta = local.port();
    }
    if (ec) {
        // A separate code, so that closing does not overwrite the error to be returned.
        boost::system::error_code ignorado;
        a.close(ignorado);
        impl_->porta = 0;
        return ec.message();
    }
    return std::nullopt;
}

uint16_t EscutaTcp::porta() const {
    return impl_->porta;
}

std::unique_ptr<LigacaoTcp> EscutaTcp::aceitar(std::string& erro) {
    auto impl = std::make_unique<LigacaoTcp::Impl>();
    boost::system::error_code ec;
    // Accepted into a socket of the connection's own context, so its reads and writes never depend
    // on the listener's.
    impl_->aceitador.accept(impl->stream.socket(), ec);
    if (ec) {
        erro = ec.message();
        return nullptr;
    }
    return std::make_unique<LigacaoTcp>(std::move(impl));
}

void EscutaTcp::fechar() {
    boost::system::error_code ec;
    impl_->aceitador.close(ec);
}

void tocar_porta(std::string_view endereco, uint16_t porta, std::chrono::milliseconds tempo) {
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(std::string(endereco), ec);
    if (ec) return;
    asio::io_context ioc{1};
    beast::tcp_stream s(ioc);
    s.expires_after(tempo);
    correr(ioc, [&](auto fim) {
        // A connect reports no byte count; the zero fits it to the handler `correr` supplies.
        s.async_connect(tcp::endpoint(ip, porta), [fim](boost::system::error_code e) mutable { fim(e, 0); });
    });
    s.socket().close(ec);
}

}  // namespace vormali
