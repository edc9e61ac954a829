// The station server on Boost.Asio and Boost.Beast.
#include "shell/servidor_rede.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>

#include <array>
#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/erro.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "metodos/tabela.hpp"
#include "rede/protocolo.hpp"
#include "rede/rede_json.hpp"
#include "rede/tcp.hpp"
#include "shell/chamada_rede.hpp"
#include "shell/web_rede.hpp"

namespace vormali {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

constexpr auto kTempoLeituraEscrita = std::chrono::seconds(30);
constexpr size_t kPilhaLigacao = 8u * 1024u * 1024u;

std::atomic<int> g_abertas{0};
// Connection threads that have not yet ended (counted from before their start to after their last use of
// OpenSSL).
std::atomic<int> g_fios_ligacao{0};
std::mutex g_mutex_abrir;

// One listening socket with what its connections share.
struct Escuta {
    Estado& e;
    bool tunel;  // the tunnel's entrance: every caller came over the Internet
    asio::io_context ioc;
    tcp::acceptor aceitador{ioc};
    explicit Escuta(Estado& estado, bool t) : e(estado), tunel(t) {}
};

struct Ligacao {
    std::shared_ptr<Escuta> escuta;
    std::unique_ptr<asio::io_context> ioc;
    tcp::socket socket;
};

void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

const char* razao(int status) {
    switch (status) {
        case 200:
            return "200 OK";
        case 401:
            return "401 Unauthorized";
        case 429:
            return "429 Too Many Requests";
        default:
            return "400 Bad Request";
    }
}

json recusa(std::string texto) {
    return json{{"ok", false}, {"erro", std::move(texto)}};
}

std::string maiusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string cabecalho(const http::request<http::string_body>& pedido, std::string_view nome) {
    auto it = pedido.find(beast::string_view(nome.data(), nome.size()));
    return it == pedido.end() ? std::string() : std::string(it->value());
}

// The location of an Internet caller from the tunnel's headers.
std::optional<std::string> localizacao(const http::request<http::string_body>& pedido) {
    std::string local;
    for (const char* nome : {"cf-ipcity", "cf-region", "cf-ipcountry"}) {
        std::string v(primeiros_caracteres(cabecalho(pedido, nome), 60));
        if (v.empty() || v == "XX" || v == "T1") continue;
        local += (local.empty() ? "" : ", ") + v;
    }
    if (local.empty()) return std::nullopt;
    return local;
}

std::string texto_endereco(asio::ip::address a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

std::string documento_informacao(Estado& e) {
    const Config cfg = config_rede_actual(e);
    return resposta_json(200, json{{"ok", true},
                                   {"app", "sardup"},
                                   {"versao", VORMALI_VERSAO},
                                   {"protocolo", kProtocoloRede},
                                   {"sal", cfg.sal},
                                   {"web", cfg.web},
                                   {"so_no_servidor", metodos_recusados_no_navegador()}});
}

struct Resultado {
    boost::system::error_code ec;
    size_t n = 0;
};

// Runs one asynchronous operation of the connection's own io_context to its end.
template <class Iniciar>
Resultado correr(asio::io_context& ioc, Iniciar iniciar) {
    Resultado r;
    iniciar([&r](boost::system::error_code ec, std::size_t n) {
        r.ec = ec;
        r.n = n;
    });
    ioc.restart();
    ioc.run();
    return r;
}

bool erro_de_http(const boost::system::error_code& ec) {
    return ec.category() == http::make_error_code(http::error::end_of_stream).category();
}

std::string texto_leitura(const boost::system::error_code& ec) {
    if (ec == beast::error::timeout) return "tempo de espera esgotado (30 s)";
    if (ec == http::error::partial_message || ec == http::error::end_of_stream)
        return "a ligação fechou antes do fim do pedido";
    return ec.message();
}

std::string responder(Escuta& escuta, const http::request<http::string_body>& pedido,
                      const std::string& endereco_par) {
    const auto metodo = pedido.method_string();
    const std::string verbo = maiusculas(std::string_view(metodo.data(), metodo.size()));
    std::string caminho(pedido.target());
    caminho = caminho.substr(0, caminho.find('?'));
    if (caminho.empty()) caminho = "/";
    const bool html = cabecalho(pedido, "accept").find("text/html") != std::string::npos;

    if (verbo == "GET" || verbo == "HEAD") {
        if (caminho == "/rede/info" || (caminho == "/" && !html)) return documento_informacao(escuta.e);
        if (!config_rede_actual(escuta.e).web)
            return pagina_html(
                "404 Not Found", "Acesso pelo browser desligado",
                "Este computador é um servidor Vormali, mas o acesso pelo browser está desligado. "
                "Ligue-o no Vormali do servidor, em Configurações → Rede → «Permitir postos pelo "
                "browser».");
        const bool gzip = cabecalho(pedido, "accept-encoding").find("gzip") != std::string::npos;
        return resposta_ficheiro_web(caminho, gzip, verbo == "HEAD");
    }
    if (verbo != "POST" || (caminho != "/" && caminho != "/rpc"))
        return resposta_json(400, recusa("Pedido inválido."));

    ChamadaRecebida c;
    c.corpo = pedido.body();
    c.endereco = endereco_par;
    if (auto ua = pedido.find(http::field::user_agent); ua != pedido.end())
        c.user_agent = std::string(ua->value());
    if (escuta.tunel) {
        // Only the program's own tunnel reaches this listener: the header names the Internet caller.
        c.pela_internet = true;
        boost::system::error_code ec;
        auto ip = asio::ip::make_address(aparar(cabecalho(pedido, "cf-connecting-ip")), ec);
        if (!ec) c.endereco = texto_endereco(ip);
        c.local = localizacao(pedido);
    }
    RespostaChamada r = atender_chamada_rede(escuta.e, c);
    return resposta_json(r.status, r.corpo);
}

void atender_ligacao_rede(Ligacao& l) {
    bool contada = true;
    auto descontar = [&contada] {
        if (contada) g_abertas.fetch_sub(1);
        contada = false;
    };
    try {
        beast::tcp_stream stream(std::move(l.socket));
        boost::system::error_code ec;
        std::string endereco;
        auto par = stream.socket().remote_endpoint(ec);
        if (!ec) endereco = texto_endereco(par.address());

        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.header_limit(kCabecalhoRedeMaximo);
        parser.body_limit(kCorpoRedeMaximo);
        std::string resposta;
        size_t cabeca = 0;  // bytes of the head
        bool cabeca_contada = false;
        while (!parser.is_done()) {
            stream.expires_after(kTempoLeituraEscrita);
            Resultado r =
                correr(*l.ioc, [&](auto fim) { http::async_read_some(stream, buffer, parser, fim); });
            ec = r.ec;
            if (!ec && !cabeca_contada) {
                // Beast bounds the request line and the header fields each on their own; the head as a whole
                // is bounded here.
                cabeca += r.n;
                if (parser.is_header_done()) {
                    cabeca_contada = true;
                    if (cabeca > kCabecalhoRedeMaximo) {
                        resposta = resposta_json(400, recusa("Cabeçalho demasiado grande."));
                        break;
                    }
                }
            }
            if (!ec) continue;
            if (ec == http::error::header_limit)
                resposta = resposta_json(400, recusa("Cabeçalho demasiado grande."));
            else if (ec == http::error::body_limit)
                resposta = resposta_json(400, recusa("Pedido demasiado grande."));
            else if (!parser.is_header_done() &&
                     (ec == http::error::end_of_stream || ec == http::error::partial_message))
                resposta = resposta_json(400, recusa("Pedido vazio."));
            else if (erro_de_http(ec) && ec != http::error::partial_message &&
                     ec != http::error::end_of_stream)
                resposta = resposta_json(400, recusa("Pedido inválido."));  // a head Beast cannot read
            else
                resposta = resposta_json(400, recusa("Leitura interrompida: " + texto_leitura(ec)));
            break;
        }
        const bool completo = resposta.empty() && parser.is_done();
        if (completo) resposta = responder(*l.escuta, parser.get(), endereco);

        stream.expires_after(kTempoLeituraEscrita);
        correr(*l.ioc, [&](auto fim) { asio::async_write(stream, asio::buffer(resposta), fim); });
        // Counted out before the close, so a caller that reconnects at once finds room.
        descontar();
        auto& s = stream.socket();
        s.shutdown(tcp::socket::shutdown_send, ec);
        if (!completo) {
            // Closing with unread bytes would reset the connection and could destroy the reply before the
            // caller reads it: what it still sends is read and dropped for a moment.
            std::array<char, 4096> lixo;
            stream.expires_after(std::chrono::seconds(2));
            size_t total = 0;
            while (total < 4u * 1024 * 1024) {
                Resultado r =
                    correr(*l.ioc, [&](auto fim) { stream.async_read_some(asio::buffer(lixo), fim); });
                if (r.ec) break;
                total += r.n;
            }
        }
        s.close(ec);
    } catch (...) {
    }
    descontar();
}

void aceitar_ligacoes_rede(std::shared_ptr<Escuta> escuta) {
    for (;;) {
        auto ioc = std::make_unique<asio::io_context>(1);
        tcp::socket socket(*ioc);
        boost::system::error_code ec;
        escuta->aceitador.accept(socket, ec);
        if (ec) {
            // Out of descriptors or the like: give the other connections a moment to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (g_abertas.fetch_add(1) >= kLigacoesRedeMaximas) {
            g_abertas.fetch_sub(1);
            socket.close(ec);
            continue;
        }
        auto ligacao = std::make_shared<Ligacao>(Ligacao{escuta, std::move(ioc), std::move(socket)});
        g_fios_ligacao.fetch_add(1);
        if (!iniciar_fio("vormali-rede-pedido", kPilhaLigacao, [ligacao]() mutable {
                atender_ligacao_rede(*ligacao);
                ligacao.reset();
                // The thread's OpenSSL state (its random generators) is released here rather than by the
                // thread's exit, so that once the count is down nothing of the connection is left.
                OPENSSL_thread_stop();
                g_fios_ligacao.fetch_sub(1);
            })) {
            g_fios_ligacao.fetch_sub(1);
            g_abertas.fetch_sub(1);
            ligacao->socket.close(ec);
        }
    }
}

// A listening socket on the address and port, closed on exec, backlog 128.
boost::system::error_code escutar(tcp::acceptor& a, const tcp::endpoint& ep, bool so_v6) {
    boost::system::error_code ec;
    a.open(ep.protocol(), ec);
    if (!ec && ep.protocol() == tcp::v6()) a.set_option(asio::ip::v6_only(so_v6), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && ::fcntl(a.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
        ec = boost::system::error_code(errno, boost::system::system_category());
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(128, ec);
    if (ec) {
        boost::system::error_code ignorado;
        a.close(ignorado);
    }
    return ec;
}

size_t caracteres(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string resposta_json(int status, const json& corpo) {
    const std::string texto = corpo.dump(-1, ' ', false, json::error_handler_t::replace);
    return std::string("HTTP/1.1 ") + razao(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(texto.size()) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
           texto;
}

int ligacoes_rede_abertas() {
    return g_abertas.load();
}

bool esperar_fios_ligacao_rede(std::chrono::milliseconds limite) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (g_fios_ligacao.load() > 0) {
        if (std::chrono::steady_clock::now() >= fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

uint16_t abrir_servidor_rede(Estado& e, Config config) {
    std::lock_guard guarda(g_mutex_abrir);
    if (caracteres(aparar(config.chave)) < 6)
        throw Erro::msg("Defina uma chave de rede com pelo menos 6 caracteres antes de abrir o servidor.");
    const uint16_t porta = config.porta == 0 ? kPortaRede : config.porta;
    if (uint16_t servida = porta_servida(); servida != 0) {
        if (servida == porta) return servida;
        throw Erro::msg("O servidor já está a servir na porta " + std::to_string(servida) +
                        ". Feche e reabra a aplicação para mudar de porta.");
    }

    auto principal = std::make_shared<Escuta>(e, false);
    auto ec = escutar(principal->aceitador, tcp::endpoint(tcp::v6(), porta), false);
    if (ec) ec = escutar(principal->aceitador, tcp::endpoint(tcp::v4(), porta), false);
    if (ec)
        throw Erro::msg("Não foi possível abrir a porta " + std::to_string(porta) + ": " + ec.message() +
                        ". Escolha outra porta ou autorize a aplicação na firewall.");

    if (aparar(config.sal).empty()) {
        config.sal = base64_codificar(bytes_aleatorios(16));
        guardar_rede_json(e.pasta_dados, config);  // its Erro is the opening's; the socket closes with it
    }
    derivar_chave_rede(config.chave, config.sal);

    // The tunnel's entrance; the server runs without it when it cannot open.
    std::shared_ptr<Escuta> tunel;
    if (uint16_t pt = porta_tunel_rede(porta); pt != 0) {
        tunel = std::make_shared<Escuta>(e, true);
        if (auto erro =
                escutar(tunel->aceitador, tcp::endpoint(asio::ip::address_v4::loopback(), pt), false)) {
            imprimir_linha("Entrada do túnel não abriu (127.0.0.1:" + std::to_string(pt) +
                           "): " + erro.message());
            tunel.reset();
        }
    }

    definir_arranque_servidor(e, agora_ms());
    for (const auto& escuta : {principal, tunel}) {
        if (!escuta) continue;
        if (!iniciar_fio("sardup-rede", 1024 * 1024, [escuta] { aceitar_ligacoes_rede(escuta); })) {
            const std::string causa = std::strerror(errno);
            boost::system::error_code ignorado;
            principal->aceitador.close(ignorado);
            if (tunel) tunel->aceitador.close(ignorado);
            throw Erro::msg("Não foi possível iniciar o servidor de rede: " + causa);
        }
    }
    definir_porta_servida(porta);
    definir_config_rede(e, config);
    return porta;
}

}  // namespace vormali
