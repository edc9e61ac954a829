// The manifest of the fidelizacao area (see core/manifesto.hpp). Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_fidelizacao;

}  // namespace vormali
