// The integration API's OpenAPI 3.0.3 document: the Portuguese JSON file src/api/openapi.json of the
// repository, embedded at build time and served byte for byte at GET /api/v1/openapi.json. Thread-safe:
// constant data.
#pragma once

#include <string_view>

namespace vormali {

std::string_view documento_openapi();

}  // namespace vormali
