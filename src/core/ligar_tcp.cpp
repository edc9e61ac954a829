// Connecting to "host:port" addresses with a time-out per attempt.
#include "core/ligar_tcp.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <climits>

#include "core/erro_sistema.hpp"

namespace vormali {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

boost::system::error_code erro_sistema(int e) {
    return boost::system::error_code(e, boost::system::system_category());
}

// One connection attempt with a time-out: a non-blocking connect() waited on with poll().
boost::system::error_code tentar(tcp::socket& s, const tcp::endpoint& ep, std::chrono::milliseconds tempo) {
    boost::system::error_code ec;
    s.open(ep.protocol(), ec);
    if (ec) return ec;
    s.non_blocking(true, ec);
    if (ec) return ec;
    if (::connect(s.native_handle(), ep.data(), static_cast<socklen_t>(ep.size())) != 0) {
        if (errno != EINPROGRESS) return erro_sistema(errno);
        auto limite = std::chrono::steady_clock::now() + tempo;
        pollfd p{s.native_handle(), POLLOUT, 0};
        while (true) {
            auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                limite - std::chrono::steady_clock::now());
            int ms = static_cast<int>(std::clamp<int64_t>(resta.count(), 0, INT_MAX));
            int k = ::poll(&p, 1, ms);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return erro_sistema(errno);
            if (k == 0) return asio::error::timed_out;
            break;
        }
        int erro = 0;
        socklen_t tamanho = sizeof erro;
        if (::getsockopt(s.native_handle(), SOL_SOCKET, SO_ERROR, &erro, &tamanho) != 0)
            return erro_sistema(errno);
        if (erro != 0) return erro_sistema(erro);
    }
    s.non_blocking(false, ec);
    return ec;
}

}  // namespace

tcp::socket ligar_enderecos(const asio::any_io_executor& executor,
                            const std::vector<tcp::endpoint>& enderecos, std::chrono::milliseconds tempo,
                            boost::system::error_code& ec) {
    ec = asio::error::host_not_found;
    for (const auto& ep : enderecos) {
        tcp::socket s(executor);
        ec = tentar(s, ep, tempo);
        if (!ec) return s;
        boost::system::error_code ignorado;
        s.close(ignorado);
    }
    return tcp::socket(executor);
}

std::vector<tcp::endpoint> resolver_endereco(std::string_view endereco) {
    size_t dois = endereco.rfind(':');
    if (dois == std::string_view::npos) throw ErroIo("Endereço inválido: " + std::string(endereco));
    std::string host(endereco.substr(0, dois));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string porta(endereco.substr(dois + 1));

    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    boost::system::error_code ec;
    auto resultado = resolver.resolve(host, porta, tcp::resolver::numeric_service, ec);
    if (ec) throw ErroIo(texto_erro_sistema(ec));
    std::vector<tcp::endpoint> lista;
    for (const auto& r : resultado)
        lista.push_back(r.endpoint());
    return lista;
}

tcp::socket ligar_endereco(const asio::any_io_executor& executor, std::string_view endereco,
                           uint64_t tempo_segundos) {
    std::vector<tcp::endpoint> lista = resolver_endereco(endereco);
    if (lista.empty()) throw ErroIo("Endereço sem resolução: " + std::string(endereco));
    auto tempo = std::chrono::milliseconds(std::min<uint64_t>(tempo_segundos, 86400ull * 365) * 1000);
    boost::system::error_code ec;
    tcp::socket s = ligar_enderecos(executor, lista, tempo, ec);
    if (ec) throw ErroIo(texto_erro_sistema(ec));
    return s;
}

}  // namespace vormali
