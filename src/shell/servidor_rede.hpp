// The station server: the HTTP/1.1 server on the settings' port (default 7799) that answers client stations
// and browsers with the station protocol (rede/protocolo), the information document and the front end, on
// the program's one HTTP server (rede/servidor_http). One request and one reply per connection; the head at
// most 64 KiB (10 s from its first byte, on the tunnel's entrance from the acceptance), the body 32 MiB, 30 s
// per read and per write, and the whole request, 10 s after that same moment, at 512 bytes a second on
// average at least (each byte buys about two milliseconds: a large body on a link of 8 kbit/s or a little
// less passes, one sent a byte at a time is refused and gives its place back). Through the tunnel, the
// request of a caller that has not yet sealed one with the network key must also be whole 30 s after its
// acceptance, at whatever pace ("Leitura interrompida: o pedido não chegou em 30 s").
//
// Connections: at most 48 open over both listeners. An address that has not yet sealed a request with the
// network key has 8 of them, and all such addresses together 24; an address that has, 24 (no one address
// takes every place); 12 are kept for such addresses, each while it holds fewer than 6 (a browser's
// connections to one server), so that addresses with the key holding many never take them all. An IPv6
// address is counted by its /64. The tunnel's entrance has places of its own: 12 for connections waiting for
// their head (10 s from their acceptance at most; beyond them, connections wait to be accepted), and 12 for
// requests whose head named the caller, of which each caller (by its /64) holds 6 at most; a request over
// them is answered busy (503) without taking one, and one that finds the 12 taken waits for one until 10 s
// after its acceptance (then busy). A caller there whose request was refused for coming slower than the
// minimum pace, or not whole within its 30 s, holds 1 of them, all such callers together 3, and none when the
// 12 are taken (busy at once, without waiting), until 60 s after its last request refused for its pace or
// over these bounds: a slow sender that reconnects at once took each place back and, with a few others, kept
// the 12 taken. A locked-out address is answered from the head, before its body is read; so is a body above 1
// MiB from a caller that has not sealed a request with the key (through the tunnel: that caller) once such
// bodies being read reach 64 MiB (busy, 503). A body shorter than its Content-Length (the peer closed) is
// refused, never run. Handlers run on at most 48 worker threads ("vormali-rede-pedido", 8 MiB stack). Heads
// are read by the program's strict head reader (rede/cabeca_http): what it refuses is answered "Pedido
// inválido: " and what is wrong, 400 (501 for a transfer coding not known); a body framed by chunks is not
// read, 411.
//
// A second listener on 127.0.0.1 at the station port plus two is the tunnel's entrance: everything arriving
// there came over the Internet, and only there is the tunnel's "cf-connecting-ip" header believed.
//
// Thread-safe. Once open, the server runs as long as its state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/papel_rede.hpp"

namespace vormali {

inline constexpr int kLigacoesRedeMaximas = 48;
inline constexpr int kLigacoesRedePorEndereco = 8;
inline constexpr int kLigacoesRedePorEnderecoComChave = 24;
inline constexpr int kLigacoesRedeReservadas = 12;
inline constexpr int kLigacoesRedeReservadasPorEndereco = 6;
inline constexpr int kLigacoesRedeTunel = 12;
inline constexpr int kLigacoesRedePorChamadorDoTunel = 6;
// A caller through the tunnel whose request came slower than the minimum pace: its requests at once, and
// those of all such callers together, until `kMarcaLentoRede` after its last request refused for its pace or
// over these bounds.
inline constexpr int kLigacoesRedePorChamadorLento = 1;
inline constexpr int kLigacoesRedeTunelLentos = 3;
inline constexpr std::chrono::milliseconds kMarcaLentoRede{60000};
inline constexpr size_t kCabecalhoRedeMaximo = 65536;
inline constexpr uint64_t kCorpoRedeMaximo = 33554432;
// A request must come at this pace (bytes a second, on average) once the grace has passed from its first
// byte (through the tunnel from its acceptance).
inline constexpr uint32_t kRitmoMinimoRede = 512;
inline constexpr std::chrono::milliseconds kFolgaRitmoRede{10000};
// Through the tunnel, a caller that has not sealed a request with the network key sends its whole request
// within this time of its acceptance.
inline constexpr std::chrono::milliseconds kJanelaTunelSemChave{30000};

// Opens the station server with these settings and returns the port it serves. Makes and saves a salt when
// the settings have none. With the server already open on that port, returns it and does nothing else.
// Throws Erro Msg: a key shorter than 6 characters, another port already served, the port that cannot be
// opened, the salt that cannot be saved, a thread that cannot be started.
uint16_t abrir_servidor_rede(Estado& e, Config config);

// Open connections of the state's station server now.
int ligacoes_rede_abertas(Estado& e);

// Waits until no connection of any server of the program is left (a connection is counted out of the open
// ones before its last moments); false when the time ran out first.
bool esperar_fios_ligacao_rede(std::chrono::milliseconds limite);

// A JSON reply of the station protocol: its status line, head and compact body.
std::string resposta_json(int status, const json& corpo);

}  // namespace vormali
