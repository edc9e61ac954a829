// Requests and replies of the integration API.
#include "api/http.hpp"

#include "api/consulta.hpp"
#include "core/http.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/api/texto_api.hpp"

namespace vormali {

namespace {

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
        case 503:
            return "Service Unavailable";
        default:
            return "OK";
    }
}

std::vector<std::string_view> palavras(std::string_view s) {
    std::vector<std::string_view> r;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size()) {
            size_t n = espaco_em(s, i);
            if (n == 0) break;
            i += n;
        }
        size_t ini = i;
        while (i < s.size() && espaco_em(s, i) == 0)
            ++i;
        if (i > ini) r.push_back(s.substr(ini, i - ini));
    }
    return r;
}

}  // namespace

RespostaApi resposta_json(uint16_t estado, const json& valor) {
    RespostaApi r;
    r.estado = estado;
    r.tipo = "application/json; charset=utf-8";
    r.corpo = valor.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

RespostaApi resposta_erro(uint16_t estado, std::string_view codigo, std::string_view mensagem) {
    RespostaApi r = resposta_json(
        estado, json{{"erro", json{{"codigo", std::string(codigo)}, {"mensagem", std::string(mensagem)}}}});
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
    s += std::to_string(r.corpo.size());
    s += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Vormali-API: v1\r\n"
         "Connection: close\r\n";
    for (const auto& [nome, valor] : r.cabecalhos) {
        s += nome;
        s += ": ";
        s += valor;
        s += "\r\n";
    }
    s += "\r\n";
    s += r.corpo;
    return s;
}

std::map<std::string, std::string> ler_parametros_consulta(std::string_view consulta) {
    std::map<std::string, std::string> r;
    while (!consulta.empty()) {
        size_t e = consulta.find('&');
        std::string_view parte = consulta.substr(0, e);
        consulta = e == std::string_view::npos ? std::string_view() : consulta.substr(e + 1);
        if (parte.empty()) continue;
        size_t igual = parte.find('=');
        std::string chave = descodificar_percentagem(parte.substr(0, igual), true);
        std::string valor = igual == std::string_view::npos
                                ? std::string()
                                : descodificar_percentagem(parte.substr(igual + 1), true);
        r[std::move(chave)] = std::move(valor);
    }
    return r;
}

std::variant<CabecaLida, RespostaApi> ler_cabeca_pedido(std::string_view bytes) {
    // Line by line on the bytes: each line is made text (invalid UTF-8 replaced) on its own, so that a header
    // whose value was not UTF-8 is known as such.
    std::string_view resto = bytes;
    size_t fim = resto.find("\r\n");
    const std::string primeira = utf8_substituido(resto.substr(0, fim));
    const auto tokens = palavras(primeira);
    if (tokens.size() < 3) return resposta_erro(400, "pedido_invalido", "Linha de pedido HTTP inválida.");
    if (tokens[2].substr(0, 7) != "HTTP/1.")
        return resposta_erro(400, "pedido_invalido", "Só se aceita HTTP/1.x.");
    CabecaLida c;
    c.metodo = std::string(tokens[0]);
    c.alvo = std::string(tokens[1]);
    while (fim != std::string_view::npos) {
        resto.remove_prefix(fim + 2);
        fim = resto.find("\r\n");
        const std::string_view bruta = resto.substr(0, fim);
        const std::string linha = utf8_substituido(bruta);
        size_t dois = linha.find(':');
        if (dois == std::string::npos) continue;
        std::string nome = minusculas_ascii(aparar(std::string_view(linha).substr(0, dois)));
        if (linha != bruta)
            c.cabecalhos_nao_utf8.insert(nome);
        else
            c.cabecalhos_nao_utf8.erase(nome);
        c.cabecalhos[std::move(nome)] = aparar(std::string_view(linha).substr(dois + 1));
        c.com_cabecalhos = true;
    }
    return c;
}

void completar_pedido(PedidoApi& p, CabecaLida c) {
    for (char& ch : c.metodo)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    p.metodo = std::move(c.metodo);
    size_t q = c.alvo.find('?');
    p.caminho = c.alvo.substr(0, q);
    if (q != std::string::npos) p.consulta = ler_parametros_consulta(std::string_view(c.alvo).substr(q + 1));
    p.caminho_registo = std::string(primeiros_caracteres(c.alvo, 300));
    p.cabecalhos = std::move(c.cabecalhos);
    p.cabecalhos_nao_utf8 = std::move(c.cabecalhos_nao_utf8);
}

}  // namespace vormali
