// The printing methods that belong to the printer settings: "impressao.estado", which shows the station's
// receipt-printer settings and the print queues of the operating system for the settings screen.
//
// Like every "impressao." method it runs on the calling station and is never forwarded to the server
// station. Thread-safe: no shared state; blocking (it runs "lpstat").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The name of the operating system this build is for, as "impressao.estado" reports it.
inline constexpr std::string_view kSistemaOperativo = "linux";

// The queue names of "lpstat -a" output: the first word of each line, blank lines skipped.
std::vector<std::string> filas_de_lpstat(std::string_view saida);

// "impressao.estado": needs a signed-in session. Replies {"config": {"acentos", "ativo", "colunas", "cortar",
// "destino", "gaveta", "ligacao", "pino"}, "impressoras": [queue names], "sistema": "linux"}; the queues are
// empty when "lpstat" cannot be run (its exit status is not looked at). The logo is not reported.
json impressao_estado(Estado& e);

}  // namespace vormali
