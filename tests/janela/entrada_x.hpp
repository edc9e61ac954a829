// A keyboard and a mouse for the window tests: clicks and keys sent through the X server's XTEST extension,
// so that they reach the window as a scanner's or a mouse's would (kept apart so that no X11 header meets the
// test's own).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vormali::teste {

// One gesture: a left or right click at a point of the window (its own coordinates), or a key by its X name
// ("5", "Return", "F8"); sent `atraso_ms` after the gesture before it.
struct Gesto {
    enum Tipo { Clique, CliqueDireito, Tecla } tipo = Tecla;
    int x = 0, y = 0;
    std::string tecla;
    unsigned atraso_ms = 0;
};

// The keys of a scanner reading `codigo`: its characters `atrasos` ms apart in turn (0 to 20 ms, as a scanner
// types), then Return.
std::vector<Gesto> leitura(const std::string& codigo, const std::vector<unsigned>& atrasos);

// Gives the keyboard focus to the top-level window of process `pid` titled `titulo` on the display of
// DISPLAY (unless `focar` is false: the focus stays where the earlier gestures left it), then sends the
// gestures in order, each after its delay, from the calling thread. False when no such window shows within
// 10 s or the server lacks XTEST.
bool enviar_gestos(pid_t pid, const std::string& titulo, const std::vector<Gesto>& gestos, bool focar = true);

}  // namespace vormali::teste
