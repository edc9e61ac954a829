// Clicks and keys through XTEST, from the calling thread, on a connection of its own.
#include "entrada_x.hpp"

#include "fechar_janela.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace vormali::teste {

// The delays are used in turn and the count runs on into Return: "ab" with {3, 17} gives a after 3
// ms, b after 17 and Return after 3. With no delays each is 0, and the modulo by zero is never
// evaluated.
std::vector<Gesto> leitura(const std::string& codigo, const std::vector<unsigned>& atrasos) {
    std::vector<Gesto> g;
    size_t i = 0;
    for (char c : codigo)
        g.push_back(
            {.tecla = std::string(1, c), .atraso_ms = atrasos.empty() ? 0 : atrasos[i++ % atrasos.size()]});
    g.push_back({.tecla = "Return", .atraso_ms = atrasos.empty() ? 0 : atrasos[i % atrasos.size()]});
    return g;
}

bool enviar_gestos(pid_t pid, const std::string& titulo, const std::vector<Gesto>& gestos, bool focar) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int evento = 0, erro = 0, maior = 0, menor = 0;
    // 0 stands for both a server without XTEST and a window not found in 10 s.
    const Window janela =
        XTestQueryExtension(d, &evento, &erro, &maior, &menor) ? janela_do_processo(d, pid, titulo, 10) : 0;
    if (!janela) {
        XCloseDisplay(d);
        return false;
    }
    if (focar) XSetInputFocus(d, janela, RevertToParent, CurrentTime);
    XSync(d, False);
    for (const Gesto& g : gestos) {
        if (g.atraso_ms) std::this_thread::sleep_for(std::chrono::milliseconds(g.atraso_ms));
        if (g.tipo == Gesto::Tecla) {
            // A key code names a physical key and no modifier is held, so "A" and "a" press the
            // same key.
            const KeyCode k = XKeysymToKeycode(d, XStringToKeysym(g.tecla.c_str()));
            XTestFakeKeyEvent(d, k, True, 0);
            XTestFakeKeyEvent(d, k, False, 0);
        } else {
            int x = 0, y = 0;
            Window filho = 0;
            // XTEST moves the pointer in screen coordinates: in a window at (100, 50), the point
            // (30, 20) becomes (130, 70).
            XTranslateCoordinates(d, janela, DefaultRootWindow(d), g.x, g.y, &x, &y, &filho);
            const unsigned botao = g.tipo == Gesto::Clique ? 1 : 3;
            XTestFakeMotionEvent(d, -1, x, y, 0);
            XTestFakeButtonEvent(d, botao, True, 0);
            XTestFakeButtonEvent(d, botao, False, 0);
        }
        // Without this the events could wait in Xlib's buffer through the next sleep and arrive
        // together, losing their spacing.
        XFlush(d);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace vormali::teste
