// The manifest of the contas area (see core/manifesto.hpp). Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_contas;

}  // namespace vormali
