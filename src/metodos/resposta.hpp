// A call's reply as an entrance takes it: the body's JSON value, or, for a method whose row has a text body
// (core/manifesto.hpp), the same reply already written as compact JSON text, which an entrance that sends
// text passes on as it is; a value whose text was written for a station's record carries that text too.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"

namespace vormali {

struct Resposta {
    std::optional<json> valor;  // the body's value
    // Without a value: the reply as compact JSON text. Beside a value: that value's text where it was
    // written already (the record of a station's request), or empty.
    std::string texto;

    // The compact JSON text every entrance writes (a text that is not UTF-8 mended with U+FFFD).
    std::string em_texto() &&;
    // The reply as a JSON value (the text read back).
    json em_valor() &&;
};

}  // namespace vormali
