// The manifest of the tv area: the sales goals per store and the wall-screen sales board.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_tv;

}  // namespace vormali
