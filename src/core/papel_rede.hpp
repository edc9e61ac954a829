// The station's network role and the helpers that turn an address typed by the user into a connection.
//
// The network settings (file "rede.json", record `Config`) belong to the station network; this module keeps
// the process-wide cell that holds the current settings, hands out copies of it, tells whether this station
// is a client of another, and connects to "host:port" addresses trying every resolved address in turn.
//
// Thread-safe: the cell is behind a mutex held only while copying or replacing; the other functions keep no
// shared state.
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

inline constexpr uint16_t kPortaRede = 7799;

// The station network settings.
struct Config {
    std::string modo = "local";  // "local", "servidor" or "cliente"
    uint16_t porta = kPortaRede;
    std::string servidor;  // the server station's address, on a client station
    std::string chave;     // the network key
    std::string sal;       // the network salt
    bool web = true;       // browser access allowed
    bool operator==(const Config&) const = default;
};

// A copy of the current network settings (the defaults until they are first installed).
Config config_rede_actual();
// Installs the current network settings (at start from "rede.json", and when they are saved).
void definir_config_rede(Config config);

// Whether these settings make this station a client of another: modo exactly "cliente" and a server address
// that is not blank.
bool e_posto_cliente(const Config& config);

// The address with a port: "host:port", "[ipv6]:port"; an address that already names a port is unchanged.
std::string normalizar_endereco(std::string_view endereco, uint16_t porta_omissao);

// An I/O error of a connection attempt; what() is the system's text (or "Endereço sem resolução: ...").
class ErroIo : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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
