// "rede.json": the lenient reading, the written form with its enciphered key, and the local addresses.
#include "rede/rede_json.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "core/segredos.hpp"

using namespace vormali;
using teste::ler_ficheiro;
using teste::PastaTemporaria;

// Each text goes through ler_texto_rede. An object is read by name and an array by position, where
// web is the sixth element, so a seventh one makes the text invalid. One bad value discards the
// whole text: "servidor" beside port 70000, which does not fit in 16 bits, still gives "local" and
// 7799.
TEST(RedeJson, Leitura) {
    struct Caso {
        std::string texto;
        const char* modo;
        uint16_t porta;
        const char* servidor;
        bool web;
    };
    const std::vector<Caso> casos = {
        {R"({"modo":"cliente","servidor":"192.168.1.5"})", "cliente", 7799, "192.168.1.5", true},
        {R"( 
	{"modo":"servidor","porta":0,"web":false,"outra":{"a":1}})",
         "servidor", 0, "", false},
        {R"(["servidor",8000])", "servidor", 8000, "", true},
        {R"(["cliente",7799,"srv","","",false])", "cliente", 7799, "srv", false},
        {R"({"modo":"qualquer"})", "qualquer", 7799, "", true},  // not checked: behaves as "local"
        // Invalid files give every default.
        {R"({"modo":"servidor","porta":70000})", "local", 7799, "", true},
        {R"({"modo":"servidor","porta":-1})", "local", 7799, "", true},
        {R"({"modo":"servidor","porta":8000.5})", "local", 7799, "", true},
        {R"({"modo":"servidor",})", "local", 7799, "", true},
        {R"({"modo":"servidor","modo":"cliente"})", "local", 7799, "", true},
        {R"({"modo":"servidor"} x)", "local", 7799, "", true},
        {R"({"modo":"servidor","web":"sim"})", "local", 7799, "", true},
        {R"({"modo":null})", "local", 7799, "", true},
        {R"(["servidor",8000,"","","",true,1])", "local", 7799, "", true},
        {R"(["servidor",["x"]])", "local", 7799, "", true},
        {std::string(70, '[') + std::string(70, ']'), "local", 7799, "", true},
        {"\"servidor\"", "local", 7799, "", true},
        {"", "local", 7799, "", true},
    };
    for (const auto& c : casos) {
        Config r = ler_texto_rede(c.texto).config;
        EXPECT_EQ(r.modo, c.modo) << c.texto;
        EXPECT_EQ(r.porta, c.porta) << c.texto;
        EXPECT_EQ(r.servidor, c.servidor) << c.texto;
        EXPECT_EQ(r.web, c.web) << c.texto;
    }
    // A server address made only of blanks counts as none, so the role "cliente" alone does not
    // make a client station.
    EXPECT_FALSE(e_posto_cliente(ler_texto_rede(R"({"modo":"cliente","servidor":"   "})").config));
}

TEST(RedeJson, FicheiroEmFaltaDaOsValoresPorOmissao) {
    PastaTemporaria pasta;
    EXPECT_EQ(ler_rede_json(pasta.caminho()), Config{});
    // The comparison with Config{} would hold whatever default web had, so its value is pinned
    // here on its own.
    EXPECT_EQ(ler_rede_json(pasta.caminho()).web, true);
}

TEST(RedeJson, GravacaoComChaveCifrada) {
    PastaTemporaria pasta;
    // The installation key is loaded before the first write, because guardar_rede_json enciphers
    // chave with it.
    carregar_chave_instalacao(pasta.caminho());
    Config c;
    c.modo = "servidor";
    c.porta = 8000;
    c.chave = "segredo da loja";
    c.sal = "AAECAwQFBgcICQoLDA0ODw==";
    c.web = false;
    guardar_rede_json(pasta.caminho(), c);

    const std::string texto = ler_ficheiro(pasta / "rede.json");
    // The enciphered text is taken from the file itself and only its prefix is fixed. The
    // comparison below then pins the rest: the order of the names, the two-space indent and no
    // newline at the end.
    const std::string cifrada = nlohmann::json::parse(texto)["chave"];
    ASSERT_TRUE(cifrada.starts_with("qxs1:"));
    EXPECT_EQ(texto,
              "{\n  \"modo\": \"servidor\",\n  \"porta\": 8000,\n  \"servidor\": \"\",\n  \"chave\": \"" +
                  cifrada + "\",\n  \"sal\": \"AAECAwQFBgcICQoLDA0ODw==\",\n  \"web\": false\n}");
    EXPECT_EQ(texto.find("segredo"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((pasta / "rede.json").c_str(), &st), 0);
    // The mask keeps just the permission bits; 0600 lets the owner read and write and gives nobody
    // else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Reading deciphers chave again, so the round trip gives back the clear key along with a port
    // and a web flag that differ from the defaults.
    EXPECT_EQ(ler_rede_json(pasta.caminho()), c);

    // A failed write leaves the file as it was.
    Config outra = c;
    outra.porta = 9000;
    // This folder is not created by the write, which fails with the full path of the file in its
    // message.
    const auto sem_pasta = pasta / "nao-existe";
    EXPECT_EQ(teste::texto_erro([&] { guardar_rede_json(sem_pasta, outra); }),
              "Não foi possível gravar " + (sem_pasta / "rede.json").string() +
                  ": o ficheiro ou a pasta não existe");
    EXPECT_EQ(ler_rede_json(pasta.caminho()), c);
}

// Reading has a side effect here: a chave without the "qxs1:" prefix is returned as it stands, and
// the file is rewritten with it enciphered.
TEST(RedeJson, ChaveDeUmFicheiroAntigoFicaCifrada) {
    PastaTemporaria pasta;
    carregar_chave_instalacao(pasta.caminho());
    teste::escrever_ficheiro(pasta / "rede.json", R"({"modo":"servidor","chave":"antiga-em-claro"})");
    Config c = ler_rede_json(pasta.caminho());
    EXPECT_EQ(c.chave, "antiga-em-claro");
    const std::string texto = ler_ficheiro(pasta / "rede.json");
    EXPECT_EQ(texto.find("antiga-em-claro"), std::string::npos);
    // The space after the colon shows the indented form that guardar_rede_json writes; the text
    // put there above has none.
    EXPECT_NE(texto.find("\"chave\": \"qxs1:"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((pasta / "rede.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The second read takes the enciphered path and must give the same Config as the first, which
    // read clear text.
    EXPECT_EQ(ler_rede_json(pasta.caminho()), c);
}

TEST(RedeJson, ChaveCifradaNoutraInstalacaoLeVazia) {
    PastaTemporaria outra, pasta;
    carregar_chave_instalacao(outra.caminho());
    Config c;
    c.modo = "servidor";
    c.chave = "de outra maquina";
    guardar_rede_json(outra.caminho(), c);
    // The file is copied as it is, so its chave keeps a valid prefix but was enciphered with the
    // key of the other folder.
    teste::escrever_ficheiro(pasta / "rede.json", ler_ficheiro(outra / "rede.json"));

    // This load replaces the key loaded from the first folder; without it the copied chave could
    // still be deciphered.
    carregar_chave_instalacao(pasta.caminho());
    testing::internal::CaptureStderr();
    Config lida = ler_rede_json(pasta.caminho());
    const std::string erros = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lida.modo, "servidor");
    // Only chave is lost. The other values stay, unlike with invalid JSON, where every value
    // returns to its default.
    EXPECT_EQ(lida.chave, "");
    EXPECT_NE(erros.find("A chave de rede de " + (pasta / "rede.json").string() +
                         " não pode ser lida nesta máquina (foi cifrado noutra instalação"),
              std::string::npos)
        << erros;
    // One newline means the whole warning takes a single line of stderr.
    EXPECT_EQ(std::count(erros.begin(), erros.end(), '\n'), 1);
    EXPECT_EQ(erros.find("de outra maquina"), std::string::npos);
}

TEST(RedeJson, EnderecoLocal) {
    // Any machine: none, an IPv4 address, and at most one global IPv6 address after it.
    auto lista = endereco_local();
    ASSERT_LE(lista.size(), 2u);
    for (size_t i = 0; i < lista.size(); ++i) {
        in_addr v4{};
        in6_addr v6{};
        if (::inet_pton(AF_INET, lista[i].c_str(), &v4) == 1) {
            // An IPv4 address may stand only at index 0, so it always comes before the IPv6 one.
            EXPECT_EQ(i, 0u) << lista[i];
            continue;
        }
        // The assertion stops the test on a text that is neither kind of address, since v6 would
        // then hold nothing worth checking below.
        ASSERT_EQ(::inet_pton(AF_INET6, lista[i].c_str(), &v6), 1) << lista[i];
        EXPECT_FALSE(IN6_IS_ADDR_LINKLOCAL(&v6) || IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6));
    }
}
