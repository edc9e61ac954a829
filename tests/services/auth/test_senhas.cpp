// Password and PIN hashes: the written form, every accepted form, and the malformed values that never verify.
#include <argon2.h>
#include <gtest/gtest.h>

#include <string>

#include "services/auth/senhas.hpp"

using namespace vormali;

namespace {

std::string argon2_de(argon2_type tipo, uint32_t t, uint32_t m, const std::string& senha) {
    const std::string sal = "salgado-16bytes!";
    char buf[256];
    int r = argon2_hash(t, m, 1, senha.data(), senha.size(), sal.data(), sal.size(), nullptr, 32, buf,
                        sizeof buf, tipo, ARGON2_VERSION_13);
    EXPECT_EQ(r, ARGON2_OK);
    return buf;
}

// PBKDF2-HMAC-SHA256 of "abc" with salt "sal" (URL-safe Base64 "c2Fs") or none, 32 bytes, from Python's
// hashlib.
constexpr const char* PBKDF2_10000 = "T1ZvY3Kwgug5kP8ESyAB2r5YgkOkB_IKH-91PtFwnyE";
constexpr const char* PBKDF2_9999 = "1TIlJlrFR7k4QYyc4VKfTusIxiTTcr-17_H1Vv1JNk0";
constexpr const char* PBKDF2_1000000 = "yw8PHo1cqzccbnWriVSH-8eIu5lG4HecTgtAZD6_YOk";
constexpr const char* PBKDF2_SEM_SAL = "3a4Cibl39iCOt_i0PNw4XoF3Q01B9qhU3Fg56579yjE";

}  // namespace

TEST(Senhas, HashNovoTemOFormatoFixoESalDiferente) {
    std::string a = hash_senha("segredo1");
    std::string b = hash_senha("segredo1");
    EXPECT_EQ(a.size(), 97u);
    EXPECT_EQ(b.size(), 97u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, 31), "$argon2id$v=19$m=19456,t=2,p=1$");
    EXPECT_EQ(b.substr(0, 31), a.substr(0, 31));
    EXPECT_TRUE(verificar_senha("segredo1", a));
    EXPECT_TRUE(verificar_senha("segredo1", b));
    for (const char* outra : {"segredo2", " segredo1", "segredo1 ", "SEGREDO1", ""})
        EXPECT_FALSE(verificar_senha(outra, a)) << outra;
}

TEST(Senhas, SegredoVazio) {
    std::string h = hash_senha("");
    EXPECT_TRUE(verificar_senha("", h));
    EXPECT_FALSE(verificar_senha(" ", h));
    EXPECT_FALSE(verificar_senha("", ""));
    EXPECT_FALSE(confere_hash_opcional(std::nullopt, ""));
    EXPECT_TRUE(confere_hash_opcional(h, ""));
}

TEST(Senhas, OutrasVariantesEParametrosDeArgon2) {
    for (auto [tipo, t, m] :
         {std::tuple{Argon2_i, 2u, 4096u}, {Argon2_d, 1u, 1024u}, {Argon2_id, 3u, 2048u}}) {
        std::string h = argon2_de(tipo, t, m, "abc123");
        EXPECT_TRUE(verificar_senha("abc123", h)) << h;
        EXPECT_FALSE(verificar_senha("abc124", h)) << h;
    }
    // Without version field (version 19 assumed) and with the 0x10 version.
    std::string h = argon2_de(Argon2_id, 2, 1024, "x");
    std::string sem_versao = h;
    sem_versao.erase(sem_versao.find("v=19$"), 5);
    EXPECT_TRUE(verificar_senha("x", sem_versao));
    char buf[256];
    ASSERT_EQ(argon2_hash(2, 1024, 1, "x", 1, "saltsaltsalt", 12, nullptr, 32, buf, sizeof buf, Argon2_i,
                          ARGON2_VERSION_10),
              ARGON2_OK);
    EXPECT_TRUE(verificar_senha("x", buf)) << buf;
}

TEST(Senhas, ValoresIlegiveisNuncaConferem) {
    std::string h = argon2_de(Argon2_id, 2, 1024, "x");
    auto sem = [&](const std::string& de, const std::string& para) {
        std::string r = h;
        r.replace(r.find(de), de.size(), para);
        return r;
    };
    for (const std::string& mau : {
             std::string("texto qualquer"),
             std::string("$argon2x$v=19$m=1024,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo"),
             sem("$argon2id", "$scrypt"),
             sem("v=19", "v=18"),
             sem("m=1024", "m=01024"),
             sem("t=2", "t=0"),
             sem("p=1", "p=1,q=2"),
             sem("p=1", "p=1,p=1"),
             h + "$extra",
             h.substr(0, h.rfind('$')),  // no hash
             h + "=",
         })
        EXPECT_FALSE(verificar_senha("x", mau)) << mau;
}

TEST(Senhas, FormaPbkdf2) {
    // RFC 7914: PBKDF2-HMAC-SHA256("Password", "NaCl", 80000, 64).
    const std::string chave =
        "TdzY9guYviGDDO5e8icB-WQaRBjQTAQUrv8Ih2s0q1ah1CWhIlgzVJrbhBtRybMXaicr3ruh0HhHj2Kzl_M8jQ";
    EXPECT_TRUE(verificar_senha("Password", "pbkdf2-sha256$80000$TmFDbA$" + chave));
    EXPECT_TRUE(verificar_senha("Password", "pbkdf2-sha256$+80000$TmFDbA$" + chave));
    EXPECT_FALSE(verificar_senha("password", "pbkdf2-sha256$80000$TmFDbA$" + chave));
    // Only the first 32 bytes: the stored key's length sets what is derived.
    EXPECT_TRUE(verificar_senha("Password",
                                "pbkdf2-sha256$80000$TmFDbA$TdzY9guYviGDDO5e8icB-WQaRBjQTAQUrv8Ih2s0q1Y"));

    // Limits of the iteration count.
    EXPECT_TRUE(verificar_senha("abc", "pbkdf2-sha256$10000$c2Fs$" + std::string(PBKDF2_10000)));
    EXPECT_FALSE(verificar_senha("abc", "pbkdf2-sha256$9999$c2Fs$" + std::string(PBKDF2_9999)));
    EXPECT_TRUE(verificar_senha("abc", "pbkdf2-sha256$1000000$c2Fs$" + std::string(PBKDF2_1000000)));
    EXPECT_FALSE(verificar_senha("abc", "pbkdf2-sha256$1000001$c2Fs$" + std::string(PBKDF2_1000000)));
    // Empty salt works; an empty key never does.
    EXPECT_TRUE(verificar_senha("abc", "pbkdf2-sha256$10000$$" + std::string(PBKDF2_SEM_SAL)));
    EXPECT_FALSE(verificar_senha("abc", "pbkdf2-sha256$10000$c2Fs$"));
    // A fourth field, the standard alphabet, padding, a sign other than "+".
    const std::string k = PBKDF2_10000;
    for (const std::string& mau :
         std::vector<std::string>{"pbkdf2-sha256$10000$c2Fs$" + k + "$x", "pbkdf2-sha256$10000$c2F+$" + k,
                                  "pbkdf2-sha256$10000$c2F/$" + k, "pbkdf2-sha256$10000$c2Fs$" + k + "=",
                                  "pbkdf2-sha256$-10000$c2Fs$" + k, "pbkdf2-sha256$1e4$c2Fs$" + k,
                                  "pbkdf2-sha256$10000$c2Fs", "pbkdf2-sha256$"})
        EXPECT_FALSE(verificar_senha("abc", mau)) << mau;
}

TEST(Senhas, HashFantasmaNaoConfereMasCustaOMesmo) {
    EXPECT_EQ(hash_fantasma().size(), 97u);
    EXPECT_EQ(hash_fantasma().substr(0, 31), "$argon2id$v=19$m=19456,t=2,p=1$");
    EXPECT_FALSE(verificar_senha("", hash_fantasma()));
    EXPECT_FALSE(verificar_senha("admin", hash_fantasma()));
}

// The values a sign-in can read are exactly those for which the right secret verifies: every accepted form
// (with its secret), and none of the values that never verify, whatever is typed.
TEST(Senhas, HashLegivelSoQuandoUmSegredoPodeConferir) {
    const std::string h = argon2_de(Argon2_id, 2, 1024, "x");
    auto sem = [&](const std::string& de, const std::string& para) {
        std::string r = h;
        r.replace(r.find(de), de.size(), para);
        return r;
    };
    struct Caso {
        std::string guardado;
        std::string segredo;  // the one that verifies, when it is readable
        bool legivel;
    };
    const std::vector<Caso> casos = {
        {hash_senha("segredo1"), "segredo1", true},
        {hash_senha(""), "", true},
        {h, "x", true},
        {argon2_de(Argon2_i, 2, 4096, "abc123"), "abc123", true},
        {argon2_de(Argon2_d, 1, 1024, "abc123"), "abc123", true},
        {sem("v=19$", ""), "x", true},
        {"pbkdf2-sha256$10000$c2Fs$" + std::string(PBKDF2_10000), "abc", true},
        {"pbkdf2-sha256$10000$$" + std::string(PBKDF2_SEM_SAL), "abc", true},
        {"", "", false},
        {"x", "x", false},
        {"texto qualquer", "x", false},
        {sem("$argon2id", "$scrypt"), "x", false},
        {sem("t=2", "t=0"), "x", false},
        {sem("p=1", "p=0"), "x", false},
        {sem("m=1024", "m=4"), "x", false},                   // fewer blocks than Argon2 takes
        {sem("m=1024,t=2,p=1", "m=64,t=2,p=9"), "x", false},  // fewer than 8 blocks a lane
        {sem(h.substr(h.rfind('$', h.rfind('$') - 1) + 1, 22), "c2FsdA"), "x", false},  // a 4-byte salt
        {h + "$extra", "x", false},
        {h.substr(0, h.rfind('$')), "x", false},
        {"pbkdf2-sha256$9999$c2Fs$" + std::string(PBKDF2_9999), "abc", false},
        {"pbkdf2-sha256$10000$c2Fs$", "abc", false},
        {"pbkdf2-sha256$", "abc", false},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(hash_legivel(c.guardado), c.legivel) << c.guardado;
        EXPECT_EQ(verificar_senha(c.segredo, c.guardado), c.legivel) << c.guardado;
    }
    EXPECT_TRUE(hash_legivel(hash_fantasma()));  // read like any other, though nothing typed verifies
}

// A stored string's parameters are bounded by what a verification may cost (a restored copy brings its own
// hashes): beyond them the value is unreadable and nothing is computed, so a sign-in against m = 2^32-1,
// t = 2^32-1 or absurd parallelism is refused at once instead of failing on memory or running for hours.
TEST(Senhas, ParametrosDeArgon2DentroDeLimites) {
    const std::string h = argon2_de(Argon2_id, 2, 1024, "x");
    auto parametros = [&](const std::string& novos) {
        std::string r = h;
        r.replace(r.find("m=1024,t=2,p=1"), 14, novos);
        return r;
    };
    struct Caso {
        std::string parametros;
        bool legivel;
    };
    const std::vector<Caso> casos = {
        {"m=262144,t=4,p=16", true},  // the most memory, with the most work in all
        {"m=65536,t=16,p=16", true},  // the most passes
        {"m=262145,t=1,p=1", false},  // more memory
        {"m=65536,t=17,p=1", false},  // more passes
        {"m=1024,t=2,p=17", false},   // more lanes
        {"m=262144,t=5,p=1", false},  // more work in all
        {"m=4294967295,t=2,p=1", false},
        {"m=19456,t=4294967295,p=1", false},
        {"m=134217720,t=2,p=16777215", false},
    };
    for (const Caso& c : casos) {
        const std::string guardado = parametros(c.parametros);
        EXPECT_EQ(hash_legivel(guardado), c.legivel) << guardado;
        if (!c.legivel) EXPECT_FALSE(verificar_senha("x", guardado)) << guardado;
    }

    // A stronger setting than ours, inside the bounds, verifies.
    char buf[256];
    ASSERT_EQ(argon2_hash(3, 65536, 4, "forte", 5, "salgado-16bytes!", 16, nullptr, 32, buf, sizeof buf,
                          Argon2_id, ARGON2_VERSION_13),
              ARGON2_OK);
    EXPECT_TRUE(verificar_senha("forte", buf)) << buf;

    // The PBKDF2 form's key is bounded alike: each 32-byte block of it costs the whole iteration count.
    const std::string chave64 =
        "TdzY9guYviGDDO5e8icB-WQaRBjQTAQUrv8Ih2s0q1ah1CWhIlgzVJrbhBtRybMXaicr3ruh0HhHj2Kzl_M8jQ";
    EXPECT_TRUE(hash_legivel("pbkdf2-sha256$80000$TmFDbA$" + chave64));
    EXPECT_FALSE(hash_legivel("pbkdf2-sha256$1000000$TmFDbA$" + chave64 + "AAAA"));
    EXPECT_FALSE(verificar_senha("Password", "pbkdf2-sha256$1000000$TmFDbA$" + std::string(4000, 'A')));
}
