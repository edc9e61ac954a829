// The manifest of the rede area: the network settings methods (see core/manifesto.hpp). Thread-safe: constant
// data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_rede;

}  // namespace vormali
