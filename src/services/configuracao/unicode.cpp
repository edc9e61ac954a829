// Case mapping through ICU's UnicodeString, which applies the full case mappings of the Unicode data.
#include "services/configuracao/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vormali {

std::string maiusculas_unicode(std::string_view texto) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    std::string r;
    u.toUpper(icu::Locale::getRoot()).toUTF8String(r);
    return r;
}

std::string minusculas_unicode(std::string_view texto) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    std::string r;
    u.toLower(icu::Locale::getRoot()).toUTF8String(r);
    return r;
}

}  // namespace vormali
