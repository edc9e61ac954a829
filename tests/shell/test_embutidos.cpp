// The embedded front end: the files the browser and the window rely on, looked up by exact path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "core/erro.hpp"
#include "core/json.hpp"
#include "shell/embutidos.hpp"

using namespace vormali;

// Follows the entry page the way a browser would: the script and style sheet paths are read out of
// the HTML, not written here, so a changed name under /assets/index- needs no edit to this test.
TEST(Embutidos, PaginaDeEntradaEFicheirosDoNavegador) {
    auto index = ficheiro_embutido("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->tipo, "text/html; charset=utf-8");
    const std::string& h = index->conteudo;
    for (const char* parte : {"<html lang=\"pt\">", "<title>Vormali</title>",
                              "content=\"Vormali — facturação certificável pela AGT, POS, stock e caixa.\"",
                              "name=\"theme-color\" content=\"#0b433e\"", "href=\"/favicon.svg\"",
                              "href=\"/manifest.webmanifest\"", "href=\"/icons/apple-touch-icon.png\"",
                              "<div id=\"root\"></div>"})
        EXPECT_THAT(h, testing::HasSubstr(parte));

    // The page names exactly one script and one style sheet, both present in the table.
    std::smatch m;
    // The match keeps iterators into the page's text, so that string must stay alive and unchanged
    // while the captured path is in use.
    ASSERT_TRUE(std::regex_search(h, m, std::regex("src=\"(/assets/index-[^\"]+\\.js)\"")));
    auto script = ficheiro_embutido(m[1].str());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->tipo, "text/javascript; charset=utf-8");
    ASSERT_TRUE(std::regex_search(h, m, std::regex("href=\"(/assets/index-[^\"]+\\.css)\"")));
    EXPECT_TRUE(ficheiro_embutido(m[1].str()));

    auto manifesto = ficheiro_embutido("/manifest.webmanifest");
    ASSERT_TRUE(manifesto);
    json j = json::parse(manifesto->conteudo);
    EXPECT_EQ(j["name"], "Vormali — Facturação, POS e Stock");
    EXPECT_EQ(j["start_url"], "/");
    EXPECT_EQ(j["theme_color"], "#0b433e");
    EXPECT_EQ(j["icons"].size(), 4u);
    EXPECT_EQ(j["shortcuts"][0]["url"], "/#/pos");

    auto sw = ficheiro_embutido("/sw.js");
    ASSERT_TRUE(sw);
    EXPECT_THAT(sw->conteudo, testing::HasSubstr("vormali-casca-v1"));
    EXPECT_THAT(sw->conteudo, testing::HasSubstr("vormali-activos-v1"));

    EXPECT_EQ(ficheiro_embutido("/favicon.svg")->tipo, "image/svg+xml");
    for (const char* icone : {"/icons/apple-touch-icon.png", "/icons/icon-192.png", "/icons/icon-512.png",
                              "/icons/maskable-512.png"}) {
        auto f = ficheiro_embutido(icone);
        ASSERT_TRUE(f) << icone;
        // These are the eight signature bytes that open a PNG. A file shorter than that gives a
        // shorter prefix, which fails the comparison without throwing.
        EXPECT_EQ(f->conteudo.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << icone;
    }
}

// The lookup does no normalising: no default page for "/", no case folding, no missing slash
// added, no ".." resolved.
TEST(Embutidos, SoOCaminhoExacto) {
    for (const char* c :
         {"index.html", "/index.htm", "/INDEX.HTML", "/", "", "/index.html/", "/../index.html"})
        EXPECT_FALSE(ficheiro_embutido(c)) << c;
}

TEST(Embutidos, TabelaOrdenadaETodaLegivel) {
    auto t = tabela_embutida();
    // An empty table would pass the loop below without checking anything.
    ASSERT_GE(t.size(), 8u);
    for (size_t i = 0; i < t.size(); ++i) {
        if (i) {
            // Strictly less, so a path listed twice fails as well as one out of order. The first
            // entry has no predecessor to compare with.
            EXPECT_LT(t[i - 1].caminho, t[i].caminho);
        }
        EXPECT_NO_THROW(descomprimir_brotli(t[i].comprimido)) << t[i].caminho;
    }
    // The counterpart of the loop above: a decompressor that never reported bad input would pass
    // there, so bytes that are no valid stream must raise Erro.
    const unsigned char lixo[] = {1, 2, 3, 4, 5};
    EXPECT_THROW(descomprimir_brotli(lixo), Erro);
}
