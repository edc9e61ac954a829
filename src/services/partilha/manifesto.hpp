// The manifest of the partilha area (see core/manifesto.hpp): mail settings, documents by e-mail and sharing.
// Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_partilha;

}  // namespace vormali
