// The program's pauses: a thread that waits out a delay (the tunnel worker between attempts) sleeps through
// `dormir`, which tests replace with `definir_dormir` so that nothing really waits; the companion of the
// replaceable clock (core/relogio). Thread-safe.
#pragma once

#include <chrono>
#include <functional>

namespace vormali {

// Blocks the calling thread for the duration through the installed pause (a real sleep unless a test replaced
// it).
void dormir(std::chrono::milliseconds duracao);

// Replaces the pause; an empty function restores the real sleep. A call already inside the earlier
// replacement finishes there.
void definir_dormir(std::function<void(std::chrono::milliseconds)> pausa);

}  // namespace vormali
