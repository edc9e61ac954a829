// The manifest of the web area: browser access from the Internet (see core/manifesto.hpp). Thread-safe:
// constant data.
#pragma once

#include "core/manifesto.hpp"

namespace vormali {

extern const Manifesto manifesto_web;

}  // namespace vormali
