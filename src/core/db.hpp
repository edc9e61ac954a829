// Database access: one SQLite file in WAL mode, a pool of at most 8 connections, the write transaction, rows
// as JSON, and the opening of the database with its migrations.
//
// Thread-safety: `Pool` is thread-safe. A `Conexao` (and the `Instrucao`s prepared on it) is used by one
// borrower at a time: obtain it from the pool with `Pool::obter()` or `iniciar_transacao()`, use it on that
// thread, let the guard give it back. Only the pool opens a connection, and only the pool and the call's
// write scope (core/escrita.hpp) set what it asks before a write. Every error of the database layer is thrown
// as `Erro` of kind Db.
//
//   auto c = estado.pool->obter();
//   auto nome = c->valor<std::string>("SELECT nome FROM artigos WHERE id = ?", id);
//
//   auto tx = iniciar_transacao(*estado.pool);
//   tx->executar("UPDATE stock SET quantidade = quantidade - ? WHERE artigo_id = ?", q, id);
//   tx.confirmar();   // dropped without confirmar() -> ROLLBACK
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/erro.hpp"
#include "core/json.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vormali {

struct ScriptMigracao;
class Conexao;
class EscopoEscrita;
class VigiaEscrita;

// A prepared statement, taken from its connection's cache; reset and unbound when it goes out of scope.
class Instrucao {
  public:
    Instrucao(Conexao& c, sqlite3_stmt* st, bool em_cache);
    Instrucao(Instrucao&& o) noexcept;
    Instrucao(const Instrucao&) = delete;
    Instrucao& operator=(const Instrucao&) = delete;
    Instrucao& operator=(Instrucao&&) = delete;
    ~Instrucao();

    // Binding, 1-based. Optional values and json null bind NULL; a json string binds its text, a json number
    // its number, a json bool 0/1, any other json value its serialised text.
    void ligar(int i, std::nullptr_t);
    void ligar(int i, int64_t v);
    void ligar(int i, int v) { ligar(i, static_cast<int64_t>(v)); }
    void ligar(int i, unsigned v) { ligar(i, static_cast<int64_t>(v)); }
    void ligar(int i, long long v) { ligar(i, static_cast<int64_t>(v)); }
    void ligar(int i, bool v) { ligar(i, static_cast<int64_t>(v ? 1 : 0)); }
    void ligar(int i, double v);
    void ligar(int i, std::string_view v);
    void ligar(int i, const std::string& v) { ligar(i, std::string_view(v)); }
    void ligar(int i, const char* v) { ligar(i, std::string_view(v)); }
    void ligar(int i, const json& v);
    void ligar_blob(int i, std::span<const uint8_t> v);
    template <class T>
    void ligar(int i, const std::optional<T>& v) {
        if (v)
            ligar(i, *v);
        else
            ligar(i, nullptr);
    }
    template <class... A>
    void ligar_todos(const A&... a) {
        int i = 0;
        (ligar(++i, a), ...);
    }

    // Steps the statement: true when a row is ready, false when done.
    bool passo();
    // Runs to completion; returns the rows changed.
    int64_t executar();

    int colunas() const;
    bool nulo(int col) const;
    int64_t inteiro(int col) const;
    double real(int col) const;
    std::string texto(int col) const;
    std::vector<uint8_t> blob(int col) const;
    std::optional<int64_t> inteiro_opcional(int col) const;
    std::optional<double> real_opcional(int col) const;
    std::optional<std::string> texto_opcional(int col) const;
    std::string nome_coluna(int col) const;
    // The current row as a JSON object (see linha_json).
    json linha() const;

    template <class T>
    T coluna(int col) const;

    sqlite3_stmt* bruta() const { return st_; }

  private:
    Conexao* c_;
    sqlite3_stmt* st_;
    bool em_cache_;
};

// One open SQLite connection with the program's settings (WAL, synchronous NORMAL, foreign keys, busy 10 s),
// the collation "PT" (texts in Portuguese order, for "ORDER BY nome COLLATE PT"), the functions of the names'
// sort keys (core/ordem_nomes.hpp) and a cache of prepared statements. Opened by its pool only: a body never
// opens one of its own.
class Conexao {
  public:
    ~Conexao();
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    // A private database in memory, with nobody's data in it (the schema a copy is compared with is built
    // there): the only connection a body may open itself. Throws Erro Db.
    static std::unique_ptr<Conexao> em_memoria();

    sqlite3* bruta() const { return db_; }

    // Runs a batch of statements without parameters.
    void executar_lote(std::string_view sql);
    // Prepares (or takes from the cache) one statement.
    Instrucao preparar(std::string_view sql);

    // One statement with bound arguments run to completion; returns the rows changed.
    template <class... A>
    int64_t executar(std::string_view sql, const A&... a) {
        auto st = preparar(sql);
        st.ligar_todos(a...);
        return st.executar();
    }
    // Every row as a JSON array of objects.
    template <class... A>
    json linhas(std::string_view sql, const A&... a) {
        auto st = preparar(sql);
        st.ligar_todos(a...);
        json r = json::array();
        while (st.passo())
            r.push_back(st.linha());
        return r;
    }
    // The first row as a JSON object, or none.
    template <class... A>
    std::optional<json> linha(std::string_view sql, const A&... a) {
        auto st = preparar(sql);
        st.ligar_todos(a...);
        if (!st.passo()) return std::nullopt;
        return st.linha();
    }
    // The first column of the first row, or none when there is no row or the value is NULL.
    template <class T, class... A>
    std::optional<T> valor(std::string_view sql, const A&... a) {
        auto st = preparar(sql);
        st.ligar_todos(a...);
        if (!st.passo() || st.nulo(0)) return std::nullopt;
        return st.template coluna<T>(0);
    }

    int64_t ultimo_id() const;
    int64_t alteracoes() const;
    bool em_transacao() const;
    // Throws the connection's current error as Erro Db, with its extended result code.
    [[noreturn]] void falhar() const;
    std::string mensagem_erro() const;

  private:
    friend class Instrucao;
    friend class Pool;
    friend class Transacao;
    friend class EscopoEscrita;
    // Opens (creating when missing) the file. Throws Erro Db.
    explicit Conexao(const std::filesystem::path& ficheiro);
    // Every COMMIT of a write transaction: refused (turned into a ROLLBACK) when the watcher says so, or, on
    // a connection without one, when it would write the database of a call its thread works for; else
    // counted.
    static int ao_confirmar(void* conexao);
    void devolver(sqlite3_stmt* st);

    std::chrono::steady_clock::time_point criada_em_;
    std::chrono::steady_clock::time_point devolvida_em_;
    // Asked before every statement that writes and at every COMMIT (core/escrita.hpp); none by default.
    VigiaEscrita* vigia_ = nullptr;
    // Counted at every COMMIT of a write transaction that goes through (the pool's count).
    std::atomic<uint64_t>* confirmacoes_ = nullptr;
    // The pool's count of the virtual machine's operations, added to as each statement is done with.
    std::atomic<uint64_t>* passos_ = nullptr;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    std::unordered_map<sqlite3_stmt*, bool> em_uso_;
};

struct ConfigPool {
    std::filesystem::path ficheiro;
    size_t maximo = 8;
    std::chrono::milliseconds espera{30000};
    std::chrono::seconds vida{1800};
    std::chrono::seconds ocioso{600};
};

class Pool;

// A connection lent by the pool; gives it back when it goes out of scope.
class Emprestimo {
  public:
    Emprestimo(std::shared_ptr<Pool> pool, std::unique_ptr<Conexao> c);
    // A connection someone else holds, lent without being owned: nothing is given back.
    explicit Emprestimo(Conexao& c) : partilhada_(&c) {}
    // A use of the connection of the call running on this thread (EscopoEscrita::usar), ended when it goes
    // out of scope.
    explicit Emprestimo(EscopoEscrita& escopo);
    Emprestimo(Emprestimo&& o) noexcept;
    Emprestimo& operator=(Emprestimo&& o) noexcept;
    ~Emprestimo();
    Conexao* operator->() const { return c_ ? c_.get() : partilhada_; }
    Conexao& operator*() const { return *operator->(); }
    explicit operator bool() const { return c_ || partilhada_; }

  private:
    void devolver();
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Conexao> c_;
    Conexao* partilhada_ = nullptr;
    EscopoEscrita* escopo_ = nullptr;
};

// The connection pool: at most `maximo` connections, opened on demand, lent first come first served.
class Pool : public std::enable_shared_from_this<Pool> {
  public:
    static std::shared_ptr<Pool> criar(ConfigPool config);

    // Borrows a connection, waiting at most the configured time. Throws Erro Db on time-out or open failure.
    // On the thread of a call (core/escrita.hpp) this is a use of the call's own connection.
    Emprestimo obter();
    // A connection for a read transaction: the call's own once its transaction is open, another one (that
    // refuses writes) before; elsewhere as obter().
    Emprestimo obter_para_leitura();

    template <class... A>
    int64_t executar(std::string_view sql, const A&... a) {
        return obter()->executar(sql, a...);
    }
    template <class... A>
    json linhas(std::string_view sql, const A&... a) {
        return obter()->linhas(sql, a...);
    }
    template <class... A>
    std::optional<json> linha(std::string_view sql, const A&... a) {
        return obter()->linha(sql, a...);
    }
    template <class T, class... A>
    std::optional<T> valor(std::string_view sql, const A&... a) {
        return obter()->template valor<T>(sql, a...);
    }

    const ConfigPool& config() const { return config_; }

    // The write transactions committed on the pool's connections since it was made (counted by a commit
    // hook; tests and benchmarks read it).
    uint64_t confirmacoes() const { return confirmacoes_.load(std::memory_order_relaxed); }
    // The operations of SQLite's virtual machine that the statements of the pool's connections ran, counted
    // as each statement is done with: how much work the reads did, whatever the machine's load (tests and
    // benchmarks read it).
    uint64_t passos() const { return passos_.load(std::memory_order_relaxed); }

    // Marks the database damaged (the quick check found damage): from then on every write transaction is
    // refused with kTextoBaseDanificada and every connection lent is read-only ("PRAGMA query_only"), until
    // the program starts again on a restored database.
    void marcar_danificada() { danificada_ = true; }
    bool danificada() const { return danificada_; }

    // What holds the database's write lock for long while it runs, as its holder declares it (OcupacaoLonga):
    // a call's write refused meanwhile because the database stayed busy past the wait answers this text
    // instead of the database's own. None when nothing is declared.
    std::optional<std::string> ocupacao() const;

    // The clean end of the program: writes the write-ahead log into the database file ("PRAGMA
    // wal_checkpoint(TRUNCATE)") and closes every idle connection, so that the file alone holds every
    // committed row. From then on the pool lends nothing (Erro Db); a connection still lent is closed when it
    // comes back. Throws Erro Db when the checkpoint fails; the pool is closed all the same.
    void fechar();

  private:
    friend class Emprestimo;
    friend class EscopoEscrita;
    explicit Pool(ConfigPool config) : config_(std::move(config)) {}
    // The lending itself, first come first served.
    Emprestimo emprestar();
    void devolver(std::unique_ptr<Conexao> c);
    void saltar_abandonadas();  // REQUIRES: m_ held
    std::atomic<bool> danificada_{false};
    std::atomic<uint64_t> confirmacoes_{0};
    std::atomic<uint64_t> passos_{0};
    friend class OcupacaoLonga;
    mutable std::mutex m_ocupacao_;
    std::optional<std::string> ocupacao_;  // GUARDED_BY(m_ocupacao_)

    ConfigPool config_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Conexao>> livres_;
    size_t abertas_ = 0;
    uint64_t proxima_senha_ = 0;
    uint64_t a_servir_ = 0;
    std::vector<uint64_t> abandonadas_;  // turns of callers that gave up waiting
    bool fechada_ = false;
};

// A write transaction: "BEGIN IMMEDIATE" on a borrowed connection, or, on a connection already inside a
// transaction (a call's, core/escrita.hpp), a savepoint of it; rolled back unless confirmed.
class Transacao {
  public:
    explicit Transacao(Emprestimo e);
    // On a connection the caller holds.
    explicit Transacao(Conexao& c) : Transacao(Emprestimo(c)) {}
    Transacao(Transacao&&) noexcept = default;
    ~Transacao();
    Conexao* operator->() const { return &*e_; }
    Conexao& conexao() const { return *e_; }
    // COMMIT (or RELEASE of the savepoint). Throws Erro Db; the transaction is then rolled back.
    void confirmar();

  private:
    friend Transacao iniciar_transacao_da_chamada(Pool& pool);
    // The call's own transaction (core/escrita.hpp): no statement of its own.
    Transacao(Emprestimo e, EscopoEscrita& chamada) : e_(std::move(e)), chamada_(&chamada) {}

    Emprestimo e_;
    bool ativa_ = true;
    bool ponto_ = false;                // a savepoint of the transaction the connection was in
    EscopoEscrita* chamada_ = nullptr;  // the call's transaction itself, its scope
};

// Declares, for its lifetime, what holds the pool's database for long (an import's one transaction), with the
// text a write of another call refused meanwhile answers (Pool::ocupacao): what is running and when to try
// again. Made once the holder has the write lock; there is one such lock, so one holder at a time.
class OcupacaoLonga {
  public:
    OcupacaoLonga(Pool& pool, std::string texto);
    ~OcupacaoLonga();
    OcupacaoLonga(const OcupacaoLonga&) = delete;
    OcupacaoLonga& operator=(const OcupacaoLonga&) = delete;

  private:
    Pool& pool_;
};

inline constexpr const char* kTextoBaseDanificada =
    "A base de dados está danificada: não são aceites alterações até restaurar uma cópia de segurança.";

// Begins a write transaction on a connection of the pool. Throws Erro Db, or Erro Msg kTextoBaseDanificada on
// a database marked damaged.
Transacao iniciar_transacao(Pool& pool);

// SQLite's quick check of the database ("PRAGMA quick_check"): none when it finds nothing wrong, else the
// first problem it reports (SQLite's own text). Never throws: a check that cannot run is itself the problem.
std::optional<std::string> verificar_base_dados(Pool& pool);

// A read transaction: a plain (deferred) "BEGIN" on a borrowed connection, so that the reads made through it
// see one state of the database; it writes nothing and ends (ROLLBACK) when it goes out of scope. On a
// connection already inside a transaction (which sees one state already) it begins and ends nothing.
//
//   auto l = iniciar_leitura(*e.pool);
//   auto a = l->linhas("SELECT ..."); auto b = l->valor<int64_t>("SELECT ...");   // one snapshot
class Leitura {
  public:
    explicit Leitura(Emprestimo e) : e_(std::move(e)), propria_(!e_->em_transacao()) {
        if (propria_) e_->executar_lote("BEGIN");
    }
    Leitura(Leitura&& o) noexcept : e_(std::move(o.e_)), propria_(std::exchange(o.propria_, false)) {}
    ~Leitura() {
        try {
            if (propria_ && e_ && e_->em_transacao()) e_->executar_lote("ROLLBACK");
        } catch (const Erro&) {
        }
    }
    Conexao* operator->() const { return &*e_; }
    Conexao& conexao() const { return *e_; }

  private:
    Emprestimo e_;
    bool propria_;
};

// Begins a read transaction on a connection of the pool. Throws Erro Db.
inline Leitura iniciar_leitura(Pool& pool) {
    return Leitura(pool.obter_para_leitura());
}

// Opens "sardup.db" (or the given file): the pool, one connection opened at once, the embedded migrations
// applied. Throws Erro Db (cannot open) or Erro Migracao.
std::shared_ptr<Pool> abrir_base_dados(const std::filesystem::path& ficheiro);
// The same with a chosen list of scripts (tests and tools).
std::shared_ptr<Pool> abrir_base_dados(const std::filesystem::path& ficheiro,
                                       std::span<const ScriptMigracao> scripts);

// Whether the error is a database refusal for a repeated value of a UNIQUE index or a primary key.
bool violacao_unicidade(const Erro& e);

// A result row as a JSON object keyed by column name (see Instrucao::linha).
json linha_json(const Instrucao& st);
// Every row of a statement without parameters.
json consultar_linhas(Pool& pool, std::string_view sql);
// Every row of a statement with one integer parameter.
json consultar_linhas_id(Pool& pool, std::string_view sql, int64_t id);

template <>
inline int64_t Instrucao::coluna<int64_t>(int col) const {
    return inteiro(col);
}
template <>
inline int Instrucao::coluna<int>(int col) const {
    return static_cast<int>(inteiro(col));
}
template <>
inline bool Instrucao::coluna<bool>(int col) const {
    return inteiro(col) != 0;
}
template <>
inline double Instrucao::coluna<double>(int col) const {
    return real(col);
}
template <>
inline std::string Instrucao::coluna<std::string>(int col) const {
    return texto(col);
}
}  // namespace vormali
