// The customer display: a two-line pole display on a serial port (or a USB adapter the system presents as
// one), configured by the member "visor" of the station's options, and the methods "impressao.visor" and
// "impressao.visorTeste".
//
// A frame is the two lines folded to plain ASCII, each cut or padded with blanks to the display's width, in
// one of two command sets: CD5220 (1B 51 41, line 1, 0D, 1B 51 42, line 2, 0D) or ESC/POS display (0B, line
// 1, 1F 24 01 02, line 2).
//
// The port is only ever the station's own setting. It is opened for writing without being created or
// truncated and without becoming the program's controlling terminal, and written only when it is a terminal.
// Its line speed is set through termios once per port and speed in the life of the process (a failure is
// not reported; the frame then goes at the port's current speed). Each frame is written by a thread of its
// own; the caller waits at most 2 seconds for its outcome, and a writer still blocked then is left to finish
// in the background, its outcome dropped.
//
// Thread-safe: the set of prepared port-and-speed pairs is the only shared state, behind its own lock.
#pragma once

#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The display settings of one call, read afresh from the station each time.
struct ConfigVisor {
    std::string modo = "nenhum";  // only "serie" switches the display on
    std::string porta;            // trimmed: the serial device's path
    unsigned velocidade = 9600;   // bits per second: 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200
    unsigned colunas = 20;        // 16..40
    std::string protocolo = "cd5220";  // "escpos": ESC/POS display commands; anything else: CD5220
};

struct VisorIn {
    std::string linha1;
    std::string linha2;
    static constexpr std::string_view nome_registo = "VisorIn";
    static constexpr auto campos() {
        return std::tuple{campo_padrao("linha1", &VisorIn::linha1), campo_padrao("linha2", &VisorIn::linha2)};
    }
};

// The settings from a station's `opcoes` value (its member "visor"): a missing member, an `opcoes` that is
// no object and keys of the wrong JSON type take the defaults; a speed not in the list gives 9600; the width
// is clamped to 16..40, and a negative or fractional width gives 20. Never fails.
ConfigVisor config_visor_de(const json& opcoes);
// The settings of the caller's current station (`posto_atual`). Never fails.
ConfigVisor ler_config_visor(Estado& e);

// The frame bytes of the two lines for the width and the command set. Pure.
std::string quadro_visor(unsigned colunas, std::string_view protocolo, std::string_view linha1,
                         std::string_view linha2);

// Writes the frame to the port. Throws Erro Msg: "Indique a porta do visor de cliente (ex.: COM3 ou
// /dev/cu.usbserial)." for an empty port, "Visor de cliente em <porta>: não é uma porta série." when the
// port is no terminal, "Visor de cliente em <porta>: <the system's description>" when it cannot be opened
// or written, "O visor de cliente em <porta> não respondeu." when the write has not ended after 2 seconds.
// REQUIRES: `porta` comes from ler_config_visor (the station's own settings), never from a method's
// parameters.
// A port's speed is set once per installation, before its first frame.
void enviar_ao_visor(Estado& e, const std::string& porta, unsigned velocidade, const std::string& quadro);

// "impressao.visor": needs a session. Replies {"visor": true} when written, {"visor": false} when the
// display is off. Throws Erro: the remote-caller refusal, the session error, enviar_ao_visor's texts.
json impressao_visor(Estado& e, const VisorIn& in);

// "impressao.visorTeste": needs "pos.config_posto"; shows a ruler of the width's digits and "Vormali - visor
// OK". Replies {"ok": true}.
json impressao_visor_teste(Estado& e);

}  // namespace vormali
