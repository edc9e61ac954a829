// The manifest of the ficheiros area (see core/manifesto.hpp): files the front end exports.
// Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_ficheiros;

}  // namespace vormali
