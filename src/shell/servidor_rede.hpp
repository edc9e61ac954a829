// The station server: the HTTP/1.1 server on the settings' port (default 7799) that answers client stations
// and browsers with the station protocol (rede/protocolo), the information document and the front end. One
// listening thread per socket and one thread per connection (at most 48 open connections over all sockets;
// one request and one reply per connection). Beast reads each request with bounded head (64 KiB) and body
// (32 MiB) and 30 s per read and per write.
//
// A second listener on 127.0.0.1 at the station port plus two is the tunnel's entrance: everything arriving
// there came over the Internet, and only there is the tunnel's "cf-connecting-ip" header believed.
//
// Thread-safe. Once open, the server runs until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/papel_rede.hpp"

namespace vormali {

inline constexpr int kLigacoesRedeMaximas = 48;
inline constexpr size_t kCabecalhoRedeMaximo = 65536;
inline constexpr uint64_t kCorpoRedeMaximo = 33554432;

// Opens the station server with these settings and returns the port it serves. Makes and saves a salt when
// the settings have none. With the server already open on that port, returns it and does nothing else.
// Throws Erro Msg: a key shorter than 6 characters, another port already served, the port that cannot be
// opened, the salt that cannot be saved, a thread that cannot be started.
uint16_t abrir_servidor_rede(Estado& e, Config config);

// Open connections of the station server now.
int ligacoes_rede_abertas();

// Waits until every connection thread has ended (a connection is counted out of the open ones before its last
// moments); false when the time ran out first.
bool esperar_fios_ligacao_rede(std::chrono::milliseconds limite);

// A JSON reply of the station protocol: its status line, head and compact body.
std::string resposta_json(int status, const json& corpo);

}  // namespace vormali
