// NIF normalisation and rule. White space is judged by ICU's Unicode white-space property, so a
// no-break space or an ideographic space pasted from elsewhere goes like an ordinary blank.
#include "services/entidades/nif.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/texto.hpp"

namespace vormali {

std::string normalizar_nif(std::string_view texto) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    icu::UnicodeString limpo;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (c == u'-' || c == u'.' || u_isUWhiteSpace(c)) continue;
        limpo.append(c);
    }
    std::string r;
    limpo.toUTF8String(r);
    return maiusculas_unicode(r);
}

bool nif_valido(std::string_view nif) {
    const std::string t = aparar(nif);
    if (t == kNifConsumidor) return true;
    auto digitos = [&](size_t de, size_t ate) {
        for (size_t i = de; i < ate; ++i)
            if (t[i] < '0' || t[i] > '9') return false;
        return true;
    };
    // Every accepted character is ASCII, so counting bytes is counting characters here.
    if (t.size() == 10) return digitos(0, 10);
    if (t.size() == 14)
        return digitos(0, 9) && t[9] >= 'A' && t[9] <= 'Z' && t[10] >= 'A' && t[10] <= 'Z' && digitos(11, 14);
    return false;
}

std::string mensagem_nif_invalido(std::string_view nif) {
    return "NIF inválido (" + std::string(nif) +
           "). Em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI: 9 algarismos, 2 letras e 3 "
           "algarismos (ex.: 001234567LA041).";
}

}  // namespace vormali
