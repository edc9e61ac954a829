// The manifest of the utilizadores area (see core/manifesto.hpp). Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_utilizadores;

}  // namespace vormali
