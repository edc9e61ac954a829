// The manifest of the oficina area: workshop vehicles and service orders.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_oficina;

}  // namespace vormali
