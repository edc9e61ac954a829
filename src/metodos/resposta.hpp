// A call's reply as an entrance takes it: the body's JSON value, or, for a method whose row has a text body
// (core/manifesto.hpp), the same reply already written as compact JSON text, which an entrance that sends
// text passes on as it is.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace vormali {

struct Resposta {
    std::optional<json> valor;  // the body's value
    std::string texto;          // without a value: the reply as compact JSON text

    // The compact JSON text every entrance writes (a text that is not UTF-8 mended with U+FFFD).
    std::string em_texto() &&;
    // The reply as a JSON value (the text read back).
    json em_valor() &&;
};

}  // namespace vormali
