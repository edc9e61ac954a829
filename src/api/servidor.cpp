// The integration API's server: its listeners and the handler of its requests.
#include "api/servidor.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/http.hpp"
#include "api/pipeline.hpp"
#include "core/erro.hpp"
#include "core/pedido_json.hpp"
#include "core/texto.hpp"
#include "rede/servidor_http.hpp"
#include "services/api/config.hpp"
#include "services/api/controlo.hpp"
#include "services/api/registo.hpp"

namespace vormali {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The line break is joined first so that the whole line goes out in one fputs call and lines from
// several threads do not mix.
void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

// For IPv4 the whole 127.x.x.x block counts; for IPv6 just "::1".
bool loopback(const EnderecoIp& a) {
    if (!a.v6) return a.bytes[0] == 127;
    static constexpr std::array<uint8_t, 16> kUm = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a.bytes == kUm;
}

// The client address: the peer, or on the tunnel's entrance the first forwarding header that names one.
EnderecoIp endereco_cliente(const EnderecoIp& par, const PedidoApi& p) {
    // A caller can write these headers itself, so they count only on the tunnel's entrance and
    // with this computer as the peer. Otherwise a caller could choose the address that the
    // lock-out and the log see.
    if (!p.pelo_tunel || !loopback(par)) return par;
    for (const char* nome : {"cf-connecting-ip", "x-real-ip", "x-forwarded-for"}) {
        const std::string* v = p.cabecalho(nome);
        if (!v) continue;
        std::string_view t = *v;
        // A forwarding list names several addresses separated by commas; the first is taken. If it
        // does not parse, the loop goes on to the next header, and in the end to the peer.
        t = t.substr(0, t.find(','));
        if (auto ip = ler_endereco_ip(aparar(t))) return *ip;
    }
    return par;
}

// Tells concluir which replies leave no log row, and so carry no request number. Trailing slashes
// are dropped first, so "/api/v1/saude/" counts too; another method on the same path is logged.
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
            // A body that does not parse, or has no "erro" object, is left as it was; the header
            // below still carries the number.
            json corpo = ler_json_pedido(r.corpo, "a resposta", ChavesRepetidas::ultima);
            if (corpo.is_object() && corpo.contains("erro") && corpo["erro"].is_object()) {
                corpo["erro"]["pedido"] = id;
                // Compact output; invalid UTF-8 is replaced, where the default handling would
                // throw.
                r.corpo = corpo.dump(-1, ' ', false, json::error_handler_t::replace);
            }
        } catch (...) {
        }
    }
    // Added to successful replies as well, so those can also be found in the log.
    acrescentar_cabecalho(r, "X-Vormali-Pedido", std::to_string(id));
}

EnderecoIp endereco_par(const LigacaoHttp& l) {
    if (auto ip = ler_endereco_ip(l.endereco)) return *ip;
    return EnderecoIp{};  // 0.0.0.0
}

// One request between its head and its reply.
struct PedidoEmCurso {
    PedidoApi pedido;
    EnderecoIp cliente;
    std::optional<PreparacaoApi> preparacao;
    std::unique_ptr<ServidorHttp::Lugar> lugar;  // through the tunnel: the caller's place
};

// A request passes through here in two calls. cabeca judges the head and sets either a reply,
// which ends the request, or a PedidoEmCurso as the state; atender receives that state with the
// body and produces the reply. falha covers requests that could not be read in full, and sem_lugar
// gives a reply built beforehand.
class ManipuladorApi : public ManipuladorHttp {
  public:
    explicit ManipuladorApi(Estado& e) : e_(e) {
        RespostaApi ocupado = resposta_erro(
            503, "ocupado", "Demasiados pedidos em simultâneo. Tente de novo dentro de momentos.");
        acrescentar_cabecalho(ocupado, "Retry-After", "2");
        ocupado_ = escrever_resposta(ocupado);
    }

    // Held weakly because the server is opened with a shared pointer to this handler; a strong
    // pointer back could keep both alive for good. Must run before the server starts, since the
    // tunnel's places and confiar go through it.
    void ligar(std::weak_ptr<ServidorHttp> s) { servidor_ = std::move(s); }

    DecisaoHttp cabeca(const LigacaoHttp& l, std::string_view bytes) override {
        DecisaoHttp d;
        try {
            auto lida = ler_cabeca_pedido(bytes);
            if (auto* r = std::get_if<RespostaApi>(&lida)) {
                d.resposta = recusa_de_leitura(l, std::move(*r));
                return d;
            }
            CabecaLida& c = std::get<CabecaLida>(lida);
            // Copied now because c is moved into the request further down; the "expect" header is
            // read before that move for the same reason.
            const bool chunked = c.chunked;
            const std::optional<uint64_t> comprimento = c.comprimento;
            // Refuses on the declared length, before a body byte is read. A body of exactly
            // kCorpoApiMaximo bytes passes. A chunked body declares no length and is bounded by
            // the limits set further down.
            if (comprimento && *comprimento > kCorpoApiMaximo) {
                d.resposta = recusa_de_leitura(
                    l, resposta_erro(413, "pedido_grande", "O corpo do pedido excede 2 MB."));
                return d;
            }
            bool cem = false;
            if (auto it = c.cabecalhos.find("expect"); it != c.cabecalhos.end())
                cem = minusculas_ascii(it->second) == "100-continue";
            auto em_curso = std::make_shared<PedidoEmCurso>();
            completar_pedido(em_curso->pedido, std::move(c));
            // Must be set before endereco_cliente runs, which ignores the forwarding headers
            // without it.
            em_curso->pedido.pelo_tunel = l.tunel;
            em_curso->cliente = endereco_cliente(endereco_par(l), em_curso->pedido);
            if (l.tunel) {
                // Through the tunnel, each caller it names (an IPv6 one by its /64) has a few places of the
                // entrance's share.
                if (auto s = servidor_.lock()) {
                    // The place is kept in em_curso, so it lasts as long as the request's state
                    // and goes with it on an early return or an exception too.
                    em_curso->lugar = s->lugar_encaminhado(l, em_curso->cliente.texto());
                    if (!em_curso->lugar) {
                        RespostaApi ocupado = resposta_erro(
                            503, "ocupado",
                            "Demasiados pedidos em simultâneo. Tente de novo dentro de momentos.");
                        acrescentar_cabecalho(ocupado, "Retry-After", "2");
                        d.resposta = concluir(l, *em_curso, ResultadoPipeline{std::move(ocupado), {}, false});
                        return d;
                    }
                }
            }
            if (chunked) {
                // Two limits: one for the chunked form, whose framing adds bytes, and one for the
                // body after decoding.
                d.corpo.tipo = CorpoHttp::Tipo::Chunked;
                d.corpo.chunked_maximo = kCorpoChunkedApiMaximo;
                d.corpo.decodificado_maximo = kCorpoApiMaximo;
            } else if (comprimento) {
                d.corpo.tipo = CorpoHttp::Tipo::Comprimento;
                d.corpo.comprimento = *comprimento;
            }
            d.corpo.cem_continue = cem;
            // A request without a body, such as a plain GET or one with "Content-Length: 0", skips
            // this step; preparacao stays empty and atender runs the whole pipeline.
            if (chunked || comprimento.value_or(0) > 0) {
                // The key is checked before the body is read: a caller without an accepted key never has
                // its body held in memory.
                PreparacaoApi prep = preparar_pedido_api(e_, em_curso->pedido, em_curso->cliente);
                // Done before looking at pronta, because an accepted key can still end without a
                // route, for example when it has used up its requests for the minute.
                if (prep.resultado.chave_aceite) confiar(l);
                if (!prep.pronta) {
                    d.resposta = concluir(l, *em_curso, std::move(prep.resultado));
                    return d;
                }
                em_curso->preparacao = std::move(prep);
            }
            // Set only when no reply was made; atender depends on it.
            d.estado = std::move(em_curso);
        } catch (...) {
            d.resposta = concluir_sem_pedido(l, erro_interno("excepção ao ler o pedido"));
        }
        return d;
    }

    std::string atender(const LigacaoHttp& l, std::string_view, std::shared_ptr<void> estado,
                        std::string corpo) override {
        try {
            // The cast is unchecked: the state has to be the PedidoEmCurso that cabeca stored.
            auto em_curso = std::static_pointer_cast<PedidoEmCurso>(estado);
            em_curso->pedido.corpo = std::move(corpo);
            ResultadoPipeline r;
            // With a preparation from cabeca only the second step runs. Going through
            // processar_pedido_api here would check the key again and count the request twice in
            // its minute.
            if (em_curso->preparacao) {
                r = concluir_pedido_api(e_, std::move(*em_curso->preparacao), em_curso->pedido);
            } else {
                r = processar_pedido_api(e_, em_curso->pedido, em_curso->cliente);
                // The other branch needs no such call, since cabeca has already made it.
                if (r.chave_aceite) confiar(l);
            }
            return concluir(l, *em_curso, std::move(r));
        } catch (...) {
            return concluir_sem_pedido(l, erro_interno("excepção ao atender o pedido"));
        }
    }

    // Also used when the body fails after a readable head, so such a request is logged with "?"
    // and the peer's address, not with its path or forwarded caller.
    std::optional<std::string> falha(const LigacaoHttp& l, FalhaHttp f, std::string_view) override {
        return recusa_de_leitura(l, resposta_da_falha(f));
    }

    // Nothing is logged for this reply, and it has no request number.
    std::optional<std::string> sem_lugar() override { return ocupado_; }

  private:
    static RespostaApi resposta_da_falha(FalhaHttp f) {
        // There is no default label, so a compiler that warns about incomplete switches will point
        // at a new FalhaHttp value; the return after the switch answers for it until then. Slow
        // requests get 400 like the malformed ones, and 413 and 431 are kept for size.
        switch (f) {
            case FalhaHttp::CabecaGrande:
                return resposta_erro(431, "cabecalho_grande", "Cabeçalhos do pedido demasiado grandes.");
            case FalhaHttp::FimAntesDaCabeca:
                return resposta_erro(400, "pedido_invalido", "Pedido incompleto.");
            case FalhaHttp::LinhaSemCr:
                return resposta_erro(400, "pedido_invalido",
                                     "Cabeçalhos do pedido inválidos: cada linha acaba em CR LF.");
            case FalhaHttp::PrazoCabeca:
            case FalhaHttp::Janela:
            case FalhaHttp::Lento:
                return resposta_erro(400, "pedido_invalido", "O pedido demorou demasiado a chegar.");
            case FalhaHttp::TempoLeitura:
            case FalhaHttp::ErroLeitura:
                return resposta_erro(400, "pedido_invalido", "Pedido interrompido.");
            case FalhaHttp::CorpoIncompleto:
                return resposta_erro(400, "pedido_invalido", "Corpo do pedido incompleto.");
            case FalhaHttp::ChunkedInvalido:
                return resposta_erro(400, "pedido_invalido", "Corpo «chunked» inválido.");
            case FalhaHttp::ChunkedGrande:
                return resposta_erro(413, "pedido_grande", "O corpo do pedido excede 2 MB.");
        }
        return resposta_erro(400, "pedido_invalido", "Pedido interrompido.");
    }

    // An accepted key: its address gets the places of addresses with a key. Through the tunnel the peer is
    // this computer, which a caller over the Internet does not make trusted.
    void confiar(const LigacaoHttp& l) {
        if (l.tunel) return;
        if (auto s = servidor_.lock()) s->marcar_confiavel(l.endereco);
    }

    // Uses the steady clock, so a change of the system time cannot distort it. It is taken just
    // before the log row is written, so sending the reply is not included.
    int64_t duracao(const LigacaoHttp& l) const {
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - l.inicio).count();
    }

    // Logs and writes a reply whose request was not understood: "?" as method and path, the peer as client.
    std::string recusa_de_leitura(const LigacaoHttp& l, RespostaApi r) {
        return concluir_sem_pedido(l, std::move(r));
    }

    std::string concluir_sem_pedido(const LigacaoHttp& l, RespostaApi r) {
        RegistoPedidoApi registo;
        registo.ip = endereco_par(l);
        registo.metodo = "?";
        registo.caminho = "?";
        return registar_e_escrever(l, std::move(registo), std::move(r));
    }

    // Takes the client address worked out in cabeca, not the peer. A refused key that was
    // identified still puts its id in the row, with chave_aceite false.
    std::string concluir(const LigacaoHttp& l, const PedidoEmCurso& em_curso, ResultadoPipeline r) {
        if (sem_registo(em_curso.pedido)) return escrever_resposta(r.resposta);
        RegistoPedidoApi registo;
        registo.ip = em_curso.cliente;
        registo.metodo = em_curso.pedido.metodo;
        registo.caminho = em_curso.pedido.caminho_registo;
        registo.chave_id = r.chave_id;
        registo.chave_aceite = r.chave_aceite;
        return registar_e_escrever(l, std::move(registo), std::move(r.resposta));
    }

    // The log row comes before the reply is written out, because the reply carries the row's id.
    // If the row could not be stored, the reply goes out unchanged and without a number.
    std::string registar_e_escrever(const LigacaoHttp& l, RegistoPedidoApi registo, RespostaApi r) {
        registo.estado = r.estado;
        registo.erro = r.erro;
        registo.duracao_ms = duracao(l);
        if (auto id = registar_pedido_api(e_, std::move(registo))) numerar_resposta(r, *id);
        return escrever_resposta(r);
    }

    // A plain reference: the state must outlive the handler, which is why ServidorApiParte ends
    // the connections in its destructor.
    Estado& e_;
    std::weak_ptr<ServidorHttp> servidor_;
    std::string ocupado_;
};

struct ServidorApi {
    std::shared_ptr<ServidorHttp> http;
    // The port and mode asked for at the start, kept so that arrancar_servidor_api can tell a
    // repeated request from a change.
    uint16_t porta = 0;
    bool rede = true;
};

// The running server of a state. Its lock is held during a whole start or restart.
struct ServidorApiParte {
    ~ServidorApiParte() {
        // The handler works on the state that is going: its connections end first.
        if (s) {
            s->http->parar();
            // The wait has a limit of 60 seconds, so a stuck connection cannot hold up the
            // shutdown without end.
            s->http->esperar(seconds(60));
        }
    }
    std::mutex m;
    std::optional<ServidorApi> s;  // GUARDED_BY(m)
};

LimitesHttp limites_api() {
    LimitesHttp l;
    l.cabeca_maxima = kCabecaApiMaxima;
    l.pedaco = 16384;
    l.tempo_leitura = seconds(20);
    l.prazo_cabeca = seconds(10);
    l.janela = seconds(30);
    l.tempo_escrita = seconds(30);
    l.ligacoes = kLigacoesApiMaximas;
    l.por_endereco = kLigacoesApiPorEndereco;
    l.por_endereco_confiavel = kLigacoesApiPorEnderecoComChave;
    l.reservadas = kLigacoesApiReservadas;
    l.por_endereco_reservadas = kLigacoesApiReservadasPorEndereco;
    l.tunel = kLigacoesApiTunel;
    l.por_encaminhado = kLigacoesApiPorChamadorDoTunel;
    // As many threads as connections, so an admitted connection does not have to wait for another
    // one's thread.
    l.fios = kLigacoesApiMaximas;
    l.nome_es = "vormali-api";
    l.nome_fio = "vormali-api-pedido";
    return l;
}

}  // namespace

void registar_servidor_api(Estado& e) {
    // The functions capture nothing and get the state on each call, so the stored control holds no
    // reference of its own.
    ControloApi c;
    c.arrancar = [](Estado& est, uint16_t porta, bool rede) {
        return arrancar_servidor_api(est, porta, rede);
    };
    c.parar = [](Estado& est) { parar_servidor_api(est); };
    c.porta = [](Estado& est) { return porta_servidor_api(est); };
    registar_controlo_api(e, std::move(c));
}

void iniciar_servidor_api(Estado& e) {
    // Registered before the settings are read, so the API can still be started through the control
    // when it is switched off or its settings are unreadable.
    registar_servidor_api(e);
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
        // A failed start does not stop the program: the text is printed and kept with the state,
        // and the next successful start clears it.
        definir_erro_servidor_api(e, texto);
    }
}

uint16_t arrancar_servidor_api(Estado& e, uint16_t porta, bool rede) {
    auto& parte = e.parte<ServidorApiParte>();
    std::lock_guard guarda(parte.m);
    // The same port and mode again is not a restart, so open connections are left alone.
    if (parte.s && parte.s->porta == porta && parte.s->rede == rede) return porta;
    // The old server stops before the new one opens, since a change of rede alone asks for the
    // same port again. If a later step throws, parte.s stays empty and no server is running.
    if (parte.s) {
        parte.s->http->parar();
        parte.s.reset();
    }
    std::vector<EscutaHttp> escutas;
    std::vector<EscutaHttp> opcionais;
    if (rede) {
        // One listener serves both families: "::" with so_v6 off also takes IPv4 connections. The
        // IPv4 address is the fallback for a computer without IPv6.
        escutas.push_back({.endereco = "::",
                           .porta = porta,
                           .so_v6 = false,
                           .reutilizar = false,
                           .alternativa_v4 = "0.0.0.0"});
    } else {
        escutas.push_back({.endereco = "127.0.0.1", .porta = porta});
        // Optional, so a computer without IPv6 still starts on 127.0.0.1.
        opcionais.push_back({.endereco = "::1", .porta = porta, .so_v6 = true});
    }
    const auto pt = porta_tunel_api(porta);
    // Must stay the last entry of opcionais: its error is read below with erros_opcionais.back().
    // With rede off, "::1" comes first and the tunnel second.
    if (pt) opcionais.push_back({.endereco = "127.0.0.1", .porta = *pt, .tunel = true});

    auto manipulador = std::make_shared<ManipuladorApi>(e);
    auto aberto = ServidorHttp::abrir(limites_api(), manipulador, escutas, opcionais);
    if (!aberto.servidor)
        throw Erro::msg("Não foi possível abrir a porta " + std::to_string(porta) + " da API: " +
                        aberto.erro + ". Escolha outra porta ou autorize o Vormali na firewall.");
    // Linked before iniciar, so the first request already finds the server; without it the limit
    // per tunnel caller would be skipped.
    manipulador->ligar(aberto.servidor);
    if (auto erro = aberto.servidor->iniciar())
        throw Erro::msg("Não foi possível iniciar o servidor da API: " + *erro);
    // A tunnel entrance that does not open costs just this printed line; the API runs without it.
    if (pt && !aberto.erros_opcionais.back().empty())
        imprimir_linha("Entrada do túnel da API não abriu (127.0.0.1:" + std::to_string(*pt) +
                       "): " + aberto.erros_opcionais.back());
    // Stored only once the server has started, so the port and connection queries never report one
    // that failed to open.
    parte.s = ServidorApi{aberto.servidor, porta, rede};
    definir_erro_servidor_api(e, std::nullopt);
    return porta;
}

void parar_servidor_api(Estado& e) {
    auto& parte = e.parte<ServidorApiParte>();
    std::optional<ServidorApi> s;
    {
        std::lock_guard guarda(parte.m);
        // Taken out under the lock and stopped outside it, so a slow stop does not block the port
        // and connection queries. The connections are not waited for here.
        s = std::move(parte.s);
        // Needed because an optional that was moved from still holds a value; without the reset,
        // later calls would find a server with a null http pointer.
        parte.s.reset();
    }
    if (s) s->http->parar();
}

std::optional<uint16_t> porta_servidor_api(Estado& e) {
    auto& parte = e.parte<ServidorApiParte>();
    // The lock is the one a start holds throughout, so this waits for a start in progress and then
    // reports its outcome.
    std::lock_guard guarda(parte.m);
    if (!parte.s) return std::nullopt;
    return parte.s->porta;
}

int ligacoes_api_abertas(Estado& e) {
    auto& parte = e.parte<ServidorApiParte>();
    std::lock_guard guarda(parte.m);
    return parte.s ? parte.s->http->abertas() : 0;
}

// Takes no Estado, so it is not tied to one state's server. It can follow parar_servidor_api,
// which returns without waiting.
bool esperar_fios_api(milliseconds limite) {
    return esperar_ligacoes_http(limite);
}

}  // namespace vormali
