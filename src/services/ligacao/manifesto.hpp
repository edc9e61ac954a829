// The manifest of the ligacao area (see core/manifesto.hpp): the Internet connection settings.
// Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_ligacao;

}  // namespace vormali
