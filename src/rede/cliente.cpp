// The client side of the station protocol.
#include "rede/cliente.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/cripto.hpp"
#include "core/entrada.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ligar_tcp.hpp"
#include "core/pausa.hpp"
#include "core/pedido_json.hpp"
#include "core/texto.hpp"
#include "rede/protocolo.hpp"

namespace vormali {

namespace {

namespace asio = boost::asio;
using Relogio = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint64_t kLigarSegundos = 5;
constexpr milliseconds kLer{60000};
constexpr milliseconds kEscrever{30000};
// Between two sendings of a request whose reply was lost.
constexpr milliseconds kPausaInsistir{500};
constexpr const char* kChaveInvalida = "Chave de rede inválida";
constexpr const char* kVersaoAntiga =
    "O servidor tem uma versão antiga do Vormali (sem rede cifrada). Actualize o servidor para a "
    "versão " VORMALI_VERSAO " ou superior.";

// 24 letters "a" to "z", each uniform (bytes of 234 and above are drawn again: 234 = 9 * 26).
std::string novo_token_processo() {
    std::string r;
    while (r.size() < 24) {
        for (uint8_t b : bytes_aleatorios(32)) {
            if (b >= 234 || r.size() == 24) continue;
            r.push_back(static_cast<char>('a' + b % 26));
        }
    }
    return r;
}

const std::string& token_processo() {
    static const std::string token = novo_token_processo();
    return token;
}

struct CacheSal {
    std::mutex m;
    std::map<std::string, std::string> sal;  // GUARDED_BY(m): normalised server address -> salt
};

CacheSal& cache_sal() {
    static CacheSal c;
    return c;
}

std::string texto_errno(int numero) {
    // A time-out of SO_RCVTIMEO / SO_SNDTIMEO comes back as EAGAIN: say what it is.
    if (numero == EAGAIN || numero == EWOULDBLOCK) numero = ETIMEDOUT;
    return texto_erro_sistema(numero);
}

void definir_tempo(int fd, int opcao, milliseconds tempo) {
    timeval t{static_cast<time_t>(tempo.count() / 1000),
              static_cast<suseconds_t>(tempo.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, opcao, &t, sizeof t);
}

struct EsperasParte {
    std::mutex m;
    EsperasCliente esperas;  // GUARDED_BY(m)
};

EsperasCliente esperas_cliente(Estado& e) {
    auto& p = e.parte<EsperasParte>();
    std::lock_guard l(p.m);
    return p.esperas;
}

// A request id a caller made: 22 characters of URL-safe Base64's alphabet, as novo_id_pedido makes them.
bool id_valido(std::string_view id) {
    return id.size() == 22 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

// This program's lasting identity towards its server, kept in the data folder (mode 0600 from its creation):
// the records of its requests stay its own after a restart, when its token is a new one. None when the file
// can be neither read nor written (the records then belong to the token).
std::optional<std::string> aparelho_do_posto(Estado& e) {
    struct Parte {
        std::mutex m;
        std::optional<std::string> aparelho;  // GUARDED_BY(m)
    };
    auto& p = e.parte<Parte>();
    std::lock_guard l(p.m);
    if (p.aparelho) return p.aparelho;
    const std::string caminho = (e.pasta_dados / "aparelho").string();
    auto valido = [](const std::string& t) {
        return t.size() == 24 && std::all_of(t.begin(), t.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    };
    for (int tentativa = 0; tentativa < 2 && !p.aparelho; ++tentativa) {
        if (int f = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC); f >= 0) {
            char b[25] = {};
            const ssize_t n = ::read(f, b, 24);
            ::close(f);
            const std::string lido(b, n > 0 ? static_cast<size_t>(n) : 0);
            if (valido(lido)) p.aparelho = lido;
            break;  // a file not valid is left as it is: the records then belong to the token
        }
        const std::string novo = novo_token_processo();
        int f = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (f < 0) continue;  // made by another thread of a program on the same folder, or not writable
        const bool escrito = ::write(f, novo.data(), novo.size()) == static_cast<ssize_t>(novo.size());
        const bool fechado = ::close(f) == 0;
        if (escrito && fechado) p.aparelho = novo;
    }
    return p.aparelho;
}

// One exchange (see pedido_servidor) with this read wait. `enviado` tells, also when it throws, whether the
// whole request was written: from then on the server may have acted on it whatever becomes of the reply.
json trocar(const Config& config, std::string_view verbo, const std::optional<std::string>& corpo,
            milliseconds leitura, bool& enviado);

// The session as the server sends it; the fields of `Sessao` under their names.
struct SessaoLida {
    int64_t id = 0;
    std::string nome;
    std::string login;
    std::string perfil;
    std::vector<std::string> permissoes;
    double limite_desconto = 0;
    ComPadrao<int32_t, 0> nivel;
    ComPadrao<bool, false> mudar_senha;
    ComPadrao<bool, false> bloqueada;
    std::optional<std::string> perfil_descricao;
    std::optional<int64_t> armazem_id;
    static constexpr std::string_view nome_registo = "Sessao";
    static constexpr auto campos() {
        return std::tuple{campo("id", &SessaoLida::id),
                          campo("nome", &SessaoLida::nome),
                          campo("login", &SessaoLida::login),
                          campo("perfil", &SessaoLida::perfil),
                          campo("permissoes", &SessaoLida::permissoes),
                          campo("limite_desconto", &SessaoLida::limite_desconto),
                          campo("nivel", &SessaoLida::nivel),
                          campo("mudar_senha", &SessaoLida::mudar_senha),
                          campo("bloqueada", &SessaoLida::bloqueada),
                          campo("perfil_descricao", &SessaoLida::perfil_descricao),
                          campo("armazem_id", &SessaoLida::armazem_id)};
    }
};

}  // namespace

std::optional<int64_t> inteiro_64(const json& v) {
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return v.get<int64_t>();
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

std::string endereco_servidor(const Config& config) {
    const std::string endereco =
        normalizar_endereco(config.servidor, config.porta ? config.porta : kPortaRede);
    std::vector<asio::ip::tcp::endpoint> lista;
    try {
        lista = resolver_endereco(endereco);
    } catch (const ErroIo& e) {
        throw erro_msg("Endereço do servidor inválido (" + endereco + "): " + e.what());
    }
    if (lista.empty()) throw erro_msg("Endereço do servidor inválido: " + endereco);
    return endereco;
}

json pedido_servidor(const Config& config, std::string_view verbo, const std::optional<std::string>& corpo) {
    bool enviado = false;
    return trocar(config, verbo, corpo, kLer, enviado);
}

namespace {

json trocar(const Config& config, std::string_view verbo, const std::optional<std::string>& corpo,
            milliseconds leitura, bool& enviado) {
    enviado = false;
    const std::string endereco = endereco_servidor(config);
    asio::io_context ioc;
    asio::ip::tcp::socket s(ioc);
    try {
        s = ligar_endereco(ioc.get_executor(), endereco, kLigarSegundos);
    } catch (const ErroIo& e) {
        throw erro_msg("Sem ligação ao servidor " + config.servidor + ": " + e.what());
    }
    const int fd = s.native_handle();
    definir_tempo(fd, SO_RCVTIMEO, leitura);
    definir_tempo(fd, SO_SNDTIMEO, kEscrever);

    const std::string_view caminho = verbo == "GET" ? "/rede/info" : "/";
    const std::string_view conteudo = corpo ? std::string_view(*corpo) : std::string_view();
    std::string pedido = std::string(verbo) + " " + std::string(caminho) +
                         " HTTP/1.1\r\nHost: " + aparar(config.servidor) +
                         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         std::to_string(conteudo.size()) + "\r\nConnection: close\r\n\r\n";
    pedido.append(conteudo);
    for (std::string_view resto = pedido; !resto.empty();) {
        ssize_t n = ::send(fd, resto.data(), resto.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw erro_msg("Falha a falar com o servidor: " + texto_errno(errno));
        resto.remove_prefix(static_cast<size_t>(n));
    }
    enviado = true;

    std::string bruta;
    std::string bloco(4096, '\0');
    for (;;) {
        ssize_t n = ::recv(fd, bloco.data(), bloco.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw erro_msg("Resposta do servidor interrompida: " + texto_errno(errno));
        if (n == 0) break;
        bruta.append(bloco.data(), static_cast<size_t>(n));
        if (static_cast<size_t>(n) == bloco.size() && bloco.size() < 1024 * 1024)
            bloco.resize(bloco.size() * 2);
    }

    const size_t fim_cabeca = bruta.find("\r\n\r\n");
    if (fim_cabeca == std::string::npos) throw erro_msg("Resposta do servidor ilegível.");
    try {
        return ler_json_pedido(aparar(std::string_view(bruta).substr(fim_cabeca + 4)), "a resposta",
                               ChavesRepetidas::ultima);
    } catch (const Erro&) {
        const size_t fim_linha = bruta.find("\r\n");
        throw erro_msg("O servidor respondeu de forma inesperada: " + aparar(bruta.substr(0, fim_linha)));
    }
}

}  // namespace

json encaminhar_chamada(Estado& e, const Config& config, std::string_view metodo, const json& params,
                        int64_t posto_id, const std::string& descricao_posto,
                        const std::optional<std::string>& chave) {
    if (chave && !id_valido(*chave)) throw erro_msg("Chave do pedido inválida.");
    const std::string& token = token_processo();
    const std::optional<std::string> aparelho = aparelho_do_posto(e);
    const EsperasCliente esperas = esperas_cliente(e);
    const std::string id = chave ? *chave : novo_id_pedido();
    bool repetir = true;
    bool usar_cache = true;
    bool repetir_arranque = true;
    // Each sending's stamp is later than the one before, even when the clock is set back meanwhile: the
    // server refuses a copy no later than one it saw.
    int64_t ultimo_t = std::numeric_limits<int64_t>::min();
    // Set once a reply was lost: until the server answers this id, what became of the call is not known.
    std::optional<Relogio::time_point> insistir_ate;
    auto sem_resposta = [&] {
        if (!insistir_ate) insistir_ate = Relogio::now() + esperas.insistir;
        // The key its caller keeps lets the same operation be asked again under it: only then is it worth
        // saying so.
        if (Relogio::now() >= *insistir_ate) throw erro_msg(chave ? kSemRespostaVenda : kSemRespostaPedido);
        dormir(kPausaInsistir);
    };
    for (;;) {
        Bytes chave;
        json r;
        bool enviado = false;
        try {
            const std::string endereco = endereco_servidor(config);
            std::optional<std::string> sal;
            if (usar_cache) {
                std::lock_guard l(cache_sal().m);
                if (auto it = cache_sal().sal.find(endereco); it != cache_sal().sal.end()) sal = it->second;
            }
            if (!sal) {
                json info = pedido_servidor(config, "GET", std::nullopt);
                auto it = info.is_object() ? info.find("sal") : info.end();
                if (it == info.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
                    throw erro_msg(kVersaoAntiga);
                sal = it->get<std::string>();
                std::lock_guard l(cache_sal().m);
                cache_sal().sal[endereco] = *sal;
            }
            chave = derivar_chave_rede(e, aparar(config.chave), *sal);

            Pedido p;
            p.token = token;
            p.posto.valor = posto_id;
            p.metodo = std::string(metodo);
            p.params = params;
            p.descricao_posto = descricao_posto;
            p.t = ultimo_t = std::max(agora_ms(), ultimo_t + 1);
            p.id = id;
            p.aparelho = aparelho;
            const std::string corpo = selar_envelope(chave, rotulo_pedido, texto_pedido(p)).dump();
            r = trocar(config, "POST", corpo, esperas.leitura, enviado);
        } catch (const Erro&) {
            // A request not written whole was not carried out: its error is the call's, unless the reply of
            // an earlier sending was lost (the server is then being waited for).
            if (!enviado && !insistir_ate) throw;
            sem_resposta();
            continue;
        }
        if (r.is_object() && r.contains("c")) {
            std::optional<std::string> claro = abrir_envelope(chave, rotulo_resposta, r);
            if (!claro) throw erro_msg("Resposta do servidor ilegível (a chave de rede é diferente?).");
            json resposta = ler_resposta(*claro);
            auto rid = resposta.find("id");
            if (rid == resposta.end() || !rid->is_string() || rid->get_ref<const std::string&>() != id)
                throw erro_msg("A resposta do servidor não corresponde ao pedido.");
            auto ok = resposta.find("ok");
            auto erro = resposta.find("erro");
            const std::string mensagem =
                erro != resposta.end() && erro->is_string() ? erro->get<std::string>() : "Erro no servidor.";
            const bool feito = ok != resposta.end() && *ok == true;
            if (!feito && mensagem == kRecusaAnteriorAoArranque && (repetir_arranque || insistir_ate)) {
                // Refused before anything was done: sent again with a new stamp, once (or, while an answer
                // is waited for, until the wait runs out).
                if (insistir_ate)
                    sem_resposta();
                else
                    repetir_arranque = false;
                continue;
            }
            if (feito) {
                auto dados = resposta.find("dados");
                return dados == resposta.end() ? json(nullptr) : std::move(*dados);
            }
            throw erro_msg(mensagem);
        }
        std::string mensagem = "Erro no servidor.";
        if (r.is_object()) {
            auto erro = r.find("erro");
            if (erro != r.end() && erro->is_string()) mensagem = erro->get<std::string>();
        }
        if (repetir && mensagem.find(kChaveInvalida) != std::string::npos) {
            repetir = false;
            usar_cache = false;
            continue;
        }
        // A plain reply refuses the request before opening it: not the answer an earlier sending waits for.
        if (insistir_ate) {
            sem_resposta();
            continue;
        }
        throw erro_msg(mensagem);
    }
}

void definir_esperas_cliente(Estado& e, EsperasCliente esperas) {
    auto& p = e.parte<EsperasParte>();
    std::lock_guard l(p.m);
    p.esperas = esperas;
}

json testar_ligacao_servidor(Estado& e, const Config& config, const Posto& posto) {
    return encaminhar_chamada(e, config, "setup.estado", nullptr, posto.id, posto.descricao);
}

Posto posto_obter_local(Estado& e) {
    const Config config = config_rede_actual(e);
    if (!e_posto_cliente(config)) return posto_atual(e);
    const Posto local = posto_atual(e);
    const json resposta = encaminhar_chamada(e, config, "posto.obter", nullptr, local.id, local.descricao);
    const json sem_chaves = json::object();
    const json* atual = &sem_chaves;
    if (resposta.is_object())
        if (auto it = resposta.find("atual"); it != resposta.end() && it->is_object()) atual = &*it;
    auto membro = [&](const char* nome) -> const json* {
        auto it = atual->find(nome);
        return it == atual->end() ? nullptr : &*it;
    };

    Posto novo;
    const json* v = membro("id");
    novo.id = v ? inteiro_64(*v).value_or(local.id) : local.id;
    v = membro("descricao");
    novo.descricao = v && v->is_string() ? v->get<std::string>() : local.descricao;
    v = membro("armazem_id");
    novo.armazem_id = v ? inteiro_64(*v).value_or(1) : 1;
    v = membro("serie_prefixo");
    novo.serie_prefixo = v && v->is_string() ? v->get<std::string>() : std::string();
    v = membro("opcoes");
    novo.opcoes = v ? *v : json(nullptr);
    definir_posto(e, novo);
    return novo;
}

std::optional<Sessao> ler_sessao(const json& valor) {
    if (!valor.is_object() && !valor.is_array()) return std::nullopt;
    SessaoLida l;
    try {
        l = ler_registo<SessaoLida>(valor);
    } catch (const Erro&) {
        return std::nullopt;
    }
    Sessao s;
    s.id = l.id;
    s.nome = std::move(l.nome);
    s.login = std::move(l.login);
    s.perfil = std::move(l.perfil);
    s.permissoes = std::move(l.permissoes);
    s.limite_desconto = l.limite_desconto;
    s.nivel = l.nivel.valor;
    s.mudar_senha = l.mudar_senha.valor;
    s.bloqueada = l.bloqueada.valor;
    s.perfil_descricao = std::move(l.perfil_descricao);
    s.armazem_id = l.armazem_id;
    return s;
}

}  // namespace vormali
