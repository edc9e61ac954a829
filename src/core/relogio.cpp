// The replaceable clock and pauses.
#include "core/relogio.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/pausa.hpp"

namespace vormali {

namespace {

// Keeps two replaceable sources, one for the time and one for pauses, under one mutex. `agora` and
// `dormir` copy the shared pointer while holding it and call the function after letting go, so a
// source may itself call in here, and one replaced meanwhile lives until its last call ends. With
// none installed, the system clock and a real sleep serve.
std::mutex mutex_relogio;
std::shared_ptr<const std::function<Instante()>> fonte_relogio;
std::atomic<bool> relogio_substituido{false};
std::shared_ptr<const std::function<void(std::chrono::milliseconds)>> pausa_substituta;

}  // namespace

Instante agora() {
    // Skips the mutex while the system clock is in use.
    if (!relogio_substituido.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
    std::shared_ptr<const std::function<Instante()>> f;
    {
        std::lock_guard<std::mutex> l(mutex_relogio);
        f = fonte_relogio;
    }
    // Null when the source was removed between the flag check and the lock.
    return f ? (*f)() : std::chrono::system_clock::now();
}

void definir_relogio(std::function<Instante()> fonte) {
    std::lock_guard<std::mutex> l(mutex_relogio);
    if (fonte) {
        fonte_relogio = std::make_shared<const std::function<Instante()>>(std::move(fonte));
        relogio_substituido.store(true, std::memory_order_release);
    } else {
        fonte_relogio.reset();
        relogio_substituido.store(false, std::memory_order_release);
    }
}

void dormir(std::chrono::milliseconds duracao) {
    std::shared_ptr<const std::function<void(std::chrono::milliseconds)>> f;
    {
        std::lock_guard<std::mutex> l(mutex_relogio);
        f = pausa_substituta;
    }
    if (f)
        (*f)(duracao);
    else
        std::this_thread::sleep_for(duracao);
}

void definir_dormir(std::function<void(std::chrono::milliseconds)> pausa) {
    std::lock_guard<std::mutex> l(mutex_relogio);
    if (pausa)
        pausa_substituta =
            std::make_shared<const std::function<void(std::chrono::milliseconds)>>(std::move(pausa));
    else
        pausa_substituta.reset();
}

}  // namespace vormali
