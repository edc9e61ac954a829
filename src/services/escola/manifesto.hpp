// The manifest of the escola area: school years, classes, enrolments, the tuition grid and the debtors.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_escola;

}  // namespace vormali
