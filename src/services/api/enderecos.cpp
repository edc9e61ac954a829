// Addresses and address lists of the integration API.
#include "services/api/enderecos.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "services/api/texto_api.hpp"

namespace vormali {

// Reads addresses and networks from text and matches a client against them, working on the address
// bytes in network order and a family flag. ler_lista_enderecos calls proxima_rede until the text
// is used up; each call cuts one item off the front and reads its prefix length and address.
// endereco_autorizado then compares the client with the networks read. The client has to come from
// ler_endereco_ip as well, because a mapped address left as IPv6 would fail the family test
// against an IPv4 entry.
std::string EnderecoIp::texto() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf)) return {};
    return buf;
}

EnderecoIp chamador_de(const EnderecoIp& endereco) {
    EnderecoIp c = endereco;
    if (c.v6) std::memset(c.bytes.data() + 8, 0, 8);
    return c;
}

std::optional<EnderecoIp> ler_endereco_ip(std::string_view texto) {
    if (texto.empty() || texto.size() > 64) return std::nullopt;
    const std::string t(texto);
    EnderecoIp e;
    if (::inet_pton(AF_INET, t.c_str(), e.bytes.data()) == 1) return e;
    if (::inet_pton(AF_INET6, t.c_str(), e.bytes.data()) != 1) return std::nullopt;
    static constexpr uint8_t kMapeado[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(e.bytes.data(), kMapeado, 12) == 0) {
        std::memmove(e.bytes.data(), e.bytes.data() + 12, 4);
        std::memset(e.bytes.data() + 4, 0, 12);
        return e;
    }
    e.v6 = true;
    return e;
}

namespace {

// Length of the separator that starts at byte p (Unicode white space, "," or ";"), or 0.
size_t separador(std::string_view s, size_t p) {
    if (s[p] == ',' || s[p] == ';') return 1;
    return espaco_em(s, p);
}

// A prefix length: an optional "+" and decimal digits, at most 255.
std::optional<unsigned> ler_prefixo(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked at each digit, so v never exceeds 255 before it is multiplied and cannot
        // overflow. The limit of the address family is checked later, in proxima_rede.
        if (v > 255) return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<std::variant<RedeIp, std::string>> proxima_rede(std::string_view& resto) {
    size_t i = 0;
    while (i < resto.size()) {
        size_t n = separador(resto, i);
        if (n == 0) break;
        i += n;
    }
    if (i >= resto.size()) {
        resto = {};
        return std::nullopt;
    }
    size_t fim = i;
    while (fim < resto.size() && separador(resto, fim) == 0)
        ++fim;
    const std::string_view item = resto.substr(i, fim - i);
    // Done before the item is checked, so a bad item is consumed too and a caller that goes on
    // after an error does not meet it again.
    resto.remove_prefix(fim);

    std::string_view endereco = item;
    std::optional<unsigned> prefixo;
    if (size_t barra = item.find('/'); barra != std::string_view::npos) {
        prefixo = ler_prefixo(item.substr(barra + 1));
        if (!prefixo) return std::variant<RedeIp, std::string>("Rede inválida: " + std::string(item));
        endereco = item.substr(0, barra);
    }
    auto ip = ler_endereco_ip(endereco);
    if (!ip) return std::variant<RedeIp, std::string>("Endereço IP inválido: " + std::string(item));
    const unsigned maximo = ip->v6 ? 128 : 32;
    if (prefixo && *prefixo > maximo)
        return std::variant<RedeIp, std::string>("Rede inválida: " + std::string(item));
    // An address without "/" gets the full length, 32 or 128, and so matches only itself.
    return std::variant<RedeIp, std::string>(RedeIp{*ip, prefixo.value_or(maximo)});
}

std::vector<std::string> itens_lista_enderecos(std::string_view texto) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i < texto.size()) {
        if (size_t n = separador(texto, i); n != 0) {
            i += n;
            continue;
        }
        size_t fim = i;
        while (fim < texto.size() && separador(texto, fim) == 0)
            ++fim;
        r.emplace_back(texto.substr(i, fim - i));
        i = fim;
    }
    return r;
}

std::variant<std::vector<RedeIp>, std::string> ler_lista_enderecos(std::string_view texto) {
    std::vector<RedeIp> lista;
    while (auto item = proxima_rede(texto)) {
        if (auto* erro = std::get_if<std::string>(&*item)) return *erro;
        lista.push_back(std::get<RedeIp>(*item));
    }
    return lista;
}

bool endereco_autorizado(const std::vector<RedeIp>& lista, const EnderecoIp& cliente) {
    if (lista.empty()) return true;
    for (const RedeIp& r : lista) {
        if (r.endereco.v6 != cliente.v6) continue;
        unsigned bits = r.prefixo;
        size_t i = 0;
        bool igual = true;
        for (; bits >= 8; bits -= 8, ++i)
            if (r.endereco.bytes[i] != cliente.bytes[i]) {
                igual = false;
                break;
            }
        if (igual && bits > 0) {
            const uint8_t mascara = static_cast<uint8_t>(0xff << (8 - bits));
            igual = (r.endereco.bytes[i] & mascara) == (cliente.bytes[i] & mascara);
        }
        if (igual) return true;
    }
    return false;
}

}  // namespace vormali
