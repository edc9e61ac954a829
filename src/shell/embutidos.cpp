// Lookup and decompression of the embedded front-end files. Files are decompressed on every request: the
// table stays small in memory and a request costs a fraction of a millisecond.
#include "shell/embutidos.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/erro.hpp"

namespace vormali {

// Turns a request path into a ready reply: ficheiro_embutido finds the path in the generated
// table, descomprimir_brotli expands the bytes stored there and tipo_mime picks the type from the
// same path. The binary search relies on the table being sorted by path. An unknown path gives no
// result while damaged data throws, so a caller must expect both.
std::string descomprimir_brotli(std::span<const unsigned char> dados) {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!s) throw Erro::msg("Sem memória para descomprimir.");
    std::string saida;
    size_t disponivel_entrada = dados.size();
    const uint8_t* entrada = dados.data();
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buf[1 << 15];
        size_t disponivel_saida = sizeof buf;
        uint8_t* proximo = buf;
        r = BrotliDecoderDecompressStream(s, &disponivel_entrada, &entrada, &disponivel_saida, &proximo,
                                          nullptr);
        saida.append(reinterpret_cast<char*>(buf), proximo - buf);
    }
    BrotliDecoderDestroyInstance(s);
    // Input that stops short leaves the decoder asking for more, and bytes left after the end of
    // the stream are refused as well, so the result is the whole file or an exception.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || disponivel_entrada != 0)
        throw Erro::msg("Ficheiro embutido danificado.");
    return saida;
}

std::string tipo_mime(std::string_view caminho) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> tipos = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    auto ponto = caminho.rfind('.');
    auto barra = caminho.rfind('/');
    // The dot counts only after the last slash: "/v1.2/leia" has no extension and gets the default
    // type, while "/assets/A.JS" is lowered to ".js" and matches.
    if (ponto != std::string_view::npos && (barra == std::string_view::npos || ponto > barra)) {
        std::string ext(caminho.substr(ponto));
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const auto& [e, t] : tipos)
            if (e == ext) return std::string(t);
    }
    return "application/octet-stream";
}

std::optional<FicheiroWeb> ficheiro_embutido(std::string_view caminho) {
    auto tabela = tabela_embutida();
    // lower_bound gives the first path not less than the one asked, perhaps a neighbour or the
    // end, hence the check for equality.
    auto it = std::lower_bound(tabela.begin(), tabela.end(), caminho,
                               [](const FicheiroEmbutido& f, std::string_view c) { return f.caminho < c; });
    if (it == tabela.end() || it->caminho != caminho) return std::nullopt;
    return FicheiroWeb{descomprimir_brotli(it->comprimido), tipo_mime(caminho)};
}

}  // namespace vormali
