// The station protocol: key derivation and its cache, envelopes, the request record.
#include "rede/protocolo.hpp"

#include <gtest/gtest.h>

#include "apoio/apoio.hpp"

#include "core/erro.hpp"
#include "core/relogio.hpp"

using namespace vormali;

namespace {

// Two lower-case digits a byte, high half first, so 0x03 gives "03" and a 32-byte key always gives
// 64 characters to compare.
std::string hex(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// Counts up by one from the first byte: (0x64, 12) gives 0x64 to 0x6f. The cast keeps the low
// eight bits, so a run past 0xff would wrap to 0.
Bytes sequencia(uint8_t primeiro, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(primeiro + i);
    return b;
}

// The order of the members and the lack of spaces count: the sealed bytes are those of this exact
// text, 160 of them. The id is the unpadded URL-safe Base64 of the bytes 0x10 to 0x1f.
constexpr const char* kPedidoVector =
    R"({"token":"abcdefghijklmnopqrstuvwx","posto":1,"metodo":"setup.estado","params":null,)"
    R"("descricao_posto":"Posto#1","t":1767225600000,"id":"EBESExQVFhcYGRobHB0eHw"})";
constexpr const char* kRespostaVector =
    R"({"ok":true,"dados":{"empresa":null},"id":"EBESExQVFhcYGRobHB0eHw"})";

// The spaces around the key are deliberate: the known key holds only if the derivation trims them.
// The salt looks like Base64 but goes in as the text it is, so decoding it first would give
// another key.
Bytes chave_vector() {
    return derivar_chave_rede_sem_cache("  chave-de-teste-123 ", "AAECAwQFBgcICQoLDA0ODw==");
}

}  // namespace

// The two envelope labels go into every seal and every opening, so one byte more or less (a
// terminating zero counted in, say) would make envelopes the other side can't open. Here that
// shows as a wrong length, not as an unexplained mismatch in the vectors.
TEST(ProtocoloRede, RotulosTemOsComprimentosDoProtocolo) {
    EXPECT_EQ(rotulo_chave.size(), 13u);
    EXPECT_EQ(rotulo_pedido.size(), 22u);
    EXPECT_EQ(rotulo_resposta.size(), 24u);
}

// Fixed vectors that every station and the browser's front end must reproduce byte for byte.
TEST(ProtocoloRede, VectoresConhecidos) {
    const Bytes chave = chave_vector();
    EXPECT_EQ(hex(chave), "0306eb9cbc3b221bc8af99d680fc204d89cc01167ebda269703d2009939352f1");

    // The nonce is fixed so that the sealed bytes can be compared; selar_envelope draws its own
    // and gives another result each time. The bytes 0x64 to 0x6f are the ASCII text
    // "defghijklmno", which is what "n" holds in Base64.
    json pedido = selar_envelope_com_nonce(chave, rotulo_pedido, kPedidoVector, sequencia(0x64, 12));
    EXPECT_EQ(pedido["v"], 2);
    EXPECT_EQ(pedido["n"], "ZGVmZ2hpamtsbW5v");
    auto c = base64_decodificar_estrito(pedido["c"].get<std::string>());
    ASSERT_TRUE(c);
    // 160 bytes of text and the 16-byte tag after them. It has to be an ASSERT, since the next
    // line steps back 16 bytes from the end.
    ASSERT_EQ(c->size(), 176u);
    EXPECT_EQ(hex(Bytes(c->end() - 16, c->end())), "b9c9df05c797df6610b02f255bbf3a3b");
    EXPECT_EQ(abrir_envelope(chave, rotulo_pedido, pedido), kPedidoVector);

    json resposta = selar_envelope_com_nonce(chave, rotulo_resposta, kRespostaVector, sequencia(0xc8, 12));
    EXPECT_EQ(
        resposta["c"],
        "2ABP0VxYpA1DCJ/7H++MaZrVrhkPqY5oV3pflqy7pWMkVUugdz8q5RdOI4XnQ7RQNbpHDZW4WBKAYKapfLJL2BLdDGLNS85/"
        "Ekj1dONcU/36pA==");
    EXPECT_EQ(abrir_envelope(chave, rotulo_resposta, resposta), kRespostaVector);
    // A reply can never pass for a request, nor a request for a reply.
    EXPECT_FALSE(abrir_envelope(chave, rotulo_pedido, resposta));
    EXPECT_FALSE(abrir_envelope(chave, rotulo_resposta, pedido));

    Pedido p = ler_pedido(kPedidoVector);
    EXPECT_EQ(p.token, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(p.posto.valor, 1);
    EXPECT_EQ(p.metodo, "setup.estado");
    EXPECT_TRUE(p.params.is_null());
    EXPECT_EQ(p.descricao_posto, "Posto#1");
    EXPECT_EQ(p.t, 1767225600000);
    EXPECT_EQ(p.id, "EBESExQVFhcYGRobHB0eHw");
}

TEST(ProtocoloRede, EnvelopesQueAbremENaoAbrem) {
    const Bytes chave = chave_vector();
    // One digit away from the key of the vectors, with the same salt, so that only the key can be
    // the reason an envelope stays shut.
    const Bytes outra = derivar_chave_rede_sem_cache("chave-de-teste-124", "AAECAwQFBgcICQoLDA0ODw==");
    // A nonce of 0xfb bytes is "+/v7..." in Base64: both characters the URL-safe alphabet writes otherwise.
    const json base = selar_envelope_com_nonce(chave, rotulo_pedido, "abcd", Bytes(12, 0xfb));
    const std::string n = base["n"], c = base["c"];
    // Without a "+" in the nonce's text, url_safe could give it back unchanged and the "n
    // URL-safe" case would test nothing.
    ASSERT_NE(n.find('+'), std::string::npos);
    ASSERT_TRUE(c.ends_with("="));  // 20 bytes: one pad character, two unused bits before it

    // Each case is a copy of the good envelope with one member changed, so a refusal has a single
    // cause. A discarded value stands for taking the member out, which null could not say, being a
    // value a member may hold.
    auto com = [&](const char* membro, json valor) {
        json e = base;
        if (valor.is_discarded())
            e.erase(membro);
        else
            e[membro] = std::move(valor);
        return e;
    };
    auto url_safe = [](std::string s) {
        for (char& ch : s)
            ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
        return s;
    };
    // The character before "=" with one of its two unused low bits set.
    std::string bits = c;
    {
        // The last character's place in the alphabet has its two low bits at zero, so "| 1" moves
        // it to the next one, as 'A' (0) to 'B' (1). A lenient decoder would drop that bit and
        // read the same bytes, letting one envelope be written in several ways.
        const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        size_t i = bits.size() - 2;
        bits[i] = alfabeto[alfabeto.find(bits[i]) | 1];
    }
    const json descartado = json(json::value_t::discarded);
    struct Caso {
        const char* nome;
        json envelope;
        // The text the envelope opens to, or nullopt where it must not open.
        std::optional<std::string> claro;
    };
    // "v" is not consulted on opening, and members not known are ignored. The nonce must be
    // exactly 12 bytes and "c" at least the 16 of the tag; both must be strings in strict, padded
    // Base64. Whatever fails gives nullopt, not an exception.
    const std::vector<Caso> casos = {
        {"certo", base, "abcd"},
        {"v 1", com("v", 1), "abcd"},
        {"sem v", com("v", descartado), "abcd"},
        {"membros a mais", com("x", "y"), "abcd"},
        {"nonce de 16 bytes", com("n", base64_codificar(Bytes(16, 0xfb))), std::nullopt},
        {"c de 15 bytes", com("c", base64_codificar(Bytes(15, 1))), std::nullopt},
        {"n número", com("n", 12), std::nullopt},
        {"n URL-safe", com("n", url_safe(n)), std::nullopt},
        {"c sem enchimento", com("c", c.substr(0, c.size() - 1)), std::nullopt},
        {"bits finais não nulos", com("c", bits), std::nullopt},
        {"sem n", com("n", descartado), std::nullopt},
        {"sem c", com("c", descartado), std::nullopt},
        {"lista", json::array({n, c}), std::nullopt},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(abrir_envelope(chave, rotulo_pedido, caso.envelope), caso.claro) << caso.nome;
    EXPECT_FALSE(abrir_envelope(outra, rotulo_pedido, base));

    // A "c" of exactly the tag opens to an empty text.
    json vazio = selar_envelope(chave, rotulo_pedido, "");
    EXPECT_EQ(base64_decodificar_estrito(vazio["c"].get<std::string>())->size(), 16u);
    EXPECT_EQ(abrir_envelope(chave, rotulo_pedido, vazio), "");

    // Every seal takes a fresh nonce.
    EXPECT_NE(selar_envelope(chave, rotulo_pedido, "x")["n"], selar_envelope(chave, rotulo_pedido, "x")["n"]);
}

TEST(ProtocoloRede, DerivacaoECache) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    const std::string k = "rede-cache-1";
    const Bytes a = derivar_chave_rede(e, k, "sal-um");
    EXPECT_EQ(derivacoes_chave_rede(e), 1u);
    EXPECT_EQ(a, derivar_chave_rede_sem_cache(k, "sal-um"));
    // Spaces around the key change nothing, and the pair is not derived again.
    EXPECT_EQ(derivar_chave_rede(e, " \t" + k + "  ", "sal-um"), a);
    EXPECT_EQ(derivar_chave_rede(e, k, "sal-um"), a);
    // Still one: the two calls above were answered from the cache, and the derivation without
    // cache is not counted.
    EXPECT_EQ(derivacoes_chave_rede(e), 1u);
    // Letter case, and another salt text (the salt is text: never trimmed nor decoded), make other keys.
    std::string maiusculas = k;
    maiusculas[0] = 'R';
    EXPECT_NE(derivar_chave_rede(e, maiusculas, "sal-um"), a);
    EXPECT_NE(derivar_chave_rede(e, k, "sal-um "), a);
    // The first derivation and one for each of the two new pairs.
    EXPECT_EQ(derivacoes_chave_rede(e), 3u);
    // The cache belongs to the installation's state: another one starts empty.
    teste::Instalacao outra;
    // The same bytes, as the key depends on the two texts alone, but derived anew: the count below
    // is this installation's own.
    EXPECT_EQ(derivar_chave_rede(outra.estado(), k, "sal-um"), a);
    EXPECT_EQ(derivacoes_chave_rede(outra.estado()), 1u);
}

TEST(ProtocoloRede, LerPedido) {
    // Only the four required members and one unknown: the station falls back to 1, the params to
    // null, the description to absent, and "extra" is passed over.
    Pedido minimo = ler_pedido(R"({"token":"t","metodo":"m","t":5,"id":"i","extra":[1]})");
    EXPECT_EQ(minimo.posto.valor, 1);
    EXPECT_TRUE(minimo.params.is_null());
    EXPECT_FALSE(minimo.descricao_posto);

    struct Caso {
        const char* claro;
        const char* erro;
    };
    // The messages are compared whole, so their wording is part of what is kept. A number written
    // as a string is refused, not converted, and a list is taken as the seven members by position,
    // hence the complaint about its length.
    for (const auto& c : std::vector<Caso>{
             {"", "o pedido não é JSON válido (posição 1)"},
             {R"({"token":"t","metodo":"m","id":"i"})", "missing field `t`"},
             {R"({"token":"t","metodo":"m","t":5})", "missing field `id`"},
             {R"({"token":"t","metodo":"m","t":"5","id":"i"})", "invalid type: string \"5\", expected i64"},
             {"[]", "invalid length 0, expected struct Pedido with 7 elements"},
         }) {
        try {
            ler_pedido(c.claro);
            ADD_FAILURE() << c.claro;
        } catch (const Erro& e) {
            EXPECT_EQ(e.detalhe(), c.erro) << c.claro;
        }
    }

    Pedido p;
    p.token = "tok";
    p.metodo = "auth.sessao";
    p.t = 7;
    p.id = novo_id_pedido();
    Pedido lido = ler_pedido(texto_pedido(p));
    EXPECT_EQ(lido.id, p.id);
    EXPECT_EQ(lido.metodo, "auth.sessao");
    // None of the values set above has a space, so one found here could only come from the JSON's
    // layout.
    EXPECT_EQ(texto_pedido(p).find(' '), std::string::npos);  // compact
}

TEST(ProtocoloRede, IdDoPedidoERelogio) {
    std::string id = novo_id_pedido();
    EXPECT_EQ(id.size(), 22u);
    EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // The bits 111110 111111 1111(00) are places 62, 63 and 60: the two characters that differ
    // from plain Base64, and no padding after them.
    EXPECT_EQ(base64url_codificar(Bytes{0xfb, 0xff}), "-_8");
    EXPECT_EQ(base64url_codificar(sequencia(0x10, 16)), "EBESExQVFhcYGRobHB0eHw");

    definir_relogio(
        [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600123)); });
    EXPECT_EQ(agora_ms(), 1767225600123);
    // The clock is shared by the whole process, so it is put back for the tests that follow. The
    // checks before it are EXPECT, which don't leave the test early and skip this line.
    definir_relogio(nullptr);
}

// Ids made at later instants sort after earlier ones as texts (the order the server's records are kept in),
// across every step of each character ('9' to 'A', 'Z' to '_', 'z' to the next character's step...); ids made
// at one instant differ.
TEST(ProtocoloRede, IdsDePedidoOrdenadosPeloInstanteEmQueForamFeitos) {
    // The characters rank '-', '0' to '9', 'A' to 'Z', '_', 'a' to 'z', so 10 and 11 are '9' and
    // 'A', 36 and 37 'Z' and '_', and 63 and 64 the carry to the next character; 4096 and 262144
    // carry further. The last is 2^48 - 1, the most that eight characters of six bits hold. The
    // list must stay ascending, as neighbours are compared below.
    const std::vector<int64_t> instantes = {0,
                                            1,
                                            10,
                                            11,
                                            36,
                                            37,
                                            62,
                                            63,
                                            64,
                                            4095,
                                            4096,
                                            262143,
                                            262144,
                                            1767225600123,
                                            1767225600124,
                                            1767225600187,
                                            1767225600188,
                                            281474976710655};
    std::vector<std::string> ids;
    for (int64_t ms : instantes) {
        definir_relogio(
            [ms] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)); });
        ids.push_back(novo_id_pedido());
        const std::string outro = novo_id_pedido();
        EXPECT_NE(outro, ids.back());
        // The first eight characters are the instant alone; what tells the two ids apart comes
        // after them.
        EXPECT_EQ(outro.substr(0, 8), ids.back().substr(0, 8));
    }
    definir_relogio(nullptr);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].size(), 22u);
        EXPECT_EQ(
            ids[i].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
            << ids[i];
        if (i > 0) {
            EXPECT_LT(ids[i - 1], ids[i]) << instantes[i - 1] << " " << instantes[i];
        }
    }
    EXPECT_EQ(ids.front().substr(0, 8), "--------");
    // Index 13 is the place of 1767225600123 in the list above, so an instant added before it
    // moves this index. The final 'v' is 59, the remainder of that instant by 64.
    EXPECT_EQ(ids[13].substr(0, 8),
              "-OhqqeWv");  // 1767225600123 ms; the front end's test checks the same text
}
