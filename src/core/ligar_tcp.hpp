// Connecting to "host:port" addresses, trying every resolved address in turn, each with a time-out. Kept out
// of core/papel_rede so that the widely included network settings do not bring Asio with them.
//
// Thread-safe: no shared state.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vormali {

// An I/O error of a connection attempt; what() is the system's text (or "Endereço sem resolução: ...").
class ErroIo : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The addresses "host:port" (as given by normalizar_endereco; a host in brackets is an IPv6 address) resolves
// to, in the resolver's order; possibly none. Throws ErroIo with the resolver's error text, or "Endereço
// inválido: " + the address when it names no port.
std::vector<boost::asio::ip::tcp::endpoint> resolver_endereco(std::string_view endereco);

// Connects to "host:port" (as given by normalizar_endereco), trying each resolved address in the resolver's
// order, each with the connect time-out. Returns the first connection made, bound to `executor`; throws
// ErroIo with the resolver's error, "Endereço sem resolução: " + the address, or the last attempt's error.
// Sets no read or write time-out.
boost::asio::ip::tcp::socket ligar_endereco(const boost::asio::any_io_executor& executor,
                                            std::string_view endereco, uint64_t tempo_segundos);

// Tries the endpoints in order, each with the time-out; returns the first connection, or sets `ec` to the
// last attempt's error (or to "host not found" when the list is empty) and returns a closed socket.
boost::asio::ip::tcp::socket ligar_enderecos(const boost::asio::any_io_executor& executor,
                                             const std::vector<boost::asio::ip::tcp::endpoint>& enderecos,
                                             std::chrono::milliseconds tempo, boost::system::error_code& ec);

}  // namespace vormali
