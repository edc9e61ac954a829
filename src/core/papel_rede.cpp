// Station network role (the settings cell, client test) and the completion of addresses.
#include "core/papel_rede.hpp"

#include <boost/asio/ip/address_v6.hpp>
#include <boost/system/error_code.hpp>
#include <mutex>

#include "core/estado.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// The installation's part.
struct PapelRede {
    std::mutex m;
    Config config;               // GUARDED_BY(m)
    uint16_t porta_servida = 0;  // GUARDED_BY(m)
};

}  // namespace

Config config_rede_actual(Estado& e) {
    PapelRede& p = e.parte<PapelRede>();
    std::lock_guard l(p.m);
    return p.config;
}

// Taken by value, so the caller's copy is made before the lock and only a move happens under it.
void definir_config_rede(Estado& e, Config config) {
    PapelRede& p = e.parte<PapelRede>();
    std::lock_guard l(p.m);
    p.config = std::move(config);
}

uint16_t porta_servida(Estado& e) {
    PapelRede& p = e.parte<PapelRede>();
    std::lock_guard l(p.m);
    return p.porta_servida;
}

void definir_porta_servida(Estado& e, uint16_t porta) {
    PapelRede& p = e.parte<PapelRede>();
    std::lock_guard l(p.m);
    p.porta_servida = porta;
}

uint16_t porta_tunel_rede(uint16_t porta) {
    // With the default 7799 the result is 7801; 65533 gives 65535, the last port, and 65534 gives
    // 0 rather than wrapping round.
    if (porta == 0) porta = kPortaRede;
    return porta <= 65533 ? static_cast<uint16_t>(porta + 2) : 0;
}

bool e_posto_cliente(const Config& config) {
    return config.modo == "cliente" && !aparar(config.servidor).empty();
}

std::string normalizar_endereco(std::string_view endereco, uint16_t porta_omissao) {
    const std::string t = aparar(endereco);
    const std::string porta = std::to_string(porta_omissao);
    if (!t.empty() && t[0] == '[') {
        std::string_view resto = std::string_view(t).substr(1);
        // "[::1]:80" already has its port and returns as typed, while "[::1]" and the unclosed
        // "[::1" both become "[::1]:7799" when the default is 7799.
        if (resto.find("]:") != std::string_view::npos) return t;
        while (!resto.empty() && resto.back() == ']')
            resto.remove_suffix(1);
        return "[" + std::string(resto) + "]:" + porta;
    }
    // Tried before the search for a colon, which would take the colons of a bare IPv6 address for
    // a port: "::1" becomes "[::1]:7799".
    boost::system::error_code ec;
    boost::asio::ip::make_address_v6(t, ec);
    if (!ec) return "[" + t + "]:" + porta;
    // Any other colon counts as a port separator, and what follows it is not checked. A blank
    // address reaches the last line and yields just ":" and the port.
    if (t.find(':') != std::string::npos) return t;
    return t + ":" + porta;
}

}  // namespace vormali
