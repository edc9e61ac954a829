// Delivery of a finished receipt job to the station's printer, whole, by one of three routes chosen by the
// setting `ligacao`:
//
//   "ficheiro"  the path `destino` (a printer's device node, or a spool file), opened for appending with
//               O_APPEND|O_CREAT|O_NOCTTY|O_CLOEXEC; a missing path becomes an ordinary file of mode 0644
//               (before the process mask), never world-writable. A path inside the program's data folder
//               (`ConfigEscpos::pasta_dados`: the database, its journal files, the installation key) is
//               refused before anything is opened, symbolic links and ".." resolved.
//   "rede"      TCP to `destino`, completed with port 9100 when it names none: connect time-out 4 s for each
//               resolved address in turn, send time-out 5 s; nothing is read from the printer.
//   otherwise   the print queue `destino`: the program "lp" with the argument vector "-d", destino, "-o",
//               "raw" (never through a shell; "-d" always takes the next argument, so the queue name can
//               never be read as an option), the job on its standard input.
//
// Every failure is an Erro Msg with its fixed text and the system's description of the error; nothing is
// retried and the job is then lost. The job itself is never read back or changed.
//
// Thread-safe: no shared state. Blocking: runs to its end on the calling thread (the printing methods call it
// inside their call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/impressao/escpos.hpp"

namespace vormali {

// The default TCP port of network receipt printers.
inline constexpr uint16_t kPortaImpressora = 9100;

// Delivers the job by the settings' route. Throws Erro Msg.
// REQUIRES: `config` comes from ler_config_escpos or exigir_escpos_activa (the station's own settings, with
// the data folder): a destination is never taken from a method's parameters.
void enviar_para_impressora(const ConfigEscpos& config, std::string_view trabalho);

// Writes every byte to the file descriptor (`socket`: with send, never raising SIGPIPE), interrupted writes
// retried. Returns 0 or the errno; a write that takes nothing fails with EIO, a socket's send time-out with
// ETIMEDOUT.
int escrever_tudo(int fd, std::string_view dados, bool socket);

// The address a network printer is reached at: `destino` with port 9100 added when it names none
// ("10.0.0.5" -> "10.0.0.5:9100", "fe80::1" -> "[fe80::1]:9100").
std::string endereco_impressora(std::string_view destino);

}  // namespace vormali
