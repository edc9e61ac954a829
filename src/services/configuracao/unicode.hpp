// Unicode case mapping of UTF-8 text with ICU, in the language-neutral (root) locale and with the full
// mappings (one character may become several: "ß" upper-cases to "SS"). Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vormali {

// The text with every character mapped to upper case. Ill-formed UTF-8 comes back with U+FFFD in its place.
std::string maiusculas_unicode(std::string_view texto);
// The text with every character mapped to lower case. Ill-formed UTF-8 comes back with U+FFFD in its place.
std::string minusculas_unicode(std::string_view texto);

}  // namespace vormali
