// The strict reader of a request's head.
#include "rede/cabeca_http.hpp"

#include "core/texto.hpp"

namespace vormali {

namespace {

bool branco(char c) {
    return c == ' ' || c == '\t';
}

// A byte no line of a head may carry: the controls other than the tab, and DEL.
bool controlo(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
}

// The characters of a token (RFC 9110, 5.6.2).
bool de_token(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

std::string_view aparar_brancos(std::string_view s) {
    while (!s.empty() && branco(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && branco(s.back()))
        s.remove_suffix(1);
    return s;
}

// An optional "+" and decimal digits that fit in 64 bits.
std::optional<uint64_t> numero(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

const std::string* CabecaHttp::primeiro(std::string_view nome) const {
    for (const auto& [n, v] : cabecalhos)
        if (n == nome) return &v;
    return nullptr;
}

const std::string* CabecaHttp::ultimo(std::string_view nome) const {
    for (auto it = cabecalhos.rbegin(); it != cabecalhos.rend(); ++it)
        if (it->first == nome) return &it->second;
    return nullptr;
}

std::variant<CabecaHttp, DefeitoCabeca> ler_cabeca_http(std::string_view cabeca) {
    CabecaHttp c;
    size_t fim = cabeca.find("\r\n");
    std::string_view linha = cabeca.substr(0, fim);

    // The request line: three words, split at runs of blanks; words after the third are ignored.
    for (char ch : linha)
        if (controlo(ch)) return DefeitoCabeca::LinhaPedido;
    std::vector<std::string_view> palavras;
    for (size_t i = 0; i < linha.size() && palavras.size() < 3;) {
        while (i < linha.size() && branco(linha[i]))
            ++i;
        const size_t inicio = i;
        while (i < linha.size() && !branco(linha[i]))
            ++i;
        if (i > inicio) palavras.push_back(linha.substr(inicio, i - inicio));
    }
    if (palavras.size() < 3) return DefeitoCabeca::LinhaPedido;
    if (palavras[2] != "HTTP/1.1" && palavras[2] != "HTTP/1.0") return DefeitoCabeca::Versao;
    c.metodo = palavras[0];
    c.alvo = palavras[1];
    c.versao = palavras[2];

    while (fim != std::string_view::npos) {
        cabeca.remove_prefix(fim + 2);
        fim = cabeca.find("\r\n");
        linha = cabeca.substr(0, fim);
        for (char ch : linha)
            if (controlo(ch)) return DefeitoCabeca::Controlo;
        if (!linha.empty() && branco(linha.front())) return DefeitoCabeca::Dobra;
        const size_t dois = linha.find(':');
        if (dois == std::string_view::npos) return DefeitoCabeca::SemDoisPontos;
        const std::string_view nome = linha.substr(0, dois);
        if (nome.empty()) return DefeitoCabeca::NomeInvalido;
        for (char ch : nome)
            if (!de_token(ch)) return DefeitoCabeca::NomeInvalido;
        c.cabecalhos.emplace_back(minusculas_ascii(nome), aparar_brancos(linha.substr(dois + 1)));
    }

    // Framing: the Content-Length lines must all give one and the same number.
    for (const auto& [nome, valor] : c.cabecalhos) {
        if (nome == "transfer-encoding") {
            c.transferencia = c.transferencia ? *c.transferencia + ", " + valor : valor;
        } else if (nome == "content-length") {
            auto n = numero(valor);
            if (!n) return DefeitoCabeca::ComprimentoInvalido;
            if (c.comprimento && *c.comprimento != *n) return DefeitoCabeca::Comprimentos;
            c.comprimento = n;
        }
    }
    if (c.comprimento && c.transferencia) return DefeitoCabeca::ComprimentoETransferencia;
    return c;
}

}  // namespace vormali
