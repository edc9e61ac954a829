// The front end served to browsers: paths, types, caching, compression and the pages of refusal.
#include "shell/web_rede.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "apoio/apoio.hpp"

using namespace vormali;

namespace {

// Splits a raw response so that its head and body can be checked apart. separar fills it and keeps
// the line break that ends the last header, which tem relies on.
struct Resposta {
    std::string cabeca;
    std::string corpo;
    // Matches a whole header line, because a line break is required on both sides. A longer value
    // with the same beginning does not count, and the status line, with no break before it, can
    // never match.
    bool tem(const std::string& linha) const {
        return cabeca.find("\r\n" + linha + "\r\n") != std::string::npos;
    }
    // Skips the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives "200 OK".
    std::string estado() const { return cabeca.substr(9, cabeca.find("\r\n") - 9); }
};

// Needs a response that contains the blank line. The head keeps the first CR LF of the pair and
// the body starts after the second, so it may hold any bytes, compressed ones included.
Resposta separar(const std::string& r) {
    auto fim = r.find("\r\n\r\n");
    return {r.substr(0, fim + 2), r.substr(fim + 4)};
}

// Inflates in a single call into a buffer of 1 MiB. Damaged, cut or larger data does not reach
// Z_STREAM_END and gives the marker text, which then fails the comparison in the test.
std::string gunzip(const std::string& dados) {
    z_stream z{};
    // The 31 is the largest window, 15, plus 16, which makes zlib accept the gzip wrapper only. A
    // bare zlib stream would be refused.
    inflateInit2(&z, 31);
    std::string saida(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    int r = inflate(&z, Z_FINISH);
    saida.resize(z.total_out);
    inflateEnd(&z);
    return r == Z_STREAM_END ? saida : "(gzip inválido)";
}

// A folder of front-end files named by VORMALI_WEB_DIR for the test's duration.
class PastaWeb {
  public:
    // The variable belongs to the whole process, so only one of these may be alive at a time. The
    // subfolders are made first because ficheiro is given names inside them.
    PastaWeb() {
        for (const char* sub : {"assets", "sub"})
            std::filesystem::create_directories(pasta_ / sub);
        ::setenv("VORMALI_WEB_DIR", pasta_.caminho().c_str(), 1);
    }
    // The body runs before pasta_ is destroyed, so the variable stops naming the folder before the
    // folder object goes.
    ~PastaWeb() { ::unsetenv("VORMALI_WEB_DIR"); }
    void ficheiro(const std::string& nome, const std::string& conteudo) {
        teste::escrever_ficheiro(pasta_ / nome, conteudo);
    }

  private:
    teste::PastaTemporaria pasta_;
};

// Repeats a line of 24 characters and cuts the result to exactly n: for 2000, 84 copies make 2016
// and 16 are dropped. The same n gives the same text, so tests rebuild the expected body instead
// of keeping it.
std::string texto(size_t n) {
    std::string s;
    while (s.size() < n)
        s += "function f(){return 1;}\n";
    s.resize(n);
    return s;
}

}  // namespace

TEST(WebRede, CompressaoETipos) {
    PastaWeb web;
    web.ficheiro("assets/teste-grande.js", texto(2000));
    // Exactly 1024 bytes is still sent plain, as the table below expects, while the 2000 bytes
    // above are compressed.
    web.ficheiro("assets/teste-1024.js", texto(1024));
    // Large and very repetitive, so if it stays uncompressed the reason is its type and not its
    // size.
    web.ficheiro("assets/teste.png", std::string(5000, 'p'));
    web.ficheiro("assets/teste.svg", "<svg>" + texto(1995));
    web.ficheiro("assets/TESTE-MAIUSC.JS", "x");
    web.ficheiro("assets/teste.xyz", "x");

    // The second argument says whether the client accepts gzip, the third whether only the head is
    // wanted.
    Resposta js = separar(resposta_ficheiro_web("/assets/teste-grande.js", true, false));
    EXPECT_EQ(js.estado(), "200 OK");
    EXPECT_TRUE(js.tem("Content-Type: text/javascript; charset=utf-8"));
    EXPECT_TRUE(js.tem("Content-Encoding: gzip"));
    EXPECT_TRUE(js.tem("Vary: Accept-Encoding"));
    EXPECT_TRUE(js.tem("Cache-Control: public, max-age=31536000, immutable"));
    // The length announced is that of the compressed bytes, not of the file on disk.
    EXPECT_TRUE(js.tem("Content-Length: " + std::to_string(js.corpo.size())));
    EXPECT_EQ(gunzip(js.corpo), texto(2000));
    // A standard gzip header: no name, time 0.
    EXPECT_EQ(js.corpo.substr(0, 8), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
    // Kept once: the same bytes again; a changed file is compressed anew.
    EXPECT_EQ(separar(resposta_ficheiro_web("/assets/teste-grande.js", true, false)).corpo, js.corpo);
    // The same path now holds a longer text, so a kept copy of the 2000 bytes would show at once.
    web.ficheiro("assets/teste-grande.js", texto(3000));
    EXPECT_EQ(gunzip(separar(resposta_ficheiro_web("/assets/teste-grande.js", true, false)).corpo),
              texto(3000));

    // The file was compressed just before for another request. A client that does not accept gzip
    // must still get the plain bytes.
    Resposta sem_gzip = separar(resposta_ficheiro_web("/assets/teste-grande.js", false, false));
    EXPECT_FALSE(sem_gzip.tem("Content-Encoding: gzip"));
    EXPECT_FALSE(sem_gzip.tem("Vary: Accept-Encoding"));
    EXPECT_EQ(sem_gzip.corpo, texto(3000));

    struct Caso {
        const char* caminho;
        const char* tipo;
        bool gzip;
    };
    for (const auto& c :
         std::vector<Caso>{{"/assets/teste-1024.js", "text/javascript; charset=utf-8", false},
                           {"/assets/teste.png", "image/png", false},
                           {"/assets/teste.svg", "image/svg+xml", true},
                           {"/assets/TESTE-MAIUSC.JS", "text/javascript; charset=utf-8", false},
                           {"/assets/teste.xyz", "application/octet-stream", false}}) {
        Resposta r = separar(resposta_ficheiro_web(c.caminho, true, false));
        EXPECT_EQ(r.estado(), "200 OK") << c.caminho;
        EXPECT_TRUE(r.tem(std::string("Content-Type: ") + c.tipo)) << c.caminho << r.cabeca;
        // Compares both ways, so a type that should stay plain fails if it is compressed.
        EXPECT_EQ(r.tem("Content-Encoding: gzip"), c.gzip) << c.caminho;
    }
}

TEST(WebRede, PaginaEPercursos) {
    PastaWeb web;
    web.ficheiro("sw.js", "self.x=1;");
    web.ficheiro("sub/sw.js", "self.x=1;");

    const std::string pagina = resposta_ficheiro_web("/", true, false);
    Resposta raiz = separar(pagina);
    // What "/" gives depends on how the program was built. Without an embedded page the refusal is
    // checked first, then index.html is written and asked for again, which also shows that the
    // folder is looked at on each request.
    if (raiz.estado() == "503 Service Unavailable") {
        // A build without the embedded front end, and no index.html in the folder.
        EXPECT_NE(raiz.corpo.find("Aplicação web indisponível"), std::string::npos);
        web.ficheiro("index.html", "<!doctype html><p>Vormali</p>");
        raiz = separar(resposta_ficheiro_web("/", true, false));
    }
    EXPECT_EQ(raiz.estado(), "200 OK");
    EXPECT_TRUE(raiz.tem("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(raiz.tem("Cache-Control: no-cache"));
    auto csp = raiz.cabeca.find("\r\nContent-Security-Policy: default-src 'self'; script-src 'self' ");
    ASSERT_NE(csp, std::string::npos);
    // The verification origin must be allowed both for scripts and for frames, and be the only
    // addition to 'self' in script-src.
    EXPECT_NE(raiz.cabeca.find(std::string("script-src 'self' ") + kOrigemVerificacaoHumana + "; frame-src " +
                               kOrigemVerificacaoHumana + "; style-src"),
              std::string::npos);
    EXPECT_TRUE(raiz.tem("Permissions-Policy: camera=(self), geolocation=(), microphone=()"));
    // Routes of the front end get the page, however deep.
    EXPECT_EQ(separar(resposta_ficheiro_web("/vendas/documentos/12", true, false)).corpo, raiz.corpo);

    // A head-only answer has no body but announces the length of the full one. Both requests
    // refuse gzip, so the two lengths are comparable.
    Resposta head = separar(resposta_ficheiro_web("/index.html", false, true));
    EXPECT_EQ(head.corpo, "");
    EXPECT_TRUE(
        head.tem("Content-Length: " +
                 std::to_string(separar(resposta_ficheiro_web("/index.html", false, false)).corpo.size())));

    // Both files exist with the same content, so only the path decides: the header goes to the
    // worker at the root and not to one of the same name deeper down.
    EXPECT_TRUE(separar(resposta_ficheiro_web("/sw.js", true, false)).tem("Service-Worker-Allowed: /"));
    EXPECT_FALSE(separar(resposta_ficheiro_web("/sub/sw.js", true, false)).tem("Service-Worker-Allowed: /"));

    // These are refused for their form with 400, not reported as missing with 404. The
    // percent-encoded dots count like plain ones.
    for (const char* caminho : {"/a/../x.js", "/a//b.js", "/%2e%2e/x.js", "/a\\b.js", "/.."}) {
        Resposta r = separar(resposta_ficheiro_web(caminho, true, false));
        EXPECT_EQ(r.estado(), "400 Bad Request") << caminho;
        EXPECT_NE(r.corpo.find("<h1 style=\"font-size:1.4rem\">Pedido inválido</h1>"), std::string::npos);
        EXPECT_NE(r.corpo.find("Endereço inválido."), std::string::npos);
    }
    // The length 7 is given because the string would otherwise end at the zero byte and become
    // "/a".
    EXPECT_EQ(separar(resposta_ficheiro_web(std::string("/a\0b.js", 7), true, false)).estado(),
              "400 Bad Request");
    // A missing name with an extension is a 404, unlike "/vendas/documentos/12" above, which gets
    // the page. A script tag thus never receives HTML with a 200.
    for (const char* caminho : {"/nao-existe.js", "/assets/nao-existe.css"}) {
        Resposta r = separar(resposta_ficheiro_web(caminho, true, false));
        EXPECT_EQ(r.estado(), "404 Not Found") << caminho;
        EXPECT_NE(r.corpo.find("O ficheiro pedido não existe."), std::string::npos);
    }
}

TEST(WebRede, PaginaHtml) {
    const std::string r = pagina_html("404 Not Found", "Título", "Texto <b>fixo</b>.");
    Resposta p = separar(r);
    // The whole head is compared, so adding, removing or reordering a header in pagina_html must
    // be matched here.
    EXPECT_EQ(p.cabeca,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                  std::to_string(p.corpo.size()) +
                  "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: "
                  "no-referrer\r\nX-Frame-Options: DENY\r\nConnection: close\r\n");
    EXPECT_TRUE(p.corpo.starts_with("<!doctype html><html lang=\"pt\">"));
    EXPECT_NE(p.corpo.find("<title>Vormali</title>"), std::string::npos);
    // The text is inserted as HTML, with its tags intact. A caller that puts outside data into it
    // has to escape that data first.
    EXPECT_NE(p.corpo.find("<p style=\"line-height:1.5\">Texto <b>fixo</b>.</p>"), std::string::npos);
}
