// Small text helpers of the integration API. Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vormali {

// The length in bytes of the Unicode white-space character that starts at byte `p` of UTF-8 text (tab, line
// feed, vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000), or 0. REQUIRES: p < s.size().
size_t espaco_em(std::string_view s, size_t p);

}  // namespace vormali
