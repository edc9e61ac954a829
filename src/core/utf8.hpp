// Unicode characters of UTF-8 text: stepping through them, Unicode white space, counting and cutting by
// characters rather than bytes, mending malformed text. Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vormali {

// The character at byte `i` of `s`, advancing `i` past it; a malformed sequence gives U+FFFD and advances
// one byte.
char32_t proximo_caracter(std::string_view s, size_t& i);
// Whether the character is Unicode white space (the White_Space property).
bool espaco_unicode(char32_t c);
// The number of characters of the text as `proximo_caracter` steps through it: each malformed byte counts as
// one, as a receipt prints it (`numero_caracteres` of core/texto counts the bytes that start a character).
size_t contar_caracteres(std::string_view s);
// The first `n` characters of the text (all of it when shorter).
std::string_view primeiros_caracteres(std::string_view s, size_t n);
// The text with each malformed byte replaced by U+FFFD, as `proximo_caracter` reads it (names taken from the
// file system, shown or sent as JSON).
std::string utf8_reparado(std::string_view s);

}  // namespace vormali
