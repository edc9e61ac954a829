// The program's one clock. Business code asks `agora()` for the current time; tests replace the source with
// `definir_relogio` to walk through time. Thread-safe.
#pragma once

#include <chrono>
#include <functional>

namespace vormali {

using Instante = std::chrono::system_clock::time_point;

// The current time from the installed source (the system clock unless a test replaced it).
Instante agora();

// Replaces the clock's source; an empty function restores the system clock.
void definir_relogio(std::function<Instante()> fonte);

}  // namespace vormali
