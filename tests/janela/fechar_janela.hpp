// Finding a program's window, and closing it from outside as its title bar's close button does (kept apart so
// that no X11 header meets the test's own).
#pragma once

#include <sys/types.h>

#include <string>

struct _XDisplay;

namespace vormali::teste {

// The top-level window (its X id) of process `pid` titled `titulo` on display `d`, waiting up to `segundos`
// for it to show; 0 when none did.
unsigned long janela_do_processo(_XDisplay* d, pid_t pid, const std::string& titulo, int segundos);

// Waits up to `segundos` for a top-level window of process `pid` titled `titulo` on the display of DISPLAY
// and asks it to close (WM_DELETE_WINDOW). False when no such window showed in time.
bool fechar_janela_do_processo(pid_t pid, const std::string& titulo, int segundos);

}  // namespace vormali::teste
