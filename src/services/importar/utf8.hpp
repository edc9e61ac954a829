// Names taken from the file system, shown with invalid UTF-8 sequences replaced. Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vormali {

// The text with each ill-formed sequence replaced by U+FFFD.
std::string utf8_reparado(std::string_view s);

}  // namespace vormali
