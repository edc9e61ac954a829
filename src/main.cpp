// Program entry: reads the options, builds the runtime, runs the start-up and hands the state to the chosen
// entrance.
//   vormali [--dados DIR]              the desktop window (window-less when no display is present)
//   vormali --sem-janela [--dados DIR] start-up, servers and background tasks, until stopped
//   vormali --consola [--dados DIR]    start-up, then one JSON call per line on standard input
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/execucao.hpp"
#include "core/tarefas.hpp"
#include "shell/arranque.hpp"
#include "shell/consola.hpp"
#include "shell/gtk/concha.hpp"

namespace {

bool ecra_presente() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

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
        } else if (a == "--dados" && i + 1 < argc) {
            opcoes.pasta_dados = argv[++i];
        } else if (a == "--versao") {
            std::printf("Vormali %s\n", VORMALI_VERSAO);
            return 0;
        } else {
            std::fprintf(stderr, "Opção desconhecida: %s\n", a.c_str());
            return 2;
        }
    }

    // The runtime lives for the whole process; so do the scheduler and the state that its tasks use.
    Execucao& ex = execucao();
    auto* agendador = new AgendadorExecucao(ex);
    opcoes.agendador = agendador;

    if (!consola && !sem_janela && ecra_presente()) return correr_concha(opcoes, argc, argv);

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
        std::ios::sync_with_stdio(false);
        correr_consola(*estado, std::cin, std::cout);
        std::cout.flush();
        std::fflush(nullptr);
        // Nothing of the program's own runs at exit: tasks and servers end with the process.
        std::_Exit(0);
    }
    // Window-less: wait until stopped.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    int s = 0;
    sigwait(&sinais, &s);
    std::_Exit(0);
}
