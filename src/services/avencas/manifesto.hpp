// The manifest of the avencas area: the retainer contracts and their billing run.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_avencas;

}  // namespace vormali
