/*
 * Finds a window by walking the X window tree from the root until both title and process id match,
 * repeating the walk until a time limit. Closing builds on that search: it opens its own
 * connection, finds the window and sends it the window manager's close message. The program
 * receiving the message decides what to do, so success means that it was asked, not that the
 * window has gone.
 */
#include "fechar_janela.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace vormali::teste {

namespace {

// A missing atom means that no client has ever named this property, so no window can match.
bool do_processo(Display* d, Window w, pid_t pid) {
    Atom atomo = XInternAtom(d, "_NET_WM_PID", True);
    if (atomo == None) return false;
    Atom tipo = None;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* dados = nullptr;
    bool sim = false;
    // Xlib hands back 32-bit items as an array of unsigned long, even where that is 64 bits wide,
    // hence the cast below.
    if (XGetWindowProperty(d, w, atomo, 0, 1, False, XA_CARDINAL, &tipo, &formato, &n, &resto, &dados) ==
            Success &&
        dados && n == 1 && formato == 32)
        sim = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(dados)) == pid;
    if (dados) XFree(dados);
    return sim;
}

// Depth first, since a window manager may put the program's window inside a frame of its own.
Window procurar(Display* d, Window w, pid_t pid, const std::string& titulo) {
    char* nome = nullptr;
    if (XFetchName(d, w, &nome) && nome) {
        bool igual = titulo == nome;
        XFree(nome);
        if (igual && do_processo(d, w, pid)) return w;
    }
    Window raiz = 0, pai = 0, *filhos = nullptr;
    unsigned int n = 0;
    Window achada = 0;
    if (XQueryTree(d, w, &raiz, &pai, &filhos, &n)) {
        for (unsigned int i = 0; i < n && !achada; ++i)
            achada = procurar(d, filhos[i], pid, titulo);
        if (filhos) XFree(filhos);
    }
    return achada;
}

}  // namespace

// The search comes before the clock check, so even 0 seconds gives one full search.
unsigned long janela_do_processo(Display* d, pid_t pid, const std::string& titulo, int segundos) {
    Window janela = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (!(janela = procurar(d, DefaultRootWindow(d), pid, titulo)) &&
           std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return janela;
}

bool fechar_janela_do_processo(pid_t pid, const std::string& titulo, int segundos) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window janela = janela_do_processo(d, pid, titulo, segundos);
    if (janela) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = janela;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, X delivers the event to the client that created the window.
        XSendEvent(d, janela, False, NoEventMask, &ev);
        XFlush(d);
    }
    XCloseDisplay(d);
    return janela != 0;
}

}  // namespace vormali::teste
