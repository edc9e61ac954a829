// Base64 without padding, in either alphabet, with and without the check of the trailing bits.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/cripto.hpp"

using namespace vormali;

namespace {

TEST(Base64SemEnchimento, AlfabetosBitsFinaisERecusas) {
    struct Caso {
        std::string texto;
        char c62, c63;
        bool estrito;
        std::optional<Bytes> esperado;
    };
    const std::vector<Caso> casos = {
        {"", '+', '/', true, Bytes{}},
        {"aGk", '+', '/', true, Bytes{'h', 'i'}},
        {"aGlq", '+', '/', true, Bytes{'h', 'i', 'j'}},
        {"+/8", '+', '/', true, Bytes{0xfb, 0xff}},
        {"-_8", '-', '_', true, Bytes{0xfb, 0xff}},
        // Trailing bits that are not zero: refused when strict, dropped otherwise.
        {"aGl", '+', '/', true, std::nullopt},
        {"aGl", '+', '/', false, Bytes{'h', 'i'}},
        // A character of the other alphabet, padding, white space, an impossible length.
        {"-_8", '+', '/', false, std::nullopt},
        {"+/8", '-', '_', false, std::nullopt},
        {"aGk=", '+', '/', false, std::nullopt},
        {"aG k", '+', '/', false, std::nullopt},
        {"abcde", '+', '/', false, std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(base64_sem_enchimento(c.texto, c.c62, c.c63, c.estrito), c.esperado)
            << c.texto << " " << c.c62 << c.c63 << " " << c.estrito;
}

}  // namespace
