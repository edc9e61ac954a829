// The manifest of the dois_passos area (see core/manifesto.hpp). Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_dois_passos;

}  // namespace vormali
