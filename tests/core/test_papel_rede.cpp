// Station network role and address helpers.
#include "core/ligar_tcp.hpp"
#include "core/papel_rede.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "apoio/apoio.hpp"
#include "substitutos/servidores.hpp"

namespace vormali {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A station counts as a client only when modo is exactly "cliente", in lower case, and servidor
// holds more than white space. So " srv:7799 " passes with its padding, "   " does not, and
// "Cliente" fails even with a good address.
TEST(PapelRede, PostoCliente) {
    struct Caso {
        const char* modo;
        const char* servidor;
        bool esperado;
    };
    for (const auto& c : std::vector<Caso>{{"cliente", "192.168.1.5", true},
                                           {"cliente", " srv:7799 ", true},
                                           {"cliente", "", false},
                                           {"cliente", "   ", false},
                                           {"Cliente", "192.168.1.5", false},
                                           {"servidor", "192.168.1.5", false},
                                           {"local", "", false}}) {
        Config cfg;
        cfg.modo = c.modo;
        cfg.servidor = c.servidor;
        EXPECT_EQ(e_posto_cliente(cfg), c.esperado) << c.modo << " / " << c.servidor;
    }
}

TEST(PapelRede, CopiaDaConfiguracaoActualDeCadaInstalacao) {
    // Two installations live side by side, so a role kept in one variable for the whole process
    // would show up in b once a is changed.
    teste::Instalacao a, b;
    EXPECT_EQ(config_rede_actual(a.estado()), Config{});  // a new installation starts with the defaults
    Config c;
    c.modo = "cliente";
    c.servidor = "srv";
    c.porta = 8000;
    definir_config_rede(a.estado(), c);
    Config copia = config_rede_actual(a.estado());
    EXPECT_EQ(copia, c);
    copia.servidor = "outro";  // a copy: the settings are unchanged
    EXPECT_EQ(config_rede_actual(a.estado()).servidor, "srv");
    EXPECT_TRUE(e_posto_cliente(config_rede_actual(a.estado())));
    // Another installation in the same process keeps its own role.
    EXPECT_EQ(config_rede_actual(b.estado()), Config{});
    EXPECT_FALSE(e_posto_cliente(config_rede_actual(b.estado())));
}

// The host gets the default port when it names none, and a bare IPv6 address gets brackets so that
// its own colons are not read as the one before a port: "fe80::1" becomes "[fe80::1]:7799". A
// bracket left open is closed, and outer spaces go. Empty input is not refused: it gives ":7799",
// so a caller must check for a missing host itself.
TEST(PapelRede, NormalizarEndereco) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"  192.168.1.5  ", "192.168.1.5:7799"},
        {"srv:8000", "srv:8000"},
        {"[fe80::1]", "[fe80::1]:7799"},
        {"[fe80::1]:9000", "[fe80::1]:9000"},
        {"fe80::1", "[fe80::1]:7799"},
        {"[fe80::1", "[fe80::1]:7799"},
        {"", ":7799"},
        {"servidor", "servidor:7799"},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(normalizar_endereco(entrada, 7799), esperado) << entrada;
}

TEST(PapelRede, LigarTentaCadaEnderecoPorOrdem) {
    teste::ServidorHttp srv([](const teste::PedidoRecebido&) { return teste::resposta_http(200); });
    asio::io_context ioc;
    const auto local = asio::ip::make_address("127.0.0.1");
    // The refusing address stands first in the list, so the connection can succeed only if a
    // refusal moves the attempt on to the next address.
    const tcp::endpoint recusa(local, teste::porta_fechada());
    const tcp::endpoint aceita(local, srv.porta());

    boost::system::error_code ec;
    tcp::socket s = ligar_enderecos(ioc.get_executor(), {recusa, aceita}, std::chrono::seconds(4), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(s.is_open());
    EXPECT_EQ(s.remote_endpoint().port(), srv.porta());

    // When the whole list fails, the reason comes back in ec, which still held success from the
    // call before. Both entries fail alike, so this does not settle which of two different errors
    // would be reported.
    ligar_enderecos(ioc.get_executor(), {recusa, recusa}, std::chrono::seconds(4), ec);
    EXPECT_EQ(ec, asio::error::connection_refused);

    // This form takes "host:port" as text and the limit as a plain number of seconds, and reports
    // failure by throwing ErroIo instead of filling an error code.
    tcp::socket t = ligar_endereco(ioc.get_executor(), "127.0.0.1:" + std::to_string(srv.porta()), 4);
    EXPECT_EQ(t.remote_endpoint().port(), srv.porta());
}

TEST(PapelRede, ErrosDeLigarEndereco) {
    asio::io_context ioc;
    auto erro = [&](const std::string& endereco) -> std::string {
        try {
            ligar_endereco(ioc.get_executor(), endereco, 4);
        } catch (const ErroIo& e) {
            return e.what();
        }
        // Empty text stands for "nothing was thrown", so a connection that wrongly succeeds fails
        // the comparisons below.
        return "";
    };
    EXPECT_EQ(erro("127.0.0.1:" + std::to_string(teste::porta_fechada())), "ligação recusada");
    teste::EscutaCheia cheia;
    try {
        // This attempt is neither accepted nor refused, so only the limit of one second ends it,
        // and the text must differ from that of a refusal.
        ligar_endereco(ioc.get_executor(), "127.0.0.1:" + std::to_string(cheia.porta()), 1);
        ADD_FAILURE();
    } catch (const ErroIo& e) {
        EXPECT_STREQ(e.what(), "o tempo de espera esgotou-se");
    }
    EXPECT_EQ(erro("nome-que-nao-existe.vormali-teste:7799"), "o nome não foi encontrado");
    // A port that is not a number must throw too, but the wording is left open: the check is only
    // that some message came.
    EXPECT_NE(erro("127.0.0.1:porta"), "");
}

}  // namespace
}  // namespace vormali
