// The station's ESC/POS receipt printer: its settings (the member "escpos" of the station's options), the
// refusals when printing is off, the receipt buffer `Talao` with its text operations, and the encoding of
// text into printer bytes (code page 850, or a fold to plain ASCII).
//
// Every width counts Unicode characters of the text before encoding, never bytes: "€" folds to "EUR" and
// still counts as one. Text goes through `codificar_cp850`; command sequences (the k* constants below) are
// appended to `Talao::bytes` directly.
//
// Delivery of a finished job is entrega.hpp's work; the layout of a document receipt is talao.hpp's.
//
// Thread-safe: the functions keep no shared state (the code-page table is built once, before first use).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The logo raster: `altura` rows of `bytes_linha` bytes, most significant bit leftmost, 1 = black.
struct LogoEscpos {
    unsigned bytes_linha = 0;  // 1..128
    unsigned altura = 0;       // 1..1200
    std::string raster;        // exactly bytes_linha * altura bytes
};

// The printer settings of one call, read afresh from the station each time.
struct ConfigEscpos {
    bool ativo = false;
    std::string ligacao =
        "fila";             // "ficheiro" (device or spool file), "rede" (TCP), anything else: print queue
    std::string destino;    // trimmed: the queue, "host[:port]" or the file path
    unsigned colunas = 42;  // 24..64
    bool cortar = true;
    bool acentos = true;
    std::string gaveta = "numerario";  // "numerario", "sempre" or "nunca"
    int pino = 2;                      // 2 or 5
    std::optional<LogoEscpos> logo;
    // The program's data folder. The file route never writes inside it (see entrega.hpp); empty: no check.
    std::filesystem::path pasta_dados;
};

// A JSON integer that is not negative (of the station's option objects); none for anything else, 1.0
// included.
std::optional<uint64_t> natural_json(const json& v);

// One member object of a station's `opcoes` ("escpos", "visor"), read key by key. `opcoes` must outlive it.
class OpcaoPosto {
  public:
    OpcaoPosto(const json& opcoes, std::string_view membro);
    // The member's object; nullptr when `opcoes` is no object or the member is missing or no object.
    const json* objeto() const { return o_; }
    // The value under `chave`; nullptr when it or the member is missing.
    const json* ler(std::string_view chave) const;

  private:
    const json* o_ = nullptr;
};

// The settings from a station's `opcoes` value (its member "escpos"). Wrong types, missing keys and an
// invalid logo fall back to the defaults, silently. Never fails. `pasta_dados` is left empty.
ConfigEscpos config_escpos_de(const json& opcoes);
// The settings of the caller's current station (`posto_atual`), with the state's data folder. Never fails.
ConfigEscpos ler_config_escpos(Estado& e);
// ler_config_escpos, refused with an Erro Msg when printing is off or has no destination.
ConfigEscpos exigir_escpos_activa(Estado& e);

// --- Command sequences -------------------------------------------------------------------------------------

inline constexpr std::string_view kEscInicializar("\x1b\x40", 2);
inline constexpr std::string_view kEscEsquerda("\x1b\x61\x00", 3);
inline constexpr std::string_view kEscCentro("\x1b\x61\x01", 3);
inline constexpr std::string_view kEscNegrito("\x1b\x45\x01", 3);
inline constexpr std::string_view kEscNormal("\x1b\x45\x00", 3);
inline constexpr std::string_view kGsTamanhoDuplo("\x1d\x21\x11", 3);
inline constexpr std::string_view kGsTamanhoNormal("\x1d\x21\x00", 3);
inline constexpr std::string_view kEscAvancar4("\x1b\x64\x04", 3);
inline constexpr std::string_view kGsCorteParcial("\x1d\x56\x01", 3);

// --- The receipt buffer ------------------------------------------------------------------------------------

struct Talao {
    std::string bytes;      // the printer bytes written so far
    unsigned colunas = 42;  // width in characters of every text operation
    bool acentos = true;    // text through code page 850
};

// A new buffer (2048 bytes reserved) holding ESC @, ESC M (font B from 48 columns, else font A) and, with
// accents, ESC t 2 (code page 850).
Talao iniciar_talao(unsigned colunas, bool acentos);
// The first `colunas` characters of the text, encoded, then LF.
void escrever_linha(Talao& t, std::string_view texto);
// The text word-wrapped to the width (greedy; a word longer than the width is cut in pieces of the width),
// one or more lines; an empty or blank text gives one empty line.
void escrever_texto_quebrado(Talao& t, std::string_view texto);
// One line exactly `colunas` wide: the left text, blanks, the right text flush right (at least one blank
// between them; the left text is cut first, a right text as wide as the line fills it alone).
void linha_duas_colunas(Talao& t, std::string_view esquerda, std::string_view direita);
// A line of "-" as wide as the receipt.
void separador(Talao& t);
// ESC a 0, ESC d 4 and, when `cortar`, GS V 1.
void terminar_talao(Talao& t, bool cortar);

// --- Text encoding -----------------------------------------------------------------------------------------

// Printer bytes of UTF-8 text: TAB, LF and CR as a blank, ASCII as itself, the 50 accented letters and signs
// of Portuguese as their code-page-850 byte when `acentos`, everything else as its ASCII folding.
std::string codificar_cp850(std::string_view texto, bool acentos);
// Appends codificar_cp850(texto, acentos) to `destino`.
void codificar_cp850(std::string& destino, std::string_view texto, bool acentos);
// The plain-ASCII text of one character above 127 ("a" for "ã", "EUR" for "€", "?" when there is none).
std::string_view sem_acentos(char32_t c);

}  // namespace vormali
