// The front-end files carried inside the program: each built file stored compressed with Brotli in one
// read-only table keyed by its request path ("/index.html", "/assets/index-….js", "/icons/icon-192.png"...).
// The desktop window serves them through its own scheme; the station server serves the same table to
// browsers.
//
// Thread-safe: the table is a constant; lookups keep no shared state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vormali {

struct FicheiroEmbutido {
    std::string_view caminho;                   // leading slash included
    std::span<const unsigned char> comprimido;  // Brotli
};

struct FicheiroWeb {
    std::string conteudo;  // decompressed bytes
    std::string tipo;      // MIME type from the extension
};

// The whole table, sorted by path (generated at build time).
std::span<const FicheiroEmbutido> tabela_embutida();

// The file whose path is exactly `caminho`, decompressed, with its type; none when there is no such path.
std::optional<FicheiroWeb> ficheiro_embutido(std::string_view caminho);

// The MIME type for a path's extension ("application/octet-stream" when unknown).
std::string tipo_mime(std::string_view caminho);

// Decompresses Brotli data. Throws Erro Msg when the data is not valid.
std::string descomprimir_brotli(std::span<const unsigned char> dados);

}  // namespace vormali
