// The integration API's server: sockets, accept loops and one connection's handling.
#include "api/servidor.hpp"

#include <openssl/crypto.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "api/config.hpp"
#include "api/http.hpp"
#include "api/pipeline.hpp"
#include "api/registo.hpp"
#include "core/erro.hpp"
#include "core/http.hpp"
#include "core/pedido_json.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "rede/tcp.hpp"

namespace vormali {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kTempoLeitura = seconds(20);
constexpr milliseconds kTempoEscrita = seconds(30);
constexpr auto kJanelaLeitura = seconds(30);
constexpr size_t kPilhaLigacao = 8u * 1024u * 1024u;
constexpr size_t kLeituraMaxima = 16384;

struct Escuta {
    std::unique_ptr<EscutaTcp> socket;
    std::string endereco;  // where a wake-up connection reaches it
    bool tunel = false;
};

struct ServidorApi {
    std::vector<std::thread> fios;
    std::vector<std::shared_ptr<Escuta>> escutas;
    std::shared_ptr<std::atomic<bool>> parar;
    uint16_t porta = 0;
    bool rede = true;
};

std::mutex g_mutex_servidor;
// Never destroyed: a server still running when the process ends keeps its joinable accept threads.
std::optional<ServidorApi>& g_servidor = *new std::optional<ServidorApi>;  // GUARDED_BY(g_mutex_servidor)
std::mutex g_mutex_erro;
std::optional<std::string> g_erro;  // GUARDED_BY(g_mutex_erro)
std::mutex g_mutex_estado;
Estado* g_estado = nullptr;  // GUARDED_BY(g_mutex_estado)

std::atomic<int> g_ligacoes{0};
std::atomic<int> g_fios{0};

void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

bool loopback(const EnderecoIp& a) {
    if (!a.v6) return a.bytes[0] == 127;
    static constexpr std::array<uint8_t, 16> kUm = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a.bytes == kUm;
}

// "content-length": an unsigned decimal number, "+" allowed, no overflow.
std::optional<uint64_t> ler_comprimento(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

bool termina_em(const std::string& s, std::string_view fim) {
    return s.size() >= fim.size() && std::string_view(s).substr(s.size() - fim.size()) == fim;
}

// Reads one request from the connection; the refusal reply when it cannot be read.
class Leitor {
  public:
    Leitor(LigacaoTcp& l) : l_(l), janela_(agora()), tmp_(kLeituraMaxima) {}

    std::variant<PedidoApi, RespostaApi> ler() {
        std::string buf;
        buf.reserve(4096);
        size_t fim;
        for (;;) {
            fim = buf.find("\r\n\r\n");
            if (fim != std::string::npos) break;
            if (buf.size() > kCabecaApiMaxima)
                return resposta_erro(431, "cabecalho_grande", "Cabeçalhos do pedido demasiado grandes.");
            auto n = ler_mais(buf);
            if (auto* r = std::get_if<RespostaApi>(&n)) return std::move(*r);
            if (std::get<size_t>(n) == 0) return resposta_erro(400, "pedido_invalido", "Pedido incompleto.");
        }
        auto lida = ler_cabeca_pedido(std::string_view(buf).substr(0, fim));
        if (auto* r = std::get_if<RespostaApi>(&lida)) return std::move(*r);
        CabecaLida& cabeca = std::get<CabecaLida>(lida);

        bool chunked = false;
        std::optional<uint64_t> comprimento;
        if (cabeca.com_cabecalhos) {
            if (auto it = cabeca.cabecalhos.find("transfer-encoding"); it != cabeca.cabecalhos.end())
                chunked = minusculas_ascii(it->second).find("chunked") != std::string::npos;
            if (auto it = cabeca.cabecalhos.find("content-length"); it != cabeca.cabecalhos.end()) {
                comprimento = ler_comprimento(it->second);
                if (!comprimento) return resposta_erro(400, "pedido_invalido", "Content-Length inválido.");
                if (*comprimento > kCorpoApiMaximo)
                    return resposta_erro(413, "pedido_grande", "O corpo do pedido excede 2 MB.");
            }
        }

        std::string corpo = buf.substr(fim + 4);
        buf.clear();
        if (!chunked && !comprimento) {
            corpo.clear();
        } else if (!chunked && corpo.size() >= *comprimento) {
            corpo.resize(*comprimento);
        } else {
            if (auto it = cabeca.cabecalhos.find("expect");
                it != cabeca.cabecalhos.end() && minusculas_ascii(it->second) == "100-continue")
                l_.escrever("HTTP/1.1 100 Continue\r\n\r\n", kTempoEscrita);
            if (!chunked) {
                while (corpo.size() < *comprimento) {
                    auto n = ler_mais(corpo);
                    if (auto* r = std::get_if<RespostaApi>(&n)) return std::move(*r);
                    if (std::get<size_t>(n) == 0)
                        return resposta_erro(400, "pedido_invalido", "Corpo do pedido incompleto.");
                }
                corpo.resize(*comprimento);
            } else {
                for (;;) {
                    if (corpo.size() >= 5 && termina_em(corpo, "0\r\n\r\n")) {
                        std::string dados;
                        const EstadoChunked estado = decodificar_chunked(corpo, &dados);
                        if (estado == EstadoChunked::Invalido)
                            return resposta_erro(400, "pedido_invalido", "Corpo «chunked» inválido.");
                        if (estado == EstadoChunked::Completo) {
                            if (dados.size() > kCorpoApiMaximo)
                                return resposta_erro(413, "pedido_grande", "O corpo do pedido excede 2 MB.");
                            corpo = std::move(dados);
                            break;
                        }
                        // Data of a chunk that itself ends in "0\r\n\r\n": the last chunk is still to come.
                    }
                    if (corpo.size() > kCorpoChunkedApiMaximo)
                        return resposta_erro(413, "pedido_grande", "O corpo do pedido excede 2 MB.");
                    auto n = ler_mais(corpo);
                    if (auto* r = std::get_if<RespostaApi>(&n)) return std::move(*r);
                    if (std::get<size_t>(n) == 0)
                        return resposta_erro(400, "pedido_invalido", "Corpo do pedido incompleto.");
                }
            }
        }
        PedidoApi p;
        p.corpo = std::move(corpo);
        completar_pedido(p, std::move(cabeca));
        return p;
    }

  private:
    // One read appended to `destino`: the count (0: the peer closed), or the refusal.
    std::variant<size_t, RespostaApi> ler_mais(std::string& destino) {
        if (agora() - janela_ > kJanelaLeitura)
            return resposta_erro(400, "pedido_invalido", "O pedido demorou demasiado a chegar.");
        LigacaoTcp::Lida lida = l_.ler_algum(tmp_.data(), tmp_.size(), kTempoLeitura);
        if (!lida.erro.empty()) return resposta_erro(400, "pedido_invalido", "Pedido interrompido.");
        destino.append(tmp_.data(), lida.n);
        return lida.n;
    }

    LigacaoTcp& l_;
    Instante janela_;
    std::vector<char> tmp_;
};

// The client address: the peer, or on the tunnel's entrance the first forwarding header that names one.
EnderecoIp endereco_cliente(const EnderecoIp& par, const PedidoApi& p) {
    if (!p.pelo_tunel || !loopback(par)) return par;
    for (const char* nome : {"cf-connecting-ip", "x-real-ip", "x-forwarded-for"}) {
        const std::string* v = p.cabecalho(nome);
        if (!v) continue;
        std::string_view t = *v;
        t = t.substr(0, t.find(','));
        if (auto ip = ler_endereco_ip(aparar(t))) return *ip;
    }
    return par;
}

bool sem_registo(const PedidoApi& p) {
    if (p.metodo != "GET") return false;
    std::string_view c = p.caminho;
    while (!c.empty() && c.back() == '/')
        c.remove_suffix(1);
    return c == "/api/v1/saude" || c == "/api/v1/openapi.json";
}

// Puts the log row's number into an error body's "erro" object.
void numerar_resposta(RespostaApi& r, int64_t id) {
    if (r.estado >= 400) {
        try {
            json corpo = ler_json_pedido(r.corpo, "a resposta", ChavesRepetidas::ultima);
            if (corpo.is_object() && corpo.contains("erro") && corpo["erro"].is_object()) {
                corpo["erro"]["pedido"] = id;
                r.corpo = corpo.dump(-1, ' ', false, json::error_handler_t::replace);
            }
        } catch (...) {
        }
    }
    acrescentar_cabecalho(r, "X-Vormali-Pedido", std::to_string(id));
}

void atender_ligacao_api(Estado& e, LigacaoTcp& l, bool tunel) {
    const auto inicio = std::chrono::steady_clock::now();
    EnderecoIp par{};
    if (auto texto = l.endereco_par())
        if (auto ip = ler_endereco_ip(*texto)) par = *ip;

    auto lido = Leitor(l).ler();
    ResultadoPipeline r;
    RegistoPedidoApi registo;
    bool registar = true;
    if (auto* recusa = std::get_if<RespostaApi>(&lido)) {
        r.resposta = std::move(*recusa);
        registo.ip = par;
        registo.metodo = "?";
        registo.caminho = "?";
    } else {
        PedidoApi& p = std::get<PedidoApi>(lido);
        p.pelo_tunel = tunel;
        const EnderecoIp cliente = endereco_cliente(par, p);
        r = processar_pedido_api(e, p, cliente);
        registar = !sem_registo(p);
        registo.ip = cliente;
        registo.metodo = p.metodo;
        registo.caminho = p.caminho_registo;
        registo.chave_id = r.chave_id;
        registo.chave_aceite = r.chave_aceite;
    }
    if (registar) {
        registo.resposta = &r.resposta;
        registo.duracao_ms =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - inicio).count();
        if (auto id = registar_pedido_api(e, registo)) numerar_resposta(r.resposta, *id);
    }
    l.escrever(escrever_resposta(r.resposta), kTempoEscrita);
    l.fechar_envio();
    limpar_registos_api(e);
    // Bytes the request did not use would reset the connection at the close, possibly before the client
    // has read the reply.
    l.esvaziar(seconds(2), 4u * 1024 * 1024);
    l.fechar();
}

void ciclo_aceitacao_api(std::shared_ptr<Escuta> escuta, std::shared_ptr<std::atomic<bool>> parar,
                         Estado* e) {
    ::pthread_setname_np(::pthread_self(), "vormali-api");
    for (;;) {
        std::string erro;
        std::unique_ptr<LigacaoTcp> l = escuta->socket->aceitar(erro);
        if (parar->load()) {
            if (l) l->fechar();
            break;
        }
        if (!l) {
            // Out of descriptors or the like: give the open connections a moment to end.
            std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        if (g_ligacoes.load() >= kLigacoesApiMaximas) {
            RespostaApi ocupado = resposta_erro(
                503, "ocupado", "Demasiados pedidos em simultâneo. Tente de novo dentro de momentos.");
            acrescentar_cabecalho(ocupado, "Retry-After", "2");
            l->escrever(escrever_resposta(ocupado), seconds(2));
            // The request is not read; what already arrived is dropped for a moment, so that the close does
            // not reset the connection before the client reads the reply.
            l->fechar_envio();
            l->esvaziar(milliseconds(100), 65536);
            l->fechar();
            continue;
        }
        g_ligacoes.fetch_add(1);
        g_fios.fetch_add(1);
        std::shared_ptr<LigacaoTcp> ligacao(std::move(l));
        const bool tunel = escuta->tunel;
        if (!iniciar_fio("vormali-api-pedido", kPilhaLigacao, [e, ligacao, tunel]() mutable {
                try {
                    atender_ligacao_api(*e, *ligacao, tunel);
                } catch (...) {
                }
                ligacao.reset();
                g_ligacoes.fetch_sub(1);
                OPENSSL_thread_stop();
                g_fios.fetch_sub(1);
            })) {
            g_ligacoes.fetch_sub(1);
            g_fios.fetch_sub(1);
            ligacao->fechar();
        }
    }
    escuta->socket->fechar();
}

// Opens the sockets of a port and network flag; the system's error text when it cannot.
std::variant<std::vector<std::shared_ptr<Escuta>>, std::string> abrir_escutas_api(uint16_t porta, bool rede) {
    std::vector<std::shared_ptr<Escuta>> r;
    auto nova = [](std::string endereco) {
        auto e = std::make_shared<Escuta>();
        e->socket = std::make_unique<EscutaTcp>();
        e->endereco = std::move(endereco);
        return e;
    };
    if (rede) {
        auto v6 = nova("::1");
        if (!v6->socket->abrir("::", porta, {.so_v6 = false, .reutilizar_endereco = false})) {
            r.push_back(v6);
            return r;
        }
        auto v4 = nova("127.0.0.1");
        if (auto erro = v4->socket->abrir("0.0.0.0", porta, {})) return *erro;
        r.push_back(v4);
        return r;
    }
    auto v4 = nova("127.0.0.1");
    if (auto erro = v4->socket->abrir("127.0.0.1", porta, {})) return *erro;
    r.push_back(v4);
    auto v6 = nova("::1");
    if (!v6->socket->abrir("::1", v4->socket->porta(), {.so_v6 = true, .reutilizar_endereco = true}))
        r.push_back(v6);
    return r;
}

void fechar_servidor_api(ServidorApi& s) {
    s.parar->store(true);
    for (const auto& escuta : s.escutas)
        tocar_porta(escuta->endereco, escuta->socket->porta(), seconds(2));
    for (auto& f : s.fios)
        if (f.joinable()) f.join();
}

}  // namespace

std::optional<uint16_t> porta_tunel_api(uint16_t porta) {
    if (porta == 0 || porta > 65533) return std::nullopt;
    return static_cast<uint16_t>(porta + 2);
}

void guardar_estado_global(Estado& e) {
    std::lock_guard l(g_mutex_estado);
    g_estado = &e;
}

Estado* estado_global() {
    std::lock_guard l(g_mutex_estado);
    return g_estado;
}

void iniciar_servidor_api(Estado& e) {
    guardar_estado_global(e);
    ConfigApi c;
    try {
        c = api_config(*e.pool);
    } catch (...) {
        imprimir_linha("API: configuração ilegível: " +
                       erro_texto(erro_de_excecao(std::current_exception())));
        return;
    }
    if (!c.ativo) return;
    try {
        arrancar_servidor_api(e, c.porta, c.rede);
    } catch (...) {
        const std::string texto = erro_texto(erro_de_excecao(std::current_exception()));
        imprimir_linha("API não arrancou: " + texto);
        definir_erro_servidor_api(texto);
    }
}

uint16_t arrancar_servidor_api(Estado& e, uint16_t porta, bool rede) {
    std::lock_guard guarda(g_mutex_servidor);
    if (g_servidor && g_servidor->porta == porta && g_servidor->rede == rede) return porta;
    if (g_servidor) {
        ServidorApi antigo = std::move(*g_servidor);
        g_servidor.reset();
        fechar_servidor_api(antigo);
    }
    auto abertas = abrir_escutas_api(porta, rede);
    if (auto* erro = std::get_if<std::string>(&abertas))
        throw Erro::msg("Não foi possível abrir a porta " + std::to_string(porta) + " da API: " + *erro +
                        ". Escolha outra porta ou autorize o Vormali na firewall.");
    ServidorApi s;
    s.escutas = std::move(std::get<std::vector<std::shared_ptr<Escuta>>>(abertas));
    s.porta = porta;
    s.rede = rede;
    s.parar = std::make_shared<std::atomic<bool>>(false);
    if (auto pt = porta_tunel_api(porta)) {
        auto tunel = std::make_shared<Escuta>();
        tunel->socket = std::make_unique<EscutaTcp>();
        tunel->endereco = "127.0.0.1";
        tunel->tunel = true;
        if (auto erro = tunel->socket->abrir("127.0.0.1", *pt, {}))
            imprimir_linha("Entrada do túnel da API não abriu (127.0.0.1:" + std::to_string(*pt) +
                           "): " + *erro);
        else
            s.escutas.push_back(tunel);
    }
    for (size_t i = 0; i < s.escutas.size(); ++i) {
        try {
            s.fios.emplace_back(ciclo_aceitacao_api, s.escutas[i], s.parar, &e);
        } catch (const std::system_error& falha) {
            // The loops already started end with the others' sockets closed.
            s.escutas.resize(s.fios.size());
            fechar_servidor_api(s);
            throw Erro::msg(std::string("Não foi possível iniciar o servidor da API: ") + falha.what());
        }
    }
    g_servidor = std::move(s);
    definir_erro_servidor_api(std::nullopt);
    return porta;
}

void parar_servidor_api() {
    std::optional<ServidorApi> s;
    {
        std::lock_guard guarda(g_mutex_servidor);
        s = std::move(g_servidor);
        g_servidor.reset();
    }
    if (s) fechar_servidor_api(*s);
}

std::optional<uint16_t> porta_servidor_api() {
    std::lock_guard guarda(g_mutex_servidor);
    if (!g_servidor) return std::nullopt;
    return g_servidor->porta;
}

std::optional<std::string> erro_servidor_api() {
    std::lock_guard guarda(g_mutex_erro);
    return g_erro;
}

void definir_erro_servidor_api(std::optional<std::string> texto) {
    std::lock_guard guarda(g_mutex_erro);
    g_erro = std::move(texto);
}

int ligacoes_api_abertas() {
    return g_ligacoes.load();
}

bool esperar_fios_api(milliseconds limite) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (g_fios.load() > 0) {
        if (std::chrono::steady_clock::now() >= fim) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

}  // namespace vormali
