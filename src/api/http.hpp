// One request and one reply of the integration API: the parsed request (`PedidoApi`), the reply record
// (`RespostaApi`) with its builders and its exact form on the wire, the reading of a request's head and of
// its query text, and `RecusaApi`, the exception a handler or a parameter reader throws to end a request
// with an error reply. Thread-safe: plain values and pure functions.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace vormali {

// Limits of one request.
inline constexpr size_t kCabecaApiMaxima = 65536;
inline constexpr uint64_t kCorpoApiMaximo = 2097152;
inline constexpr uint64_t kCorpoChunkedApiMaximo = 2162688;

struct PedidoApi {
    std::string metodo;                             // upper case
    std::string caminho;                            // the target before its first "?", as received
    std::map<std::string, std::string> consulta;    // decoded query parameters, the last of a name kept
    std::string caminho_registo;                    // the first 300 characters of the whole target
    std::map<std::string, std::string> cabecalhos;  // lower-case names, trimmed values, the last line kept
    std::set<std::string> cabecalhos_nao_utf8;  // names whose value was not UTF-8 (replaced in `cabecalhos`)
    std::string corpo;
    bool pelo_tunel = false;  // arrived on the tunnel's entrance: the caller came over the Internet

    // The header's value, or none.
    const std::string* cabecalho(const std::string& nome) const {
        auto it = cabecalhos.find(nome);
        return it == cabecalhos.end() ? nullptr : &it->second;
    }
};

struct RespostaApi {
    uint16_t estado = 200;
    std::string tipo;
    std::string corpo;
    std::vector<std::pair<std::string, std::string>> cabecalhos;  // after the fixed ones, in order
    std::optional<std::string> erro;                              // the text the request log keeps
};

// A reply that ends the request, thrown by the readers of the request and by handlers.
class RecusaApi : public std::exception {
  public:
    explicit RecusaApi(RespostaApi r) : resposta(std::move(r)) {}
    const char* what() const noexcept override { return "recusa da API"; }
    RespostaApi resposta;
};

// `estado`, "application/json; charset=utf-8" and the compact JSON text of the value (members in ascending
// order of their names, text outside ASCII as UTF-8).
RespostaApi resposta_json(uint16_t estado, const json& valor);
// {"erro": {"codigo", "mensagem"}} with `erro` set to the message.
RespostaApi resposta_erro(uint16_t estado, std::string_view codigo, std::string_view mensagem);
void acrescentar_cabecalho(RespostaApi& r, std::string nome, std::string valor);
// The bytes sent on the wire: status line (always HTTP/1.1), Content-Type, Content-Length, the fixed
// headers, the added ones, a blank line and the body.
std::string escrever_resposta(const RespostaApi& r);

// The query text split at "&" and "=", each part decoded ("+" as a blank); a repeated name keeps its last
// value.
std::map<std::string, std::string> ler_parametros_consulta(std::string_view consulta);

// A request's head (the bytes before "\r\n\r\n") read by the program's strict head reader
// (rede/cabeca_http) into a request without body: method, target, headers, framing. The refusal reply,
// "pedido_invalido", when it does not read: "Linha de pedido HTTP inválida.", "Só se aceita HTTP/1.x." (a
// version other than HTTP/1.0 and HTTP/1.1), "Content-Length inválido.", or "Cabeçalhos do pedido inválidos:
// " followed by what is wrong (control characters, a line without ":", a header name, a line that begins with
// a blank, two different Content-Length values, Content-Length with Transfer-Encoding, a Transfer-Encoding
// without "chunked" last, a Host line missing or repeated), all 400; a Transfer-Encoding that names a coding
// not known here, 501.
struct CabecaLida {
    std::string metodo;
    std::string alvo;
    std::map<std::string, std::string> cabecalhos;
    std::set<std::string> cabecalhos_nao_utf8;
    bool com_cabecalhos = false;          // at least one header line was read
    std::optional<uint64_t> comprimento;  // Content-Length
    bool chunked = false;                 // a Transfer-Encoding (its last coding is chunked)
};
std::variant<CabecaLida, RespostaApi> ler_cabeca_pedido(std::string_view cabeca);

// Fills method, path, query and the logged path of a request from a head read.
void completar_pedido(PedidoApi& p, CabecaLida cabeca);

}  // namespace vormali
