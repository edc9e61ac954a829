// The manifest of the inteligencia area (see core/manifesto.hpp). Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_inteligencia;

}  // namespace vormali
