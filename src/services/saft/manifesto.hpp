// The manifest of the saft area: the SAF-T (AO) files of invoicing, of the State and of acquisitions.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_saft;

}  // namespace vormali
