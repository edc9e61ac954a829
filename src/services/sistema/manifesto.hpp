// The manifest of the sistema area (see core/manifesto.hpp): backups, restore and system information.
// Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_sistema;

}  // namespace vormali
