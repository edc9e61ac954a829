// SQLite connections, statements, the pool, the write transaction and rows as JSON.
#include "core/db.hpp"

#include <pthread.h>
#include <sqlite3.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/cripto.hpp"
#include "core/db_geracao.hpp"
#include "core/escrita.hpp"
#include "core/migracoes.hpp"
#include "core/ordem_nomes.hpp"

namespace vormali {

// How many times a statement met by a change of the schema is prepared or run again (SQLite's own figure for
// a step).
constexpr int kTentativasEsquema = 50;

namespace {

// Whether the statement writes the database: SQLite's own answer, except for "VACUUM INTO", which it counts
// as a write but which only reads this database (it writes a copy elsewhere, and cannot run inside a
// transaction).
bool escreve_na_base(sqlite3_stmt* st) {
    if (sqlite3_stmt_readonly(st)) return false;
    const char* sql = sqlite3_sql(st);
    if (!sql) return true;
    std::string_view t(sql);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    auto palavra = [&t](std::string_view p) {
        if (t.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(t[i])) != p[i]) return false;
        if (t.size() > p.size() && !std::isspace(static_cast<unsigned char>(t[p.size()]))) return false;
        t.remove_prefix(p.size());
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
            t.remove_prefix(1);
        return true;
    };
    if (!palavra("VACUUM")) return true;
    // VACUUM [schema] INTO ...
    if (palavra("INTO")) return false;
    while (!t.empty() && !std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
        t.remove_prefix(1);
    return !palavra("INTO");
}

}  // namespace

// ---- Instrucao
// ----------------------------------------------------------------------------------------------

Instrucao::Instrucao(Conexao& c, sqlite3_stmt* st, bool em_cache) : c_(&c), st_(st), em_cache_(em_cache) {}

Instrucao::Instrucao(Instrucao&& o) noexcept : c_(o.c_), st_(o.st_), em_cache_(o.em_cache_) {
    o.st_ = nullptr;
}

Instrucao::~Instrucao() {
    if (!st_) return;
    if (c_->passos_)
        c_->passos_->fetch_add(static_cast<uint64_t>(sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_VM_STEP, 1)),
                               std::memory_order_relaxed);
    if (em_cache_)
        c_->devolver(st_);
    else
        sqlite3_finalize(st_);
}

void Instrucao::ligar(int i, std::nullptr_t) {
    if (sqlite3_bind_null(st_, i) != SQLITE_OK) c_->falhar();
}
void Instrucao::ligar(int i, int64_t v) {
    if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) c_->falhar();
}
void Instrucao::ligar(int i, double v) {
    if (sqlite3_bind_double(st_, i, v) != SQLITE_OK) c_->falhar();
}
void Instrucao::ligar(int i, std::string_view v) {
    if (sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        c_->falhar();
}
void Instrucao::ligar_blob(int i, std::span<const uint8_t> v) {
    if (sqlite3_bind_blob64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT) != SQLITE_OK) c_->falhar();
}
void Instrucao::ligar(int i, const json& v) {
    switch (v.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            ligar(i, nullptr);
            break;
        case json::value_t::string:
            ligar(i, std::string_view(v.get_ref<const std::string&>()));
            break;
        case json::value_t::boolean:
            ligar(i, v.get<bool>());
            break;
        case json::value_t::number_integer:
            ligar(i, v.get<int64_t>());
            break;
        case json::value_t::number_unsigned:
            ligar(i, static_cast<int64_t>(v.get<uint64_t>()));
            break;
        case json::value_t::number_float:
            ligar(i, v.get<double>());
            break;
        default:
            ligar(i, std::string_view(v.dump()));
            break;
    }
}

bool Instrucao::passo() {
    const bool inicio = !sqlite3_stmt_busy(st_);
    // A statement that writes asks the connection's watcher first (a call's transaction opens here).
    if (c_->vigia_ && inicio && escreve_na_base(st_)) c_->vigia_->antes_de_escrever(*c_);
    int rc = sqlite3_step(st_);
    // A statement whose schema changed is prepared again by the step, and that prepare may meet the next
    // change (see Conexao::preparar): at its start it has done nothing yet and is run again.
    for (int vez = 0; rc == SQLITE_SCHEMA && inicio && vez < kTentativasEsquema; ++vez) {
        sqlite3_reset(st_);
        rc = sqlite3_step(st_);
    }
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_->falhar();
}

int64_t Instrucao::executar() {
    while (passo()) {
    }
    return sqlite3_changes64(c_->bruta());
}

int Instrucao::colunas() const {
    return sqlite3_column_count(st_);
}
bool Instrucao::nulo(int col) const {
    return sqlite3_column_type(st_, col) == SQLITE_NULL;
}
int64_t Instrucao::inteiro(int col) const {
    return sqlite3_column_int64(st_, col);
}
double Instrucao::real(int col) const {
    return sqlite3_column_double(st_, col);
}
std::string Instrucao::texto(int col) const {
    auto p = sqlite3_column_text(st_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, col));
}
std::vector<uint8_t> Instrucao::blob(int col) const {
    auto p = static_cast<const uint8_t*>(sqlite3_column_blob(st_, col));
    if (!p) return {};
    return std::vector<uint8_t>(p, p + sqlite3_column_bytes(st_, col));
}
std::optional<int64_t> Instrucao::inteiro_opcional(int col) const {
    if (nulo(col)) return std::nullopt;
    return inteiro(col);
}
std::optional<double> Instrucao::real_opcional(int col) const {
    if (nulo(col)) return std::nullopt;
    return real(col);
}
std::optional<std::string> Instrucao::texto_opcional(int col) const {
    if (nulo(col)) return std::nullopt;
    return texto(col);
}
std::string Instrucao::nome_coluna(int col) const {
    const char* n = sqlite3_column_name(st_, col);
    return n ? n : "";
}

json Instrucao::linha() const {
    json o = json::object();
    int n = colunas();
    for (int i = 0; i < n; ++i) {
        json v;
        switch (sqlite3_column_type(st_, i)) {
            case SQLITE_INTEGER:
                v = inteiro(i);
                break;
            case SQLITE_FLOAT: {
                double d = real(i);
                if (std::isfinite(d)) v = d;
                break;
            }
            case SQLITE_TEXT: {
                std::string t = texto(i);
                if (utf8_valido(t)) v = std::move(t);
                break;
            }
            default:
                break;  // NULL and blobs
        }
        o[nome_coluna(i)] = std::move(v);
    }
    return o;
}

json linha_json(const Instrucao& st) {
    return st.linha();
}

// ---- Conexao
// ------------------------------------------------------------------------------------------------

namespace {

// How long a statement waits for a lock another connection holds.
constexpr int kEsperaOcupadaMs = 10000;

// A connection SQLite opens outside the pool (a body's own sqlite3_open, a tool's) gets a commit hook that
// refuses a COMMIT writing the database of a call its thread works for; a connection of a pool puts its own
// hook in its place.
int recusar_commit_alheio(void* db) {
    return commit_alheio_recusado(static_cast<sqlite3*>(db)) ? 1 : 0;
}

int ao_abrir_ligacao(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(db, recusar_commit_alheio, db);
    return SQLITE_OK;
}

void instalar_regra_de_commits() {
    static const bool instalada = [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(ao_abrir_ligacao));
        return true;
    }();
    (void)instalada;
}

// The collation "PT": texts as Portuguese sorts them ("Água" among the a's, "Óleo" among the o's), case and
// accents telling apart only texts otherwise equal. Lists name it in their ORDER BY; no table, index or view
// does, so the file reads the same in any SQLite. Each connection has a collator of its own, as one collator
// is not for two threads at once; without one (ICU failed to give it) the bytes decide.
int comparar_portugues(void* colador, int na, const void* a, int nb, const void* b) {
    if (colador) {
        UErrorCode estado = U_ZERO_ERROR;
        const UCollationResult r =
            ucol_strcollUTF8(static_cast<UCollator*>(colador), static_cast<const char*>(a), na,
                             static_cast<const char*>(b), nb, &estado);
        if (U_SUCCESS(estado)) return r;
    }
    const int n = std::min(na, nb);
    const int c = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
    return c != 0 ? c : na - nb;
}

void fechar_colador(void* colador) {
    if (colador) ucol_close(static_cast<UCollator*>(colador));
}

int registar_colacao_portugues(sqlite3* db) {
    UErrorCode estado = U_ZERO_ERROR;
    UCollator* colador = ucol_open("pt", &estado);
    if (U_FAILURE(estado)) {
        if (colador) ucol_close(colador);
        colador = nullptr;
    }
    const int rc =
        sqlite3_create_collation_v2(db, "PT", SQLITE_UTF8, colador, comparar_portugues, fechar_colador);
    // A registration that fails leaves the collator to its caller.
    if (rc != SQLITE_OK) fechar_colador(colador);
    return rc;
}

}  // namespace

std::unique_ptr<Conexao> Conexao::em_memoria() {
    return std::unique_ptr<Conexao>(new Conexao(":memory:"));
}

int Conexao::ao_confirmar(void* conexao) {
    auto* c = static_cast<Conexao*>(conexao);
    if (c->vigia_) {
        if (!c->vigia_->pode_confirmar()) return 1;
    } else if (commit_alheio_recusado(c->db_)) {
        return 1;
    }
    if (c->confirmacoes_) c->confirmacoes_->fetch_add(1, std::memory_order_relaxed);
    return 0;
}

namespace {

char minuscula_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Eight bytes at once, for contem: a byte repeated in each of them; the ASCII capitals among them made small
// (every other byte as it is); whether one of them is a given byte. Each sum stays within its byte, as the
// bytes' high bits are kept apart first.
constexpr uint64_t repetido(unsigned char b) {
    return 0x0101010101010101ULL * b;
}
constexpr uint64_t kBaixos7 = repetido(0x7f), kAltos = repetido(0x80);

uint64_t minusculas_ascii(uint64_t w) {
    const uint64_t h = w & kBaixos7;
    const uint64_t maiusculas = (h + repetido(0x80 - 'A')) & ~(h + repetido(0x7f - 'Z')) & ~w & kAltos;
    return w | (maiusculas >> 2);  // 0x20 in each capital's byte
}

bool tem_byte(uint64_t w, uint64_t byte_repetido) {
    const uint64_t x = w ^ byte_repetido;
    return (~(((x & kBaixos7) + kBaixos7) | x) & kAltos) != 0;
}

// The text looked for, made small once for the statement.
struct Procurado {
    std::string texto;
    uint64_t primeiro = 0;  // its first byte in each of eight
};

// contem(procurado, texto, ...): 1 when `procurado` sits in one of the texts as "LIKE '%procurado%'" finds it
// (ASCII letters without case, every other byte as it is), 0 otherwise; a NULL text holds nothing. For a
// `procurado` without "%" or "_", which LIKE would read as wildcards. A list that looks for a text in several
// columns of every row it walks asks it once a row, at a fraction of what four LIKEs cost: most rows hold
// the text's first letter nowhere, which eight bytes at a time tell.
void contem(sqlite3_context* ctx, int n, sqlite3_value** v) {
    auto* procurado = static_cast<Procurado*>(sqlite3_get_auxdata(ctx, 0));
    if (!procurado) {
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
        if (!p) {
            sqlite3_result_null(ctx);
            return;
        }
        procurado = new Procurado{std::string(p, static_cast<size_t>(sqlite3_value_bytes(v[0])))};
        for (char& c : procurado->texto)
            c = minuscula_ascii(c);
        if (!procurado->texto.empty())
            procurado->primeiro = repetido(static_cast<unsigned char>(procurado->texto[0]));
        sqlite3_set_auxdata(ctx, 0, procurado, [](void* x) { delete static_cast<Procurado*>(x); });
        procurado = static_cast<Procurado*>(sqlite3_get_auxdata(ctx, 0));
        if (!procurado) return sqlite3_result_error_nomem(ctx);
    }
    const std::string& q = procurado->texto;
    const size_t m = q.size();
    // Whether the text looked for starts at one of the bytes from `x` to `ate`.
    auto comeca_em = [&q, m](const char* x, const char* ate) {
        for (; x <= ate; ++x) {
            size_t k = 0;
            while (k < m && minuscula_ascii(x[k]) == q[k])
                ++k;
            if (k == m) return true;
        }
        return false;
    };
    for (int i = 1; i < n; ++i) {
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v[i]));
        if (!t) continue;
        if (m == 0) return sqlite3_result_int(ctx, 1);
        const size_t tamanho = static_cast<size_t>(sqlite3_value_bytes(v[i]));
        if (tamanho < m) continue;
        const char* const ultimo = t + (tamanho - m);  // the last byte the text looked for can start at
        if (tamanho < 8) {
            if (comeca_em(t, ultimo)) return sqlite3_result_int(ctx, 1);
            continue;
        }
        // Each eight bytes from the start, the last eight ending at the text's end.
        for (size_t inicio = 0; inicio <= tamanho - m; inicio += 8) {
            const char* const bloco = t + std::min(inicio, tamanho - 8);
            uint64_t w;
            std::memcpy(&w, bloco, sizeof w);
            if (tem_byte(minusculas_ascii(w), procurado->primeiro) &&
                comeca_em(bloco, std::min(bloco + 7, ultimo)))
                return sqlite3_result_int(ctx, 1);
        }
    }
    sqlite3_result_int(ctx, 0);
}

}  // namespace

Conexao::Conexao(const std::filesystem::path& ficheiro) {
    // SQLite's count of the memory it holds takes one lock for the whole process on every allocation, and
    // readers on several threads (the reports read in runs of dates, the API's requests) queued on it. Set
    // once, before the library starts; nothing here reads that count.
    static const bool sem_contagem_memoria = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)sem_contagem_memoria;
    instalar_regra_de_commits();
    int rc = sqlite3_open_v2(ficheiro.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        int codigo = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Erro::db(msg, codigo);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_commit_hook(db_, ao_confirmar, this);
    for (int (*registar)(sqlite3*) : {registar_colacao_portugues, registar_funcoes_ordem})
        if (const int rc_registo = registar(db_); rc_registo != SQLITE_OK) {
            const std::string msg = sqlite3_errstr(rc_registo);
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw Erro::db(msg, rc_registo);
        }
    sqlite3_create_function_v2(db_, "contem", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, contem, nullptr, nullptr, nullptr);
    try {
        sqlite3_busy_timeout(db_, kEsperaOcupadaMs);
        // Every commit syncs the log (FULL): a power cut must not take back a signed document whose receipt
        // was printed, nor let its number go to another sale. Sorts and temporary results stay in memory,
        // and each connection keeps 8 MB of pages. The file is
        // not memory-mapped: after any write, every connection drops and maps the whole file again at its
        // next read, and under steady writes (each API request writes its log row) the remapping on every
        // thread cost more than the copies it saves; the reports read as fast without it. A log that one
        // large transaction (an import) made longer than 16 MB is cut back to that when it starts again
        // (see Checkpoints).
        executar_lote(
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; "
            "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -8000; PRAGMA journal_size_limit = 16777216;");
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
    criada_em_ = devolvida_em_ = std::chrono::steady_clock::now();
}

Conexao::~Conexao() {
    for (auto& [sql, st] : cache_)
        sqlite3_finalize(st);
    if (db_) sqlite3_close_v2(db_);
}

std::string Conexao::mensagem_erro() const {
    return sqlite3_errmsg(db_);
}

void Conexao::falhar() const {
    throw Erro::db(mensagem_erro(), sqlite3_extended_errcode(db_));
}

void Conexao::executar_lote(std::string_view sql) {
    std::string s(sql);
    if (vigia_) {
        // Statement by statement, so that the watcher sees each one that writes.
        const char* resto = s.c_str();
        while (*resto) {
            sqlite3_stmt* bruta = nullptr;
            const char* fim = nullptr;
            if (sqlite3_prepare_v2(db_, resto, -1, &bruta, &fim) != SQLITE_OK) falhar();
            resto = fim;
            if (!bruta) continue;  // white space or a comment
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(bruta, sqlite3_finalize);
            if (vigia_ && escreve_na_base(bruta)) vigia_->antes_de_escrever(*this);
            int rc = SQLITE_ROW;
            while (rc == SQLITE_ROW)
                rc = sqlite3_step(bruta);
            if (rc != SQLITE_DONE) falhar();
        }
        return;
    }
    char* msg = nullptr;
    if (int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &msg); rc != SQLITE_OK) {
        std::string texto = msg ? msg : mensagem_erro();
        sqlite3_free(msg);
        throw Erro::db(texto, rc);
    }
}

Instrucao Conexao::preparar(std::string_view sql) {
    std::string chave(sql);
    auto it = cache_.find(chave);
    if (it != cache_.end()) {
        bool& usado = em_uso_[it->second];
        if (!usado) {
            usado = true;
            return Instrucao(*this, it->second, true);
        }
    }
    sqlite3_stmt* st = nullptr;
    bool guardar = it == cache_.end();
    // SQLITE_SCHEMA says that the schema changed while the statement was prepared (another connection's
    // DDL, as the history import's indexes): transient, but SQLite prepares again only once (under load,
    // right after an import, a prepare answered "no such table" for a table that was always there).
    int rc = SQLITE_SCHEMA;
    for (int vez = 0; rc == SQLITE_SCHEMA && vez < kTentativasEsquema; ++vez)
        rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                guardar ? SQLITE_PREPARE_PERSISTENT : 0, &st, nullptr);
    if (rc != SQLITE_OK) falhar();
    if (!st) throw Erro::db("instrução vazia");
    if (guardar) {
        cache_.emplace(std::move(chave), st);
        em_uso_[st] = true;
    }
    return Instrucao(*this, st, guardar);
}

void Conexao::devolver(sqlite3_stmt* st) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    em_uso_[st] = false;
}

int64_t Conexao::ultimo_id() const {
    return sqlite3_last_insert_rowid(db_);
}
int64_t Conexao::alteracoes() const {
    return sqlite3_changes64(db_);
}
bool Conexao::em_transacao() const {
    return sqlite3_get_autocommit(db_) == 0;
}

// ---- Checkpoints
// ---------------------------------------------------------------------------------------------

namespace {

// A commit only appends its pages to the write-ahead log; copying the log into the database file (a
// checkpoint, with its two fsyncs) is kept out of the calls. SQLite's automatic checkpoint, which ran inside
// whichever commit crossed 1,000 pages, is replaced on the pool's connections by a hook that notes the log's
// size, and one thread of the process checkpoints each open database: PASSIVE (it neither waits for readers
// nor holds up writers) every kIntervaloCheckpoint when the log has grown at all. The clean end empties the
// log (TRUNCATE, Pool::fechar).
//
// A checkpoint copies the log into the database but does not shorten it: SQLite writes the log again from
// its start only when a writer begins with every frame copied and no reader in the log, and with writes back
// to back (a till issuing sale after sale, an API client, an import) the next writer always begins while the
// last one's frames wait to be copied: the log grew without end (3.4 GB over 20,000 documents, its index in
// memory with it). So the commit that takes the log past kPaginasCheckpoint pages since the last such
// crossing checkpoints it itself, right after its commit and before the next call writes: RESTART, which
// holds writers off while it copies what is left and waits (at most kEsperaReinicioMs) for the readers
// still in the log, after which the next writer writes the log again from its start (over the same file,
// cheaper to sync than a growing one). When that cannot be had (another writer or a reader for longer than
// that, the background checkpoint running), the thread copies the log (PASSIVE) and the next crossing tries
// again.
//
// The thread checkpoints through a connection of its own, opened for the checkpoint and closed after it,
// never through the pool: a connection it borrowed (or opened, when every one was lent) took a turn from the
// calls, kept the pool alive on this thread, and, opened while the start-up's migrations were writing, went
// into the pool holding a schema read during those writes that lacked tables the database had: the next call
// that got it failed with "no such table". Its own connection is opened without creating
// anything, so a database whose folder is gone is left gone.
constexpr int kPaginasCheckpoint = 4000;  // 16 MB of 4 KB pages
constexpr auto kIntervaloCheckpoint = std::chrono::seconds(10);
constexpr int kEsperaReinicioMs = 500;

// The log of one pool's database, as the hook on its connections reports it.
struct Vigia {
    std::weak_ptr<Pool> pool;
    std::filesystem::path ficheiro;
    std::atomic<uint64_t> geracao{0};  // commits visible to the other connections (GeracaoPool)
    std::atomic<bool> incerta{false};  // a connection not in WAL mode: its commits are not counted
    std::atomic<bool> cheio{false};    // grew kPaginasCheckpoint since the last checkpoint asked for
    std::atomic<bool> escrito{false};  // committed since the last checkpoint
    std::atomic<int> base{0};          // the log's pages when that checkpoint was asked for
    // Held by a background checkpoint for as long as its connection is open; `fechado`: the pool's clean end
    // has begun, no background checkpoint starts after it.
    std::mutex checkpoint;
    bool fechado = false;  // GUARDED_BY(checkpoint)
};

// A connection of its own on a pool's file that only asks whether anything was committed since it last asked:
// "PRAGMA data_version" moves with a commit of any other connection, another process's included, which the
// pool's commit hook never sees. Under many requests it asks at most once per kIntervaloObservador (between
// two askings the count it gives is at most that old, as a request that had just begun would be anyway).
constexpr auto kIntervaloObservador = std::chrono::milliseconds(1);

struct ObservadorFicheiro {
    std::mutex m;
    sqlite3* db = nullptr;           // GUARDED_BY(m)
    sqlite3_stmt* versao = nullptr;  // GUARDED_BY(m)
    int64_t ultima = -1;             // GUARDED_BY(m)
    std::atomic<uint64_t> mudancas{0};
    std::atomic<bool> lida{false};                              // asked successfully at least once
    std::atomic<std::chrono::steady_clock::rep> perguntado{0};  // when it last asked

    explicit ObservadorFicheiro(const std::filesystem::path& ficheiro) {
        if (sqlite3_open_v2(ficheiro.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK ||
            sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &versao, nullptr) != SQLITE_OK) {
            sqlite3_finalize(versao);
            versao = nullptr;
        }
    }
    ~ObservadorFicheiro() {
        sqlite3_finalize(versao);
        sqlite3_close_v2(db);
    }
    ObservadorFicheiro(const ObservadorFicheiro&) = delete;
    ObservadorFicheiro& operator=(const ObservadorFicheiro&) = delete;

    // The changes seen since it was opened; none when the file could not be asked (busy, unreadable).
    std::optional<uint64_t> mudancas_ate_agora() {
        const auto agora = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto intervalo =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(kIntervaloObservador);
        if (lida.load(std::memory_order_acquire) &&
            agora - perguntado.load(std::memory_order_acquire) < intervalo.count())
            return mudancas.load(std::memory_order_acquire);
        std::lock_guard<std::mutex> l(m);
        if (!versao) return std::nullopt;
        std::optional<uint64_t> r;
        if (sqlite3_step(versao) == SQLITE_ROW) {
            const int64_t v = sqlite3_column_int64(versao, 0);
            if (ultima != -1 && v != ultima) mudancas.fetch_add(1, std::memory_order_release);
            ultima = v;
            r = mudancas.load(std::memory_order_acquire);
            perguntado.store(agora, std::memory_order_release);
            lida.store(true, std::memory_order_release);
        } else {
            lida.store(false, std::memory_order_release);
        }
        sqlite3_reset(versao);
        return r;
    }
};

class Checkpoints {
  public:
    // Never destroyed: its thread lives until the process ends.
    static Checkpoints& unico() {
        static auto* c = new Checkpoints;
        return *c;
    }

    void registar(const std::shared_ptr<Pool>& pool) {
        auto v = std::make_shared<Vigia>();
        v->pool = pool;
        v->ficheiro = pool->config().ficheiro;
        std::lock_guard<std::mutex> l(m_);
        por_pool_[pool.get()] = v;
        if (!a_correr_) {
            a_correr_ = true;
            std::thread([this] { correr(); }).detach();
        }
    }

    // The pool's clean end: waits for a background checkpoint of its file still running, and starts none
    // after it. That checkpoint's connection, still open when the pool's last connection closed, kept the
    // close from emptying and removing the log; closed after the process had ended, never.
    void encerrar(const Pool* pool) {
        auto v = partilhada(pool);
        if (!v) return;
        std::lock_guard<std::mutex> l(v->checkpoint);
        v->fechado = true;
    }

    // The pool's record, for the hook of a connection it opens. REQUIRES: the pool is alive.
    Vigia* vigia(const Pool* pool) { return partilhada(pool).get(); }
    std::shared_ptr<Vigia> partilhada(const Pool* pool) {
        std::lock_guard<std::mutex> l(m_);
        auto it = por_pool_.find(pool);
        return it == por_pool_.end() ? nullptr : it->second;
    }

    // Called by SQLite after each commit, on the committing thread, once the commit has released its locks:
    // flags and, once per crossing, the checkpoint that starts the log again or a wake.
    static int apos_commit(void* arg, sqlite3* db, const char* base_dados, int paginas) {
        auto* v = static_cast<Vigia*>(arg);
        v->geracao.fetch_add(1, std::memory_order_release);
        v->escrito.store(true, std::memory_order_relaxed);
        // Counted from the last request, not from the log's start: under steady writes a PASSIVE checkpoint
        // rarely empties the log, and a log left past the size must not ask for a checkpoint at every commit
        // (each would copy that commit's pages again, where one per kPaginasCheckpoint copies each page
        // once).
        int base = v->base.load(std::memory_order_relaxed);
        if (paginas < base) {  // the log started again from its beginning
            base = 0;
            v->base.store(0, std::memory_order_relaxed);
        }
        if (paginas - base >= kPaginasCheckpoint && !v->cheio.exchange(true)) {
            v->base.store(paginas, std::memory_order_relaxed);
            if (reiniciar_log(*v, db, base_dados)) {
                v->cheio.store(false);
                return SQLITE_OK;
            }
            auto& c = unico();
            std::lock_guard<std::mutex> l(c.m_);
            c.pedido_ = true;
            c.cv_.notify_one();
        }
        return SQLITE_OK;
    }

  private:
    // The checkpoint after which the log starts again, on the connection that has just committed (the
    // hook's). True when it went through. Never waits for the background checkpoint: while that runs this
    // one is not tried.
    static bool reiniciar_log(Vigia& v, sqlite3* db, const char* base_dados) {
        std::unique_lock<std::mutex> l(v.checkpoint, std::try_to_lock);
        if (!l.owns_lock() || v.fechado) return false;
        {
            auto pool = v.pool.lock();  // alive: the committing connection is lent by it
            if (!pool || pool->danificada()) return false;
        }
        sqlite3_busy_timeout(db, kEsperaReinicioMs);
        const int rc = sqlite3_wal_checkpoint_v2(db, base_dados, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(db, kEsperaOcupadaMs);
        return rc == SQLITE_OK;
    }

    void correr() {
        pthread_setname_np(pthread_self(), "vormali-wal");
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait_for(l, kIntervaloCheckpoint, [this] { return pedido_; });
            pedido_ = false;
            std::vector<std::shared_ptr<Vigia>> vigias;
            for (auto it = por_pool_.begin(); it != por_pool_.end();) {
                if (it->second->pool.expired()) {
                    it = por_pool_.erase(it);
                } else {
                    vigias.push_back(it->second);
                    ++it;
                }
            }
            l.unlock();
            for (const auto& v : vigias) {
                const bool cheio = v->cheio.exchange(false);
                if (!v->escrito.exchange(false) && !cheio) continue;
                checkpoint(*v);
            }
            l.lock();
        }
    }

    static void checkpoint(Vigia& v) {
        std::lock_guard<std::mutex> l(v.checkpoint);
        if (v.fechado) return;
        {
            auto pool = v.pool.lock();  // not held during the checkpoint
            if (!pool || pool->danificada()) return;
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(v.ficheiro.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK)
            // A busy database or one gone: the next commit or tick tries again.
            sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::unordered_map<const Pool*, std::shared_ptr<Vigia>> por_pool_;  // GUARDED_BY(m_)
    bool pedido_ = false;                                               // GUARDED_BY(m_)
    bool a_correr_ = false;                                             // GUARDED_BY(m_)
};

}  // namespace

// ---- Pool
// ---------------------------------------------------------------------------------------------------

std::shared_ptr<Pool> Pool::criar(ConfigPool config) {
    auto pool = std::shared_ptr<Pool>(new Pool(std::move(config)));
    Checkpoints::unico().registar(pool);
    return pool;
}

GeracaoPool::GeracaoPool(const Pool& pool) : pool_(&pool) {
    if (auto v = Checkpoints::unico().partilhada(&pool)) {
        contador_ = &v->geracao;
        incerta_ = &v->incerta;
        vigia_ = std::move(v);
        observador_ = std::make_shared<ObservadorFicheiro>(pool.config().ficheiro);
    }
}

std::optional<uint64_t> GeracaoPool::valor() const {
    if (!contador_ || incerta_->load(std::memory_order_acquire)) return std::nullopt;
    const uint64_t proprias = contador_->load(std::memory_order_acquire);
    // A commit of this pool moves both counts: the value only has to move, not to count commits.
    const auto todas = static_cast<ObservadorFicheiro*>(observador_.get())->mudancas_ate_agora();
    if (!todas) return std::nullopt;
    return proprias + *todas;
}

Emprestimo::Emprestimo(std::shared_ptr<Pool> pool, std::unique_ptr<Conexao> c)
    : pool_(std::move(pool)), c_(std::move(c)) {
    // On a damaged database even a write that does not go through a write transaction is refused.
    if (pool_ && c_ && pool_->danificada()) {
        try {
            c_->executar_lote("PRAGMA query_only = 1");
        } catch (const Erro&) {
        }
    }
}

Emprestimo::Emprestimo(EscopoEscrita& escopo) : partilhada_(&escopo.usar()), escopo_(&escopo) {}

Emprestimo::Emprestimo(Emprestimo&& o) noexcept
    : pool_(std::move(o.pool_)),
      c_(std::move(o.c_)),
      partilhada_(std::exchange(o.partilhada_, nullptr)),
      escopo_(std::exchange(o.escopo_, nullptr)) {}

Emprestimo& Emprestimo::operator=(Emprestimo&& o) noexcept {
    if (this != &o) {
        devolver();
        pool_ = std::move(o.pool_);
        c_ = std::move(o.c_);
        partilhada_ = std::exchange(o.partilhada_, nullptr);
        escopo_ = std::exchange(o.escopo_, nullptr);
    }
    return *this;
}

Emprestimo::~Emprestimo() {
    devolver();
}

void Emprestimo::devolver() {
    if (pool_ && c_) pool_->devolver(std::move(c_));
    pool_.reset();
    partilhada_ = nullptr;
    if (escopo_) std::exchange(escopo_, nullptr)->soltar();
}

namespace {

// The watcher of connections lent to a thread that works for a call of another thread.
class RecusaEscrita final : public VigiaEscrita {
  public:
    void antes_de_escrever(Conexao&) override {
        throw Erro::db("escrita recusada: este trabalho corre fora da transação da chamada que o pediu");
    }
    bool pode_confirmar() const override { return false; }
};

RecusaEscrita recusa_escrita;

}  // namespace

Emprestimo Pool::obter() {
    if (EscopoEscrita* es = escopo_escrita_de(*this)) return Emprestimo(*es);
    Emprestimo e = emprestar();
    if (pool_recusado() == this) e->vigia_ = &recusa_escrita;
    return e;
}

Emprestimo Pool::obter_para_leitura() {
    if (EscopoEscrita* es = escopo_escrita_de(*this)) {
        if (es->aberta()) return Emprestimo(*es);
        // Before the call's transaction opens, a read transaction on its connection would stand in the way of
        // it: another connection reads, and may not write.
        Emprestimo e = emprestar();
        e->vigia_ = &recusa_escrita;
        return e;
    }
    return obter();
}

Emprestimo Pool::emprestar() {
    using clock = std::chrono::steady_clock;
    auto limite = clock::now() + config_.espera;
    std::unique_lock<std::mutex> l(m_);
    const uint64_t senha = proxima_senha_++;
    for (;;) {
        if (fechada_) {
            if (senha == a_servir_)
                ++a_servir_;
            else
                abandonadas_.push_back(senha);
            saltar_abandonadas();
            cv_.notify_all();
            throw Erro::db("a base de dados foi fechada");
        }
        // First come, first served: only the oldest waiting caller may take what is free.
        if (senha == a_servir_) {
            while (!livres_.empty()) {
                std::unique_ptr<Conexao> c = std::move(livres_.back());
                livres_.pop_back();
                auto agora_ = clock::now();
                bool velha =
                    agora_ - c->criada_em_ > config_.vida || agora_ - c->devolvida_em_ > config_.ocioso;
                // devolver() rolled back whatever the last borrower left open: a connection that is not too
                // old is lent as it is.
                if (!velha) {
                    ++a_servir_;
                    cv_.notify_all();
                    return Emprestimo(shared_from_this(), std::move(c));
                }
                --abertas_;
                l.unlock();
                c.reset();
                l.lock();
            }
            if (abertas_ < config_.maximo) {
                ++abertas_;
                ++a_servir_;
                cv_.notify_all();
                l.unlock();
                try {
                    std::unique_ptr<Conexao> c(new Conexao(config_.ficheiro));
                    // The hook replaces SQLite's automatic checkpoint on this connection.
                    if (Vigia* v = Checkpoints::unico().vigia(this)) {
                        sqlite3_wal_hook(c->bruta(), &Checkpoints::apos_commit, v);
                        // The hook counts the commits (GeracaoPool) only in WAL mode.
                        if (c->valor<std::string>("PRAGMA journal_mode").value_or("") != "wal")
                            v->incerta.store(true, std::memory_order_release);
                    }
                    c->confirmacoes_ = &confirmacoes_;
                    c->passos_ = &passos_;
                    return Emprestimo(shared_from_this(), std::move(c));
                } catch (...) {
                    l.lock();
                    --abertas_;
                    cv_.notify_all();
                    throw;
                }
            }
        }
        if (cv_.wait_until(l, limite) == std::cv_status::timeout && clock::now() >= limite) {
            // Give up our turn without blocking those behind us.
            if (senha == a_servir_) {
                ++a_servir_;
            } else {
                abandonadas_.push_back(senha);
            }
            saltar_abandonadas();
            cv_.notify_all();
            throw Erro::db("esgotou-se o tempo de espera por uma ligação livre à base de dados");
        }
        saltar_abandonadas();
    }
}

void Pool::saltar_abandonadas() {
    bool mudou = true;
    while (mudou) {
        mudou = false;
        for (auto it = abandonadas_.begin(); it != abandonadas_.end(); ++it) {
            if (*it == a_servir_) {
                ++a_servir_;
                abandonadas_.erase(it);
                mudou = true;
                break;
            }
        }
    }
}

void Pool::devolver(std::unique_ptr<Conexao> c) {
    c->vigia_ = nullptr;
    std::unique_lock<std::mutex> l(m_);
    if (fechada_) {
        --abertas_;
        l.unlock();
        c.reset();  // the last connection to close removes the write-ahead log
        return;
    }
    if (c->em_transacao()) {
        try {
            c->executar_lote("ROLLBACK");
        } catch (const Erro&) {
            --abertas_;
            cv_.notify_all();
            return;
        }
    }
    c->devolvida_em_ = std::chrono::steady_clock::now();
    livres_.push_back(std::move(c));
    cv_.notify_all();
}

void Pool::fechar() {
    std::vector<std::unique_ptr<Conexao>> livres;
    {
        std::lock_guard<std::mutex> l(m_);
        if (fechada_) return;
        fechada_ = true;
        livres.swap(livres_);
        abertas_ -= livres.size();
        cv_.notify_all();
    }
    Checkpoints::unico().encerrar(this);
    std::string erro;
    try {
        // A connection of our own when none is idle: those lent end their work on their own.
        std::unique_ptr<Conexao> c = livres.empty() ? std::unique_ptr<Conexao>(new Conexao(config_.ficheiro))
                                                    : std::move(livres.back());
        if (!livres.empty()) livres.pop_back();
        if (c->em_transacao()) c->executar_lote("ROLLBACK");
        c->executar_lote("PRAGMA wal_checkpoint(TRUNCATE)");
        livres.push_back(std::move(c));
    } catch (const Erro& e) {
        erro = e.detalhe();
    }
    livres.clear();
    if (!erro.empty()) throw Erro::db(erro);
}

// ---- Transacao
// ----------------------------------------------------------------------------------------------

Transacao::Transacao(Emprestimo e) : e_(std::move(e)) {
    if (e_->vigia_) e_->vigia_->antes_de_escrever(*e_);
    ponto_ = e_->em_transacao();
    e_->executar_lote(ponto_ ? "SAVEPOINT transacao" : "BEGIN IMMEDIATE");
}

Transacao::~Transacao() {
    if (!ativa_ || !e_) return;
    if (chamada_) {
        chamada_->desfazer();
        return;
    }
    try {
        // Unless the database already rolled the whole transaction back on an error.
        if (e_->em_transacao())
            e_->executar_lote(ponto_ ? "ROLLBACK TO transacao; RELEASE transacao" : "ROLLBACK");
    } catch (const Erro&) {
    }
}

void Transacao::confirmar() {
    if (chamada_) {  // the method layer commits the call
        ativa_ = false;
        return;
    }
    e_->executar_lote(ponto_ ? "RELEASE transacao" : "COMMIT");
    ativa_ = false;
}

std::optional<std::string> Pool::ocupacao() const {
    std::lock_guard l(m_ocupacao_);
    return ocupacao_;
}

OcupacaoLonga::OcupacaoLonga(Pool& pool, std::string texto) : pool_(pool) {
    std::lock_guard l(pool_.m_ocupacao_);
    pool_.ocupacao_ = std::move(texto);
}

OcupacaoLonga::~OcupacaoLonga() {
    std::lock_guard l(pool_.m_ocupacao_);
    pool_.ocupacao_.reset();
}

Transacao iniciar_transacao(Pool& pool) {
    if (pool.danificada()) throw Erro::msg(kTextoBaseDanificada);
    return Transacao(pool.obter());
}

// ---- Queries
// ------------------------------------------------------------------------------------------------

bool violacao_unicidade(const Erro& e) {
    return e.tipo() == Erro::Tipo::Db && (e.codigo_sqlite() == SQLITE_CONSTRAINT_UNIQUE ||
                                          e.codigo_sqlite() == SQLITE_CONSTRAINT_PRIMARYKEY);
}

json consultar_linhas(Pool& pool, std::string_view sql) {
    return pool.linhas(sql);
}

json consultar_linhas_id(Pool& pool, std::string_view sql, int64_t id) {
    return pool.linhas(sql, id);
}

std::optional<std::string> verificar_base_dados(Pool& pool) {
    try {
        auto c = pool.obter();
        auto st = c->preparar("PRAGMA quick_check");
        if (!st.passo()) return "a verificação não devolveu resultado";
        std::string r = st.texto(0);
        if (r == "ok") return std::nullopt;
        return r;
    } catch (const Erro& e) {
        return e.detalhe();
    }
}

// ---- Opening
// ------------------------------------------------------------------------------------------------

std::shared_ptr<Pool> abrir_base_dados(const std::filesystem::path& ficheiro,
                                       std::span<const ScriptMigracao> scripts) {
    auto pool = Pool::criar(ConfigPool{.ficheiro = ficheiro});
    auto c = pool->obter();
    aplicar_migracoes(*c, scripts);
    return pool;
}

std::shared_ptr<Pool> abrir_base_dados(const std::filesystem::path& ficheiro) {
    return abrir_base_dados(ficheiro, migracoes_embutidas());
}

}  // namespace vormali
