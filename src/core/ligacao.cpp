// Internet connection settings ("internet.json", the installation's cell) and the proxy choice.
#include "core/ligacao.hpp"

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <fstream>
#include <set>
#include <shared_mutex>
#include <sstream>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

bool comeca(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool acaba(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Unsigned decimal number with an optional leading "+", at most `maximo`.
std::optional<uint64_t> ler_decimal(std::string_view s, uint64_t maximo) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (maximo - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Removes leading "[" and trailing "]" characters, then lower-cases.
std::string host_normalizado(std::string_view host) {
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);
    return minusculas_ascii(host);
}

std::optional<boost::asio::ip::address_v4> ipv4(const std::string& s) {
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address_v4(s, ec);
    if (ec) return std::nullopt;
    return a;
}

bool em_rede(uint32_t ip, uint32_t rede, unsigned prefixo) {
    if (prefixo == 0) return true;
    uint32_t mascara = prefixo >= 32 ? 0xffffffffu : ~(0xffffffffu >> prefixo);
    return (ip & mascara) == (rede & mascara);
}

// Hosts that never go through a proxy: local names, single-label names and private addresses.
bool host_local(const std::string& h) {
    if (h.empty() || h == "localhost" || acaba(h, ".localhost") || acaba(h, ".local")) return true;
    if (h.find('.') == std::string::npos && h.find(':') == std::string::npos) return true;
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(h, ec);
    if (ec) return false;
    if (a.is_v4()) {
        uint32_t ip = a.to_v4().to_uint();
        return em_rede(ip, 0x0a000000u, 8) || em_rede(ip, 0x7f000000u, 8) || em_rede(ip, 0xac100000u, 12) ||
               em_rede(ip, 0xc0a80000u, 16) || em_rede(ip, 0xa9fe0000u, 16) || ip == 0;
    }
    auto b = a.to_v6().to_bytes();
    bool zeros = true;
    for (size_t i = 0; i < 15; ++i)
        if (b[i] != 0) zeros = false;
    if (zeros && (b[15] == 0 || b[15] == 1)) return true;    // :: and ::1
    if ((b[0] & 0xfe) == 0xfc) return true;                  // fc00::/7
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // fe80::/10
    return false;
}

// Whether the text holds a white-space character anywhere (ASCII or Unicode).
bool tem_espaco(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) continue;
        std::string_view resto = s.substr(i);
        if (aparar(resto).size() != resto.size()) return true;
    }
    return false;
}

ConfigInternet config_do_json(const json& j) {
    ConfigInternet c;
    if (!j.is_object()) throw std::runtime_error("não é um objecto");
    auto texto = [&](const char* chave, std::string& destino) {
        auto it = j.find(chave);
        if (it == j.end()) return;
        if (!it->is_string()) throw std::runtime_error("tipo");
        destino = it->get<std::string>();
    };
    texto("proxy", c.proxy);
    texto("utilizador", c.utilizador);
    texto("senha", c.senha);
    texto("excepcoes", c.excepcoes);
    if (auto it = j.find("do_sistema"); it != j.end()) {
        if (!it->is_boolean()) throw std::runtime_error("tipo");
        c.do_sistema = it->get<bool>();
    }
    return c;
}

}  // namespace

ConfigInternet DefinicoesInternet::actual() const {
    std::shared_lock l(m_);
    return config_.value_or(ConfigInternet{});
}

void DefinicoesInternet::definir(ConfigInternet config) {
    std::unique_lock l(m_);
    config_ = std::move(config);
}

namespace {

// The installation's part: the cell, in shared ownership so that a worker thread can keep it.
struct CelulaInternet {
    std::shared_ptr<DefinicoesInternet> definicoes = std::make_shared<DefinicoesInternet>();
};

}  // namespace

std::shared_ptr<DefinicoesInternet> definicoes_internet(Estado& e) {
    return e.parte<CelulaInternet>().definicoes;
}

ConfigInternet internet_config_actual(Estado& e) {
    return e.parte<CelulaInternet>().definicoes->actual();
}

void definir_internet_config(Estado& e, ConfigInternet config) {
    e.parte<CelulaInternet>().definicoes->definir(std::move(config));
}

ConfigInternet ler_internet_json(const std::filesystem::path& pasta_dados) {
    std::ifstream f(pasta_dados / kFicheiroInternet, std::ios::binary);
    if (!f) return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    std::string texto = ss.str();
    try {
        // A key given twice makes the file malformed rather than letting the last one win.
        std::set<std::string> vistas;
        bool repetida = false;
        json j = json::parse(texto, [&](int profundidade, json::parse_event_t ev, json& valor) {
            if (ev == json::parse_event_t::key && profundidade == 1 &&
                !vistas.insert(valor.get<std::string>()).second)
                repetida = true;
            return true;
        });
        if (repetida) return {};
        return config_do_json(j);
    } catch (const std::exception&) {
        return {};
    }
}

std::string texto_internet_json(const ConfigInternet& c) {
    nlohmann::ordered_json j;
    j["proxy"] = c.proxy;
    j["utilizador"] = c.utilizador;
    j["senha"] = c.senha;
    j["excepcoes"] = c.excepcoes;
    j["do_sistema"] = c.do_sistema;
    return j.dump(2);
}

std::optional<std::string> ler_variavel_proxy(std::initializer_list<const char*> nomes) {
    for (const char* nome : nomes) {
        const char* v = std::getenv(nome);
        if (v == nullptr || !utf8_valido(v)) continue;
        std::string t = aparar(v);
        if (t.empty()) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

bool host_sem_proxy(std::string_view host, std::string_view lista) {
    const std::string h = host_normalizado(host);
    size_t ini = 0;
    while (ini <= lista.size()) {
        size_t fim = lista.find_first_of(",; ", ini);
        if (fim == std::string_view::npos) fim = lista.size();
        std::string item = minusculas_ascii(aparar(lista.substr(ini, fim - ini)));
        ini = fim + 1;
        if (item.empty()) continue;
        if (item == "*") return true;
        if (auto barra = item.find('/'); barra != std::string::npos) {
            auto rede = ipv4(item.substr(0, barra));
            auto ip = ipv4(h);
            auto prefixo = ler_decimal(std::string_view(item).substr(barra + 1), 0xffffffffu);
            if (rede && ip && prefixo &&
                em_rede(ip->to_uint(), rede->to_uint(),
                        static_cast<unsigned>(std::min<uint64_t>(*prefixo, 32))))
                return true;
            continue;
        }
        std::string_view resto = item;
        while (comeca(resto, "*."))
            resto.remove_prefix(2);
        while (comeca(resto, "."))
            resto.remove_prefix(1);
        if (resto.empty()) continue;
        if (h == resto ||
            (h.size() > resto.size() && acaba(h, resto) && h[h.size() - resto.size() - 1] == '.'))
            return true;
    }
    return false;
}

EnderecoProxy analisar_proxy(std::string_view entrada) {
    // The scheme goes before the trailing "/" do, so that "http://" alone reads as an empty address.
    const std::string texto = aparar(entrada);
    std::string_view resto = texto;
    if (comeca(resto, "http://"))
        resto.remove_prefix(7);
    else if (resto.find("://") != std::string_view::npos)
        throw erro_msg("Só são aceites proxies HTTP (http://endereço:porta).");
    while (!resto.empty() && resto.back() == '/')
        resto.remove_suffix(1);

    std::optional<std::string_view> info;
    if (auto arroba = resto.rfind('@'); arroba != std::string_view::npos) {
        info = resto.substr(0, arroba);
        resto.remove_prefix(arroba + 1);
    }
    std::string_view autoridade = resto.substr(0, resto.find('/'));
    // An address without a host (":3128", or nothing) would otherwise be read as the host ":3128" on 8080. A
    // bare IPv6 address may begin with "::", which stays a host.
    if (autoridade.empty() || (autoridade.front() == ':' && !autoridade.starts_with("::")))
        throw erro_msg("Indique o proxy como http://endereço:porta.");

    EnderecoProxy r;
    std::string_view host = autoridade;
    uint64_t porta = 8080;
    size_t dois = autoridade.rfind(':');
    if (dois != std::string_view::npos && dois != 0 && autoridade[dois - 1] != ':') {
        std::string_view t = autoridade.substr(dois + 1);
        auto p = ler_decimal(t, 0xffff);
        if (!p) throw erro_msg("Porta do proxy inválida: " + std::string(t));
        porta = *p;
        host = autoridade.substr(0, dois);
    }
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);
    if (host.empty() || porta == 0 || tem_espaco(host))
        throw erro_msg("Indique o proxy como http://endereço:porta.");
    r.host = std::string(host);
    r.porta = static_cast<uint16_t>(porta);
    if (info) {
        size_t d = info->find(':');
        std::string u(info->substr(0, d));
        if (!u.empty()) r.utilizador = u;
        if (d != std::string_view::npos) {
            std::string s(info->substr(d + 1));
            if (!s.empty()) r.senha = s;
        }
    }
    return r;
}

std::optional<std::string> autorizacao_basic(const std::optional<std::string>& utilizador,
                                             const std::optional<std::string>& senha) {
    if (!utilizador || utilizador->empty()) return std::nullopt;
    return "Basic " + base64_codificar(*utilizador + ":" + senha.value_or(""));
}

std::optional<ProxyEscolhido> proxy_para(const ConfigInternet& cfg, std::string_view host, bool tls) {
    if (host_local(host_normalizado(host))) return std::nullopt;

    if (!aparar(cfg.proxy).empty()) {
        if (host_sem_proxy(host, cfg.excepcoes)) return std::nullopt;
        EnderecoProxy p;
        try {
            p = analisar_proxy(cfg.proxy);
        } catch (const Erro&) {
            return std::nullopt;
        }
        std::optional<std::string> utilizador = cfg.utilizador.empty() ? p.utilizador : cfg.utilizador;
        std::optional<std::string> senha = p.senha;
        if (!cfg.senha.empty()) {
            Decifrado d;
            try {
                d = decifrar(cfg.senha);
            } catch (const std::exception&) {
                // Without the installation key the password cannot be read; the user name still goes.
            }
            senha = d.texto.value_or("");
        }
        return ProxyEscolhido{p.host, p.porta, autorizacao_basic(utilizador, senha), "configurado"};
    }

    if (!cfg.do_sistema) return std::nullopt;
    std::optional<std::string> texto =
        tls ? ler_variavel_proxy({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
            : ler_variavel_proxy({"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
    if (!texto) return std::nullopt;
    if (host_sem_proxy(host, ler_variavel_proxy({"NO_PROXY", "no_proxy"}).value_or(""))) return std::nullopt;
    EnderecoProxy p;
    try {
        p = analisar_proxy(*texto);
    } catch (const Erro&) {
        return std::nullopt;
    }
    return ProxyEscolhido{p.host, p.porta, autorizacao_basic(p.utilizador, p.senha),
                          tls ? "HTTPS_PROXY" : "HTTP_PROXY"};
}

}  // namespace vormali
