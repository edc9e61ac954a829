// The one way the program's code starts a thread of its own (the runtime's threads, the entrances' connection
// threads and the database's checkpointer aside): the thread carries the rule of the call it was started in.
// Started while a call runs on this thread (or by work done for one), the thread works for that call for as
// long as it lives: it may read the call's database, and every write it tries there is refused (Erro Db), as
// it could neither join the call's transaction nor commit apart from it (core/escrita.hpp). Started outside
// any call (start-up, a task, an entrance), it writes as any task does. scripts/verificar_fios_ligacoes.sh
// keeps every other start out of the sources.
//
//   Fio f = iniciar_fio("vormali-visor", [=] { escrever_no_visor(porta, quadro); });
//   f.join();   // or f.detach() for a worker that outlives the call
//
// Thread-safety: iniciar_fio may be called from any thread; a Fio is used by one thread, like std::thread.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/escrita.hpp"

namespace vormali {

namespace fio_detalhe {
// Names the running thread (at most 15 characters are kept).
void nomear(const std::string& nome);
}  // namespace fio_detalhe

// A thread started by iniciar_fio. Like std::thread, it must be joined or detached before it is destroyed.
class Fio {
  public:
    Fio() = default;
    Fio(Fio&&) noexcept = default;
    Fio& operator=(Fio&&) noexcept = default;
    Fio(const Fio&) = delete;
    Fio& operator=(const Fio&) = delete;

    bool joinable() const { return fio_.joinable(); }
    void join() { fio_.join(); }
    void detach() { fio_.detach(); }

  private:
    template <class F>
    friend Fio iniciar_fio(std::string nome, F trabalho);
    explicit Fio(std::thread t) : fio_(std::move(t)) {}
    std::thread fio_;
};

// Starts `trabalho` (a callable taking nothing, which may own what it moves in) on a new thread named `nome`
// (at most 15 characters are kept), under the rule of the call this thread runs or works for. An exception
// leaving `trabalho` ends the program, as on any thread. Throws std::system_error when the system cannot
// start a thread.
template <class F>
Fio iniciar_fio(std::string nome, F trabalho) {
    return Fio(std::thread(
        [nome = std::move(nome), trabalho = std::move(trabalho), regra = pool_da_regra()]() mutable {
            fio_detalhe::nomear(nome);
            EscopoFora fora(std::move(regra));
            trabalho();
        }));
}

}  // namespace vormali
