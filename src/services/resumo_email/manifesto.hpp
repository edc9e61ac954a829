// The manifest of the resumo_email area (see core/manifesto.hpp): the daily summary e-mail's methods.
// Thread-safe: constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_resumo_email;

}  // namespace vormali
