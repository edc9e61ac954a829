// The one HTTP/1.x server both entrances of the program stand on (the station server and the integration
// API): its listening sockets, the admission of connections, the reading of one request with the entrance's
// limits, a fixed pool of worker threads that run the entrance's handler, and the write of the reply.
//
// Reading and writing are asynchronous on one I/O thread, so a connection that sends nothing, or a head a
// byte at a time, holds no thread: only its place among the open connections, which is bounded over the
// whole server and by who holds it. An address that has not presented a valid key has a few places, and all
// such addresses together a share; an address that has (`marcar_confiavel`) has more, but not all; places are
// kept that only such addresses may take, and only while they hold fewer than a few (so that however many
// addresses with a key hold many, the others with a key still find room). An IPv6 address is counted by its
// /64 (one host may hold a whole /64). The tunnel's entrance, whose peer is always this computer, has places
// of its own: a connection there first waits for its head in one of a few places, for the head's deadline
// from its acceptance at most (with all of them taken, the next connections are not accepted until one
// frees: they wait in the system's queue, in their order); once the head names the caller, the handler
// moves it to one of the share's places (`lugar_encaminhado`, which waits its turn while they are all
// taken), unless that caller already holds its few; a request refused from its head there gives its place
// back before its refusal is written, so that a caller over its share takes none. A head has a deadline from
// its first byte beside the time-out of each read and the entrance's whole reading window; an entrance may
// also hold the whole request to a minimum pace (`ritmo_minimo`), so that a body sent a byte at a time gives
// its place back while a large one on a slow link still passes, and the handler may bound one request to a
// whole-request window of its own from what its head tells (`DecisaoHttp::janela`). A caller the tunnel names
// whose request was refused for its pace, or for that window, is held for a while to one request of the
// share, and all such callers together to a few of its places (`marca_lento`), so that slow senders
// reconnecting at once cannot keep the share full;
// the other callers, and the connections of the other listeners, are not touched. The entrance sees the head
// before any body byte is read and may answer at once (a wrong key, a locked-out address, a body too
// large).
//
// Asio stays inside servidor_http.cpp.
//
// Thread-safety: `ServidorHttp` may be used from any thread. The handler's functions run on the worker
// threads, several at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vormali {

// The limits and sizes an entrance sets for its requests.
struct LimitesHttp {
    size_t cabeca_maxima = 65536;                     // bytes of the head, its empty line included
    size_t pedaco = 16384;                            // bytes asked of one read
    std::chrono::milliseconds tempo_leitura{30000};   // one read
    std::chrono::milliseconds prazo_cabeca{10000};    // the head, from its first byte
    std::optional<std::chrono::milliseconds> janela;  // the whole request, from the start of reading
    // The whole request at a minimum pace: once `folga_ritmo` has passed from its first byte (on the tunnel's
    // entrance from the acceptance), it must have come at `ritmo_minimo` bytes a second on average. Each byte
    // read moves the deadline on, so a long request keeps whatever it has gained. None: no pace asked.
    std::optional<uint32_t> ritmo_minimo;
    std::chrono::milliseconds folga_ritmo{10000};
    std::chrono::milliseconds tempo_escrita{30000};  // one write
    int ligacoes = 48;     // open connections over every listener of the server (those of the tunnel's
                           // entrance still waiting for their head apart)
    int por_endereco = 8;  // open connections of one address without a valid key
    int por_endereco_confiavel = 24;  // open connections of one address with a valid key
    int reservadas = 12;  // places only addresses with a valid key may take, while they hold fewer than
                          // `por_endereco_reservadas`
    int por_endereco_reservadas = 6;  // see `reservadas`
    int tunel = 12;  // places of the tunnel's entrance, beside the others: as many for connections waiting
                     // for their head (beyond them, connections wait to be accepted), and as many for
                     // requests whose caller the head named
    int por_encaminhado = 6;  // requests read (head and on) of one caller the tunnel names
    // A caller the tunnel names whose request was refused for coming slower than `ritmo_minimo` (or not whole
    // within the window its head was given, `DecisaoHttp::janela`) is held to
    // `por_encaminhado_lento` of those requests, and all such callers together to `tunel_lentos` of the
    // share's places (with the share full it does not wait), until `marca_lento` has passed since its last
    // request refused for its pace, its window or these bounds.
    std::chrono::milliseconds marca_lento{60000};
    int por_encaminhado_lento = 1;
    int tunel_lentos = 3;
    int fios = 16;                                 // worker threads, made as needed and kept
    size_t pilha = 8u * 1024u * 1024u;             // stack of a worker thread
    const char* nome_es = "vormali-http";          // the I/O thread's name
    const char* nome_fio = "vormali-http-pedido";  // the workers' name
};

// Why a request could not be read.
enum class FalhaHttp {
    CabecaGrande,      // no end of the head within the limit
    FimAntesDaCabeca,  // the peer closed before the end of the head (having sent nothing included)
    LinhaSemCr,        // a line of the head ends in a bare line feed
    TempoLeitura,      // one read waited its whole time
    PrazoCabeca,       // the head did not arrive within its deadline from its first byte
    Janela,            // the request did not arrive within the reading window
    Lento,             // the request came slower than the entrance's minimum pace
    ErroLeitura,       // a read failed
    CorpoIncompleto,   // the peer closed before the body was complete
    ChunkedInvalido,   // a chunk size line that does not read, or trailer fields
    ChunkedGrande,     // an encoded or decoded chunked body over its limit
};

// How the entrance frames the body of a request, decided from its head.
struct CorpoHttp {
    enum class Tipo { Nenhum, Comprimento, Chunked };
    Tipo tipo = Tipo::Nenhum;
    uint64_t comprimento = 0;          // Tipo::Comprimento
    uint64_t chunked_maximo = 0;       // Tipo::Chunked: encoded bytes at most
    uint64_t decodificado_maximo = 0;  // Tipo::Chunked: decoded bytes at most
    // The bytes that came after the head belong to the body even beyond its length, and without a length the
    // body is what came with the head (the station server's reading); otherwise the body is cut to its
    // length and is empty without one. Either way a close before the length has arrived is a failure.
    bool com_excesso = false;
    bool cem_continue = false;  // "Expect: 100-continue": answer it when the body has not all arrived
};

// One connection as the handler sees it.
struct LigacaoHttp {
    std::string endereco;  // the peer's address as text (IPv4-mapped written as IPv4); empty when unknown
    bool tunel = false;    // accepted on the tunnel's entrance: the caller is the one the tunnel names
    std::chrono::steady_clock::time_point inicio;   // accepted
    std::chrono::steady_clock::time_point leitura;  // reading began
    std::weak_ptr<void> admissao;                   // the server's own: how the connection is counted
};

// What the handler decides once the head has arrived.
struct DecisaoHttp {
    std::optional<std::string> resposta;  // a reply at once: the body is not read
    CorpoHttp corpo;
    // The whole request (head and body) within this time of the start of its reading, beside the entrance's
    // own `janela`; past it the request fails with FalhaHttp::Janela.
    std::optional<std::chrono::milliseconds> janela;
    std::shared_ptr<void> estado;  // the handler's own, handed back to `atender`
};

// The handler of an entrance. Its functions never throw.
class ManipuladorHttp {
  public:
    virtual ~ManipuladorHttp() = default;
    // The head (the bytes before its empty line) has arrived: framing, or a reply at once.
    virtual DecisaoHttp cabeca(const LigacaoHttp& l, std::string_view cabeca) = 0;
    // The whole request: the reply's bytes.
    virtual std::string atender(const LigacaoHttp& l, std::string_view cabeca, std::shared_ptr<void> estado,
                                std::string corpo) = 0;
    // A request that could not be read: the reply's bytes, or none to close without a word. `cabeca` is
    // empty when the head itself was not read.
    virtual std::optional<std::string> falha(const LigacaoHttp& l, FalhaHttp f, std::string_view cabeca) = 0;
    // A connection refused for want of room: the bytes written at once, or none to close without a word.
    virtual std::optional<std::string> sem_lugar() { return std::nullopt; }
};

// One listening socket to open.
struct EscutaHttp {
    std::string endereco;  // "::" (dual stack, or 0.0.0.0 when IPv6 fails: see `alternativa_v4`), "0.0.0.0",
                           // "127.0.0.1", "::1"
    uint16_t porta = 0;    // 0: one the system chooses
    bool so_v6 = false;    // IPv6: refuse IPv4 clients
    bool reutilizar = true;      // SO_REUSEADDR
    bool tunel = false;          // the tunnel's entrance: its connections take the tunnel's share
    std::string alternativa_v4;  // opened instead ("0.0.0.0") when `endereco` cannot be
};

class ServidorHttp {
  public:
    struct Impl;
    ~ServidorHttp();
    ServidorHttp(const ServidorHttp&) = delete;
    ServidorHttp& operator=(const ServidorHttp&) = delete;

    // Opens the listeners (connections wait in the system's queue until `iniciar`). Returns the server, or
    // the system's error text of the first listener that could not open (nothing is left listening then).
    // An optional listener that cannot open is left out; its error is in `erros_opcionais`.
    struct Abertura {
        std::shared_ptr<ServidorHttp> servidor;
        std::string erro;
        std::vector<std::string> erros_opcionais;  // one per optional listener, "" when it opened
    };
    static Abertura abrir(LimitesHttp limites, std::shared_ptr<ManipuladorHttp> manipulador,
                          std::vector<EscutaHttp> escutas, std::vector<EscutaHttp> opcionais = {});
    // Starts accepting on the I/O thread; the system's error text when the thread cannot start (the
    // listeners are closed then).
    std::optional<std::string> iniciar();

    // The ports the listeners got, in the order given (the optional ones after, 0 when not open).
    std::vector<uint16_t> portas() const;

    // The address presented a valid key: from now on it may use the kept places and has the higher bound of
    // its own. Remembered for a day; at most 4096 addresses. `encaminhado`: a caller the tunnel named, kept
    // apart (its connections all come from this computer) for the entrance's own judgement.
    void marcar_confiavel(const std::string& endereco, bool encaminhado = false);
    bool confiavel(const std::string& endereco, bool encaminhado = false) const;

    // A place for the request of connection `l` (of the tunnel's entrance, its head being judged) of a caller
    // the tunnel names: the caller's, held while the returned object lives, and one of the share's for the
    // connection, held until it closes (its place of a connection waiting for its head is given back). None
    // at once when that caller (an IPv6 one by its /64) already holds `por_encaminhado`, or, while it is held
    // as slow (`marca_lento`), `por_encaminhado_lento` or the slow callers together `tunel_lentos`; with the
    // share full, waits (on the calling thread) for a place until the head's deadline from the connection's
    // acceptance, then none (a caller held as slow does not wait).
    class Lugar {
      public:
        virtual ~Lugar() = default;
    };
    std::unique_ptr<Lugar> lugar_encaminhado(const LigacaoHttp& l, const std::string& endereco);

    // Open connections now (over every listener, those waiting on the tunnel's entrance included).
    int abertas() const;

    // Closes the listeners (they take no connection once it returns); connections already accepted finish,
    // then the server's threads end.
    void parar();
    // Waits until the server's connections and then its threads have ended after `parar`; false when the
    // time ran out first.
    bool esperar(std::chrono::milliseconds limite);

  private:
    explicit ServidorHttp(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// Connections of every ServidorHttp of the process not yet closed (a refused one included), and jobs of
// their handlers still running.
int ligacoes_http_em_curso();
// Waits until none is left; false when the time ran out first.
bool esperar_ligacoes_http(std::chrono::milliseconds limite);

}  // namespace vormali
