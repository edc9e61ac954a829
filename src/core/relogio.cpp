// The replaceable clock.
#include "core/relogio.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace vormali {

namespace {

std::mutex mutex_relogio;
std::shared_ptr<const std::function<Instante()>> fonte_relogio;
std::atomic<bool> relogio_substituido{false};

}  // namespace

Instante agora() {
    if (!relogio_substituido.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
    std::shared_ptr<const std::function<Instante()>> f;
    {
        std::lock_guard<std::mutex> l(mutex_relogio);
        f = fonte_relogio;
    }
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

}  // namespace vormali
