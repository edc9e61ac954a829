// The HTTP/1.x server of both entrances on Boost.Asio: one I/O thread per server accepts, reads and writes
// every connection; complete heads and requests go to the worker threads, which run the entrance's handler.
#include "rede/servidor_http.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/erro_sistema.hpp"
#include "core/relogio.hpp"

namespace vormali {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Relogio = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kDrenarMaximo = 4u * 1024 * 1024;
constexpr auto kDrenarTempo = std::chrono::seconds(2);
constexpr auto kConfiancaValidade = std::chrono::hours(24);
constexpr size_t kConfiaveisMaximos = 4096;
constexpr size_t kLentosMaximos = 4096;
constexpr size_t kLinhaChunkedMaxima = 4096;

std::atomic<int> g_em_curso{0};

// Starts a detached thread with its name (cut to the kernel's 15 characters) and stack size. False when it
// cannot be started, with errno set to the reason.
bool iniciar_fio(const char* nome, size_t pilha, std::function<void()> corpo) {
    struct Inicio {
        std::string nome;
        std::function<void()> corpo;
    };
    auto* inicio = new Inicio{std::string(nome).substr(0, 15), std::move(corpo)};
    pthread_attr_t attr;
    int r = ::pthread_attr_init(&attr);
    if (r == 0 && pilha != 0) r = ::pthread_attr_setstacksize(&attr, pilha);
    if (r == 0) r = ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t fio;
    if (r == 0)
        r = ::pthread_create(
            &fio, &attr,
            [](void* p) -> void* {
                std::unique_ptr<Inicio> i(static_cast<Inicio*>(p));
                ::pthread_setname_np(::pthread_self(), i->nome.c_str());
                i->corpo();
                return nullptr;
            },
            inicio);
    ::pthread_attr_destroy(&attr);
    if (r != 0) {
        delete inicio;
        errno = r;
        return false;
    }
    return true;
}

std::string texto_endereco(asio::ip::address a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

// What an address is counted as: an IPv6 address by its /64 ("2001:db8:1:2::/64"), which one host (a LAN
// host, a caller over the Internet) may hold whole; any other text as it is.
std::string chave_contagem(const std::string& endereco) {
    boost::system::error_code ec;
    const auto a = asio::ip::make_address(endereco, ec);
    if (ec || !a.is_v6()) return endereco;
    const auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return texto_endereco(a);
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

// An entry of a per-address table of times still counts: younger than `validade` (and not from the future,
// should the program's clock have gone back).
template <class Duracao, class Validade>
bool em_vigor(Duracao idade, Validade validade) {
    return idade >= Duracao::zero() && idade < validade;
}

// Notes `chave` at `agora` in a table of times kept to `maximo` entries: when it is full, the entries no
// longer in force go first, then the oldest.
template <class Tabela, class Tempo, class Validade>
void lembrar(Tabela& t, const std::string& chave, Tempo agora, Validade validade, size_t maximo) {
    if (t.size() >= maximo && !t.contains(chave)) {
        std::erase_if(t, [&](const auto& par) { return !em_vigor(agora - par.second, validade); });
        if (t.size() >= maximo) {
            auto mais_antigo = t.begin();
            for (auto it = t.begin(); it != t.end(); ++it)
                if (it->second < mais_antigo->second) mais_antigo = it;
            t.erase(mais_antigo);
        }
    }
    t[chave] = agora;
}

// Reads a chunked body as its bytes arrive: each size line as soon as it ends, so a size that is not a
// number is refused without waiting for the rest.
class Chunked {
  public:
    enum class Estado { Mais, Completo, Invalido, Grande };

    Chunked(uint64_t codificado_maximo, uint64_t decodificado_maximo)
        : max_cod_(codificado_maximo), max_dec_(decodificado_maximo) {}

    Estado juntar(std::string_view bytes) {
        cod_ += bytes.size();
        pendente_.append(bytes);
        for (;;) {
            if (fase_ == Fase::Tamanho || fase_ == Fase::Fim) {
                const size_t fim = pendente_.find("\r\n");
                if (fim == std::string::npos) {
                    if (pendente_.size() > kLinhaChunkedMaxima) return Estado::Invalido;
                    break;
                }
                std::string_view linha(pendente_.data(), fim);
                if (fase_ == Fase::Fim) {
                    // After the last chunk only the empty line: trailer fields are not read.
                    if (!linha.empty()) return Estado::Invalido;
                    return Estado::Completo;
                }
                auto tamanho = ler_tamanho(linha);
                if (!tamanho) return Estado::Invalido;
                pendente_.erase(0, fim + 2);
                if (*tamanho == 0) {
                    fase_ = Fase::Fim;
                    continue;
                }
                if (*tamanho > max_dec_ || dados.size() + *tamanho > max_dec_) return Estado::Grande;
                resto_ = *tamanho;
                fase_ = Fase::Dados;
            }
            if (fase_ == Fase::Dados) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(resto_, pendente_.size()));
                dados.append(pendente_, 0, n);
                pendente_.erase(0, n);
                resto_ -= n;
                if (resto_ > 0) break;
                fase_ = Fase::Fecho;
            }
            if (fase_ == Fase::Fecho) {
                // The two bytes that close a chunk's data.
                if (pendente_.size() < 2) break;
                pendente_.erase(0, 2);
                fase_ = Fase::Tamanho;
            }
        }
        if (cod_ > max_cod_) return Estado::Grande;
        return Estado::Mais;
    }

    std::string dados;

  private:
    enum class Fase { Tamanho, Dados, Fecho, Fim };

    // The text before any ";", trimmed, as a hexadecimal number ("+" allowed).
    static std::optional<uint64_t> ler_tamanho(std::string_view linha) {
        linha = linha.substr(0, linha.find(';'));
        while (!linha.empty() && (linha.front() == ' ' || linha.front() == '\t'))
            linha.remove_prefix(1);
        while (!linha.empty() && (linha.back() == ' ' || linha.back() == '\t'))
            linha.remove_suffix(1);
        if (!linha.empty() && linha.front() == '+') linha.remove_prefix(1);
        if (linha.empty() || linha.size() > 15) return std::nullopt;
        uint64_t v = 0;
        for (char c : linha) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + static_cast<uint64_t>(d);
        }
        return v;
    }

    uint64_t max_cod_;
    uint64_t max_dec_;
    uint64_t cod_ = 0;
    std::string pendente_;
    uint64_t resto_ = 0;
    Fase fase_ = Fase::Tamanho;
};

}  // namespace

struct ServidorHttp::Impl : std::enable_shared_from_this<Impl> {
    LimitesHttp lim;
    std::shared_ptr<ManipuladorHttp> man;
    asio::io_context ioc{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guarda;

    struct Aceitador {
        explicit Aceitador(asio::io_context& ioc) : a(ioc), espera(ioc) {}
        tcp::acceptor a;
        asio::steady_timer espera;  // after an accept error
        bool tunel = false;
        uint16_t porta = 0;
        tcp::endpoint par;    // the peer of the accept in progress (one at a time)
        bool parado = false;  // GUARDED_BY(mutex_admissao): the tunnel's, until a place frees
    };
    // The list is fixed after the start; each acceptor is used by the I/O thread (its `parado` apart).
    std::vector<std::unique_ptr<Aceitador>> aceitadores;
    std::vector<uint16_t> portas;  // fixed after the start

    // Admission: counted in by the I/O thread, out by whichever thread ends the connection.
    std::mutex mutex_admissao;
    int abertas = 0;         // GUARDED_BY(mutex_admissao): those waiting on the tunnel's entrance apart
    int nao_confiaveis = 0;  // GUARDED_BY(mutex_admissao)
    int tunel_espera = 0;    // GUARDED_BY(mutex_admissao): on the tunnel's entrance, waiting for a head
    bool retomar_pendente = false;  // GUARDED_BY(mutex_admissao): a restart of its acceptor is posted
    // Requests of callers the tunnel named waiting for one of the share's places, woken as places free.
    std::condition_variable cv_lugar;
    int esperam_lugar = 0;  // GUARDED_BY(mutex_admissao)
    int do_tunel = 0;       // GUARDED_BY(mutex_admissao): on the tunnel's entrance, their caller named
    // GUARDED_BY(mutex_admissao): connections per peer (the tunnel's entrance apart), and requests read per
    // caller the tunnel named, each by `chave_contagem`.
    std::unordered_map<std::string, int> por_endereco;
    std::unordered_map<std::string, int> encaminhados;
    // GUARDED_BY(mutex_admissao): callers the tunnel named (by `chave_contagem`) whose request was refused
    // for its slowness, with the time of the last such refusal on the program's clock (as the pace itself).
    std::unordered_map<std::string, Instante> lentos;
    std::atomic<int> abertas_agora{0};

    mutable std::mutex mutex_confiaveis;
    std::unordered_map<std::string, Relogio::time_point> confiaveis;  // GUARDED_BY(mutex_confiaveis)
    // GUARDED_BY(mutex_confiaveis): callers the tunnel named
    std::unordered_map<std::string, Relogio::time_point> confiaveis_encaminhados;

    std::mutex mutex_fila;
    std::condition_variable cv;
    std::deque<std::function<void()>> fila;  // GUARDED_BY(mutex_fila)
    int fios = 0;                            // GUARDED_BY(mutex_fila)
    int livres = 0;                          // GUARDED_BY(mutex_fila)
    bool fim = false;                        // GUARDED_BY(mutex_fila): the I/O loop has ended
    std::atomic<bool> parado{false};

    bool e_confiavel(const std::string& endereco, bool encaminhado = false) const {
        std::lock_guard l(mutex_confiaveis);
        const auto& c = encaminhado ? confiaveis_encaminhados : confiaveis;
        auto it = c.find(endereco);
        return it != c.end() && Relogio::now() - it->second < kConfiancaValidade;
    }

    // A job for the workers; the I/O thread's loop is kept running until the job has handed its result back.
    void enfileirar(std::function<void()> trabalho) {
        std::unique_lock l(mutex_fila);
        fila.push_back([guarda = asio::make_work_guard(ioc), t = std::move(trabalho)]() mutable {
            t();
            guarda.reset();
        });
        if (fila.size() > static_cast<size_t>(livres) && fios < lim.fios) {
            ++fios;
            auto eu = shared_from_this();
            if (!iniciar_fio(lim.nome_fio, lim.pilha, [eu] { eu->trabalhar(); })) --fios;
            if (fios == 0) {
                // Not even one worker: the job runs here rather than never.
                auto t = std::move(fila.back());
                fila.pop_back();
                l.unlock();
                t();
                return;
            }
        }
        cv.notify_one();
    }

    void trabalhar() {
        std::unique_lock l(mutex_fila);
        for (;;) {
            ++livres;
            cv.wait(l, [&] { return fim || !fila.empty(); });
            --livres;
            if (fila.empty()) {
                // OpenSSL's state of this thread (its random generators, its error queue: a request may have
                // used TLS) is freed before the worker counts as ended, so that `esperar` returns once
                // nothing of the server's threads is left.
                l.unlock();
                OPENSSL_thread_stop();
                l.lock();
                --fios;
                cv.notify_all();
                return;
            }
            auto t = std::move(fila.front());
            fila.pop_front();
            l.unlock();
            try {
                t();
            } catch (...) {
                // The handler's functions do not throw; a connection whose job failed is closed with it.
            }
            l.lock();
        }
    }

    void aceitar(Aceitador& a);

    // REQUIRES: mutex_admissao held.
    bool e_lento(const std::string& chave, Instante agora_p) const {
        auto it = lentos.find(chave);
        return it != lentos.end() && em_vigor(agora_p - it->second, lim.marca_lento);
    }
    // The share's requests of the callers held as slow.
    // REQUIRES: mutex_admissao held.
    int pedidos_lentos(Instante agora_p) const {
        int n = 0;
        for (const auto& [chave, pedidos] : encaminhados)
            if (e_lento(chave, agora_p)) n += pedidos;
        return n;
    }
    // A request of the caller came slower than the entrance's pace: from now on, for a while, it has little
    // of the share, so that reconnecting at once does not keep the share full.
    // REQUIRES: mutex_admissao held.
    void marcar_lento(const std::string& chave) {
        lembrar(lentos, chave, agora(), lim.marca_lento, kLentosMaximos);
    }

    // A place of the tunnel's connections waiting for their head has freed: a stopped acceptor of the
    // tunnel's entrance starts again (on the I/O thread).
    // REQUIRES: mutex_admissao held.
    void libertou_espera() {
        if (retomar_pendente) return;
        bool parado = false;
        for (const auto& a : aceitadores)
            parado = parado || a->parado;
        if (!parado) return;
        retomar_pendente = true;
        // A weak reference: a job the loop no longer runs (the server stopping) keeps nothing alive.
        asio::post(ioc, [fraco = weak_from_this()] {
            auto eu = fraco.lock();
            if (!eu) return;
            std::vector<Aceitador*> retomar;
            {
                std::lock_guard l(eu->mutex_admissao);
                eu->retomar_pendente = false;
                for (auto& a : eu->aceitadores)
                    if (std::exchange(a->parado, false)) retomar.push_back(a.get());
            }
            for (Aceitador* a : retomar)
                if (a->a.is_open()) eu->aceitar(*a);
        });
    }
};

namespace {

class Ligacao : public std::enable_shared_from_this<Ligacao> {
  public:
    Ligacao(std::shared_ptr<ServidorHttp::Impl> srv, tcp::socket s)
        : srv_(std::move(srv)), s_(std::move(s)), t_(srv_->ioc) {
        g_em_curso.fetch_add(1);
    }
    ~Ligacao() {
        descontar();
        g_em_curso.fetch_sub(1);
    }

    // Who a connection counts against: on the tunnel's entrance, first as waiting for its head, then (once
    // the head names a caller with room) in the share.
    enum class Classe { Estranho, Confiavel, TunelEspera, Tunel };

    // Counted among the open connections (`chave`: the peer's `chave_contagem`): taken out before the close.
    // REQUIRES: the server's mutex_admissao held.
    void contar(const std::string& chave, Classe classe) {
        contada_ = true;
        classe_ = classe;
        endereco_contado_ = chave;
        srv_->abertas_agora.fetch_add(1);
        if (classe == Classe::TunelEspera) {
            ++srv_->tunel_espera;
            return;
        }
        ++srv_->abertas;
        if (classe == Classe::Tunel) {
            ++srv_->do_tunel;
            return;
        }
        ++srv_->por_endereco[chave];
        if (classe == Classe::Estranho) ++srv_->nao_confiaveis;
    }

    // Waiting for its head on the tunnel's entrance.
    // REQUIRES: the server's mutex_admissao held.
    bool em_espera() const { return contada_ && classe_ == Classe::TunelEspera; }

    // Its head named a caller with room: from the places of those waiting to one of the share's.
    // REQUIRES: the server's mutex_admissao held; em_espera().
    void nomear() {
        --srv_->tunel_espera;
        ++srv_->abertas;
        ++srv_->do_tunel;
        classe_ = Classe::Tunel;
        srv_->libertou_espera();
    }

    // The caller the tunnel named for its request (by `chave_contagem`), answerable for its pace.
    // REQUIRES: the server's mutex_admissao held.
    void chamador(std::string chave) { chamador_ = std::move(chave); }

    void comecar(LigacaoHttp info) {
        info_ = std::move(info);
        info_.leitura = Relogio::now();
        info_.admissao = weak_from_this();
        janela_relogio_ = agora();
        if (info_.tunel) ritmo_desde_ = janela_relogio_;
        ler_cabeca();
    }

    // Writes the bytes (2 s at most), then closes: the reply to a connection refused for want of room.
    void recusar(std::string bytes) {
        escrever(std::move(bytes), std::chrono::seconds(2), milliseconds(100), 65536);
    }

  private:
    enum class Motivo { TempoLeitura, PrazoCabeca, Janela, Ritmo };

    void descontar() {
        if (!contada_) return;
        contada_ = false;
        std::lock_guard l(srv_->mutex_admissao);
        srv_->abertas_agora.fetch_sub(1);
        if (classe_ == Classe::TunelEspera) {
            --srv_->tunel_espera;
            srv_->libertou_espera();
            return;
        }
        --srv_->abertas;
        if (srv_->esperam_lugar > 0) srv_->cv_lugar.notify_all();
        if (classe_ == Classe::Tunel) {
            --srv_->do_tunel;
            return;
        }
        if (classe_ == Classe::Estranho) --srv_->nao_confiaveis;
        auto it = srv_->por_endereco.find(endereco_contado_);
        if (it != srv_->por_endereco.end() && --it->second <= 0) srv_->por_endereco.erase(it);
    }

    // One read of at most `pedaco` bytes appended to buf_, bounded by the read time-out, the reading window
    // and, while the head is read, its deadline. `seguir(n, falha)`: n = 0 without a failure is the peer's
    // close.
    void ler(bool cabeca, std::function<void(size_t, std::optional<FalhaHttp>)> seguir) {
        const auto agora_r = Relogio::now();
        auto limite = agora_r + srv_->lim.tempo_leitura;
        Motivo motivo = Motivo::TempoLeitura;
        // What the request has earned of the minimum pace so far: the grace, and the time its bytes buy.
        // Checked on the program's clock, as every other time of a request; a request also past its window is
        // refused for its pace, the more telling of the two.
        const auto desde = prazo_desde();
        std::optional<milliseconds> ganho;
        if (srv_->lim.ritmo_minimo.value_or(0) > 0 && desde && ritmo_desde_)
            ganho = srv_->lim.folga_ritmo +
                    milliseconds(static_cast<int64_t>(recebidos_ * 1000 / *srv_->lim.ritmo_minimo));
        if (ganho && agora() - *ritmo_desde_ > *ganho) return seguir(0, FalhaHttp::Lento);
        const auto janela = janela_efetiva();
        if (janela && agora() - janela_relogio_ > *janela) return seguir(0, FalhaHttp::Janela);
        if (janela && info_.leitura + *janela < limite) {
            limite = info_.leitura + *janela;
            motivo = Motivo::Janela;
        }
        if (cabeca && desde && *desde + srv_->lim.prazo_cabeca < limite) {
            limite = *desde + srv_->lim.prazo_cabeca;
            motivo = Motivo::PrazoCabeca;
        }
        if (ganho && *desde + *ganho < limite) {
            limite = *desde + *ganho;
            motivo = Motivo::Ritmo;
        }
        if (limite <= agora_r) return seguir(0, falha_de(motivo));
        if (cabeca && buf_.empty() && !primeiro_byte_) {
            // The first read of a connection: a request usually arrives with it, and taking it at once
            // spares the timer and the wait for the socket. Later reads always wait (a peer sending much
            // would otherwise be read here piece after piece).
            buf_.resize(srv_->lim.pedaco);
            const ssize_t n = ::recv(s_.native_handle(), buf_.data(), buf_.size(), MSG_DONTWAIT);
            const int erro = errno;
            buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
            if (n > 0) {
                recebidos_ += static_cast<uint64_t>(n);
                return seguir(static_cast<size_t>(n), std::nullopt);
            }
            if (n == 0) return seguir(0, std::nullopt);
            if (erro != EAGAIN && erro != EWOULDBLOCK && erro != EINTR)
                return seguir(0, FalhaHttp::ErroLeitura);
        }
        armar(limite, motivo);
        auto eu = shared_from_this();
        const size_t antes = buf_.size();
        buf_.resize(antes + srv_->lim.pedaco);
        s_.async_read_some(
            asio::buffer(buf_.data() + antes, srv_->lim.pedaco),
            [eu, antes, seguir = std::move(seguir)](const boost::system::error_code& ec, size_t n) {
                eu->desarmar();
                eu->buf_.resize(antes + (ec ? 0 : n));
                if (!ec) {
                    eu->recebidos_ += n;
                    return seguir(n, std::nullopt);
                }
                if (eu->expirou_) return seguir(0, falha_de(*eu->expirou_));
                if (ec == asio::error::eof) return seguir(0, std::nullopt);
                seguir(0, FalhaHttp::ErroLeitura);
            });
    }

    // The timer cancels the connection's pending operation at `limite`, noting why (for a read).
    void armar(Relogio::time_point limite, std::optional<Motivo> motivo) {
        const uint64_t geracao = ++geracao_;
        expirou_.reset();
        t_.expires_at(limite);
        auto eu = shared_from_this();
        t_.async_wait([eu, geracao, motivo](const boost::system::error_code& ec) {
            if (ec || geracao != eu->geracao_) return;
            eu->expirou_ = motivo;
            boost::system::error_code ignorado;
            eu->s_.cancel(ignorado);
        });
    }
    // The operation ended: its timer is spent.
    void desarmar() {
        ++geracao_;
        t_.cancel();
    }

    static FalhaHttp falha_de(Motivo m) {
        switch (m) {
            case Motivo::PrazoCabeca:
                return FalhaHttp::PrazoCabeca;
            case Motivo::Janela:
                return FalhaHttp::Janela;
            case Motivo::Ritmo:
                return FalhaHttp::Lento;
            default:
                return FalhaHttp::TempoLeitura;
        }
    }

    // The window of the whole request: the entrance's, or the one the handler gave it from its head when
    // shorter.
    std::optional<milliseconds> janela_efetiva() const {
        const auto& da_entrada = srv_->lim.janela;
        const auto& do_pedido = decisao_.janela;
        if (do_pedido && (!da_entrada || *do_pedido < *da_entrada)) return do_pedido;
        return da_entrada;
    }

    // Where the head's deadline counts from: its first byte. On the tunnel's entrance the caller is known
    // only from the head, so the place it waits in is held for the head's deadline from the acceptance, not
    // from a first byte that may never come.
    std::optional<Relogio::time_point> prazo_desde() const {
        if (info_.tunel) return info_.inicio;
        return primeiro_byte_;
    }

    void ler_cabeca() {
        ler(true, [this](size_t n, std::optional<FalhaHttp> f) {
            if (f) return falhar(*f, false);
            if (n > 0 && !primeiro_byte_) {
                primeiro_byte_ = Relogio::now();
                if (!info_.tunel) ritmo_desde_ = agora();
            }
            // The head ends at the first empty line; a line feed without its carriage return is refused at
            // once rather than waited on.
            for (; procurado_ < buf_.size(); ++procurado_) {
                if (buf_[procurado_] != '\n') continue;
                if (procurado_ == 0 || buf_[procurado_ - 1] != '\r')
                    return falhar(FalhaHttp::LinhaSemCr, false);
                if (procurado_ >= 3 && buf_.compare(procurado_ - 3, 4, "\r\n\r\n") == 0) {
                    const size_t fim = procurado_ + 1;
                    if (fim > srv_->lim.cabeca_maxima) return falhar(FalhaHttp::CabecaGrande, false);
                    cabeca_ = buf_.substr(0, fim - 4);
                    buf_.erase(0, fim);
                    return decidir();
                }
            }
            if (buf_.size() > srv_->lim.cabeca_maxima) return falhar(FalhaHttp::CabecaGrande, false);
            if (n == 0) return falhar(FalhaHttp::FimAntesDaCabeca, false);
            ler_cabeca();
        });
    }

    // The handler judges the head on a worker; with the body already here, the request is answered in the
    // same job.
    void decidir() {
        auto eu = shared_from_this();
        srv_->enfileirar([eu] {
            eu->decisao_ = eu->srv_->man->cabeca(eu->info_, eu->cabeca_);
            std::optional<std::string> resposta = std::move(eu->decisao_.resposta);
            // Refused from its head before it named a caller with room (over that caller's requests, or
            // any other refusal): its place goes back now, not once its refusal is written.
            if (resposta && eu->info_.tunel) eu->descontar_em_espera();
            if (!resposta) {
                auto estado = eu->juntar_corpo(true);
                if (estado == Juntar::Completo) {
                    return eu->responder(eu->atender());
                } else if (estado == Juntar::Falha) {
                    resposta = eu->srv_->man->falha(eu->info_, *eu->falha_corpo_, eu->cabeca_);
                    if (!resposta) return asio::post(eu->srv_->ioc, [eu] { eu->fechar(); });
                }
            }
            asio::post(eu->srv_->ioc, [eu, resposta = std::move(resposta)]() mutable {
                if (resposta)
                    return eu->escrever(std::move(*resposta), eu->srv_->lim.tempo_escrita, kDrenarTempo,
                                        kDrenarMaximo);
                eu->continuar_corpo();
            });
        });
    }

    void descontar_em_espera() {
        bool espera;
        {
            std::lock_guard l(srv_->mutex_admissao);
            espera = em_espera();
        }
        if (espera) descontar();
    }

    enum class Juntar { Mais, Completo, Falha };

    // Takes what is in buf_ into the body as the framing says. `primeira`: the bytes that came with the head.
    Juntar juntar_corpo(bool primeira, bool fechou = false) {
        const CorpoHttp& c = decisao_.corpo;
        switch (c.tipo) {
            case CorpoHttp::Tipo::Nenhum:
                if (c.com_excesso) corpo_ = std::move(buf_);
                buf_.clear();
                return Juntar::Completo;
            case CorpoHttp::Tipo::Comprimento:
                corpo_ += buf_;
                buf_.clear();
                if (corpo_.size() >= c.comprimento) {
                    if (!c.com_excesso) corpo_.resize(c.comprimento);
                    return Juntar::Completo;
                }
                if (fechou) {
                    // A body cut short is never run as if whole.
                    falha_corpo_ = FalhaHttp::CorpoIncompleto;
                    return Juntar::Falha;
                }
                return Juntar::Mais;
            case CorpoHttp::Tipo::Chunked: {
                if (primeira) chunked_.emplace(c.chunked_maximo, c.decodificado_maximo);
                auto e = chunked_->juntar(buf_);
                buf_.clear();
                if (e == Chunked::Estado::Completo) {
                    corpo_ = std::move(chunked_->dados);
                    return Juntar::Completo;
                }
                if (e == Chunked::Estado::Invalido || e == Chunked::Estado::Grande) {
                    falha_corpo_ = e == Chunked::Estado::Invalido ? FalhaHttp::ChunkedInvalido
                                                                  : FalhaHttp::ChunkedGrande;
                    return Juntar::Falha;
                }
                if (fechou) {
                    falha_corpo_ = FalhaHttp::CorpoIncompleto;
                    return Juntar::Falha;
                }
                return Juntar::Mais;
            }
        }
        return Juntar::Falha;
    }

    std::string atender() {
        return srv_->man->atender(info_, cabeca_, std::move(decisao_.estado), std::move(corpo_));
    }

    // The body has not all arrived: "100 Continue" when asked, then read on.
    void continuar_corpo() {
        if (!decisao_.corpo.cem_continue) return ler_corpo();
        auto eu = shared_from_this();
        auto texto = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
        armar(Relogio::now() + srv_->lim.tempo_escrita, std::nullopt);
        asio::async_write(s_, asio::buffer(*texto), [eu, texto](const boost::system::error_code&, size_t) {
            eu->desarmar();
            eu->ler_corpo();  // a failed write shows at the next read
        });
    }

    void ler_corpo() {
        ler(false, [this](size_t n, std::optional<FalhaHttp> f) {
            if (f) return falhar(*f, true);
            auto estado = juntar_corpo(false, n == 0);
            if (estado == Juntar::Mais) return ler_corpo();
            if (estado == Juntar::Falha) return falhar(*falha_corpo_, true);
            auto eu = shared_from_this();
            srv_->enfileirar([eu] { eu->responder(eu->atender()); });
        });
    }

    // A request that could not be read: the handler's reply (on a worker: it may log), or the close. What the
    // handler kept for the request (a caller's place, a share of a budget) goes back now, not after the
    // reply.
    void falhar(FalhaHttp f, bool com_cabeca) {
        if (f == FalhaHttp::Lento || (f == FalhaHttp::Janela && decisao_.janela)) {
            // Too slow for its pace or for the window its head was given: marked before its place goes back,
            // so that its sender's next request finds the mark.
            std::lock_guard l(srv_->mutex_admissao);
            if (!chamador_.empty()) srv_->marcar_lento(chamador_);
        }
        decisao_.estado.reset();
        auto eu = shared_from_this();
        srv_->enfileirar([eu, f, com_cabeca] {
            auto r = eu->srv_->man->falha(eu->info_, f,
                                          com_cabeca ? std::string_view(eu->cabeca_) : std::string_view());
            asio::post(eu->srv_->ioc, [eu, r = std::move(r)]() mutable {
                if (!r) return eu->fechar();
                eu->escrever(std::move(*r), eu->srv_->lim.tempo_escrita, kDrenarTempo, kDrenarMaximo);
            });
        });
    }

    // On a worker, the reply to a request read whole (no operation of the connection is pending): sent from
    // here when the socket takes it at once and the peer has sent nothing more, and the connection closed;
    // otherwise the I/O thread writes the rest and drains. This spares the usual request two switches to the
    // I/O thread and back.
    void responder(std::string bytes) {
        const int fd = s_.native_handle();
        size_t enviados = 0;
        while (enviados < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.data() + enviados, bytes.size() - enviados, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                enviados += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // the socket's buffer is full, or the connection failed: the I/O thread goes on
            }
        }
        int por_ler = -1;
        if (enviados == bytes.size() && ::ioctl(fd, FIONREAD, &por_ler) == 0 && por_ler == 0) {
            // Nothing unread: the close sends its end after the reply, without a reset.
            return fechar();
        }
        auto eu = shared_from_this();
        asio::post(srv_->ioc, [eu, bytes = std::move(bytes), enviados]() mutable {
            if (enviados == bytes.size()) return eu->acabar(kDrenarTempo, kDrenarMaximo);
            bytes.erase(0, enviados);
            eu->escrever(std::move(bytes), eu->srv_->lim.tempo_escrita, kDrenarTempo, kDrenarMaximo);
        });
    }

    // Writes the whole reply, then ends the sending side and reads what the peer still sends for a moment
    // (closing with unread bytes would reset the connection, possibly before the peer read the reply).
    void escrever(std::string bytes, std::chrono::milliseconds tempo, std::chrono::milliseconds drenar,
                  size_t drenar_maximo) {
        auto eu = shared_from_this();
        saida_ = std::move(bytes);
        armar(Relogio::now() + tempo, std::nullopt);
        asio::async_write(s_, asio::buffer(saida_),
                          [eu, drenar, drenar_maximo](const boost::system::error_code&, size_t) {
                              eu->desarmar();
                              eu->saida_.clear();
                              eu->saida_.shrink_to_fit();
                              eu->acabar(drenar, drenar_maximo);
                          });
    }

    // The reply is out: counted out before the close, so a caller that reconnects at once finds room.
    void acabar(std::chrono::milliseconds drenar, size_t drenar_maximo) {
        descontar();
        boost::system::error_code ignorado;
        s_.shutdown(tcp::socket::shutdown_send, ignorado);
        this->drenar(Relogio::now() + drenar, drenar_maximo);
    }

    void drenar(Relogio::time_point ate, size_t resta) {
        if (resta == 0 || Relogio::now() >= ate) return fechar();
        auto eu = shared_from_this();
        armar(ate, std::nullopt);
        lixo_.resize(4096);
        s_.async_read_some(asio::buffer(lixo_),
                           [eu, ate, resta](const boost::system::error_code& ec, size_t n) {
                               eu->desarmar();
                               if (ec || n == 0) return eu->fechar();
                               eu->drenar(ate, resta > n ? resta - n : 0);
                           });
    }

    void fechar() {
        descontar();
        boost::system::error_code ignorado;
        s_.close(ignorado);
    }

    std::shared_ptr<ServidorHttp::Impl> srv_;
    tcp::socket s_;
    asio::steady_timer t_;
    uint64_t geracao_ = 0;
    std::optional<Motivo> expirou_;
    LigacaoHttp info_;
    Instante janela_relogio_{};
    std::optional<Relogio::time_point> primeiro_byte_;
    std::optional<Instante> ritmo_desde_;  // `prazo_desde` on the program's clock
    uint64_t recebidos_ = 0;               // bytes read, head and body
    std::string buf_;
    size_t procurado_ = 0;
    std::string cabeca_;
    DecisaoHttp decisao_;
    std::string corpo_;
    std::optional<Chunked> chunked_;
    std::optional<FalhaHttp> falha_corpo_;
    std::string saida_;
    std::string lixo_;

    bool contada_ = false;
    Classe classe_ = Classe::Estranho;
    std::string endereco_contado_;
    std::string chamador_;  // GUARDED_BY(the server's mutex_admissao)
};

}  // namespace

void ServidorHttp::Impl::aceitar(Aceitador& a) {
    if (a.tunel) {
        std::lock_guard guarda(mutex_admissao);
        if (tunel_espera >= lim.tunel) {
            // Every place of the connections waiting for their head is taken: the next ones wait in the
            // system's queue, in their order, until one frees (`libertou_espera`), rather than being refused
            // for a moment's crowd of another caller.
            a.parado = true;
            return;
        }
    }
    auto eu = shared_from_this();
    a.a.async_accept(a.par, [eu, &a](const boost::system::error_code& ec, tcp::socket s) {
        if (!a.a.is_open()) return;  // stopped
        if (ec) {
            // Out of descriptors or the like: give the open connections a moment to end.
            a.espera.expires_after(milliseconds(10));
            a.espera.async_wait([eu, &a](const boost::system::error_code& e) {
                if (!e) eu->aceitar(a);
            });
            return;
        }
        std::string endereco = texto_endereco(a.par.address());
        const std::string chave = chave_contagem(endereco);
        auto l = std::make_shared<Ligacao>(eu, std::move(s));
        using Classe = Ligacao::Classe;
        const Classe classe = a.tunel                                          ? Classe::TunelEspera
                              : !endereco.empty() && eu->e_confiavel(endereco) ? Classe::Confiavel
                                                                               : Classe::Estranho;
        bool lugar;
        {
            std::lock_guard guarda(eu->mutex_admissao);
            const LimitesHttp& lim = eu->lim;
            if (classe == Classe::TunelEspera) {
                lugar = eu->tunel_espera < lim.tunel;
            } else {
                auto it = eu->por_endereco.find(chave);
                const int deste = it == eu->por_endereco.end() ? 0 : it->second;
                lugar = eu->abertas < lim.ligacoes;
                if (lugar && classe == Classe::Confiavel)
                    // The kept places go to an address with a key that holds few: however many such
                    // addresses hold many, the others with a key find room.
                    lugar =
                        deste < lim.por_endereco_confiavel &&
                        (deste < lim.por_endereco_reservadas || eu->abertas < lim.ligacoes - lim.reservadas);
                else if (lugar)
                    lugar = eu->nao_confiaveis < lim.ligacoes - lim.reservadas - lim.tunel &&
                            deste < lim.por_endereco;
            }
            if (lugar) l->contar(chave, classe);
        }
        if (!lugar) {
            if (auto r = eu->man->sem_lugar()) l->recusar(std::move(*r));
        } else {
            LigacaoHttp info;
            info.endereco = std::move(endereco);
            info.tunel = a.tunel;
            info.inicio = Relogio::now();
            l->comecar(std::move(info));
        }
        eu->aceitar(a);
    });
}

ServidorHttp::ServidorHttp(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServidorHttp::~ServidorHttp() {
    parar();
}

ServidorHttp::Abertura ServidorHttp::abrir(LimitesHttp limites, std::shared_ptr<ManipuladorHttp> manipulador,
                                           std::vector<EscutaHttp> escutas,
                                           std::vector<EscutaHttp> opcionais) {
    Abertura r;
    auto impl = std::make_shared<Impl>();
    impl->lim = limites;
    impl->man = std::move(manipulador);

    auto abrir_uma = [&](const EscutaHttp& e, const std::string& endereco) -> std::optional<std::string> {
        auto a = std::make_unique<Impl::Aceitador>(impl->ioc);
        boost::system::error_code ec;
        auto ip = asio::ip::make_address(endereco, ec);
        if (ec) return texto_erro_sistema(ec);
        tcp::endpoint ep(ip, e.porta);
        a->a.open(ep.protocol(), ec);
        if (!ec && ep.protocol() == tcp::v6()) a->a.set_option(asio::ip::v6_only(e.so_v6), ec);
        if (!ec && e.reutilizar) a->a.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec && ::fcntl(a->a.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
            ec = boost::system::error_code(errno, boost::system::system_category());
        if (!ec) a->a.bind(ep, ec);
        if (!ec) a->a.listen(128, ec);
        if (!ec) {
            auto local = a->a.local_endpoint(ec);
            if (!ec) a->porta = local.port();
        }
        if (ec) {
            boost::system::error_code ignorado;
            a->a.close(ignorado);
            return texto_erro_sistema(ec);
        }
        a->tunel = e.tunel;
        impl->portas.push_back(a->porta);
        impl->aceitadores.push_back(std::move(a));
        return std::nullopt;
    };
    for (const EscutaHttp& e : escutas) {
        auto erro = abrir_uma(e, e.endereco);
        if (erro && !e.alternativa_v4.empty()) erro = abrir_uma(e, e.alternativa_v4);
        if (erro) {
            r.erro = *erro;
            return r;  // the sockets opened so far close with impl
        }
    }
    for (const EscutaHttp& e : opcionais) {
        auto erro = abrir_uma(e, e.endereco);
        if (erro) impl->portas.push_back(0);
        r.erros_opcionais.push_back(erro.value_or(""));
    }

    r.servidor = std::shared_ptr<ServidorHttp>(new ServidorHttp(impl));
    return r;
}

std::optional<std::string> ServidorHttp::iniciar() {
    auto impl = impl_;
    impl->guarda.emplace(asio::make_work_guard(impl->ioc));
    for (auto& a : impl->aceitadores)
        impl->aceitar(*a);
    if (!iniciar_fio(impl->lim.nome_es, 1024 * 1024, [impl] {
            for (;;) {
                try {
                    impl->ioc.run();
                    break;
                } catch (...) {
                    // A handler's exception: the loop goes on for the other connections.
                }
            }
            // Stopped and every connection ended: the workers end too.
            OPENSSL_thread_stop();
            std::lock_guard l(impl->mutex_fila);
            impl->fim = true;
            impl->cv.notify_all();
        })) {
        std::string erro = texto_erro_sistema(errno);
        impl->parado = true;
        for (auto& a : impl->aceitadores) {
            boost::system::error_code ignorado;
            a->a.close(ignorado);
        }
        impl->guarda.reset();
        return erro;
    }
    return std::nullopt;
}

std::vector<uint16_t> ServidorHttp::portas() const {
    return impl_->portas;
}

void ServidorHttp::marcar_confiavel(const std::string& endereco, bool encaminhado) {
    if (endereco.empty()) return;
    std::lock_guard l(impl_->mutex_confiaveis);
    auto& c = encaminhado ? impl_->confiaveis_encaminhados : impl_->confiaveis;
    lembrar(c, endereco, Relogio::now(), kConfiancaValidade, kConfiaveisMaximos);
}

bool ServidorHttp::confiavel(const std::string& endereco, bool encaminhado) const {
    return impl_->e_confiavel(endereco, encaminhado);
}

namespace {

// A request of a caller the tunnel named, counted while it lives.
class LugarEncaminhado : public ServidorHttp::Lugar {
  public:
    LugarEncaminhado(std::shared_ptr<ServidorHttp::Impl> impl, std::string endereco)
        : impl_(std::move(impl)), endereco_(std::move(endereco)) {}
    ~LugarEncaminhado() override {
        std::lock_guard l(impl_->mutex_admissao);
        auto it = impl_->encaminhados.find(endereco_);
        if (it != impl_->encaminhados.end() && --it->second <= 0) impl_->encaminhados.erase(it);
    }

  private:
    std::shared_ptr<ServidorHttp::Impl> impl_;
    std::string endereco_;
};

}  // namespace

std::unique_ptr<ServidorHttp::Lugar> ServidorHttp::lugar_encaminhado(const LigacaoHttp& ligacao,
                                                                     const std::string& endereco) {
    const std::string chave = chave_contagem(endereco);
    auto propria = std::static_pointer_cast<Ligacao>(ligacao.admissao.lock());
    Impl& srv = *impl_;
    std::unique_lock l(srv.mutex_admissao);
    auto deste = [&] {
        auto it = srv.encaminhados.find(chave);
        return it == srv.encaminhados.end() ? 0 : it->second;
    };
    // A caller over its requests is refused here, at once, before its connection takes one of the share's
    // places. One whose request came slower than the pace lately has one of them, and all such callers
    // together a few of the share's places: a slow sender that reconnects at once got back each place its
    // slow request gave back, and a few of them kept the share full. Refused for it, such a caller stays
    // held while it keeps asking (otherwise the many held back, never refused for their pace again, would
    // all be let go together a while later, and fill the share again).
    auto cabe = [&](Instante agora_p) {
        if (!srv.e_lento(chave, agora_p)) return deste() < srv.lim.por_encaminhado;
        if (deste() < srv.lim.por_encaminhado_lento && srv.pedidos_lentos(agora_p) < srv.lim.tunel_lentos)
            return true;
        srv.marcar_lento(chave);
        return false;
    };
    const Instante agora_p = agora();
    if (!cabe(agora_p)) return nullptr;
    if (propria && propria->em_espera()) {
        // With the share full, the request waits its turn, in the place it holds, until the head's deadline
        // from the connection's acceptance, rather than be refused for a moment's crowd: those places are
        // few, so are the threads that wait here. A slow caller's does not wait.
        auto ha_lugar = [&] { return srv.do_tunel < srv.lim.tunel && srv.abertas < srv.lim.ligacoes; };
        if (!ha_lugar() && srv.e_lento(chave, agora_p)) {
            srv.marcar_lento(chave);
            return nullptr;
        }
        ++srv.esperam_lugar;
        const bool lugar = srv.cv_lugar.wait_until(l, ligacao.inicio + srv.lim.prazo_cabeca, ha_lugar);
        --srv.esperam_lugar;
        if (!lugar || !cabe(agora())) return nullptr;
        propria->nomear();
    }
    if (propria) propria->chamador(chave);
    ++srv.encaminhados[chave];
    return std::make_unique<LugarEncaminhado>(impl_, chave);
}

int ServidorHttp::abertas() const {
    return impl_->abertas_agora.load();
}

void ServidorHttp::parar() {
    auto impl = impl_;
    if (impl->parado.exchange(true)) return;
    if (!impl->guarda) {
        // Never started: nothing runs on the loop.
        for (auto& a : impl->aceitadores) {
            boost::system::error_code ignorado;
            a->a.close(ignorado);
        }
        std::lock_guard l(impl->mutex_fila);
        impl->fim = true;
        return;
    }
    // The loop runs until the guard goes, so the job below runs; waiting for it makes the ports free once
    // this returns.
    std::promise<void> fechados;
    auto pronto = fechados.get_future();
    asio::post(impl->ioc, [impl, &fechados] {
        for (auto& a : impl->aceitadores) {
            boost::system::error_code ignorado;
            a->a.close(ignorado);
            a->espera.cancel();
        }
        impl->guarda.reset();
        fechados.set_value();
    });
    pronto.wait();
}

bool ServidorHttp::esperar(std::chrono::milliseconds limite) {
    std::unique_lock l(impl_->mutex_fila);
    return impl_->cv.wait_for(l, limite, [&] { return impl_->fim && impl_->fios == 0; });
}

int ligacoes_http_em_curso() {
    return g_em_curso.load();
}

bool esperar_ligacoes_http(std::chrono::milliseconds limite) {
    const auto fim = Relogio::now() + limite;
    while (g_em_curso.load() > 0) {
        if (Relogio::now() >= fim) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

}  // namespace vormali
