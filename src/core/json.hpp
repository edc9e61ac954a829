// The JSON value type of the whole program. nlohmann's default object is a std::map, so members always come
// in ascending byte order of their keys, as every reply and stored JSON text of the program expects.
#pragma once

#include <nlohmann/json.hpp>

namespace vormali {
using json = nlohmann::json;
}
