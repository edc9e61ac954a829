// Program entry: reads the options, builds the runtime, runs the start-up and hands the state to the chosen
// entrance (the usage is `kUso` below). Every entrance ends the same clean way: the database is closed
// (`encerrar`) and the process exits without running exit handlers.
//
// It is built twice. "vormali" holds no window: when a window is to open it becomes (exec, same process and
// arguments) "vormali-janela" from its own folder, the same entry built with the desktop window (GTK,
// WebKit, VORMALI_COM_JANELA), so that a console or window-less run never loads the desktop libraries.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/erro_sistema.hpp"
#include "core/execucao.hpp"
#include "core/tarefas.hpp"
#include "shell/arranque.hpp"
#include "shell/consola.hpp"
#ifdef VORMALI_COM_JANELA
#include "shell/gtk/concha.hpp"
#else
#include <cerrno>
#include <filesystem>
#endif

namespace {

constexpr const char* kUso =
    "Utilização: vormali [opções]\n"
    "\n"
    "  (sem opções)     abre a janela do Vormali; sem ecrã (DISPLAY, WAYLAND_DISPLAY) corre sem janela\n"
    "  --consola        responde a uma chamada por linha da entrada padrão: {\"method\": M, \"params\": P}\n"
    "  --sem-janela     corre sem janela (servidor do posto, tarefas) até ser parado\n"
    "  --dados PASTA    a pasta de dados (por omissão: $XDG_DATA_HOME/ao.sardup.app ou\n"
    "                   ~/.local/share/ao.sardup.app)\n"
    "  --versao         mostra a versão e termina\n"
    "  --help           mostra esta ajuda e termina\n";

bool ecra_presente() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The clean end of the console and window-less entrances, reached once whichever way comes first (end of
// input, a stop signal).
[[noreturn]] void terminar(vormali::Estado& e) {
    static std::once_flag uma_vez;
    std::call_once(uma_vez, [&e] {
        // Replies are flushed line by line as they are written.
        vormali::encerrar(e);
        std::fflush(nullptr);
    });
    // Nothing of the program's own runs at exit: tasks and servers end with the process.
    std::_Exit(0);
}

#ifndef VORMALI_COM_JANELA
// Becomes the window program beside this one, with the same arguments; returns only when that fails.
int abrir_janela(char** argv) {
    std::error_code ec;
    const auto proprio = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto janela = (ec ? std::filesystem::path(argv[0]) : proprio).parent_path() / "vormali-janela";
    ::execv(janela.c_str(), argv);
    std::fprintf(stderr, "Não foi possível abrir a janela do Vormali (%s): %s\n", janela.c_str(),
                 vormali::texto_erro_sistema(errno).c_str());
    return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace vormali;
    OpcoesArranque opcoes;
    bool consola = false;
    bool sem_janela = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--consola") {
            consola = true;
        } else if (a == "--sem-janela") {
            sem_janela = true;
        } else if (a == "--dados") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::strncmp(argv[i + 1], "--", 2) == 0) {
                std::fprintf(stderr, "Falta a pasta de dados: --dados PASTA\n");
                return 2;
            }
            opcoes.pasta_dados = argv[++i];
        } else if (a == "--versao") {
            std::printf("Vormali %s\n", VORMALI_VERSAO);
            return 0;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUso, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "Opção desconhecida: %s\n", a.c_str());
            return 2;
        }
    }

    const bool janela = !consola && !sem_janela && ecra_presente();
#ifndef VORMALI_COM_JANELA
    if (janela) return abrir_janela(argv);
#endif
    // Without a window, a stop signal is taken by one thread (sigwait) that ends cleanly: blocked before the
    // runtime starts its threads, so that they inherit the mask. The window takes them in its event loop.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    if (!janela) pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    // The runtime lives for the whole process; so do the scheduler and the state that its tasks use.
    Execucao& ex = execucao();
    auto* agendador = new AgendadorExecucao(ex);
    opcoes.agendador = agendador;

#ifdef VORMALI_COM_JANELA
    if (janela) return correr_concha(opcoes, argc, argv);
#endif

    Estado* estado = nullptr;
    try {
        estado = arrancar(opcoes).release();
    } catch (...) {
        std::fprintf(stderr, "erro ao iniciar o Vormali: %s\n",
                     erro_de_excecao(std::current_exception()).texto().c_str());
        std::fflush(nullptr);
        // As on every other way out, nothing of the program's own runs at exit.
        std::_Exit(1);
    }
    if (consola) {
        std::thread([estado, sinais] {
            int s = 0;
            sigwait(&sinais, &s);
            terminar(*estado);
        }).detach();
        std::ios::sync_with_stdio(false);
        correr_consola(*estado, std::cin, std::cout);
        terminar(*estado);
    }
    // Window-less: say so once, then wait until stopped.
    std::fprintf(
        stderr, "%sO Vormali está a correr sem janela; pasta de dados: %s. Para parar: Ctrl+C ou kill %ld.\n",
        sem_janela ? "" : "Sem ecrã (DISPLAY, WAYLAND_DISPLAY): ", estado->pasta_dados.c_str(),
        static_cast<long>(::getpid()));
    int s = 0;
    sigwait(&sinais, &s);
    terminar(*estado);
}
