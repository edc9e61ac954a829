// The station server on the program's one HTTP server (rede/servidor_http).
#include "shell/servidor_rede.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <variant>

#include "core/erro.hpp"
#include "core/http.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "metodos/tabela.hpp"
#include "rede/cabeca_http.hpp"
#include "rede/protocolo.hpp"
#include "rede/rede_json.hpp"
#include "rede/servidor_http.hpp"
#include "services/api/enderecos.hpp"
#include "shell/chamada_rede.hpp"
#include "shell/web_rede.hpp"

namespace vormali {

namespace {

using std::chrono::seconds;

// A body above this size from an address that has not yet sealed a request with the network key draws on
// a budget shared by all such addresses, so that strangers cannot make the server hold many large bodies.
constexpr uint64_t kCorpoLivre = 1024 * 1024;
constexpr int64_t kOrcamentoCorpos = 64 * 1024 * 1024;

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
        case 411:
            return "411 Length Required";
        case 429:
            return "429 Too Many Requests";
        case 501:
            return "501 Not Implemented";
        case 503:
            return "503 Service Unavailable";
        default:
            return "400 Bad Request";
    }
}

json recusa(std::string texto) {
    return json{{"ok", false}, {"erro", std::move(texto)}};
}

std::string recusa_http(std::string texto, int status = 400) {
    return resposta_json(status, recusa(std::move(texto)));
}

// The head as the station server reads it: the request line's verb and path, and each header line (the
// first of a name is the one consulted), read by the program's strict head reader.
struct CabecaRede {
    std::string verbo;
    std::string caminho;
    std::vector<std::pair<std::string, std::string>> cabecalhos;  // lower-case names, trimmed values
    uint64_t comprimento = 0;                                     // Content-Length; 0 without one

    std::optional<std::string> cabecalho(std::string_view nome) const {
        for (const auto& [n, v] : cabecalhos)
            if (n == nome) return v;
        return std::nullopt;
    }
};

// A head refused: its status and text.
struct RecusaCabeca {
    int status = 400;
    std::string texto;
};

// The head read, or its refusal.
std::variant<CabecaRede, RecusaCabeca> ler_cabeca(std::string_view bytes) {
    auto lida = ler_cabeca_http(bytes);
    if (auto* d = std::get_if<DefeitoCabeca>(&lida)) {
        auto invalido = [](const char* texto, int status = 400) {
            return RecusaCabeca{status, std::string("Pedido inválido: ") + texto};
        };
        switch (*d) {
            case DefeitoCabeca::LinhaPedido:
                return invalido("linha de pedido HTTP inválida.");
            case DefeitoCabeca::Versao:
                return invalido("só se aceita HTTP/1.0 ou HTTP/1.1.");
            case DefeitoCabeca::Controlo:
                return invalido("caracteres de controlo no cabeçalho.");
            case DefeitoCabeca::SemDoisPontos:
                return invalido("uma linha do cabeçalho sem «:».");
            case DefeitoCabeca::NomeInvalido:
                return invalido("nome de cabeçalho inválido.");
            case DefeitoCabeca::Dobra:
                return invalido("uma linha do cabeçalho começada por espaço.");
            case DefeitoCabeca::ComprimentoInvalido:
                return invalido("Content-Length inválido.");
            case DefeitoCabeca::Comprimentos:
                return invalido("dois Content-Length diferentes.");
            case DefeitoCabeca::ComprimentoETransferencia:
                return invalido("Content-Length com Transfer-Encoding.");
            case DefeitoCabeca::TransferenciaInvalida:
                return invalido("Transfer-Encoding sem «chunked» no fim.");
            case DefeitoCabeca::TransferenciaDesconhecida:
                return invalido("Transfer-Encoding desconhecido.", 501);
            case DefeitoCabeca::Anfitriao:
                return invalido("o cabeçalho Host tem de vir uma vez.");
        }
        return RecusaCabeca{400, "Pedido inválido."};
    }
    CabecaHttp& h = std::get<CabecaHttp>(lida);
    // A body framed by chunks is not read here (the station's clients and browsers send its length), rather
    // than read as if it had none.
    if (h.transferencia) return RecusaCabeca{411, "Pedido inválido: o corpo tem de vir com Content-Length."};
    CabecaRede c;
    for (char ch : h.metodo)
        c.verbo += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    c.verbo = utf8_substituido(c.verbo);
    c.caminho = utf8_substituido(h.alvo);
    c.caminho = c.caminho.substr(0, c.caminho.find('?'));
    if (c.caminho.empty()) c.caminho = "/";
    for (auto& [nome, valor] : h.cabecalhos)
        c.cabecalhos.emplace_back(std::move(nome), utf8_substituido(valor));
    c.comprimento = h.comprimento.value_or(0);
    return c;
}

// The location of an Internet caller from the tunnel's headers.
std::optional<std::string> localizacao(const CabecaRede& c) {
    std::string local;
    for (const char* nome : {"cf-ipcity", "cf-region", "cf-ipcountry"}) {
        std::string v(primeiros_caracteres(c.cabecalho(nome).value_or(""), 60));
        if (v.empty() || v == "XX" || v == "T1") continue;
        local += (local.empty() ? "" : ", ") + v;
    }
    if (local.empty()) return std::nullopt;
    return local;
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

// A share of the strangers' body budget, given back when the request ends.
class Reserva {
  public:
    Reserva(std::shared_ptr<std::atomic<int64_t>> usado, int64_t n) : usado_(std::move(usado)), n_(n) {}
    ~Reserva() {
        if (usado_) usado_->fetch_sub(n_);
    }
    Reserva(const Reserva&) = delete;
    Reserva& operator=(const Reserva&) = delete;

  private:
    std::shared_ptr<std::atomic<int64_t>> usado_;
    int64_t n_;
};

struct PedidoRede {
    CabecaRede cabeca;
    std::string endereco;  // the caller
    bool pela_internet = false;
    std::unique_ptr<ServidorHttp::Lugar> lugar;  // through the tunnel: the caller's place
    std::unique_ptr<Reserva> reserva;
};

constexpr const char* kOcupado = "O servidor está ocupado. Tente de novo dentro de momentos.";

class ManipuladorRede : public ManipuladorHttp {
  public:
    explicit ManipuladorRede(Estado& e) : e_(e) {}

    void ligar(std::weak_ptr<ServidorHttp> s) { servidor_ = std::move(s); }

    DecisaoHttp cabeca(const LigacaoHttp& l, std::string_view bytes) override {
        DecisaoHttp d;
        auto lida = ler_cabeca(bytes);
        if (auto* recusa = std::get_if<RecusaCabeca>(&lida)) {
            d.resposta = recusa_http(std::move(recusa->texto), recusa->status);
            return d;
        }
        auto p = std::make_shared<PedidoRede>();
        p->cabeca = std::move(std::get<CabecaRede>(lida));
        const uint64_t n = p->cabeca.comprimento;
        if (n > kCorpoRedeMaximo) {
            d.resposta = recusa_http("Pedido demasiado grande.");
            return d;
        }
        const std::string& verbo = p->cabeca.verbo;
        const std::string& caminho = p->cabeca.caminho;
        const bool chamada = verbo == "POST" && (caminho == "/" || caminho == "/rpc");
        if (verbo != "GET" && verbo != "HEAD" && !chamada) {
            d.resposta = recusa_http("Pedido inválido.");
            return d;
        }
        auto s = servidor_.lock();
        p->endereco = l.endereco;
        if (l.tunel) {
            // Only the program's own tunnel reaches this listener: the header names the Internet caller, who
            // is counted as such from here on.
            p->pela_internet = true;
            if (auto ip = ler_endereco_ip(aparar(p->cabeca.cabecalho("cf-connecting-ip").value_or(""))))
                p->endereco = ip->texto();
            if (s) {
                p->lugar = s->lugar_encaminhado(l, p->endereco);
                if (!p->lugar) {
                    d.resposta = recusa_http(kOcupado, 503);
                    return d;
                }
                // A caller that has not shown the key sends its whole request in a while, however it paces
                // it: a few sending large bodies a little above the pace held the share for minutes.
                if (!s->confiavel(p->endereco, true)) d.janela = kJanelaTunelSemChave;
            }
        }
        if (chamada) {
            // What can be judged from the head comes before the body is read: a locked-out address, and a
            // large body from a caller that never sealed a request with the network key.
            if (endereco_bloqueado(e_, p->endereco, std::chrono::steady_clock::now())) {
                d.resposta = resposta_json(429, recusa("Demasiadas tentativas com a chave de rede errada a "
                                                       "partir deste posto. Aguarde 10 minutos."));
                return d;
            }
            if (n > kCorpoLivre && s && !s->confiavel(p->endereco, l.tunel)) {
                const int64_t m = static_cast<int64_t>(n);
                if (usado_->fetch_add(m) + m > kOrcamentoCorpos) {
                    usado_->fetch_sub(m);
                    d.resposta = recusa_http(kOcupado, 503);
                    return d;
                }
                p->reserva = std::make_unique<Reserva>(usado_, m);
            }
        }
        // The bytes that came with the head are the body; more are read while it is shorter than announced.
        d.corpo.com_excesso = true;
        if (n > 0) {
            d.corpo.tipo = CorpoHttp::Tipo::Comprimento;
            d.corpo.comprimento = n;
        }
        d.estado = std::move(p);
        return d;
    }

    std::string atender(const LigacaoHttp& l, std::string_view, std::shared_ptr<void> estado,
                        std::string corpo) override {
        try {
            auto p = std::static_pointer_cast<PedidoRede>(estado);
            const CabecaRede& c = p->cabeca;
            const bool html = c.cabecalho("accept").value_or("").find("text/html") != std::string::npos;
            if (c.verbo == "GET" || c.verbo == "HEAD") {
                if (c.caminho == "/rede/info" || (c.caminho == "/" && !html)) return documento_informacao(e_);
                if (!config_rede_actual(e_).web)
                    return pagina_html(
                        "404 Not Found", "Acesso pelo browser desligado",
                        "Este computador é um servidor Vormali, mas o acesso pelo browser está desligado. "
                        "Ligue-o no Vormali do servidor, em Configurações → Rede → «Permitir postos pelo "
                        "browser».");
                const bool gzip =
                    c.cabecalho("accept-encoding").value_or("").find("gzip") != std::string::npos;
                return resposta_ficheiro_web(c.caminho, gzip, c.verbo == "HEAD");
            }
            ChamadaRecebida chamada;
            chamada.corpo = std::move(corpo);
            chamada.endereco = p->endereco;
            chamada.pela_internet = p->pela_internet;
            chamada.user_agent = c.cabecalho("user-agent");
            if (p->pela_internet) chamada.local = localizacao(c);
            RespostaChamada r = atender_chamada_rede(e_, chamada);
            // A caller that sealed a request with the network key: trusted from now on (a caller the tunnel
            // names apart from this computer's own address, from which the tunnel comes).
            if (r.chave_valida)
                if (auto s = servidor_.lock())
                    s->marcar_confiavel(l.tunel ? p->endereco : l.endereco, l.tunel);
            return resposta_json(r.status, r.corpo);
        } catch (...) {
            return recusa_http("Pedido inválido.");
        }
    }

    std::optional<std::string> falha(const LigacaoHttp&, FalhaHttp f, std::string_view) override {
        switch (f) {
            case FalhaHttp::CabecaGrande:
                return recusa_http("Cabeçalho demasiado grande.");
            case FalhaHttp::FimAntesDaCabeca:
                return recusa_http("Pedido vazio.");
            case FalhaHttp::LinhaSemCr:
                return recusa_http("Pedido inválido.");
            case FalhaHttp::TempoLeitura:
                return recusa_http("Leitura interrompida: tempo de espera esgotado (30 s)");
            case FalhaHttp::PrazoCabeca:
                return recusa_http("Leitura interrompida: o cabeçalho não chegou em 10 s");
            case FalhaHttp::Janela:
                return recusa_http("Leitura interrompida: o pedido não chegou em 30 s");
            case FalhaHttp::Lento:
                return recusa_http("Leitura interrompida: o pedido chegou demasiado devagar");
            case FalhaHttp::CorpoIncompleto:
                return recusa_http("Leitura interrompida: a ligação fechou antes do fim do pedido");
            default:
                return recusa_http("Leitura interrompida: a ligação falhou");
        }
    }

  private:
    Estado& e_;
    std::weak_ptr<ServidorHttp> servidor_;
    std::shared_ptr<std::atomic<int64_t>> usado_ = std::make_shared<std::atomic<int64_t>>(0);
};

// The station server of a state: open until the state goes.
struct ServidorRedeParte {
    ~ServidorRedeParte() {
        if (http) {
            http->parar();
            http->esperar(seconds(60));
        }
    }
    std::mutex m;
    std::shared_ptr<ServidorHttp> http;  // GUARDED_BY(m)
};

LimitesHttp limites_rede() {
    LimitesHttp l;
    l.cabeca_maxima = kCabecalhoRedeMaximo;
    l.pedaco = 2048;
    l.tempo_leitura = seconds(30);
    l.prazo_cabeca = seconds(10);
    // A request sent a byte at a time held its place, through the tunnel the whole share, for as long as its
    // sender liked (each read came within its 30 s). The head's 10 s, then 512 bytes a second on average:
    // half the slowest link that still carries the front end (8 kbit/s, 1,000 bytes a second less what its
    // protocols take), and a call of a few hundred bytes is still whole in a little over 10 s; a large body
    // keeps what its earlier bytes earned, so a photo or a file on a slow mobile link passes however long it
    // takes. A floor that low lets a sender a little above it hold a place for long: through the tunnel, a
    // caller that has not shown the key is bound by a whole-request window as well (`kJanelaTunelSemChave`).
    l.ritmo_minimo = kRitmoMinimoRede;
    l.folga_ritmo = kFolgaRitmoRede;
    l.tempo_escrita = seconds(30);
    l.ligacoes = kLigacoesRedeMaximas;
    l.por_endereco = kLigacoesRedePorEndereco;
    l.por_endereco_confiavel = kLigacoesRedePorEnderecoComChave;
    l.reservadas = kLigacoesRedeReservadas;
    l.por_endereco_reservadas = kLigacoesRedeReservadasPorEndereco;
    l.tunel = kLigacoesRedeTunel;
    l.por_encaminhado = kLigacoesRedePorChamadorDoTunel;
    // A slow sender through the tunnel that reconnects at once took back each place its slow request gave
    // back: each such caller one place for a while, and all of them together a quarter of the share.
    l.marca_lento = kMarcaLentoRede;
    l.por_encaminhado_lento = kLigacoesRedePorChamadorLento;
    l.tunel_lentos = kLigacoesRedeTunelLentos;
    l.fios = kLigacoesRedeMaximas;
    l.nome_es = "sardup-rede";
    l.nome_fio = "vormali-rede-pedido";
    return l;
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

int ligacoes_rede_abertas(Estado& e) {
    auto& parte = e.parte<ServidorRedeParte>();
    std::lock_guard l(parte.m);
    return parte.http ? parte.http->abertas() : 0;
}

bool esperar_fios_ligacao_rede(std::chrono::milliseconds limite) {
    return esperar_ligacoes_http(limite);
}

uint16_t abrir_servidor_rede(Estado& e, Config config) {
    auto& parte = e.parte<ServidorRedeParte>();
    std::lock_guard guarda(parte.m);
    if (numero_caracteres(aparar(config.chave)) < 6)
        throw Erro::msg("Defina uma chave de rede com pelo menos 6 caracteres antes de abrir o servidor.");
    const uint16_t porta = config.porta == 0 ? kPortaRede : config.porta;
    if (uint16_t servida = porta_servida(e); servida != 0) {
        if (servida == porta) return servida;
        throw Erro::msg("O servidor já está a servir na porta " + std::to_string(servida) +
                        ". Feche e reabra a aplicação para mudar de porta.");
    }

    // The start is recorded before the port opens: a request stamped once the port is open is never taken
    // for one made before the start.
    definir_arranque_servidor(e, agora_ms());
    // Every interface (IPv4 callers arrive on the dual-stack socket), and the tunnel's entrance, which the
    // server runs without when it cannot open.
    std::vector<EscutaHttp> opcionais;
    const uint16_t pt = porta_tunel_rede(porta);
    if (pt != 0) opcionais.push_back({.endereco = "127.0.0.1", .porta = pt, .tunel = true});
    auto manipulador = std::make_shared<ManipuladorRede>(e);
    auto aberto = ServidorHttp::abrir(
        limites_rede(), manipulador,
        {{.endereco = "::", .porta = porta, .so_v6 = false, .alternativa_v4 = "0.0.0.0"}}, opcionais);
    if (!aberto.servidor)
        throw Erro::msg("Não foi possível abrir a porta " + std::to_string(porta) + ": " + aberto.erro +
                        ". Escolha outra porta ou autorize a aplicação na firewall.");
    auto servidor = aberto.servidor;
    if (pt != 0 && !aberto.erros_opcionais.back().empty())
        imprimir_linha("Entrada do túnel não abriu (127.0.0.1:" + std::to_string(pt) +
                       "): " + aberto.erros_opcionais.back());

    if (aparar(config.sal).empty()) {
        config.sal = base64_codificar(bytes_aleatorios(16));
        try {
            guardar_rede_json(e.pasta_dados, config);
        } catch (...) {
            servidor->parar();
            throw;
        }
    }
    derivar_chave_rede(e, config.chave, config.sal);

    // A request answered from the first moment reads the settings it is opened with (its key, its salt): they
    // are in place before the server starts taking requests, and put back if it cannot start.
    const Config anterior = config_rede_actual(e);
    definir_config_rede(e, config);
    manipulador->ligar(servidor);
    if (auto erro = servidor->iniciar()) {
        definir_config_rede(e, anterior);
        throw Erro::msg("Não foi possível iniciar o servidor de rede: " + *erro);
    }
    parte.http = servidor;
    definir_porta_servida(e, porta);
    return porta;
}

}  // namespace vormali
