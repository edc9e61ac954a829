// Program entry: reads the options, runs the start-up and hands the state to the chosen entrance.
//   vormali [--dados DIR]              the desktop window (window-less server until the window is available)
//   vormali --sem-janela [--dados DIR] start-up, servers and background tasks, until stopped
//   vormali --consola [--dados DIR]    start-up, then one JSON call per line on standard input
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/arranque.hpp"
#include "shell/consola.hpp"

int main(int argc, char** argv) {
    using namespace vormali;
    OpcoesArranque opcoes;
    bool consola = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--consola") {
            consola = true;
        } else if (a == "--sem-janela") {
            consola = false;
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
    std::unique_ptr<Estado> estado;
    try {
        estado = arrancar(opcoes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "erro ao iniciar o Vormali: %s\n",
                     erro_de_excecao(std::current_exception()).texto().c_str());
        return 1;
    }
    if (consola) {
        std::ios::sync_with_stdio(false);
        correr_consola(*estado, std::cin, std::cout);
        return 0;
    }
    // Window-less: wait until stopped.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    int s = 0;
    sigwait(&sinais, &s);
    return 0;
}
