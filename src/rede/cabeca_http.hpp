// The one reader of a request's head for both entrances of the program (the station server and the
// integration API): the request line and the header lines, read strictly by the message syntax of HTTP/1.1
// (RFC 9112), so that no head reads one way here and another way in a program before us (the tunnel's
// client, a proxy). Refused: a request line that is not three words (method, target, version), a version
// other than HTTP/1.0 and HTTP/1.1, a control byte anywhere (NUL, a lone CR, DEL...; a tab only as a blank),
// a header line without ":", a header name that is not a token (a blank before the ":" included), a line
// that begins with a blank (the obsolete folding of a value, or a blank before the first header), a
// Content-Length that is not digits alone, two different Content-Length values, Content-Length together with
// Transfer-Encoding, a Transfer-Encoding whose last coding is not chunked (or that applies chunked twice, or
// does not read as a list of codings) and one that names a coding this program does not know, and a request
// without a Host line (HTTP/1.1) or with more than one (any version). The entrances word the refusals their
// own way; an unknown coding is 501, every other refusal 400.
//
// Thread-safety: plain values and a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vormali {

struct CabecaHttp {
    std::string metodo;  // the first word of the request line, as received
    std::string alvo;    // the second, as received
    std::string versao;  // "HTTP/1.0" or "HTTP/1.1"
    // Every header line in order: the name in lower case, the value without the blanks around it (its bytes
    // as received: they need not be UTF-8).
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    std::optional<uint64_t> comprimento;  // Content-Length (decimal digits alone)
    // The values of the Transfer-Encoding lines, joined with ", "; none without such a line. When there is
    // one, its last coding is chunked (the body is framed by chunks), and the codings before it are known.
    std::optional<std::string> transferencia;

    // The value of the first or of the last line of that (lower-case) name, or none.
    const std::string* primeiro(std::string_view nome) const;
    const std::string* ultimo(std::string_view nome) const;
};

enum class DefeitoCabeca {
    LinhaPedido,          // not three words, or a control byte in the request line
    Versao,               // a version other than HTTP/1.0 and HTTP/1.1
    Controlo,             // a control byte in a header line
    SemDoisPontos,        // a header line without ":"
    NomeInvalido,         // a header name empty or not a token
    Dobra,                // a header line that begins with a blank
    ComprimentoInvalido,  // a Content-Length that is not decimal digits alone (or does not fit in 64 bits)
    Comprimentos,         // two different Content-Length values
    ComprimentoETransferencia,  // Content-Length together with Transfer-Encoding
    TransferenciaInvalida,      // a Transfer-Encoding whose last coding is not chunked, that applies chunked
                                // twice, or that is not a list of codings
    TransferenciaDesconhecida,  // a Transfer-Encoding that names a coding not known here (answered 501)
    Anfitriao,                  // no Host line in an HTTP/1.1 request, or more than one in any
};

// `cabeca`: the bytes before the empty line that ends the head, lines separated by CR LF (a line feed without
// its carriage return is refused before this, by the server's reading).
std::variant<CabecaHttp, DefeitoCabeca> ler_cabeca_http(std::string_view cabeca);

}  // namespace vormali
