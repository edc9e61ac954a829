// The code arithmetic of two-step verification: RFC 6238 vectors, the window and replay guard, Base32, the
// recovery codes and their digests.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "apoio_dois_passos.hpp"
#include "core/relogio.hpp"
#include "services/dois_passos/dois_passos.hpp"

using namespace vormali;

namespace {

// Pins down the calculations behind two-step verification with fixed inputs: matching a code at a
// step, searching the steps around the current one, Base32 in both directions, and the shape,
// digest and stored list of recovery codes. Steps are passed in as seconds / 30, so those results
// do not hang on the real time; the passo_totp checks replace the shared clock instead and must
// drop it again. Codes for neighbouring steps come from teste::codigo_totp, which the first test
// also holds to the RFC values.
const Bytes kSegredoRfc = como_bytes("12345678901234567890");

}  // namespace

TEST(Totp, VectoresSha1DoRfc6238) {
    // The RFC's eight-digit values; six digits are their last six.
    struct Caso {
        int64_t segundos;
        const char* codigo;
    } casos[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
                 {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
    for (const auto& c : casos) {
        EXPECT_TRUE(codigo_hotp_confere(kSegredoRfc, c.codigo, std::nullopt, c.segundos / 30)) << c.segundos;
        // 59 / 30 is step 1, so its code 287082 must fail at step 3.
        EXPECT_FALSE(codigo_hotp_confere(kSegredoRfc, c.codigo, std::nullopt, c.segundos / 30 + 2))
            << c.segundos;
        // The replay guard refuses the step itself and any earlier one.
        EXPECT_FALSE(codigo_hotp_confere(kSegredoRfc, c.codigo, c.segundos / 30, c.segundos / 30))
            << c.segundos;
        // A last used step just below the current one does not block it: the guard refuses steps
        // up to and including the stored one.
        EXPECT_TRUE(codigo_hotp_confere(kSegredoRfc, c.codigo, c.segundos / 30 - 1, c.segundos / 30))
            << c.segundos;
    }
    definir_relogio([] { return Instante(std::chrono::seconds(59)); });
    EXPECT_EQ(passo_totp(), 1);
    // One second before the epoch belongs to step -1. Plain integer division would give -1 / 30 =
    // 0, so the step has to be rounded down.
    definir_relogio([] { return Instante(std::chrono::seconds(-1)); });
    EXPECT_EQ(passo_totp(), -1);
    for (const auto& c : casos)
        EXPECT_EQ(teste::codigo_totp(kSegredoRfc, c.segundos / 30), c.codigo);
    // The clock is shared, so the fixed instant must not leak into later tests.
    definir_relogio({});
}

TEST(Totp, JanelaDeUmPassoEDigitos) {
    const int64_t t = 1234567890 / 30;
    EXPECT_EQ(verificar_codigo_totp(kSegredoRfc, "005924", std::nullopt, t), t);
    // The result is the step that matched, not the current one: at t + 1 the code of t still gives
    // t.
    EXPECT_EQ(verificar_codigo_totp(kSegredoRfc, "005924", std::nullopt, t + 1), t);
    EXPECT_EQ(verificar_codigo_totp(kSegredoRfc, "005924", std::nullopt, t - 1), t);
    EXPECT_FALSE(verificar_codigo_totp(kSegredoRfc, "005924", std::nullopt, t + 2));
    EXPECT_FALSE(verificar_codigo_totp(kSegredoRfc, "005924", std::nullopt, t - 2));
    EXPECT_FALSE(verificar_codigo_totp(kSegredoRfc, "005924", t, t));
    // Anything but digits is dropped before comparing, so " 00a5924 " becomes 005924.
    for (const char* typed : {"005 924", "005-924", " 00a5924 "})
        EXPECT_EQ(verificar_codigo_totp(kSegredoRfc, typed, std::nullopt, t), t) << typed;
    // Exactly six digits must remain; a lost leading zero, as in "05924", is not put back.
    for (const char* typed : {"05924", "0059240", ""})
        EXPECT_FALSE(verificar_codigo_totp(kSegredoRfc, typed, std::nullopt, t)) << typed;
    // The first matching step of t-1, t, t+1 is given.
    std::string seguinte = teste::codigo_totp(kSegredoRfc, t + 1);
    // With t already used, the window still reaches the unused step t + 1.
    EXPECT_EQ(verificar_codigo_totp(kSegredoRfc, seguinte, t, t), t + 1);
    EXPECT_EQ(so_digitos("a1-2 3b"), "123");
}

TEST(Totp, Base32) {
    struct Caso {
        const char* claro;
        const char* base32;
    } casos[] = {{"", ""},
                 {"f", "MY"},
                 {"fo", "MZXQ"},
                 {"foo", "MZXW6"},
                 {"foob", "MZXW6YQ"},
                 {"fooba", "MZXW6YTB"},
                 {"foobar", "MZXW6YTBOI"}};
    for (const auto& c : casos) {
        EXPECT_EQ(base32_codificar(como_bytes(c.claro)), c.base32);
        EXPECT_EQ(base32_descodificar(c.base32), como_bytes(c.claro));
    }
    Bytes b = como_bytes("foobar");
    // Case, blanks, hyphens, padding and the UTF-8 no-break space are ignored. That literal is
    // split because the 6 would otherwise be read as part of the \xa0 escape.
    for (const char* escrito : {"mzxw6ytboi", "MZXW 6YTB OI", "mzxw-6ytb-oi", "MZXW6YTBOI======",
                                "MZXW\xc2\xa0"
                                "6YTBOI",
                                "\tMZXW6YTBOI\n"})
        EXPECT_EQ(base32_descodificar(escrito), b) << escrito;
    for (const char* mau : {"MZXW0", "MZXW1", "MZXW8", "MZXW9", "MZXW6!", "MZXWç"})
        EXPECT_FALSE(base32_descodificar(mau)) << mau;
    // 20 bytes are 160 bits, at 5 bits a character 32 characters, with no padding.
    EXPECT_EQ(base32_codificar(Bytes(20, 0xff)).size(), 32u);
}

TEST(Totp, CodigosDeRecuperacao) {
    auto codigos = gerar_codigos_recuperacao();
    ASSERT_EQ(codigos.size(), 8u);
    std::set<std::string> distintos(codigos.begin(), codigos.end());
    EXPECT_EQ(distintos.size(), 8u);
    // The alphabet leaves out i, l, o, 0 and 1.
    std::regex forma("[abcdefghjkmnpqrstuvwxyz23456789]{4}-[abcdefghjkmnpqrstuvwxyz23456789]{4}");
    for (const auto& c : codigos)
        EXPECT_TRUE(std::regex_match(c, forma)) << c;

    std::string r = resumo_codigo_recuperacao("abcd-ef23");
    EXPECT_EQ(r.size(), 64u);
    EXPECT_TRUE(std::regex_match(r, std::regex("[0-9a-f]{64}")));
    // Case, hyphen and blanks are evened out before the digest is taken, so a code may be typed in
    // these ways.
    for (const char* escrito : {"ABCD-EF23", "abcdef23", "ab cd ef 23", " abcd-ef23 "})
        EXPECT_EQ(resumo_codigo_recuperacao(escrito), r) << escrito;
    EXPECT_NE(resumo_codigo_recuperacao("abcd-ef24"), r);

    EXPECT_TRUE(ler_codigos_recuperacao(std::nullopt).empty());
    EXPECT_TRUE(ler_codigos_recuperacao("não é JSON").empty());
    // One element that is not a string voids the whole list; "a" is not kept.
    EXPECT_TRUE(ler_codigos_recuperacao("[\"a\", 1]").empty());
    EXPECT_EQ(ler_codigos_recuperacao("[\"a\",\"b\"]"), (std::vector<std::string>{"a", "b"}));
}
