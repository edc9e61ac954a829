// The station's network role.
//
// The network settings (file "rede.json", record `Config`) belong to the station network; this module keeps
// the installation's current settings in its Estado, hands out copies of them, tells whether this station is
// a client of another and completes an address typed by the user with a port (connecting to it is
// core/ligar_tcp's).
//
// Thread-safe: the settings are behind a lock of their own held only while copying or replacing; the other
// functions keep no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vormali {

struct Estado;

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

// A copy of this installation's current network settings (the defaults until they are first installed).
Config config_rede_actual(Estado& e);
// Installs this installation's current network settings (at start from "rede.json", and when they are saved).
void definir_config_rede(Estado& e, Config config);

// The port this installation's station server listens on, 0 while none runs (it is set once the server is
// open and stays for the process's life: a change of port takes a restart).
uint16_t porta_servida(Estado& e);
void definir_porta_servida(Estado& e, uint16_t porta);

// The port of the tunnel's entrance on 127.0.0.1 for a station port: the port plus two (0 stands for the
// default port); 0 when there is none (a port above 65533).
uint16_t porta_tunel_rede(uint16_t porta);

// Whether these settings make this station a client of another: modo exactly "cliente" and a server address
// that is not blank.
bool e_posto_cliente(const Config& config);

// The address with a port: "host:port", "[ipv6]:port"; an address that already names a port is unchanged.
std::string normalizar_endereco(std::string_view endereco, uint16_t porta_omissao);

}  // namespace vormali
