// The front end served to web browsers by the station server: the same files the desktop window shows, from
// the program's embedded table first, then from the folder named by VORMALI_WEB_DIR, with their type,
// caching, gzip compression (kept once per content) and the security headers a browser needs; and the small
// HTML pages of the server's refusals.
//
// Thread-safe: the compressed forms are kept process-wide behind one lock, held only for a lookup or a
// recording, never during compression.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vormali {

// The origin of the human check's script, which the login page loads over the Internet.
inline constexpr const char* kOrigemVerificacaoHumana = "https://challenges.cloudflare.com";

struct ConteudoWeb {
    std::string bytes;
    std::string tipo;
};

// The type of a path by its extension (ASCII case ignored), or none outside the table.
std::optional<std::string> tipo_mime_web(std::string_view caminho);

// A front-end file by its relative path ("index.html", "assets/x.js"): the embedded file, else the file of
// the VORMALI_WEB_DIR folder (typed by tipo_mime_web or "application/octet-stream"); none when absent or
// unreadable.
std::optional<ConteudoWeb> ficheiro_web(std::string_view relativo);

// The whole reply (head and body; head only for HEAD) to a GET or HEAD of `caminho` (the request path).
std::string resposta_ficheiro_web(std::string_view caminho, bool aceita_gzip, bool head);

// A small HTML page reply, e.g. pagina_html("404 Not Found", "Não encontrado", "O ficheiro pedido não
// existe.").
std::string pagina_html(std::string_view estado, std::string_view titulo, std::string_view texto);

}  // namespace vormali
