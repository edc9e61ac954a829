// The earlier system's export file: unpacking, indexing and reading one table at a time.
#include "services/importar/ficheiro.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/execucao.hpp"
#include "core/json_lexico.hpp"
#include "core/pedido_json.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Turns an export, plain or gzip, into a temporary plain copy with an index of where each table's
// records start, then reads the tables back from that copy. Opening cleans the path and hands one
// pass to a blocking thread: lines come out of the decompressor, are checked as UTF-8, copied
// unchanged and classified by their first character. Records are only counted in that pass; their
// values are parsed when a table is walked. The returned object owns the temporary file and
// deletes it when destroyed, so it must outlive the reads. Low-level read failures travel as
// FalhaLeitura and become Erro at the two reading loops.
constexpr size_t kBufferLeitura = 65536;
constexpr size_t kBufferEscrita = 8192;
constexpr uint64_t kMiB = 1024 * 1024;
// Used for failures up to and including the header line, where a damaged file can't be told from
// an unrelated one.
constexpr const char* kNaoExportacao =
    "Este ficheiro não é uma exportação do SARDUP (use o ExportarSARDUP no computador do SARDUP).";

// A read failure of the content (system, decompression or checksum), with its description.
struct FalhaLeitura {
    std::string descricao;
};

std::string descricao_errno(int e) {
    return texto_erro_sistema(e);
}

// Whole MiB, rounded down: 1 572 864 bytes reads as "1 MiB".
std::string em_mib(uint64_t bytes) {
    return std::to_string(bytes / kMiB) + " MiB";
}

// A file descriptor closed at the end of its scope.
class Descritor {
  public:
    explicit Descritor(int fd = -1) : fd_(fd) {}
    ~Descritor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, and by then the number might belong to another
    // file.
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    int fd() const { return fd_; }
    // Closes now; the close's errno, or 0.
    int fechar() {
        // The descriptor is given up even when close fails, so the destructor doesn't try again.
        // The result matters for written files, because some file systems report a failed write
        // only at close.
        int r = 0;
        if (fd_ >= 0 && ::close(fd_) != 0) r = errno;
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

// The bytes of a file as they stand, or unpacked from gzip (several members read as one content, each
// member's CRC-32 and length checked). Unpacking fails once it passes `limite` bytes, with the limit's text.
class Conteudo {
  public:
    // Borrows the descriptor without closing it, so the Descritor behind it must live longer. The
    // limit concerns unpacked data only; plain reading doesn't check it.
    Conteudo(int fd, bool gzip, uint64_t limite = std::numeric_limits<uint64_t>::max(),
             std::string texto_limite = {})
        : fd_(fd), gzip_(gzip), limite_(limite), texto_limite_(std::move(texto_limite)) {
        if (gzip_) {
            entrada_.resize(kBufferLeitura);
            // Zeroed allocator fields make zlib use its own allocation functions, and no input is
            // pending yet.
            std::memset(&z_, 0, sizeof z_);
            // Adding 16 to the window bits makes zlib accept the gzip wrapper only and verify its
            // trailer.
            if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw FalhaLeitura{"zlib não iniciou"};
            z_iniciado_ = true;
        }
    }
    ~Conteudo() {
        if (z_iniciado_) inflateEnd(&z_);
    }
    // zlib's internal state points back to its z_stream, so a copied or moved object would break
    // inflate.
    Conteudo(const Conteudo&) = delete;
    Conteudo& operator=(const Conteudo&) = delete;

    // Up to `n` bytes into `destino`; 0 at the end of the content. Throws FalhaLeitura.
    size_t ler(char* destino, size_t n) {
        if (!gzip_) return ler_ficheiro(destino, n);
        if (fim_ || n == 0) return 0;
        z_.next_out = reinterpret_cast<Bytef*>(destino);
        z_.avail_out = static_cast<uInt>(n);
        // Runs until at least one byte has been produced, because returning 0 means the end of the
        // content. A header, or a member with no data, can consume input without giving output.
        while (z_.avail_out == n) {
            if (z_.avail_in == 0 && !fim_ficheiro_) {
                size_t k = ler_ficheiro(reinterpret_cast<char*>(entrada_.data()), entrada_.size());
                if (k == 0) fim_ficheiro_ = true;
                z_.next_in = entrada_.data();
                z_.avail_in = static_cast<uInt>(k);
            }
            // The end of a member is not yet the end of the content: only when no input is left
            // and the file is finished does reading stop. If bytes remain, the state is reset and
            // they are read as a new gzip header, so trailing data of another kind fails.
            if (membro_terminado_) {
                if (z_.avail_in == 0) {
                    if (fim_ficheiro_) {
                        fim_ = true;
                        break;
                    }
                    continue;
                }
                // Another member follows.
                inflateReset(&z_);
                membro_terminado_ = false;
            }
            // Input ran out inside a member, whose trailer was therefore not reached. Without this
            // test the loop would spin with nothing to inflate.
            if (z_.avail_in == 0 && fim_ficheiro_)
                throw FalhaLeitura{"os dados comprimidos acabam antes do fim (ficheiro cortado)"};
            int r = inflate(&z_, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible this time; the next turn brings
            // more input, so it isn't treated as damage.
            if (r == Z_STREAM_END)
                membro_terminado_ = true;
            else if (r != Z_OK && r != Z_BUF_ERROR)
                throw FalhaLeitura{std::string("erro de descompressão: ") +
                                   (z_.msg ? z_.msg : std::to_string(r).c_str())};
        }
        const size_t lidos = n - z_.avail_out;
        descomprimidos_ += lidos;
        // Checked before the bytes are handed over, so the piece that crosses the limit doesn't
        // reach the temporary file. At most one caller's buffer is unpacked beyond it.
        if (descomprimidos_ > limite_) throw FalhaLeitura{texto_limite_};
        return lidos;
    }

  private:
    // May return fewer bytes than asked for; only 0 means the end of the file. A read interrupted
    // by a signal is repeated.
    size_t ler_ficheiro(char* destino, size_t n) {
        for (;;) {
            ssize_t k = ::read(fd_, destino, n);
            if (k >= 0) return static_cast<size_t>(k);
            if (errno == EINTR) continue;
            throw FalhaLeitura{descricao_errno(errno)};
        }
    }

    int fd_;
    bool gzip_;
    uint64_t limite_;
    std::string texto_limite_;
    uint64_t descomprimidos_ = 0;
    z_stream z_{};
    bool z_iniciado_ = false;
    std::vector<unsigned char> entrada_;
    bool fim_ficheiro_ = false;
    bool membro_terminado_ = false;
    bool fim_ = false;
};

// Lines of a content through a buffer of 64 KiB: the bytes up to and including the next line feed. A line
// longer than `maximo` bytes fails with FalhaLeitura before it is held whole.
class LeitorLinhas {
  public:
    // Keeps a reference to the content, which must outlive the reader. It also reads ahead, so the
    // descriptor's own position says nothing about the current line.
    LeitorLinhas(Conteudo& c, uint64_t maximo) : c_(c), buf_(kBufferLeitura), maximo_(maximo) {}
    // The next line into `linha`; false at the end of the content. Throws FalhaLeitura.
    bool proxima(std::string& linha) {
        linha.clear();
        for (;;) {
            if (pos_ == fim_) {
                fim_ = c_.ler(buf_.data(), buf_.size());
                pos_ = 0;
                // A last line without a line feed is still delivered; the call after it finds
                // nothing and returns false.
                if (fim_ == 0) return !linha.empty();
            }
            const char* ini = buf_.data() + pos_;
            const void* nl = std::memchr(ini, '\n', fim_ - pos_);
            // The line feed is included in the count. The line sizes therefore add up to exact
            // file offsets, on which the index depends.
            const size_t k = nl ? static_cast<size_t>(static_cast<const char*>(nl) - ini + 1) : fim_ - pos_;
            if (linha.size() + k > maximo_)
                throw FalhaLeitura{"uma linha passa o limite de " + em_mib(maximo_)};
            linha.append(ini, k);
            pos_ += k;
            if (nl) return true;
        }
    }

  private:
    Conteudo& c_;
    std::vector<char> buf_;
    uint64_t maximo_;
    size_t pos_ = 0;
    size_t fim_ = 0;
};

// Writes the temporary file through a buffer of 8 KiB. Throws Erro "Sem espaço para descomprimir ...".
class EscritorTemporario {
  public:
    // Nothing is flushed on destruction: despejar must be called at the end, or up to 8 KiB of the
    // copy would be missing.
    explicit EscritorTemporario(int fd) : fd_(fd) { buf_.reserve(kBufferEscrita); }
    void escrever(std::string_view s) {
        // What is already held goes out first, which keeps the order. With 8000 bytes held and 300
        // arriving, the 8000 are written and the 300 kept; a piece larger than the whole buffer is
        // written directly.
        if (buf_.size() + s.size() > kBufferEscrita) {
            despejar();
            if (s.size() > kBufferEscrita) {
                escrever_tudo(s);
                return;
            }
        }
        buf_.append(s);
    }
    void despejar() {
        escrever_tudo(buf_);
        buf_.clear();
    }

  private:
    void escrever_tudo(std::string_view s) {
        while (!s.empty()) {
            // write may accept only part of the data, so the loop carries on from the first byte
            // not yet taken.
            ssize_t k = ::write(fd_, s.data(), s.size());
            if (k < 0) {
                if (errno == EINTR) continue;
                falhar(errno);
            }
            s.remove_prefix(static_cast<size_t>(k));
        }
    }
    [[noreturn]] static void falhar(int e) {
        throw erro_msg("Sem espaço para descomprimir o ficheiro: " + descricao_errno(e));
    }
    int fd_;
    std::string buf_;
};

// The line without leading U+FEFF characters, then without white space at both ends.
std::string classificavel(std::string_view linha) {
    // Only the text used for classifying and parsing is trimmed; the copy on disk keeps these
    // bytes, so offsets are unaffected.
    while (linha.starts_with("\xEF\xBB\xBF"))
        linha.remove_prefix(3);
    return aparar(linha);
}

std::string texto_ou_vazio(const json& o, const char* chave) {
    auto it = o.find(chave);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Creates the last level only, so the parent folder must exist. A folder already there is accepted
// if it is a real directory of the effective user, and its mode is then brought to 0700. lstat
// looks at the entry itself, so a symbolic link to a directory is refused.
void criar_pasta_privada(const std::filesystem::path& pasta) {
    if (::mkdir(pasta.c_str(), 0700) == 0) return;
    int e = errno;
    if (e != EEXIST) throw erro_msg("Não foi possível criar um ficheiro temporário: " + descricao_errno(e));
    struct stat st {};
    if (::lstat(pasta.c_str(), &st) != 0)
        throw erro_msg("Não foi possível criar um ficheiro temporário: " + descricao_errno(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw erro_msg("Não foi possível criar um ficheiro temporário: " + pasta.string() +
                       " não é uma pasta privada deste utilizador");
    if ((st.st_mode & 0777) != 0700 && ::chmod(pasta.c_str(), 0700) != 0)
        throw erro_msg("Não foi possível criar um ficheiro temporário: " + descricao_errno(errno));
}

// Process id and clock time make a clash unlikely but not impossible; the exclusive creation in
// indexar settles that case by failing.
std::filesystem::path nome_temporario(const std::filesystem::path& pasta) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    if (ns < 0) ns = 0;
    return pasta / ("sardup-importacao-" + std::to_string(::getpid()) + "-" + std::to_string(ns) + ".jsonl");
}

// One control line of the index.
void linha_controlo(const std::string& t, FicheiroExportacao& f, std::optional<size_t>& atual,
                    uint64_t posicao) {
    json o;
    try {
        o = ler_json_pedido(t, "a linha", ChavesRepetidas::ultima);
    } catch (const Erro& e) {
        throw erro_msg("Linha de controlo inválida no ficheiro: " + e.texto());
    }
    if (!o.is_object()) return;
    if (auto it = o.find("tabela"); it != o.end() && it->is_string()) {
        TabelaExportacao tab;
        tab.nome = it->get<std::string>();
        if (auto c = o.find("colunas"); c != o.end() && c->is_array()) {
            // Column names are taken all together or not at all. Dropping just one bad name would
            // shift the later values onto the wrong columns.
            bool textos = true;
            for (const auto& x : *c)
                textos = textos && x.is_string();
            if (textos)
                for (const auto& x : *c)
                    tab.colunas.push_back(x.get<std::string>());
        }
        tab.posicao = posicao;
        f.indice.push_back(std::move(tab));
        // An index rather than a pointer, since the vector may move its elements as tables are
        // added.
        atual = f.indice.size() - 1;
        return;
    }
    if (auto it = o.find("fim"); it != o.end() && it->is_string()) {
        if (auto er = o.find("erro"); er != o.end() && er->is_string())
            f.erros.push_back(it->get<std::string>() + ": " + er->get<std::string>());
        // Record lines that follow, before another table opens, belong to none and are not
        // counted.
        atual.reset();
        return;
    }
    if (auto it = o.find("concluido"); it != o.end() && it->is_boolean() && it->get<bool>())
        f.concluido = true;
}

// Unpacks and indexes the file in one pass (on a blocking thread).
// The most bytes a gzip file of `comprimido` bytes may unpack to.
uint64_t limite_descomprimido(const LimitesExportacao& l, uint64_t comprimido) {
    // The division tests for overflow before multiplying, and a ratio of 0 counts as 1 there to
    // avoid dividing by zero. With a ratio of 50 and a minimum of 1024 MiB, a 10 MiB file may
    // reach 1024 MiB and a 40 MiB file 2000 MiB.
    const uint64_t por_razao =
        comprimido > std::numeric_limits<uint64_t>::max() / std::max<uint64_t>(l.razao, 1)
            ? std::numeric_limits<uint64_t>::max()
            : comprimido * l.razao;
    return std::max(l.minimo_descomprimido, por_razao);
}

std::unique_ptr<FicheiroExportacao> indexar(const std::string& caminho, const std::filesystem::path& pasta,
                                            const LimitesExportacao& limites) {
    auto nao_lido = [&](int e) {
        return erro_msg("Não foi possível ler " + caminho + ": " + descricao_errno(e));
    };
    Descritor origem(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC));
    if (origem.fd() < 0) throw nao_lido(errno);
    // The format is told by the two gzip identification bytes, not by the file's extension. A file
    // shorter than two bytes counts as plain and is refused later at its header.
    unsigned char inicio[2] = {0, 0};
    ssize_t k;
    do {
        k = ::read(origem.fd(), inicio, 2);
    } while (k < 0 && errno == EINTR);
    if (k < 0) throw nao_lido(errno);
    // The two bytes must be read again as content, otherwise the decompressor would miss the start
    // of the header.
    if (::lseek(origem.fd(), 0, SEEK_SET) != 0) throw nao_lido(errno);
    const bool gzip = k == 2 && inicio[0] == 0x1F && inicio[1] == 0x8B;
    struct stat st {};
    if (::fstat(origem.fd(), &st) != 0) throw nao_lido(errno);
    // A small gzip file can unpack to far more than any disk holds: the temporary copy stays within a bound
    // proportional to the file (a plain file is copied as it stands).
    const uint64_t limite = gzip ? limite_descomprimido(limites, static_cast<uint64_t>(st.st_size))
                                 : std::numeric_limits<uint64_t>::max();

    criar_pasta_privada(pasta);
    const std::filesystem::path temporario = nome_temporario(pasta);
    // O_EXCL makes the open fail if the name is already taken. The owning object is created only
    // after this succeeds, so a failure here doesn't delete a file that belongs to another import.
    Descritor destino(::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (destino.fd() < 0)
        throw erro_msg("Não foi possível criar um ficheiro temporário: " + descricao_errno(errno));
    // From here on the file is removed with `f` on every failure.
    auto f = std::make_unique<FicheiroExportacao>(temporario, limites.linha);

    std::optional<Conteudo> conteudo;
    try {
        conteudo.emplace(origem.fd(), gzip, limite,
                         "o conteúdo descomprimido passa o limite de " + em_mib(limite) + " (" +
                             std::to_string(limites.razao) +
                             " vezes o tamanho do ficheiro comprimido, no mínimo " +
                             em_mib(limites.minimo_descomprimido) + ")");
    } catch (const FalhaLeitura&) {
        throw erro_msg(kNaoExportacao);
    }
    LeitorLinhas leitor(*conteudo, limites.linha);
    EscritorTemporario escritor(destino.fd());
    // Counts the bytes of the unpacked copy, not of the source, because later seeks are made in
    // the copy.
    uint64_t posicao = 0;
    bool primeira = true;
    std::optional<size_t> atual;
    std::string linha;
    for (;;) {
        bool lida = false;
        try {
            lida = leitor.proxima(linha);
        } catch (const FalhaLeitura& falha) {
            if (primeira) throw erro_msg(kNaoExportacao);
            throw erro_msg("O ficheiro está danificado ou incompleto: " + falha.descricao);
        }
        // The check can work line by line because the line-feed byte doesn't occur inside a
        // multi-byte UTF-8 character.
        if (lida && !utf8_valido(linha)) {
            if (primeira) throw erro_msg(kNaoExportacao);
            throw erro_msg("O ficheiro está danificado ou incompleto: linha que não é UTF-8 válido");
        }
        if (!lida) {
            if (primeira) throw erro_msg(kNaoExportacao);
            // Flushing and closing are both checked before the object is returned, so a full disk
            // is reported here and not as missing records later.
            escritor.despejar();
            if (int e = destino.fechar())
                throw erro_msg("Sem espaço para descomprimir o ficheiro: " + descricao_errno(e));
            return f;
        }
        // Header, blank and unrecognised lines are copied too; leaving one out would put every
        // later table position off.
        escritor.escrever(linha);
        posicao += linha.size();
        const std::string t = classificavel(linha);
        if (primeira) {
            primeira = false;
            json cabecalho;
            try {
                cabecalho = ler_json_pedido(t, "a linha", ChavesRepetidas::ultima);
            } catch (const Erro&) {
                throw erro_msg(kNaoExportacao);
            }
            if (!cabecalho.is_object() || texto_ou_vazio(cabecalho, "formato") != "sardup-exportacao")
                throw erro_msg(kNaoExportacao);
            f->origem = texto_ou_vazio(cabecalho, "origem");
            f->data = texto_ou_vazio(cabecalho, "data");
            f->computador = texto_ou_vazio(cabecalho, "computador");
            continue;
        }
        if (t.empty()) continue;
        // A record is told by its bracket alone, so malformed values show up only when its table
        // is read.
        if (t.front() == '[') {
            if (atual) ++f->indice[*atual].registos;
        } else if (t.front() == '{') {
            linha_controlo(t, *f, atual, posicao);
        }
    }
}

// A record line read straight into its values: a list of texts, numbers, true, false and null, the form the
// exporter writes. Gives up (false) at anything else (an object, a nested list, a \u escape, a number outside
// the 64-bit range or a double's, a text over the request limit, anything that is not JSON); the general
// reader then reads the line, with its own values and errors. The line is known to be valid UTF-8. Keeps the
// first `maximo` values.
class LeitorRegisto {
  public:
    // Works on the caller's text without copying it, so the text must outlive the reader. The
    // position only moves forward, which makes each object good for a single line.
    explicit LeitorRegisto(std::string_view t) : p_(t.data()), fim_(t.data() + t.size()) {}

    bool ler(size_t maximo, std::vector<ValorOrigem>& valores) {
        if (static_cast<size_t>(fim_ - p_) > kTamanhoPedidoMaximo) return false;
        espacos();
        if (p_ == fim_ || *p_ != '[') return false;
        ++p_;
        espacos();
        if (p_ != fim_ && *p_ == ']') return fim(p_ + 1);
        for (size_t i = 0;; ++i) {
            espacos();
            ValorOrigem v;
            if (!valor(v)) return false;
            // Values past the maximum are still parsed, so an error late in the line also sends it
            // to the general reader.
            if (i < maximo) valores.push_back(std::move(v));
            espacos();
            if (p_ == fim_) return false;
            if (*p_ == ']') return fim(p_ + 1);
            if (*p_++ != ',') return false;
        }
    }

  private:
    void espacos() {
        while (p_ != fim_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // Anything but white space after the closing bracket rejects the line, so "[1] x" is not taken
    // for a record.
    bool fim(const char* depois) {
        p_ = depois;
        espacos();
        return p_ == fim_;
    }

    bool literal(std::string_view l) {
        if (static_cast<size_t>(fim_ - p_) < l.size() || std::string_view(p_, l.size()) != l) return false;
        p_ += l.size();
        return true;
    }

    bool valor(ValorOrigem& v) {
        if (p_ == fim_) return false;
        switch (*p_) {
            case '"': {
                std::string t;
                if (!texto(t)) return false;
                v = std::move(t);
                return true;
            }
            case 't':
                // The value is set before the word is checked; this does no harm because a false
                // result makes `ler` stop before storing it.
                v = int64_t{1};
                return literal("true");
            case 'f':
                v = int64_t{0};
                return literal("false");
            case 'n':
                v = Nulo{};
                return literal("null");
            default:
                return numero(v);
        }
    }

    bool texto(std::string& t) { return ler_texto_json(p_, fim_, t); }

    // As valor_de_registo types what the general reader gives: an integer in the 64-bit range as Inteiro,
    // any other number as Real.
    bool numero(ValorOrigem& v) {
        const char* ini = p_;
        bool inteiro = true;
        const char* q = fim_numero_json(p_, fim_, inteiro);
        if (!q) return false;
        p_ = q;
        if (inteiro) {
            int64_t i = 0;
            auto r = std::from_chars(ini, q, i);
            // An integer beyond 64 bits is refused, not cut short; the general reader then decides
            // how to represent it.
            if (r.ec != std::errc() || r.ptr != q) return false;
            v = i;
            return true;
        }
        double d = 0;
        auto r = std::from_chars(ini, q, d);
        if (r.ec != std::errc() || r.ptr != q || !std::isfinite(d)) return false;
        v = d;
        return true;
    }

    const char* p_;
    const char* fim_;
};

}  // namespace

FicheiroExportacao::~FicheiroExportacao() {
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove(temporario_, ec);
}

std::vector<TabelaPresente> FicheiroExportacao::tabelas_presentes() const {
    std::vector<TabelaPresente> r;
    r.reserve(indice.size());
    for (const auto& t : indice)
        r.push_back({t.nome, t.registos});
    return r;
}

// A null result covers both a key unknown to the map and a table the file doesn't have. If a name
// occurs twice in the index, the first entry is used. The pointer leads into `indice` and is valid
// only while that vector is unchanged.
const TabelaExportacao* FicheiroExportacao::entrada(std::string_view chave, const MapaConjuntos& mapa) const {
    auto m = mapa.find(std::string(chave));
    if (m == mapa.end()) return nullptr;
    for (const auto& t : indice)
        if (iguais_sem_caixa_ascii(t.nome, m->second.nome)) return &t;
    return nullptr;
}

// Holds the whole table in memory, copying each row; percorrer_conjunto suits large tables better.
std::vector<LinhaOrigem> FicheiroExportacao::ler_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                                          std::vector<std::string>& avisos) const {
    std::vector<LinhaOrigem> linhas;
    // The test also keeps a negative count from turning into an enormous size in the cast.
    if (const TabelaExportacao* t = entrada(chave, mapa); t && t->registos >= 1)
        linhas.reserve(static_cast<size_t>(t->registos));
    percorrer_conjunto(chave, mapa, avisos, [&](const LinhaOrigem& l) { linhas.push_back(l); });
    return linhas;
}

// Opens its own descriptor on each call, so a walk has its own position and several can be nested.
// A table that isn't in the file is passed over without a warning, and rows reach `cada` in file
// order.
void FicheiroExportacao::percorrer_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                            std::vector<std::string>& avisos,
                                            const std::function<void(const LinhaOrigem&)>& cada) const {
    const TabelaExportacao* t = entrada(chave, mapa);
    if (!t) return;
    const std::string& tabela = mapa.find(std::string(chave))->second.nome;

    Descritor fd(::open(temporario_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.fd() < 0) throw erro_msg("Ficheiro temporário da importação: " + descricao_errno(errno));
    if (t->posicao > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        throw erro_msg(descricao_errno(EOVERFLOW));
    if (::lseek(fd.fd(), static_cast<off_t>(t->posicao), SEEK_SET) < 0)
        throw erro_msg(descricao_errno(errno));

    // The names are lowered once and shared by all rows through the pointer, so a row kept by the
    // callback holds on to them after this function returns.
    std::vector<std::string> nomes;
    nomes.reserve(t->colunas.size());
    for (const auto& c : t->colunas)
        nomes.push_back(minusculas_unicode(c));
    const auto chaves = std::make_shared<const ColunasOrigem>(std::move(nomes));

    if (t->registos < 1) return;
    Conteudo conteudo(fd.fd(), false);
    LeitorLinhas leitor(conteudo, maximo_linha_);
    std::string linha;
    int64_t lidas = 0;
    // The indexed count bounds the walk, which stops it from running into the next table.
    while (lidas < t->registos) {
        bool lida = false;
        try {
            lida = leitor.proxima(linha);
        } catch (const FalhaLeitura& falha) {
            throw erro_msg(falha.descricao);
        }
        if (!lida) break;
        if (!utf8_valido(linha)) throw erro_msg("linha que não é UTF-8 válido");
        const std::string texto = classificavel(linha);
        // Blank lines between records are passed over, as the index did.
        if (texto.empty()) continue;
        // Another kind of line ends the table early, and the shortage is then reported as a
        // warning rather than an error.
        if (texto.front() != '[') break;
        std::vector<ValorOrigem> lidos;
        lidos.reserve(chaves->size());
        if (!LeitorRegisto(texto).ler(chaves->size(), lidos)) {
            json valores;
            try {
                valores = ler_json_pedido(texto, "o registo", ChavesRepetidas::ultima);
            } catch (const Erro& e) {
                throw erro_msg(tabela + ": registo inválido no ficheiro (" + e.texto() + ")");
            }
            if (!valores.is_array())
                throw erro_msg(tabela + ": registo inválido no ficheiro (o registo não é uma lista)");
            // The quick reader may have stored values before giving up: for [1,"a",{}] it leaves 1
            // and "a". Without clearing, the row would start with them twice.
            lidos.clear();
            // Values beyond the known columns are dropped, and a shorter record gives a row with
            // fewer values than columns.
            const size_t n = std::min(chaves->size(), valores.size());
            for (size_t i = 0; i < n; ++i)
                lidos.push_back(valor_de_registo(valores[i]));
        }
        ++lidas;
        cada(LinhaOrigem(chaves, std::move(lidos)));
    }
    if (lidas < t->registos)
        avisos.push_back(tabela + ": só foram lidos " + std::to_string(lidas) + " dos " +
                         std::to_string(t->registos) + " registos do ficheiro.");
}

// Takes a path as pasted with quotes around it. Trimming comes first, so blanks outside the quotes
// don't hide them, while blanks inside stay. The a < b tests make a text of nothing but quotes
// come out empty.
std::string limpar_caminho(std::string_view caminho) {
    std::string s = aparar(caminho);
    size_t a = 0, b = s.size();
    while (a < b && s[a] == '"')
        ++a;
    while (b > a && s[b - 1] == '"')
        --b;
    return s.substr(a, b - a);
}

std::filesystem::path pasta_temporaria_importacao(const std::filesystem::path& pasta_dados) {
    return pasta_dados / "importacao";
}

std::unique_ptr<FicheiroExportacao> abrir_exportacao(std::string_view caminho,
                                                     const std::filesystem::path& pasta_temporaria,
                                                     const LimitesExportacao& limites) {
    const std::string limpo = limpar_caminho(caminho);
    std::error_code ec;
    // The error_code form turns an inaccessible path into false, so it gets the same message as a
    // missing file.
    if (limpo.empty() || !std::filesystem::is_regular_file(limpo, ec))
        throw erro_msg("Ficheiro não encontrado: " + limpo);
    // The task captures copies, so it doesn't depend on the caller's path and limits staying
    // alive.
    auto futuro = execucao().em_bloqueio(
        [limpo, pasta_temporaria, limites] { return indexar(limpo, pasta_temporaria, limites); });
    try {
        return futuro.get();
    } catch (const Erro&) {
        // An Erro already carries its message for the user and passes unchanged; other standard
        // exceptions, such as a failed allocation, are converted so that callers have one type to
        // handle.
        throw;
    } catch (const std::exception& x) {
        throw erro_msg(x.what());
    }
}

// Maps a JSON value to the source types: true and false become 1 and 0, while null and nested
// lists become Nulo.
ValorOrigem valor_de_registo(const json& v) {
    switch (v.type()) {
        case json::value_t::boolean:
            return int64_t{v.get<bool>() ? 1 : 0};
        case json::value_t::number_integer:
            return v.get<int64_t>();
        case json::value_t::number_unsigned: {
            uint64_t u = v.get<uint64_t>();
            // The JSON library reads non-negative integers as unsigned, so ordinary ones such as 5
            // come through here and must become int64_t. Only those above 9223372036854775807 turn
            // into a double, with the loss of precision that brings.
            if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return static_cast<int64_t>(u);
            return static_cast<double>(u);
        }
        case json::value_t::number_float:
            return v.get<double>();
        case json::value_t::string:
            return v.get<std::string>();
        case json::value_t::object: {
            // Binary content arrives as an object with a base64 text under "b64". A different
            // object, or text that fails strict decoding, becomes Nulo instead of stopping the
            // import.
            auto it = v.find("b64");
            if (it == v.end() || !it->is_string()) return Nulo{};
            auto bytes = base64_decodificar_estrito(it->get_ref<const std::string&>());
            if (!bytes) return Nulo{};
            return BytesOrigem(bytes->begin(), bytes->end());
        }
        default:
            return Nulo{};
    }
}

}  // namespace vormali
