// The operating system's error texts in Portuguese. The C library, std::error_code and the network libraries
// word an errno in the machine's language (on our stations, English: "Not a directory", "Connection
// refused"); a message the user reads wraps these instead. Thread-safe: pure functions.
#pragma once

#include <string>
#include <system_error>

// Declared only: the network's callers have Asio's codes; the others need not include Boost for them.
namespace boost::system {
class error_code;
}

namespace vormali {

// The Portuguese text of an errno value, in lower case to follow a colon ("não é uma pasta"); an errno
// without a text of its own gives "erro do sistema n.º N".
std::string texto_erro_sistema(int numero);

// The same for an error code of the system's or the generic category; a code of another category (a
// library's own) keeps its category's message.
std::string texto_erro_sistema(const std::error_code& ec);

// The same for an error of the network libraries (Asio, Beast, a TLS stream): the system's codes through the
// table above ("ligação recusada", "o tempo de espera esgotou-se"), and the resolver's "name not found", the
// end of a stream and Beast's time-out in Portuguese; any other keeps its library's message (a certificate
// refused says so in OpenSSL's words).
std::string texto_erro_sistema(const boost::system::error_code& ec);

}  // namespace vormali
