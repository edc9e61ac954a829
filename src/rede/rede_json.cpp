// "rede.json": reading, writing, the serving port and the local addresses.
#include "rede/rede_json.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>

#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/json.hpp"
#include "core/pedido_json.hpp"
#include "core/segredos.hpp"

namespace vormali {

namespace {

// Turns the text of the network settings into a Config and back, and finds the machine's own
// addresses. When reading, any malformed part throws Invalido, which ler_texto_rede catches, so
// one wrong field discards the whole file and leaves the defaults. The network key is enciphered
// on disk and clear in memory: ler_texto_rede deciphers it and guardar_rede_json enciphers it.
// ler_rede_json joins the two, writing the file again when it finds the key in clear. The address
// lookup shares no state with the rest.
struct Invalido {};

// The file's JSON value. A key given twice in the object, or nesting deeper than a request may have, makes
// the whole file invalid.
json ler_valor(std::string_view texto) {
    std::set<std::string> chaves;
    auto verificar = [&chaves](int profundidade, json::parse_event_t evento, json& valor) {
        // The outermost container starts at depth 0, so exactly kProfundidadeJsonMaxima nested
        // levels are accepted and the next one is refused.
        if ((evento == json::parse_event_t::object_start || evento == json::parse_event_t::array_start) &&
            profundidade >= kProfundidadeJsonMaxima)
            throw Invalido{};
        // Depth 1 means the outer object's own keys; repeats inside nested objects are not looked
        // for. Without this the parser would accept a repeated key silently.
        if (evento == json::parse_event_t::key && profundidade == 1 &&
            !chaves.insert(valor.get<std::string>()).second)
            throw Invalido{};
        return true;
    };
    try {
        // Invalido thrown by the callback is not a json::exception, so it passes the catch below
        // unchanged.
        return json::parse(texto.begin(), texto.end(), verificar);
    } catch (const json::exception&) {
        throw Invalido{};
    }
}

std::string ler_texto(const json& v) {
    if (!v.is_string()) throw Invalido{};
    return v.get<std::string>();
}

uint16_t ler_porta(const json& v) {
    // The range is tested before the narrowing cast, which would turn 65536 into 0. Port 0 is
    // accepted; 8080.0 and "8080" are not.
    if (v.is_number_unsigned() && v.get<uint64_t>() <= 65535) return static_cast<uint16_t>(v.get<uint64_t>());
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 65535)
        return static_cast<uint16_t>(v.get<int64_t>());
    throw Invalido{};
}

bool ler_booleano(const json& v) {
    if (!v.is_boolean()) throw Invalido{};
    return v.get<bool>();
}

// The index is a position in kCampos: the cases and that array must change together.
void ler_campo(Config& c, size_t i, const json& v) {
    switch (i) {
        case 0:
            c.modo = ler_texto(v);
            break;
        case 1:
            c.porta = ler_porta(v);
            break;
        case 2:
            c.servidor = ler_texto(v);
            break;
        case 3:
            c.chave = ler_texto(v);
            break;
        case 4:
            c.sal = ler_texto(v);
            break;
        case 5:
            c.web = ler_booleano(v);
            break;
    }
}

// The order matters beyond the switch, because a file may also be an array read by position. A new
// name goes at the end, or existing arrays would change meaning.
constexpr const char* kCampos[] = {"modo", "porta", "servidor", "chave", "sal", "web"};

// Names not found keep the defaults of Config, and unknown names are ignored. As an array, ["x",
// 8080] sets modo and porta and leaves the other fields alone.
Config ler_config(std::string_view texto) {
    json v = ler_valor(texto);
    Config c;
    if (v.is_object()) {
        for (size_t i = 0; i < std::size(kCampos); ++i) {
            auto it = v.find(kCampos[i]);
            if (it != v.end()) ler_campo(c, i, *it);
        }
    } else if (v.is_array()) {
        if (v.size() > std::size(kCampos)) throw Invalido{};
        for (size_t i = 0; i < v.size(); ++i)
            ler_campo(c, i, v[i]);
    } else {
        throw Invalido{};
    }
    return c;
}

void imprimir_linha(const std::string& linha) {
    // Text and newline go out in one call, so another thread's output cannot fall between them.
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

// The local address of a UDP socket of `familia` connected towards `destino`, port 80; empty on any failure.
std::string endereco_para(int familia, const char* destino) {
    addrinfo dica{};
    dica.ai_family = familia;
    dica.ai_socktype = SOCK_DGRAM;
    // Both flags demand numeric text, so no name lookup takes place.
    dica.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* lista = nullptr;
    if (::getaddrinfo(destino, "80", &dica, &lista) != 0) return {};
    std::string resultado;
    int s = ::socket(familia, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        sockaddr_storage local{};
        // With everything else zero, this is the unspecified address and port 0: the system
        // chooses both.
        local.ss_family = static_cast<sa_family_t>(familia);
        socklen_t tamanho = familia == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (::bind(s, reinterpret_cast<sockaddr*>(&local), tamanho) == 0) {
            for (addrinfo* a = lista; a; a = a->ai_next) {
                // Connecting a UDP socket sends no packet; it makes the system choose a route, and
                // with it the local address that getsockname then reports.
                if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) continue;
                sockaddr_storage visto{};
                socklen_t n = sizeof visto;
                if (::getsockname(s, reinterpret_cast<sockaddr*>(&visto), &n) != 0) break;
                char texto[INET6_ADDRSTRLEN] = {};
                if (familia == AF_INET) {
                    auto* v4 = reinterpret_cast<sockaddr_in*>(&visto);
                    if (::inet_ntop(AF_INET, &v4->sin_addr, texto, sizeof texto)) resultado = texto;
                } else {
                    auto* v6 = reinterpret_cast<sockaddr_in6*>(&visto);
                    const in6_addr& a6 = v6->sin6_addr;
                    // An IPv6 address such as fe80::1 or ::1 is of no use to another station as
                    // plain text, so the result stays empty.
                    bool util = !IN6_IS_ADDR_UNSPECIFIED(&a6) && !IN6_IS_ADDR_LOOPBACK(&a6) &&
                                !IN6_IS_ADDR_LINKLOCAL(&a6);
                    if (util && ::inet_ntop(AF_INET6, &a6, texto, sizeof texto)) resultado = texto;
                }
                // The first destination that connects decides, even when its address was rejected.
                // Leaving only the loop keeps the close and freeaddrinfo below on the path.
                break;
            }
        }
        ::close(s);
    }
    ::freeaddrinfo(lista);
    return resultado;
}

}  // namespace

LeituraRede ler_texto_rede(std::string_view texto) {
    LeituraRede r;
    try {
        r.config = ler_config(texto);
    } catch (const Invalido&) {
        return {};
    }
    if (r.config.chave.empty()) return r;
    if (!esta_cifrado(r.config.chave)) {
        // The key is usable as it stands; the mark tells ler_rede_json to write the file again.
        r.chave_simples = true;
        return r;
    }
    // Deciphering can fail by throwing or by returning no text; both end in the same branch below.
    Decifrado d;
    try {
        d = decifrar(r.config.chave);
    } catch (const Erro& e) {  // no installation key loaded
        d.erro = e.texto();
    }
    if (d.texto) {
        r.config.chave = *d.texto;
    } else {
        // The ciphertext must not be taken for the key. The other settings are kept.
        r.config.chave.clear();
        r.chave_ilegivel = d.erro.empty() ? "chave da instalação diferente" : d.erro;
    }
    return r;
}

std::string texto_rede(const Config& c) {
    // The ordered type keeps the names in the order written here; plain json would sort them. The
    // key is written as given, so guardar_rede_json enciphers it first.
    nlohmann::ordered_json j;
    j["modo"] = c.modo;
    j["porta"] = c.porta;
    j["servidor"] = c.servidor;
    j["chave"] = c.chave;
    j["sal"] = c.sal;
    j["web"] = c.web;
    return j.dump(2, ' ', false, json::error_handler_t::replace);
}

Config ler_rede_json(const std::filesystem::path& pasta_dados) {
    const auto caminho = pasta_dados / kFicheiroRede;
    LeituraRede r;
    std::ifstream f(caminho, std::ios::binary);
    // A file that is missing or cannot be opened gives the defaults, with no message.
    if (f) {
        std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!f.bad()) r = ler_texto_rede(texto);
    }
    if (!r.chave_ilegivel.empty())
        imprimir_linha("A chave de rede de " + caminho.string() + " não pode ser lida nesta máquina (" +
                       r.chave_ilegivel + "). Volte a introduzi-la em Configurações → Rede.");
    if (r.chave_simples) {
        // An older file kept the key in clear: from now on it is kept enciphered.
        try {
            guardar_rede_json(pasta_dados, r.config);
        } catch (...) {
            // A failed rewrite is only reported: the settings were read and are still returned.
            imprimir_linha("A chave de rede continua sem cifra: " +
                           erro_de_excecao(std::current_exception()).texto());
        }
    }
    return r.config;
}

void guardar_rede_json(const std::filesystem::path& pasta_dados, const Config& config) {
    const auto caminho = pasta_dados / kFicheiroRede;
    try {
        // Enciphering works on a copy, so the caller's config keeps its clear key. An empty key
        // stays empty and is read back without deciphering.
        Config guardada = config;
        if (!guardada.chave.empty()) guardada.chave = cifrar(guardada.chave);
        // Mode 0600 limits the file to its owner.
        escrever_ficheiro_atomico(caminho, texto_rede(guardada), 0600, true);
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível gravar " + caminho.string() + ": " + texto_erro_sistema(e.code()));
    } catch (const Erro& e) {
        throw Erro::msg("Não foi possível gravar " + caminho.string() + ": " + e.texto());
    }
}

std::vector<std::string> endereco_local() {
    std::vector<std::string> lista;
    // Well-known public DNS servers: always routable, and nothing is sent to them.
    if (auto v4 = endereco_para(AF_INET, "1.1.1.1"); !v4.empty()) lista.push_back(v4);
    // Each family is tried on its own: a machine without an IPv6 route still lists its IPv4
    // address, and one with no route gives an empty list.
    if (auto v6 = endereco_para(AF_INET6, "2606:4700:4700::1111"); !v6.empty()) lista.push_back(v6);
    return lista;
}

}  // namespace vormali
