// The operating system's error texts in Portuguese. The C library and std::error_code word an errno in the
// machine's language (on our stations, English: "Not a directory"); a message the user reads wraps these
// instead. Thread-safe: pure functions.
#pragma once

#include <string>
#include <system_error>

namespace vormali {

// The Portuguese text of an errno value, in lower case to follow a colon ("não é uma pasta"); an errno
// without a text of its own gives "erro do sistema n.º N".
std::string texto_erro_sistema(int numero);

// The same for an error code of the system's or the generic category; a code of another category (a
// library's own) keeps its category's message.
std::string texto_erro_sistema(const std::error_code& ec);

}  // namespace vormali
