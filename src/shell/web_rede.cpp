// The front end served to browsers.
#include "shell/web_rede.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/erro.hpp"
#include "shell/embutidos.hpp"

namespace vormali {

namespace {

// Sent only with HTML replies. Scripts and frames may come from one origin besides the server
// itself, and 'unsafe-inline' covers styles alone, so an inline script in the page would not run.
// A resource from a new origin has to be added here or the browser blocks it.
const std::string kPolitica =
    std::string("default-src 'self'; script-src 'self' ") + kOrigemVerificacaoHumana + "; frame-src " +
    kOrigemVerificacaoHumana +
    "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' "
    "data:; connect-src 'self'; worker-src 'self'; manifest-src 'self'; media-src "
    "'self' blob:; object-src 'none'; base-uri 'self'; form-action 'none'; "
    "frame-ancestors 'none'";

// The comparison is strict: a body of 1024 bytes goes out plain, one of 1025 is compressed.
constexpr size_t kMaiorSemCompressao = 1024;

// The hash tells whether the compressed form still matches the file's bytes. The shared pointer
// lets a reply go on using a form that another thread has just replaced in the map.
struct Comprimido {
    uint64_t hash = 0;
    std::shared_ptr<const std::string> bytes;
};

std::mutex g_mutex_gzip;
std::map<std::string, Comprimido, std::less<>> g_gzip;  // GUARDED_BY(g_mutex_gzip): one form per path

// FNV-1a over the length and the bytes.
uint64_t hash_conteudo(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    auto misturar = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    // The length goes in lowest byte first by shifting, so the result does not depend on the
    // machine's byte order: 258 is mixed as 2, 1 and six zeros.
    uint64_t n = bytes.size();
    for (int i = 0; i < 8; ++i)
        misturar(static_cast<unsigned char>(n >> (8 * i)));
    for (char c : bytes)
        misturar(static_cast<unsigned char>(c));
    return h;
}

// gzip at level 6 with zlib's plain header (no name, time 0).
std::string comprimir_gzip(std::string_view dados) {
    // Zeroed fields make zlib use its own default allocators.
    z_stream z{};
    // 31 is 15 + 16: the 32 KiB window, plus the flag that asks for a gzip wrapper instead of a
    // zlib one.
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Erro::msg("Não foi possível comprimir o ficheiro.");
    std::string saida;
    // Room for the worst case, so that a single deflate call with Z_FINISH can take all the input
    // and end the stream.
    saida.resize(deflateBound(&z, static_cast<uLong>(dados.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    int r = deflate(&z, Z_FINISH);
    saida.resize(z.total_out);
    // Released before the result is checked, so the throw below does not leak zlib's state.
    deflateEnd(&z);
    if (r != Z_STREAM_END) throw Erro::msg("Não foi possível comprimir o ficheiro.");
    return saida;
}

std::shared_ptr<const std::string> gzip_em_cache(const std::string& caminho, std::string_view bytes) {
    // Hashed on each call, so a file changed on disk under the same path gets a new form instead
    // of the old one.
    const uint64_t h = hash_conteudo(bytes);
    {
        std::lock_guard l(g_mutex_gzip);
        auto it = g_gzip.find(caminho);
        if (it != g_gzip.end() && it->second.hash == h) return it->second.bytes;
    }
    // Compressed without the lock, so other paths are not held up. Two threads may both compress
    // the same file; the last to finish stores its form, and each returns its own. If compression
    // throws, the map stays as it was.
    auto comprimido = std::make_shared<const std::string>(comprimir_gzip(bytes));
    std::lock_guard l(g_mutex_gzip);
    g_gzip[caminho] = Comprimido{h, comprimido};
    return comprimido;
}

// Matches parts of the type because it may carry parameters: "application/manifest+json;
// charset=utf-8" passes through "json", while PNG, WOFF2 and WebAssembly do not.
bool comprimivel(std::string_view tipo) {
    return tipo.starts_with("text/") || tipo.find("json") != std::string_view::npos ||
           tipo.find("javascript") != std::string_view::npos || tipo.starts_with("image/svg");
}

// ASCII letters only, whatever the locale; other bytes stay as they are.
std::string minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

}  // namespace

std::optional<std::string> tipo_mime_web(std::string_view caminho) {
    // Keep the size equal to the number of rows: a larger one leaves empty pairs, and a name
    // ending in a dot would then match an empty type.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> tipos = {{
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"html", "text/html; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"webmanifest", "application/manifest+json; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"wasm", "application/wasm"},
    }};
    // Only what follows the last dot counts: "app.min.JS" is looked up as "js".
    auto ponto = caminho.rfind('.');
    if (ponto == std::string_view::npos) return std::nullopt;
    const std::string ext = minusculas(caminho.substr(ponto + 1));
    for (const auto& [e, t] : tipos)
        if (e == ext) return std::string(t);
    return std::nullopt;
}

// Embedded files win; the folder in VORMALI_WEB_DIR is read only for a path not found among them.
// The path comes without a leading slash and is joined as given: resposta_ficheiro_web refuses
// ".." before calling.
std::optional<ConteudoWeb> ficheiro_web(std::string_view relativo) {
    if (auto f = ficheiro_embutido("/" + std::string(relativo)))
        return ConteudoWeb{std::move(f->conteudo), std::move(f->tipo)};
    const char* pasta = std::getenv("VORMALI_WEB_DIR");
    if (!pasta || !*pasta) return std::nullopt;
    std::ifstream f(std::filesystem::path(pasta) / std::string(relativo), std::ios::binary);
    if (!f) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return std::nullopt;
    return ConteudoWeb{std::move(bytes), tipo_mime_web(relativo).value_or("application/octet-stream")};
}

// Builds a whole reply, head and body. The status is code and reason together, as "404 Not Found";
// title and text enter the HTML unescaped, so pass fixed text or escape it first.
std::string pagina_html(std::string_view estado, std::string_view titulo, std::string_view texto) {
    std::string pagina =
        "<!doctype html><html lang=\"pt\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><title>Vormali</title></head><body "
        "style=\"font-family:"
        "system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;max-width:32rem;margin:15vh auto 0;padding:0 "
        "1.5rem;color:#1f2937\"><h1 style=\"font-size:1.4rem\">" +
        std::string(titulo) + "</h1><p style=\"line-height:1.5\">" + std::string(texto) +
        "</p></body></html>";
    return "HTTP/1.1 " + std::string(estado) +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(pagina.size()) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: "
           "no-referrer\r\n"
           "X-Frame-Options: DENY\r\nConnection: close\r\n\r\n" +
           pagina;
}

std::string resposta_ficheiro_web(std::string_view caminho_pedido, bool aceita_gzip, bool head) {
    // Query and fragment are dropped, then leading slashes: "//assets/a.js?v=2" becomes
    // "assets/a.js".
    std::string_view rel = caminho_pedido.substr(0, caminho_pedido.find_first_of("?#"));
    while (!rel.empty() && rel.front() == '/')
        rel.remove_prefix(1);
    // Percent signs are refused because nothing here decodes them. The explicit length 3 keeps the
    // NUL in the set, which a plain literal would lose. A name such as "a..b.js" is refused too.
    if (rel.find("..") != std::string_view::npos || rel.find("//") != std::string_view::npos ||
        rel.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos)
        return pagina_html("400 Bad Request", "Pedido inválido", "Endereço inválido.");
    std::string caminho(rel);
    const auto barra = caminho.rfind('/');
    const std::string_view ultimo =
        barra == std::string::npos ? std::string_view(caminho) : std::string_view(caminho).substr(barra + 1);
    // A last segment without a dot is taken as a route of the front end and gets the index page:
    // "v1.2/lista" does, "assets/x.js" does not.
    if (caminho.empty() || ultimo.find('.') == std::string_view::npos) caminho = "index.html";

    auto ficheiro = ficheiro_web(caminho);
    auto nao_encontrado = [] {
        return pagina_html("404 Not Found", "Não encontrado", "O ficheiro pedido não existe.");
    };
    if (!ficheiro) {
        if (caminho == "index.html")
            return pagina_html("503 Service Unavailable", "Aplicação web indisponível",
                               "Esta instalação do Vormali não traz a aplicação para o browser (versão de "
                               "desenvolvimento). Use a versão instalada.");
        return nao_encontrado();
    }
    // A page found under a name that is not .html counts as missing, so a request for a script is
    // never answered with HTML.
    if (ficheiro->tipo.starts_with("text/html") && !caminho.ends_with(".html")) return nao_encontrado();
    const std::string tipo = tipo_mime_web(caminho).value_or(ficheiro->tipo);
    // Browsers may keep anything under assets/ for a year without asking again, so changed content
    // there needs a new name. The rest must be checked with the server before reuse.
    const char* cache = caminho.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache";

    std::shared_ptr<const std::string> comprimido;
    if (aceita_gzip && comprimivel(tipo) && ficheiro->bytes.size() > kMaiorSemCompressao)
        comprimido = gzip_em_cache(caminho, ficheiro->bytes);
    // Refers to whichever form is sent, without copying it; Content-Length below must count these
    // bytes.
    const std::string& corpo = comprimido ? *comprimido : ficheiro->bytes;

    std::string r = "HTTP/1.1 200 OK\r\nContent-Type: " + tipo +
                    "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\nCache-Control: " + cache +
                    "\r\n";
    if (comprimido) r += "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n";
    if (tipo.starts_with("text/html")) r += "Content-Security-Policy: " + kPolitica + "\r\n";
    if (caminho == "sw.js") r += "Service-Worker-Allowed: /\r\n";
    r += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n"
         "Permissions-Policy: camera=(self), geolocation=(), microphone=()\r\nConnection: close\r\n\r\n";
    // A HEAD reply keeps the Content-Length and encoding that the same GET would have.
    if (!head) r += corpo;
    return r;
}

}  // namespace vormali
