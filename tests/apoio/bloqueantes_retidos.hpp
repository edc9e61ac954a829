// Test support: the runtime's blocking threads held, so that the slow work a call hands to them (a password's
// hash, a signing key being made) waits until the test runs it itself, on its own thread, one piece at a
// time. While a piece waits or runs, the test knows at which step the call is, and can look at the database
// from outside (another connection) with no timer.
#pragma once

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/execucao.hpp"

namespace vormali::teste {

class BloqueantesRetidos {
  public:
    // Holds every blocking thread of the runtime (as many as it makes by default: twice the workers, at least
    // four), and returns once all are held.
    BloqueantesRetidos() : n_(std::max<std::size_t>(4, 2 * execucao().numero_trabalhadores())) {
        for (std::size_t i = 0; i < n_; ++i)
            boost::asio::post(execucao().bloqueante(), [this] {
                std::unique_lock l(m_);
                ++retidos_;
                cv_.notify_all();
                cv_.wait(l, [this] { return livres_; });
                --retidos_;
                cv_.notify_all();
            });
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return retidos_ == n_; });
    }
    ~BloqueantesRetidos() {
        libertar();
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return retidos_ == 0; });
    }
    BloqueantesRetidos(const BloqueantesRetidos&) = delete;
    BloqueantesRetidos& operator=(const BloqueantesRetidos&) = delete;

    // Runs here the next piece of work handed to the blocking threads, waiting for one to be handed.
    void correr_um() { execucao().bloqueante().run_one(); }

    // Hands the blocking threads an empty piece: wakes a `correr_um` that waits for one that will never come.
    void acordar() {
        boost::asio::post(execucao().bloqueante(), [] {});
    }

    // Lets the blocking threads go back to their work.
    void libertar() {
        std::lock_guard l(m_);
        livres_ = true;
        cv_.notify_all();
    }

  private:
    const std::size_t n_;
    std::mutex m_;
    std::condition_variable cv_;
    std::size_t retidos_ = 0;  // GUARDED_BY(m_)
    bool livres_ = false;      // GUARDED_BY(m_)
};

// Runs `chamada` on a thread of its own while `fora`, another program's connection, holds the database's
// write lock (it has written a setting, "teste.escrita_alheia", and not committed), and runs here the first
// `pecas` pieces of work the call hands to the blocking threads. Then `fora` commits, the threads go and the
// call's outcome is given: "" when it succeeded, else its error's text. A call that needs the write lock
// before those pieces waits for it to its busy timeout, and fails.
template <class F>
std::string chamar_durante_escrita_alheia(BloqueantesRetidos& retidos, Conexao& fora, int pecas, F chamada) {
    fora.executar_lote("BEGIN IMMEDIATE");
    fora.executar("INSERT INTO config (chave, valor) VALUES ('teste.escrita_alheia', '1')");
    std::atomic<bool> acabou{false};
    std::string erro;
    std::thread t([&] {
        try {
            chamada();
        } catch (...) {
            erro = erro_de_excecao(std::current_exception()).texto();
        }
        acabou = true;
        retidos.acordar();
    });
    for (int i = 0; i < pecas && !acabou; ++i)
        retidos.correr_um();
    fora.executar_lote("COMMIT");
    retidos.libertar();
    t.join();
    return erro;
}

}  // namespace vormali::teste
