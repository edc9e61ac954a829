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

// Decimal digits alone (`1*DIGIT`) that fit in 64 bits: a sign is refused, as a program before us may read
// it otherwise.
std::optional<uint64_t> numero(std::string_view s) {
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

// The transfer codings this program knows by name (the registered ones): any other is not implemented here.
bool codificacao_conhecida(std::string_view nome) {
    for (std::string_view c : {"chunked", "gzip", "x-gzip", "deflate", "compress", "x-compress"})
        if (nome == c) return true;
    return false;
}

// A Transfer-Encoding value (its lines joined with ", "): a list of codings, each a token with optional
// parameters after ";", empty elements skipped. The body is framed by chunks only when chunked is the last
// coding and not applied before it; otherwise its length cannot be known, whatever the other codings are.
std::optional<DefeitoCabeca> ler_transferencia(std::string_view valor) {
    std::vector<std::string> codificacoes;
    while (true) {
        const size_t virgula = valor.find(',');
        std::string_view elemento = aparar_brancos(valor.substr(0, virgula));
        if (!elemento.empty()) {
            const std::string_view nome = aparar_brancos(elemento.substr(0, elemento.find(';')));
            if (nome.empty()) return DefeitoCabeca::TransferenciaInvalida;
            for (char ch : nome)
                if (!de_token(ch)) return DefeitoCabeca::TransferenciaInvalida;
            codificacoes.push_back(minusculas_ascii(nome));
        }
        if (virgula == std::string_view::npos) break;
        valor.remove_prefix(virgula + 1);
    }
    if (codificacoes.empty() || codificacoes.back() != "chunked") return DefeitoCabeca::TransferenciaInvalida;
    for (size_t i = 0; i + 1 < codificacoes.size(); ++i) {
        if (codificacoes[i] == "chunked") return DefeitoCabeca::TransferenciaInvalida;
        if (!codificacao_conhecida(codificacoes[i])) return DefeitoCabeca::TransferenciaDesconhecida;
    }
    return std::nullopt;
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
    int anfitrioes = 0;
    for (const auto& [nome, valor] : c.cabecalhos) {
        if (nome == "host") {
            ++anfitrioes;
        } else if (nome == "transfer-encoding") {
            c.transferencia = c.transferencia ? *c.transferencia + ", " + valor : valor;
        } else if (nome == "content-length") {
            auto n = numero(valor);
            if (!n) return DefeitoCabeca::ComprimentoInvalido;
            if (c.comprimento && *c.comprimento != *n) return DefeitoCabeca::Comprimentos;
            c.comprimento = n;
        }
    }
    if (c.comprimento && c.transferencia) return DefeitoCabeca::ComprimentoETransferencia;
    if (c.transferencia)
        if (auto defeito = ler_transferencia(*c.transferencia)) return *defeito;
    // The target's host once, so that no two programs on the way take different ones.
    if (anfitrioes > 1 || (anfitrioes == 0 && c.versao == "HTTP/1.1")) return DefeitoCabeca::Anfitriao;
    return c;
}

}  // namespace vormali
