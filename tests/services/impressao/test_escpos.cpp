// The receipt printer's settings, the text encoding and the receipt buffer's text operations.
#include "services/impressao/escpos.hpp"

#include <gtest/gtest.h>

#include "apoio/apoio.hpp"
#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "services/impressao/apoio_impressao.hpp"

namespace vormali {
namespace {

// Checks by literal example how a posto's JSON options become a ConfigEscpos, how UTF-8 text
// becomes printer bytes, and how a Talao gathers commands and lines. com_escpos wraps settings
// under the "escpos" key that config_escpos_de looks for, and bytes spells out the expected
// command sequences. The receipt functions append to the Talao they are given, so those cases
// start from an empty one or clear it between calls. Only the current-posto case needs an
// installation, and there the options must be stored before each call that reads them.
json com_escpos(json escpos) {
    return json{{"escpos", std::move(escpos)}};
}

// Takes ints so that values above 0x7F need no cast in a braced list, and appends them one at a
// time so that a zero stays in the result: {0x1B, 0x4D, 0x00} gives three bytes, where a C string
// would end at the zero.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b)
        s += static_cast<char>(x);
    return s;
}

// Options that are missing, of the wrong type or not even an object give the defaults instead of
// an exception. Strings are not converted: "true" leaves ativo false and "48" leaves 42 columns.
TEST(ConfigEscpos, OmissoesETiposErrados) {
    for (const json& opcoes :
         {json(nullptr), json("texto"), json::object(), com_escpos(nullptr), com_escpos(json::array()),
          com_escpos({{"ativo", "true"}, {"colunas", "48"}})}) {
        const ConfigEscpos c = config_escpos_de(opcoes);
        EXPECT_FALSE(c.ativo) << opcoes;
        EXPECT_EQ(c.ligacao, "fila");
        EXPECT_EQ(c.destino, "");
        EXPECT_EQ(c.colunas, 42u);
        EXPECT_TRUE(c.cortar);
        EXPECT_TRUE(c.acentos);
        EXPECT_EQ(c.gaveta, "numerario");
        EXPECT_EQ(c.pino, 2);
        EXPECT_FALSE(c.logo);
    }
    // cortar and acentos are given as false because true is their default; only the opposite value
    // shows that they are read.
    const ConfigEscpos c = config_escpos_de(com_escpos({{"ativo", true},
                                                        {"ligacao", "Rede "},
                                                        {"destino", "  10.0.0.5:9101 \t"},
                                                        {"cortar", false},
                                                        {"acentos", false},
                                                        {"gaveta", "sempre"}}));
    EXPECT_TRUE(c.ativo);
    EXPECT_EQ(c.ligacao, "Rede ");  // not trimmed: it prints through the queue
    EXPECT_EQ(c.destino, "10.0.0.5:9101");
    EXPECT_FALSE(c.cortar);
    EXPECT_FALSE(c.acentos);
    EXPECT_EQ(c.gaveta, "sempre");
}

// Integers are brought into 24 to 64, so 10 becomes 24 and 80 becomes 64, but -5 gives the default
// 42 and not the lower limit. A number written with a decimal point is no integer, even 30.0.
TEST(ConfigEscpos, ColunasEPino) {
    const std::vector<std::pair<json, unsigned>> colunas = {{30, 30},   {48, 48},  {64, 64}, {10, 24},
                                                            {23, 24},   {80, 64},  {-5, 42}, {42.5, 42},
                                                            {30.0, 42}, {"30", 42}};
    for (const auto& [v, esperado] : colunas)
        EXPECT_EQ(config_escpos_de(com_escpos({{"colunas", v}})).colunas, esperado) << v;
    // The largest unsigned 64-bit value must clamp to 64; read as signed it would turn into -1 and
    // give 42.
    EXPECT_EQ(config_escpos_de(com_escpos({{"colunas", json::parse("18446744073709551615")}})).colunas, 64u);

    // The fallback is 2 for another integer such as 3, and also for a 5 given as text or as a
    // real.
    const std::vector<std::pair<json, int>> pinos = {{5, 5},   {2, 2},   {3, 2},
                                                     {"5", 2}, {5.0, 2}, {nullptr, 2}};
    for (const auto& [v, esperado] : pinos)
        EXPECT_EQ(config_escpos_de(com_escpos({{"pino", v}})).pino, esperado) << v;
}

TEST(ConfigEscpos, Logotipo) {
    // Encodes a raster of exactly `tamanho` bytes, so each case can set the data length apart from
    // the declared dimensions. The optional is returned by value and outlives the temporary
    // configuration.
    const auto logo = [](json bytes_linha, json altura, size_t tamanho, bool ativo = true) {
        const std::string raster(tamanho, '\xaa');
        return config_escpos_de(com_escpos({{"logo_ativo", ativo},
                                            {"logo",
                                             {{"bytes_linha", bytes_linha},
                                              {"altura", altura},
                                              {"dados", base64_codificar(raster)}}}}))
            .logo;
    };
    // The decoded length must equal bytes_linha times altura: 48 × 100 needs 4800 bytes, so 4799
    // yields no logo.
    EXPECT_FALSE(logo(48, 100, 4799));
    auto certo = logo(48, 100, 4800);
    ASSERT_TRUE(certo);
    EXPECT_EQ(certo->bytes_linha, 48u);
    EXPECT_EQ(certo->altura, 100u);
    EXPECT_EQ(certo->raster, std::string(4800, '\xaa'));
    EXPECT_FALSE(logo(48, 100, 4800, false));  // read only when switched on
    // From here the data length matches the product in every case, so a refusal comes from the
    // dimensions alone: height runs from 1 to 1200, width goes up to 128 bytes, and 2.0 is refused
    // as a non-integer.
    EXPECT_TRUE(logo(1, 1200, 1200));
    EXPECT_FALSE(logo(1, 1201, 1201));
    EXPECT_FALSE(logo(1, 0, 0));
    EXPECT_TRUE(logo(128, 1, 128));
    EXPECT_FALSE(logo(129, 1, 129));
    EXPECT_FALSE(logo(2.0, 1, 2));
    // Base64 must be strict: no line breaks, canonical padding.
    const auto com_dados = [](const std::string& dados) {
        return config_escpos_de(com_escpos({{"logo_ativo", true},
                                            {"logo", {{"bytes_linha", 3}, {"altura", 1}, {"dados", dados}}}}))
            .logo;
    };
    // Four characters carry 24 bits, the three bytes that 3 × 1 asks for, so the line break is the
    // only reason to refuse the next value.
    EXPECT_TRUE(com_dados("AAAA"));
    EXPECT_FALSE(com_dados("AA\nAA"));
    EXPECT_FALSE(com_dados("AAA"));
}

TEST(ConfigEscpos, ExigirActivaNoPostoAtual) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    // Only Erro is turned into text; another exception type escapes and fails the test.
    const auto erro = [&] {
        try {
            exigir_escpos_activa(e);
        } catch (const Erro& x) {
            return x.texto();
        }
        return std::string("(sucesso)");
    };
    // p is a local copy: changing its options has no effect on exigir_escpos_activa until
    // definir_posto stores it.
    Posto p = posto_atual(e);
    p.opcoes = com_escpos({{"destino", "Caixa_1"}});
    definir_posto(e, p);
    EXPECT_EQ(erro(),
              "A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configurações → "
              "Impressora térmica.");
    // The destination is trimmed before it is checked, so three blanks count as none.
    p.opcoes = com_escpos({{"ativo", true}, {"destino", "   "}});
    definir_posto(e, p);
    EXPECT_EQ(erro(), "Indique o destino da impressora térmica nas opções do posto.");
    p.opcoes = com_escpos({{"ativo", true}, {"destino", "Caixa_1"}, {"colunas", 32}});
    definir_posto(e, p);
    // pasta_dados comes from the state, as the options hold no such key; delivery to a file needs
    // it to refuse destinations inside the data folder.
    const ConfigEscpos c = exigir_escpos_activa(e);
    EXPECT_EQ(c.destino, "Caixa_1");
    EXPECT_EQ(c.colunas, 32u);
    EXPECT_EQ(c.pasta_dados, e.pasta_dados);
}

TEST(Codificacao, Cp850ESemAcentos) {
    EXPECT_EQ(codificar_cp850("ação", true), bytes({0x61, 0x87, 0xC6, 0x6F}));
    EXPECT_EQ(codificar_cp850("ação", false), "acao");
    EXPECT_EQ(codificar_cp850("Nº 1", true), bytes({0x4E, 0xA7, 0x20, 0x31}));
    EXPECT_EQ(codificar_cp850("Nº 1", false), "No 1");
    // The euro sign becomes three letters in both modes, so encoded text can be longer than its
    // count of characters.
    EXPECT_EQ(codificar_cp850("€", true), "EUR");
    EXPECT_EQ(codificar_cp850("€", false), "EUR");
    EXPECT_EQ(codificar_cp850("ÇçõªÜü°·", true), bytes({0x80, 0x87, 0xE4, 0xA6, 0x9A, 0x81, 0xF8, 0xFA}));
    // Not among the 50: folded even with accents on.
    EXPECT_EQ(codificar_cp850("ËÏ«»—…×", true), "EI\"\"-...x");
    // Each character with neither a byte nor a folding gives one "?", however many UTF-8 bytes it
    // takes: the emoji has four.
    EXPECT_EQ(codificar_cp850("Åß¿😀", true), "????");
    // Tab, LF and CR become blanks, so encoded text cannot break a line by itself; 0x01 passes
    // through.
    EXPECT_EQ(codificar_cp850("a\tb\nc\rd\x01", true), "a b c d\x01");
    EXPECT_EQ(codificar_cp850("\xff", true), "?");  // malformed UTF-8
    EXPECT_EQ(codificar_cp850("x\u00a0y\u2009z\u202f", false), "x y z ");

    // Every letter of the list has its own byte, and none of them is ASCII.
    std::string todas = codificar_cp850("ª°·ºÀÁÂÃÄÇÈÉÊÌÍÎÑÒÓÔÕÖÙÚÛÜàáâãäçèéêëìíîïñòóôõöùúûü", true);
    ASSERT_EQ(todas.size(), 50u);
    // A folded letter would come out as ASCII, so this bound shows that the code page was used.
    // The cast is needed where char is signed, since 0xC6 would compare as negative.
    for (char c : todas)
        EXPECT_GE(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(sem_acentos(U'ã'), "a");
    EXPECT_EQ(sem_acentos(U'\u2026'), "...");
    EXPECT_EQ(sem_acentos(U'\u2212'), "-");
    EXPECT_EQ(sem_acentos(U'‘'), "'");
}

TEST(Talao, InicioEFim) {
    // The order is reset (ESC @), font (ESC M), then code page 850 (ESC t 2), which is left out
    // when accents are off. The reset comes first because it would undo the other two. Width 30
    // takes font 0, widths 48 and 64 take font 1.
    EXPECT_EQ(iniciar_talao(30, true).bytes, bytes({0x1B, 0x40, 0x1B, 0x4D, 0x00, 0x1B, 0x74, 0x02}));
    EXPECT_EQ(iniciar_talao(48, false).bytes, bytes({0x1B, 0x40, 0x1B, 0x4D, 0x01}));
    EXPECT_EQ(iniciar_talao(64, true).bytes, bytes({0x1B, 0x40, 0x1B, 0x4D, 0x01, 0x1B, 0x74, 0x02}));
    EXPECT_GE(iniciar_talao(42, true).bytes.capacity(), 2048u);
    Talao t{"", 42, true};
    terminar_talao(t, true);
    // Back to left alignment, four lines of feed so the last text clears the cutter, then the
    // partial cut, which is the only part that the flag controls.
    EXPECT_EQ(t.bytes, bytes({0x1B, 0x61, 0x00, 0x1B, 0x64, 0x04, 0x1D, 0x56, 0x01}));
    t.bytes.clear();
    terminar_talao(t, false);
    EXPECT_EQ(t.bytes, bytes({0x1B, 0x61, 0x00, 0x1B, 0x64, 0x04}));
}

TEST(Talao, LinhasQuebrasEDuasColunas) {
    const auto com = [](unsigned colunas, auto escrever) {
        Talao t{"", colunas, true};
        escrever(t);
        return t.bytes;
    };
    // "um dois" takes 7 of 10 columns and " três" would make 12, so the line breaks there; "três
    // quatro" would need 11.
    EXPECT_EQ(com(10, [](Talao& t) { escrever_texto_quebrado(t, "um dois três quatro"); }),
              "um dois\ntr\x88s\nquatro\n");
    EXPECT_EQ(com(10, [](Talao& t) { escrever_texto_quebrado(t, std::string(25, 'x')); }),
              std::string(10, 'x') + "\n" + std::string(10, 'x') + "\n" + std::string(5, 'x') + "\n");
    // A word wider than the line starts on its own line and is cut every 10 characters. Its
    // remainder "yy" stays alone although "yy cd" would fit.
    EXPECT_EQ(com(10, [](Talao& t) { escrever_texto_quebrado(t, "ab " + std::string(12, 'y') + " cd"); }),
              "ab\n" + std::string(10, 'y') + "\nyy\ncd\n");
    // Text with nothing but blanks still writes one empty line.
    EXPECT_EQ(com(10, [](Talao& t) { escrever_texto_quebrado(t, " \t "); }), "\n");
    EXPECT_EQ(com(10, [](Talao& t) { escrever_texto_quebrado(t, "  a \u00a0\n b  "); }), "a b\n");
    // Widths count characters: ten accented letters fill a line of 10.
    EXPECT_EQ(com(10, [](Talao& t) { escrever_texto_quebrado(t, "ãããããããããã ã"); }),
              std::string(10, '\xc6') + "\n\xc6\n");
    // The cut to the width counts characters before encoding: five of the seven euro signs are
    // kept, and they print as 15 letters.
    EXPECT_EQ(com(5, [](Talao& t) { escrever_linha(t, "€€€€€€€"); }), "EUREUREUREUREUR\n");
    EXPECT_EQ(com(5, [](Talao& t) { separador(t); }), "-----\n");

    EXPECT_EQ(com(24, [](Talao& t) { linha_duas_colunas(t, "Total", "1.234,56"); }),
              "Total" + std::string(11, ' ') + "1.234,56\n");
    // The right text has priority: the left is cut to 24 - 8 - 1 = 15 characters, which keeps one
    // blank between them.
    EXPECT_EQ(com(24, [](Talao& t) { linha_duas_colunas(t, std::string(30, 'e'), "1.234,56"); }),
              std::string(15, 'e') + " 1.234,56\n");
    // Nine characters on the right leave 10 - 9 - 1 = 0 for the left text, so only the blank
    // remains. In the next case the right text alone exceeds the line and keeps its first 10
    // characters.
    EXPECT_EQ(com(10, [](Talao& t) { linha_duas_colunas(t, "esq", "123456789"); }), " 123456789\n");
    EXPECT_EQ(com(10, [](Talao& t) { linha_duas_colunas(t, "esq", "1234567890123"); }), "1234567890\n");
    EXPECT_EQ(com(10, [](Talao& t) { linha_duas_colunas(t, "", "Duplicado"); }), " Duplicado\n");
    EXPECT_EQ(com(10, [](Talao& t) { linha_duas_colunas(t, "Hora:", ""); }), "Hora:     \n");
    // Padding is also counted before encoding: 12 - 5 - 3 = 4 blanks, although "€ 5" then prints
    // as five characters.
    EXPECT_EQ(com(12, [](Talao& t) { linha_duas_colunas(t, "Preço", "€ 5"); }), "Pre\x87o    EUR 5\n");
}

}  // namespace
}  // namespace vormali
