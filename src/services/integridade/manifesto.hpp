// The manifest of the integridade area: the verification of the signed documents and their protections.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_integridade;

}  // namespace vormali
