// Background tasks: the scheduler they wait on and the periodic-task loop (wait first, tick, wait again, the
// next wait beginning when the tick's work has ended), and the start of the tasks the areas declare in their
// manifests (core/manifesto.hpp).
//
// A tick asks at every run whether this station is a client of another and then does nothing, so a station
// whose role changes while running follows at its next tick. A tick that fails prints one line on standard
// error and the task goes on with its next wait.
//
// Thread-safety: `Agendador` implementations are thread-safe. `AgendadorExecucao` runs the work on the
// runtime's blocking threads; `AgendadorManual` runs it on the thread that calls `avancar`, in time order, so
// a test walks through hours of task life without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/estado.hpp"

namespace vormali {

class Execucao;

using Momento = std::chrono::steady_clock::time_point;
using Duracao = std::chrono::steady_clock::duration;

// Where background work waits and runs.
class Agendador {
  public:
    virtual ~Agendador() = default;
    // The scheduler's monotonic time.
    virtual Momento agora() = 0;
    // Runs `trabalho` once, `espera` from now, off the caller's thread (the manual one: inside `avancar`),
    // under the rule of the call it is handed over in, if any (core/escrita.hpp: it may not write the call's
    // database).
    virtual void depois(Duracao espera, std::function<void()> trabalho) = 0;

  protected:
    // `trabalho` under the rule of the call this thread runs or works for (none outside a call).
    static std::function<void()> com_regra(std::function<void()> trabalho);
};

// The runtime's scheduler: a steady timer on the worker threads, the work on a blocking thread.
// REQUIRES: the runtime outlives this scheduler and its pending work.
class AgendadorExecucao : public Agendador {
  public:
    explicit AgendadorExecucao(Execucao& ex) : ex_(ex) {}
    Momento agora() override;
    void depois(Duracao espera, std::function<void()> trabalho) override;

  private:
    Execucao& ex_;
};

// A scheduler whose time moves only when the owner says so (tests, tools).
class AgendadorManual : public Agendador {
  public:
    Momento agora() override;
    void depois(Duracao espera, std::function<void()> trabalho) override;
    // Moves time forward by `d`, running every piece of work that falls due on the way (also work scheduled
    // by that work), each at its own time, in order.
    void avancar(Duracao d);
    // How many pieces of work wait.
    std::size_t pendentes();

  private:
    std::mutex m_;
    Momento agora_{};
    uint64_t sequencia_ = 0;
    std::multimap<std::pair<Momento, uint64_t>, std::function<void()>> fila_;  // GUARDED_BY(m_)
};

// One periodic task.
struct TarefaPeriodica {
    Duracao intervalo;
    // The work of one tick; an exception is a failed tick.
    std::function<void()> trabalho;
    // The line's prefix printed before the error's display text when a tick fails.
    std::string prefixo_falha;
    // Asked at every tick: true skips the tick (a client station).
    std::function<bool()> posto_cliente;
};

// Starts the task: the first tick runs one interval from now, then one interval after each tick has ended.
// REQUIRES: `ag` outlives the task (the task lives as long as the scheduler keeps its work).
void iniciar_tarefa_periodica(Agendador& ag, TarefaPeriodica tarefa);

// Wraps a check so that, after it fails, it is skipped until `pausa` has passed since that failure; after a
// success it runs at every tick. The failure still propagates, so the tick prints its line.
std::function<void()> pausa_apos_falha(Agendador& ag, Duracao pausa, std::function<void()> verificar);

// Starts every task the areas' manifests declare, in the order of the central list: a periodic one waits its
// interval first; one of interval 0 runs once, at once. Each tick runs the task's work, or the one a test put
// in its place (Ganchos::tarefas), holding a `TrabalhoEmCurso` of `e`: once the clean end has begun a tick
// does nothing. REQUIRES: `e` and `ag` live until the process ends.
void iniciar_tarefas(Estado& e, Agendador& ag);

// A piece of background work of one state that reaches its database (a task's tick, a webhook's deliveries)
// holds one of these while it runs, so that the clean end (`parar_trabalhos`, before the pool closes) waits
// for it instead of closing the database under it. Move-only; the work counts until the token goes.
class TrabalhoEmCurso {
  public:
    TrabalhoEmCurso() = default;
    TrabalhoEmCurso(TrabalhoEmCurso&& o) noexcept : registo_(std::exchange(o.registo_, nullptr)) {}
    TrabalhoEmCurso& operator=(TrabalhoEmCurso&& o) noexcept;
    TrabalhoEmCurso(const TrabalhoEmCurso&) = delete;
    TrabalhoEmCurso& operator=(const TrabalhoEmCurso&) = delete;
    ~TrabalhoEmCurso();
    explicit operator bool() const { return registo_ != nullptr; }

    struct Registo;

  private:
    friend TrabalhoEmCurso comecar_trabalho(Estado& e);
    explicit TrabalhoEmCurso(Registo* r) : registo_(r) {}
    Registo* registo_ = nullptr;
};

// A token for a piece of background work of `e`; an empty one once the clean end has begun (the work is then
// not to be done).
TrabalhoEmCurso comecar_trabalho(Estado& e);
// Whether the clean end has begun: long work checks it between its steps and stops.
bool trabalhos_a_parar(Estado& e);
// The clean end of the background work: none starts from now on, and the work under way is waited for.
// Safe to call more than once.
void parar_trabalhos(Estado& e);

}  // namespace vormali
