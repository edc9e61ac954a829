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
// Whether the character shows nothing: white space, a control character, one of Unicode's
// default-ignorable code points (zero-width spaces and joiners, the byte order mark, the Mongolian vowel
// separator, bidirectional marks, variation selectors, fillers, tags), or the braille pattern blank. A fixed
// table, not the library's data, so that it stays equal to the list the schema's triggers carry.
bool caracter_invisivel(char32_t c);
// Whether the character is a combining mark (an accent, a vowel sign...: General_Category M), which shows
// only on the character before it. A fixed table, as caracter_invisivel's.
bool marca_combinatoria(char32_t c);
// The bytes of the characters of the text that show something, wherever they stand: not those of
// `caracter_invisivel`, nor a combining mark with no visible character to sit on (at the start, or after
// characters that show nothing; the marks after a visible character count with it). Each malformed byte
// counts as one visible character.
size_t bytes_visiveis(std::string_view s);
// The number of characters of the text as `proximo_caracter` steps through it: each malformed byte counts as
// one, as a receipt prints it (`numero_caracteres` of core/texto counts the bytes that start a character).
size_t contar_caracteres(std::string_view s);
// The first `n` characters of the text (all of it when shorter).
std::string_view primeiros_caracteres(std::string_view s, size_t n);
// The text with each malformed byte replaced by U+FFFD, as `proximo_caracter` reads it (names taken from the
// file system, shown or sent as JSON).
std::string utf8_reparado(std::string_view s);

}  // namespace vormali
