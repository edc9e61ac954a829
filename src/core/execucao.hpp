// The program's asynchronous runtime: one Asio io_context run by worker threads named "vormali-rt" (8 MiB
// stacks, one per processor core) for calls, timers and tasks, and a separate pool of blocking threads
// ("vormali-bloq") for slow work (database, outgoing HTTP, backups, key generation, printing), so that timers
// and short calls stay responsive.
//
// Thread-safety: every member function may be called from any thread. The runtime is built once at start-up
// and never shut down: its threads end with the process.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/escrita.hpp"

namespace vormali {

namespace teste {
class BloqueantesRetidos;
}

inline constexpr const char* kNomeTrabalhadores = "vormali-rt";
inline constexpr const char* kNomeBloqueantes = "vormali-bloq";
inline constexpr std::size_t kPilhaTrabalhadores = 8u * 1024u * 1024u;

struct OpcoesExecucao {
    std::size_t trabalhadores = 0;  // 0: one per processor core
    std::size_t bloqueantes = 0;    // 0: twice the workers, at least 4
    std::size_t pilha = kPilhaTrabalhadores;
};

class Execucao {
  public:
    // Builds the runtime with threads of the given stack size and names. When such threads cannot be made,
    // the runtime falls back to threads with the system's default attributes and `proprio()` is false.
    explicit Execucao(const OpcoesExecucao& opcoes = {});
    ~Execucao();
    Execucao(const Execucao&) = delete;
    Execucao& operator=(const Execucao&) = delete;

    // Whether the runtime's own threads (names, stack size) were made; false when the default ones stand in.
    bool proprio() const { return proprio_; }
    // Why the own threads could not be made (empty when they were).
    const std::string& erro_criacao() const { return erro_; }
    std::size_t numero_trabalhadores() const { return n_trabalhadores_; }

    // Every piece of work handed to the runtime carries the rule of the call it is handed over in (or of the
    // work done for one): it may read the call's database and may not write it (core/escrita.hpp), as it can
    // neither join the call's transaction nor commit apart from it. Handed over outside any call, it writes
    // as any task does.

    // Runs `f` on a worker thread.
    template <class F>
    void lancar(F&& f) {
        boost::asio::post(trabalho_, com_regra(std::forward<F>(f)));
    }

    // Runs `f` on a blocking thread, without waiting for it.
    template <class F>
    void lancar_em_bloqueio(F&& f) {
        boost::asio::post(bloqueante_, com_regra(std::forward<F>(f)));
    }

    // Runs `f` on a blocking thread and returns its result (or exception) through the future. Called from a
    // blocking thread, it runs `f` there and then, so work on the blocking pool never waits on the pool
    // itself, under the rule it runs under already.
    template <class F>
    auto em_bloqueio(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        if (bloqueante_.get_executor().running_in_this_thread()) {
            std::packaged_task<R()> tarefa(std::forward<F>(f));
            auto futuro = tarefa.get_future();
            tarefa();
            return futuro;
        }
        auto tarefa = std::make_shared<std::packaged_task<R()>>(
            [f = std::forward<F>(f), regra = pool_da_regra()]() mutable -> R {
                EscopoFora fora(std::move(regra));
                return f();
            });
        auto futuro = tarefa->get_future();
        boost::asio::post(bloqueante_, [tarefa] { (*tarefa)(); });
        return futuro;
    }

  private:
    // The scheduler's timers wait on the worker threads; nothing else reaches the io_contexts themselves,
    // so that no work gets onto the runtime's threads without the rule of the call that hands it over.
    friend class AgendadorExecucao;
    boost::asio::io_context& trabalho() { return trabalho_; }
    // Tests hold the blocking threads and run the work handed to them one piece at a time, on their own
    // thread.
    friend class teste::BloqueantesRetidos;
    boost::asio::io_context& bloqueante() { return bloqueante_; }

    template <class F>
    static auto com_regra(F&& f) {
        return [f = std::forward<F>(f), regra = pool_da_regra()]() mutable {
            EscopoFora fora(std::move(regra));
            f();
        };
    }

    void arrancar_fios(boost::asio::io_context& ctx, std::size_t n, const char* nome, std::size_t pilha);

    boost::asio::io_context trabalho_;
    boost::asio::io_context bloqueante_;
    using Guarda = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::unique_ptr<Guarda> guarda_trabalho_;
    std::unique_ptr<Guarda> guarda_bloqueante_;
    std::vector<pthread_t> fios_proprios_;
    std::vector<std::thread> fios_padrao_;
    bool proprio_ = true;
    std::string erro_;
    std::size_t n_trabalhadores_ = 0;
};

// Builds a runtime. When its own threads cannot be made it prints the line
// "Runtime assíncrono por omissão (não foi possível criar o próprio: " + error + ")" on standard error and
// runs on default threads.
std::unique_ptr<Execucao> criar_execucao(const OpcoesExecucao& opcoes);

// The process's runtime, built by `criar_execucao` on first use.
Execucao& execucao();

// The current thread's name (as the kernel knows it), for diagnostics and tests.
std::string nome_fio_atual();

}  // namespace vormali
