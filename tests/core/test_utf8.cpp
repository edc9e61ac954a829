// Characters of UTF-8 text: stepping, counting and cutting by characters, malformed bytes, white space,
// characters that show nothing, mending.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "core/utf8.hpp"

using namespace vormali;

namespace {

TEST(Utf8, CaracteresContadosECortados) {
    struct Caso {
        std::string texto;
        size_t caracteres;
        size_t n;
        std::string primeiros;
    };
    const std::vector<Caso> casos = {
        {"", 0, 3, ""},
        {"abc", 3, 0, ""},
        {"abc", 3, 5, "abc"},
        {"Água €", 6, 2, "Ág"},
        {"€uro", 4, 1, "€"},
        {"😀x", 2, 1, "😀"},
        // Each malformed byte is one character: a lone continuation byte, a lead byte cut short, an overlong
        // form and a surrogate.
        {"a\x80"
         "b",
         3, 2, "a\x80"},
        {"\xe2\x82", 2, 1, "\xe2"},
        {"\xc0\xaf", 2, 1, "\xc0"},
        {"\xed\xa0\x80", 3, 1, "\xed"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(contar_caracteres(c.texto), c.caracteres) << c.texto;
        EXPECT_EQ(primeiros_caracteres(c.texto, c.n), c.primeiros) << c.texto;
    }
}

TEST(Utf8, ProximoCaracterEEspacos) {
    const std::string s = "a\xc3\xa3\xe2\x82\xac\xf0\x9f\x98\x80\xff";
    std::vector<char32_t> lidos;
    for (size_t i = 0; i < s.size();)
        lidos.push_back(proximo_caracter(s, i));
    EXPECT_EQ(lidos, (std::vector<char32_t>{U'a', U'ã', U'€', U'😀', 0xfffd}));
    for (const char32_t c : {U' ', U'\t', U'\n', char32_t{0xa0}, char32_t{0x2009}, char32_t{0x3000}})
        EXPECT_TRUE(espaco_unicode(c)) << static_cast<uint32_t>(c);
    for (const char32_t c : {U'a', U'_', char32_t{0x200b}, char32_t{0xfffd}})
        EXPECT_FALSE(espaco_unicode(c)) << static_cast<uint32_t>(c);
}

TEST(Utf8, TextoReparado) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"", ""},
        {"Água €😀", "Água €😀"},
        {r, r},  // a replacement character already in the text stays one
        {"a\x80"
         "b",
         "a" + r + "b"},
        {"\xe2\x82", r + r},                  // cut short: each byte
        {"\xc0\xaf", r + r},                  // overlong
        {"\xed\xa0\x80", r + r + r},          // surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"x\xff", "x" + r},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(utf8_reparado(texto), esperado) << texto;
}

// The fixed table of characters that show nothing is Unicode's: white space, control characters and the
// default-ignorable code points, each code point of them and none other.
// The invisible characters are Unicode's white space, controls and default-ignorables, and the braille
// pattern blank, which shows an empty cell; the combining marks are Unicode's categories Mn, Mc and Me.
TEST(Utf8, InvisiveisEMarcasSaoOsDoUnicode) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const bool unicode = u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR ||
                             u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || c == 0x2800;
        ASSERT_EQ(caracter_invisivel(static_cast<char32_t>(c)), unicode) << std::hex << c;
        const int8_t tipo = u_charType(c);
        const bool marca =
            tipo == U_NON_SPACING_MARK || tipo == U_COMBINING_SPACING_MARK || tipo == U_ENCLOSING_MARK;
        ASSERT_EQ(marca_combinatoria(static_cast<char32_t>(c)), marca) << std::hex << c;
    }
}

TEST(Utf8, BytesVisiveis) {
    const std::vector<std::pair<std::string, size_t>> casos = {
        {"", 0},
        {"Engano", 6},
        {"ãõa", 5},
        {" a b\t", 2},                                // white space anywhere
        {"\u200b\ufeff\u180e\u200b\u200b\ufeff", 0},  // zero width, byte order mark, vowel separator
        {"ab\u200dc\u00ad\u2060", 3},                 // joiner, soft hyphen, word joiner
        {"\x01\x7f\u0085\u009f", 0},                  // controls
        {"\xf3\xa0\x81\x81\xf3\xa0\x87\xaf"
         "ab",
         2},                        // a tag and a variation selector
        {"\u3164\u115f\uffa0", 0},  // fillers
        {"\xff"
         "a",
         2},  // a malformed byte counts
        {"😀", 4},
        {"\u2800\u2800\u2800", 0},  // braille blanks
        {"\u0301\u0301a", 1},       // marks on nothing
        {"a\u0301\u0327", 5},       // marks on a letter count with it
        {"a \u0301", 1},            // a mark after a space sits on nothing
        {"a\ufe0f\u0301", 3},       // an invisible mark leaves the letter under the next
        {"\xcc\x81\x80", 1},        // a lone mark, then a malformed byte
    };
    for (const auto& [texto, bytes] : casos)
        EXPECT_EQ(bytes_visiveis(texto), bytes) << texto;
}

}  // namespace
