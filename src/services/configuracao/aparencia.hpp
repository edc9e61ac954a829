// The interface palette ("jogo de cores") of the whole installation, kept as the setting "aparencia.cores".
// The back end knows the seven named palettes by name only (their colours belong to the front end); the
// custom palette "personalizada" carries its main colour `marca` and accent colour `destaque`. The first-run
// setup validates and stores its palette with these operations, and "setup.estado" shows `ler_aparencia`.
// Thread-safe.
#pragma once

#include <string_view>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// True when the text is "#" followed by exactly six ASCII hexadecimal digits (either case). Pure.
bool cor_hex_valida(std::string_view texto);

// The normalised palette object of any JSON value: {"paleta"} for a named palette, {"destaque", "marca",
// "paleta"} (colours lower-cased) for "personalizada". Pure. Throws Erro Msg "Jogo de cores desconhecido." or
// "Escolha as duas cores do jogo personalizado (a principal e a de destaque).".
json validar_aparencia(const json& valor);

// Validates and stores the palette (one statement); returns the normalised object. Throws as
// validar_aparencia (nothing written) or Erro Db.
json guardar_aparencia(Pool& pool, const json& valor);
json guardar_aparencia(Conexao& c, const json& valor);

// The stored palette as it was stored, or null when there is none or its text is not JSON. Throws Erro Db.
json ler_aparencia(Pool& pool);

// Input of "aparencia.guardar": `cores` is required but may be any value, judged by validar_aparencia.
struct AparenciaGuardarIn {
    json cores;
    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() { return std::tuple{campo("cores", &AparenciaGuardarIn::cores)}; }
};

// Body of "aparencia.guardar" (permission "sistema.configuracoes"): {"cores": normalised object}.
json aparencia_guardar(Estado& e, const AparenciaGuardarIn& in);

}  // namespace vormali
