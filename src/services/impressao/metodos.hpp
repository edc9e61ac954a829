// The printing methods that belong to the printer settings: "impressao.estado", which shows the station's
// receipt-printer settings and the print queues of the operating system for the settings screen.
//
// Like every "impressao." method it runs on the calling station and is never forwarded to the server
// station; and like every one of them it serves only the shop's own stations (see exigir_posto_local).
// Thread-safe: no shared state; blocking (it runs "lpstat").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The name of the operating system this build is for, as "impressao.estado" reports it.
inline constexpr std::string_view kSistemaOperativo = "linux";

// The first step of every "impressao." method: the printer, the drawer and the display are worked only for
// this station's own window or console and for the shop's other stations and browsers on the local network;
// a call from the browser access over the Internet or from the integration API is refused before anything
// is read or sent. Throws Erro Msg "A impressora, a gaveta e o visor só se usam a partir de um posto da rede
// local.".
void exigir_posto_local();

// The queue names of "lpstat -a" output: the first word of each line, blank lines skipped.
std::vector<std::string> filas_de_lpstat(std::string_view saida);

// "impressao.estado": refused to remote callers (exigir_posto_local); needs a signed-in session. Replies
// {"config": {"acentos", "ativo", "colunas", "cortar", "destino", "gaveta", "ligacao", "pino"},
// "impressoras": [queue names], "sistema": "linux"}; the queues are empty when "lpstat" cannot be run (its
// exit status is not looked at). The logo is not reported.
json impressao_estado(Estado& e);

}  // namespace vormali
