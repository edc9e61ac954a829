// Requests and replies of the integration API.
#include "api/http.hpp"

#include "api/consulta.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "rede/cabeca_http.hpp"

namespace vormali {

namespace {

// Turns the head of an HTTP/1.x request into a PedidoApi and a RespostaApi into the bytes to send.
// On the way in, ler_cabeca_pedido yields either a CabecaLida or a ready refusal, and
// completar_pedido then moves the head into the request, splitting the target into path and query
// parameters. On the way out, resposta_json and resposta_erro build the reply,
// acrescentar_cabecalho can extend it, and escrever_resposta serialises it, so headers must be
// added before that last call. The functions share no mutable state.
const char* razao(uint16_t estado) {
    switch (estado) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "OK";
    }
}

}  // namespace

RespostaApi resposta_json(uint16_t estado, const json& valor) {
    RespostaApi r;
    r.estado = estado;
    r.tipo = "application/json; charset=utf-8";
    // The replace handler puts U+FFFD in place of invalid UTF-8. With the default strict handler
    // dump would throw, and a single bad byte in a text would cost the whole reply.
    r.corpo = valor.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

RespostaApi resposta_erro(uint16_t estado, std::string_view codigo, std::string_view mensagem) {
    RespostaApi r = resposta_json(
        estado, json{{"erro", json{{"codigo", std::string(codigo)}, {"mensagem", std::string(mensagem)}}}});
    // The message is stored apart from the body so that logging does not have to parse the JSON
    // again.
    r.erro = std::string(mensagem);
    return r;
}

void acrescentar_cabecalho(RespostaApi& r, std::string nome, std::string valor) {
    r.cabecalhos.emplace_back(std::move(nome), std::move(valor));
}

std::string escrever_resposta(const RespostaApi& r) {
    std::string s;
    s.reserve(256 + r.corpo.size());
    s += "HTTP/1.1 ";
    s += std::to_string(r.estado);
    s += ' ';
    s += razao(r.estado);
    s += "\r\nContent-Type: ";
    s += r.tipo;
    s += "\r\nContent-Length: ";
    // The length counts bytes, not characters: a body holding "é" in UTF-8 adds two. It must
    // describe exactly what is appended after the blank line.
    s += std::to_string(r.corpo.size());
    s += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Vormali-API: v1\r\n"
         "Connection: close\r\n";
    for (const auto& [nome, valor] : r.cabecalhos) {
        s += nome;
        s += ": ";
        s += valor;
        s += "\r\n";
    }
    // This empty line ends the headers, so every header has to be written before it; anything
    // later belongs to the body.
    s += "\r\n";
    s += r.corpo;
    return s;
}

std::map<std::string, std::string> ler_parametros_consulta(std::string_view consulta) {
    std::map<std::string, std::string> r;
    while (!consulta.empty()) {
        size_t e = consulta.find('&');
        // When no "&" is left, e is npos and substr takes the whole rest; the next line then
        // empties consulta, which ends the loop.
        std::string_view parte = consulta.substr(0, e);
        consulta = e == std::string_view::npos ? std::string_view() : consulta.substr(e + 1);
        // Empty pieces, as in "a=1&&b=2" or after a trailing "&", add no parameter.
        if (parte.empty()) continue;
        size_t igual = parte.find('=');
        // Decoding comes after the splitting, so an encoded "%26" or "%3D" stays part of its name
        // or value. Only the first "=" separates: "a=b=c" gives "a" the value "b=c", and a bare
        // "a" gets an empty value.
        std::string chave = descodificar_percentagem(parte.substr(0, igual), true);
        std::string valor = igual == std::string_view::npos
                                ? std::string()
                                : descodificar_percentagem(parte.substr(igual + 1), true);
        r[std::move(chave)] = std::move(valor);
    }
    return r;
}

// Defects come back as a reply value, not as a thrown RecusaApi, so the caller must test which
// alternative it holds before calling completar_pedido.
std::variant<CabecaLida, RespostaApi> ler_cabeca_pedido(std::string_view bytes) {
    auto lida = ler_cabeca_http(bytes);
    if (auto* d = std::get_if<DefeitoCabeca>(&lida)) {
        auto invalido = [](std::string_view mensagem) {
            return resposta_erro(400, "pedido_invalido", mensagem);
        };
        switch (*d) {
            case DefeitoCabeca::LinhaPedido:
                return invalido("Linha de pedido HTTP inválida.");
            case DefeitoCabeca::Versao:
                return invalido("Só se aceita HTTP/1.x.");
            case DefeitoCabeca::Controlo:
                return invalido("Cabeçalhos do pedido inválidos: caracteres de controlo.");
            case DefeitoCabeca::SemDoisPontos:
                return invalido("Cabeçalhos do pedido inválidos: uma linha sem «:».");
            case DefeitoCabeca::NomeInvalido:
                return invalido("Cabeçalhos do pedido inválidos: nome de cabeçalho inválido.");
            case DefeitoCabeca::Dobra:
                return invalido("Cabeçalhos do pedido inválidos: uma linha começada por espaço.");
            case DefeitoCabeca::ComprimentoInvalido:
                return invalido("Content-Length inválido.");
            case DefeitoCabeca::Comprimentos:
                return invalido("Cabeçalhos do pedido inválidos: dois Content-Length diferentes.");
            case DefeitoCabeca::ComprimentoETransferencia:
                return invalido("Cabeçalhos do pedido inválidos: Content-Length com Transfer-Encoding.");
            case DefeitoCabeca::TransferenciaInvalida:
                return invalido("Cabeçalhos do pedido inválidos: Transfer-Encoding sem «chunked» no fim.");
            case DefeitoCabeca::TransferenciaDesconhecida:
                // The one defect answered with 501 instead of 400: the coding is not supported
                // here, which is different from a malformed head.
                return resposta_erro(501, "pedido_invalido",
                                     "Cabeçalhos do pedido inválidos: Transfer-Encoding desconhecido.");
            case DefeitoCabeca::Anfitriao:
                return invalido("Cabeçalhos do pedido inválidos: o cabeçalho Host tem de vir uma vez.");
        }
        // Reached only if the defect matches no case above; it keeps the function from going on to
        // read a CabecaHttp that the variant does not hold.
        return invalido("Linha de pedido HTTP inválida.");
    }
    CabecaHttp& h = std::get<CabecaHttp>(lida);
    CabecaLida c;
    c.metodo = utf8_substituido(h.metodo);
    c.alvo = utf8_substituido(h.alvo);
    // Each value is made text (invalid UTF-8 replaced) on its own, so that a header whose value was not UTF-8
    // is known as such; a name repeated keeps its last line.
    for (auto& [nome, valor] : h.cabecalhos) {
        // The replaced text differs from the original only when the value held invalid UTF-8. The
        // erase keeps the set in step with the map: a bad first line followed by a good one of the
        // same name leaves the name unmarked.
        std::string texto = utf8_substituido(valor);
        if (texto != valor)
            c.cabecalhos_nao_utf8.insert(nome);
        else
            c.cabecalhos_nao_utf8.erase(nome);
        c.cabecalhos[nome] = std::move(texto);
        c.com_cabecalhos = true;
    }
    c.comprimento = h.comprimento;
    c.chunked = h.transferencia.has_value();  // the reader let it through: its last coding is chunked
    return c;
}

// Leaves corpo and pelo_tunel untouched; they are the caller's to set. For the target "/stock?q=a"
// the path is "/stock", the query holds q = "a", and the logged path is "/stock?q=a".
void completar_pedido(PedidoApi& p, CabecaLida c) {
    for (char& ch : c.metodo)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    p.metodo = std::move(c.metodo);
    size_t q = c.alvo.find('?');
    p.caminho = c.alvo.substr(0, q);
    // The view points into c.alvo, which is safe to use here because the returned map owns its
    // strings and c.alvo is not moved from.
    if (q != std::string::npos) p.consulta = ler_parametros_consulta(std::string_view(c.alvo).substr(q + 1));
    p.caminho_registo = std::string(primeiros_caracteres(c.alvo, 300));
    p.cabecalhos = std::move(c.cabecalhos);
    p.cabecalhos_nao_utf8 = std::move(c.cabecalhos_nao_utf8);
}

}  // namespace vormali
