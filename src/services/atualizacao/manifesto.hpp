// The manifest of the atualizacao area (see core/manifesto.hpp): software updates.
// Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_atualizacao;

}  // namespace vormali
