// Client addresses of the integration API and the address lists of its keys: an IPv4 or IPv6 address read
// from text (an IPv4-mapped IPv6 address always taken as the IPv4 one), its usual text form, and a key's list
// of addresses and networks with the check of a client against it. Thread-safe: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vormali {

struct EnderecoIp {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // IPv4: the first 4

    // Dotted decimal, or the compressed IPv6 form.
    std::string texto() const;
    bool operator==(const EnderecoIp&) const = default;
    bool operator<(const EnderecoIp& o) const { return v6 != o.v6 ? !v6 : bytes < o.bytes; }
};

// The caller an address stands for when requests are counted per address (the log's counts, the lock-out of
// bad keys, the tunnel's places per caller): an IPv4 address itself, an IPv6 address its /64 (the host bits
// zero), as whoever holds one IPv6 address of a network usually holds all of its /64.
EnderecoIp chamador_de(const EnderecoIp& endereco);

// An IPv4 address in dotted decimal or an IPv6 address in any standard text form (no zone, no brackets);
// ::ffff:a.b.c.d gives the IPv4 address. None for anything else.
std::optional<EnderecoIp> ler_endereco_ip(std::string_view texto);

// One network of a key's list: the address as written (host bits kept) and its prefix length.
struct RedeIp {
    EnderecoIp endereco;
    unsigned prefixo = 32;
};

// The next item of a list (`resto` moves past it): a network, an error message ("Rede inválida: {}" or
// "Endereço IP inválido: {}" with the item), or none at the end of the text. Items are separated by runs of
// Unicode white space, "," and ";".
std::optional<std::variant<RedeIp, std::string>> proxima_rede(std::string_view& resto);

// The items of a list text, in order, without separators.
std::vector<std::string> itens_lista_enderecos(std::string_view texto);

// The whole list in order, or the message of its first bad item.
std::variant<std::vector<RedeIp>, std::string> ler_lista_enderecos(std::string_view texto);

// True when the list is empty or one of its networks holds the address (same family, same first `prefixo`
// bits).
bool endereco_autorizado(const std::vector<RedeIp>& lista, const EnderecoIp& cliente);

}  // namespace vormali
