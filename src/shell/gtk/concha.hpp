// The desktop shell on Linux: GTK 3 windows hosting WebKitGTK web views. It serves the embedded front end
// through the scheme "vormali" under the production content-security policy, offers the page the three
// commands "rpc", "imprimir" and "reiniciar", and the window operations the page may use to open and feed the
// customer window "visor".
//
// Thread-safety: a Concha lives on the main thread, which owns the windows; "rpc" calls run on the runtime's
// worker threads and their replies come back to the main thread. Everything GTK stays inside this module.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/estado.hpp"
#include "shell/arranque.hpp"

namespace vormali {

// The program's window entrance: builds the shell, opens "main", runs the start-up beside the event loop
// (the window shows what it says while it brings the database up to date), registers the state once it ends
// and runs the loop until the user quits. Returns the exit code; a shell that cannot be built or a start-up
// that fails ends with "erro ao iniciar o Vormali: " + its error.
int correr_concha(const OpcoesArranque& opcoes, int argc, char** argv);

class Concha {
  public:
    // Builds GTK and the web context. `argumentos` is the command line that "reiniciar" runs again.
    // Throws Erro Msg with the shell's error when no display can be opened.
    explicit Concha(std::vector<std::string> argumentos);
    ~Concha();
    Concha(const Concha&) = delete;
    Concha& operator=(const Concha&) = delete;

    // Creates and shows the window "main"; the front end's "index.html" loads in it once a state is
    // registered (a page without one could only show errors).
    void abrir_principal();
    // Makes the state reachable by "rpc" (calls made before are refused), hides the start-up's notice and
    // loads the page of "main" the first time. REQUIRES: the main thread; `e` outlives the shell's event
    // loop and every call it started.
    void registar_estado(Estado& e);
    // Runs the start-up on a thread of its own while the event loop runs: each line it says while it brings
    // the database up to date shows over the page of "main" (mostrar_aviso); once it ends, `feito` runs on
    // the main thread with the state or the text of its error. REQUIRES: the main thread; one start-up at a
    // time, waited for (esperar_arranque) before the shell goes.
    void arrancar_em_fundo(OpcoesArranque opcoes,
                           std::function<void(std::unique_ptr<Estado>, const std::string& erro)> feito);
    // Waits for the start-up's thread to end (its `feito` then runs with the loop, if ever).
    void esperar_arranque();
    // Shows `texto` over the page of "main" until a state is registered. REQUIRES: the main thread.
    void mostrar_aviso(const std::string& texto);
    // The notice shown over the page of "main", none when none shows.
    std::optional<std::string> aviso() const;
    // Makes the state unreachable by "rpc" again and waits until every call it started has ended, so that
    // the state may go while the window stays (tests). REQUIRES: the main thread.
    void largar_estado();
    // Runs the event loop until `sair` or the window "main" is closed; returns 0.
    int correr();
    void sair();

    // For tests and tools, on the main thread:
    // `feito` runs once the page of the window `rotulo` has finished loading.
    void ao_carregar(const std::string& rotulo, std::function<void()> feito);
    // Runs the body of an async JavaScript function in the page; `feito` gets its value as JSON, or the
    // error.
    void executar_js(const std::string& rotulo, const std::string& corpo,
                     std::function<void(const std::string& valor, const std::string& erro)> feito);
    // Writes a PNG of the visible part of the window's page; `feito` gets an empty text or the error.
    void captura(const std::string& rotulo, const std::filesystem::path& png,
                 std::function<void(const std::string& erro)> feito);
    // The right-click menu the window `rotulo` would show over an editable field, a selection or elsewhere,
    // as the labels of its items (an action of WebKit's own by its number); none when no menu shows.
    std::optional<std::vector<std::string>> menu_contexto(const std::string& rotulo, bool editavel,
                                                          bool seleccao);
    // Whether a window with this label exists, and its size.
    bool existe(const std::string& rotulo) const;
    std::pair<int, int> tamanho(const std::string& rotulo) const;
    std::string titulo(const std::string& rotulo) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> p_;
};

}  // namespace vormali
