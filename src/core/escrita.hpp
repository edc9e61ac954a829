// The write transaction of one method call, opened and committed by the method layer, and the rule that no
// write of a call commits apart from it.
//
// The method layer installs an EscopoEscrita for every call on the call's thread. A call that only reads pays
// nothing for it: every connection the thread borrows from the pool is the scope's one connection, taken from
// the pool while a use of it is open and given back when none is, as any borrow. At the first statement that
// writes (or the first iniciar_transacao) the call's write transaction ("BEGIN IMMEDIATE") opens on that
// connection, with the scope's `ao_abrir` run right after (an audited call's before snapshot), and the
// connection stays the call's until its end. A body's own write transactions become savepoints of it, and its
// writes outside them join it; work done before the first write (hashing, reading a key, a network request)
// runs with no lock held. The connection refuses every COMMIT but the scope's own `confirmar`.
//
// Nothing else commits a write to the call's database while the call runs on its behalf: work handed to
// another thread (every hand-off of core/execucao.hpp and core/tarefas.hpp) and threads a body starts
// (core/fio.hpp) run under an EscopoFora and are refused every write on it; a connection the thread holds
// that is not the scope's (one borrowed before the call, one of another pool on the same file, one SQLite
// opened outside the pool) is refused its COMMIT. What must happen outside the program once the change is
// kept (starting the tunnel, a message, a backup), and what the program keeps in memory of it (the session a
// sign-in sets, a station reloaded, sessions ended, a token issued), is handed to `apos_confirmar`: it runs
// after the call's COMMIT, on no connection of the call (what it writes, it writes in transactions of its
// own), and never when the call fails.
//
//   EscopoEscrita escopo(*e.pool, [&](Conexao& c) { antes = ler_estado_registo(c, alvo, chave); });
//   json r = corpo(...);                        // a throw leaves the scope: everything is rolled back
//   ... the change record on escopo.conexao() ...
//   if (escopo.aberta()) escopo.confirmar();    // the call's one COMMIT
//   auto depois = escopo.tirar_accoes();        // run once the scope has ended
//
// Not thread-safe: one scope per call, on the thread of the call; a second scope of the same pool on that
// thread (a call run inside another) is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vormali {

class Conexao;
class Emprestimo;
class Pool;
class Transacao;

// What a connection asks before a statement that writes, and at each COMMIT (core/db.cpp).
class VigiaEscrita {
  public:
    // Before the first step of a statement that writes (and before a write transaction begins) on the
    // watched connection. Throws Erro to refuse the write.
    virtual void antes_de_escrever(Conexao& c) = 0;
    // Whether a COMMIT on the watched connection may go through now (a refused one is rolled back).
    virtual bool pode_confirmar() const = 0;

  protected:
    ~VigiaEscrita() = default;
};

// A row an INSERT added inside the call's transaction, by table and rowid.
struct LinhaInserida {
    std::string tabela;
    int64_t rowid = 0;
};

// Work that runs once the call's change is committed, with the call's reply (which it may change: the
// outcome of a message sent, a warning). It may throw Erro: a call that committed a change is not answered as
// failed, its reply says that the change was kept and what failed (juntar_aviso); a call that committed
// nothing answers that error.
using AccaoAposConfirmar = std::function<void(nlohmann::json& resposta)>;

class EscopoEscrita final : public VigiaEscrita {
  public:
    using AoAbrir = std::function<void(Conexao&)>;

    // `ao_abrir` runs on the connection once the transaction is open, before the statement that opened it;
    // it must not throw. Throws Erro Db when a scope of the same pool is active on this thread.
    EscopoEscrita(Pool& pool, AoAbrir ao_abrir);
    // Rolls back whatever was not confirmed, gives the connection back and drops the actions.
    ~EscopoEscrita();
    EscopoEscrita(const EscopoEscrita&) = delete;
    EscopoEscrita& operator=(const EscopoEscrita&) = delete;

    // Whether the call's transaction is open (something wrote).
    bool aberta() const { return aberta_; }
    // The call's connection, kept until the scope ends (borrowed from the pool if it was not).
    Conexao& conexao();
    // From now on, keeps the rows inserted into `tabela` (the record an audited call creates, when its params
    // do not name it); none are kept otherwise, so that what a call writes costs no memory beyond SQLite's.
    void seguir_insercoes(std::string tabela);
    // The rows inserted into the followed table since the transaction opened, in order.
    const std::vector<LinhaInserida>& inseridas() const { return inseridas_; }
    // COMMIT of the open transaction. Throws Erro Db (nothing of the call is then kept), also when the
    // transaction ended before its time (a statement's error made the database roll it back).
    void confirmar();
    // Whether something the call wrote is committed: by confirmar, or apart from its transaction
    // (escrever_a_parte). An action after the commit that fails is then the reply's warning, not its error.
    bool confirmou() const { return confirmou_; }
    // The actions handed to apos_confirmar, in order, taken out to be run once the scope has ended.
    std::vector<AccaoAposConfirmar> tirar_accoes() { return std::move(accoes_); }
    // Whether what the call wrote records why it is refused, and is committed even when it fails (see
    // manter_se_falhar).
    bool manter_se_falhar() const { return manter_; }
    // The document the call created, when its body said its reply is that document (resposta_e_documento).
    std::optional<int64_t> documento_da_resposta() const { return documento_; }

    // Used by core/db.cpp.
    Pool& pool() const { return *pool_; }
    EscopoEscrita* anterior() const { return anterior_; }
    // A use of the call's connection (Pool::obter on the call's thread); each ends with `soltar`.
    Conexao& usar();
    void soltar();
    void antes_de_escrever(Conexao& c) override;
    bool pode_confirmar() const override { return confirmando_; }
    void inserida(const char* tabela, int64_t rowid);
    void juntar_accao(AccaoAposConfirmar a) { accoes_.push_back(std::move(a)); }
    void marcar_manter() { manter_ = true; }
    void marcar_documento(std::optional<int64_t> id) { documento_ = id; }
    // Opens the call's transaction now, when it is not open.
    void abrir();
    // Opens it for iniciar_transacao_da_chamada: what desfazer drops is what is handed over from here on.
    void abrir_da_chamada();
    // See escrever_a_parte.
    void a_parte(const std::function<void(Conexao&)>& escrita);
    // Rolls back, now, everything the call wrote and drops what it handed to apos_confirmar since
    // abrir_da_chamada (its body dropped the call's own transaction, iniciar_transacao_da_chamada); what it
    // handed over before stays. Its next write opens the transaction again.
    void desfazer();

  private:
    void devolver_conexao();
    // BEGIN IMMEDIATE on `c`: the scope's transaction is open.
    void comecar(Conexao& c);

    Pool* pool_;
    AoAbrir ao_abrir_;
    EscopoEscrita* anterior_;
    std::unique_ptr<Emprestimo> emprestimo_;
    int usos_ = 0;       // uses of the connection open now
    bool fixa_ = false;  // kept until the end (conexao())
    bool aberta_ = false;
    bool confirmando_ = false;
    bool confirmou_ = false;
    bool manter_ = false;
    // What abrir_da_chamada found: the actions handed over and the mark of manter_se_falhar before it.
    size_t accoes_antes_ = 0;
    bool manter_antes_ = false;
    std::optional<int64_t> documento_;    // resposta_e_documento
    std::optional<std::string> seguida_;  // the table whose inserted rows are kept
    std::vector<LinhaInserida> inseridas_;
    std::vector<AccaoAposConfirmar> accoes_;
};

// The scope of the call running on this thread, or nullptr.
EscopoEscrita* escopo_escrita();
// The scope on this thread of a call on `pool`'s database, or nullptr.
EscopoEscrita* escopo_escrita_de(const Pool& pool);

// Hands `accao` to the call running on this thread: it runs once the call's transaction has committed (the
// method layer runs it with the reply before answering), and is dropped when the call fails. Outside a call
// it runs at once, with a null reply.
void apos_confirmar(AccaoAposConfirmar accao);

// Adds `texto` to the warning a reply carries: the field "aviso" of an object (after the text it holds, if
// any; appended to a list it holds; beside a value of another shape, in a list), an object {"aviso"} in place
// of null, and {"valor", "aviso"} around a value that is neither an object nor a list. A list stays a list
// (its readers walk its rows): its warning is printed on standard error. For an after-commit action whose
// failure leaves the committed change standing.
void juntar_aviso(nlohmann::json& resposta, const std::string& texto);

// For the body of a call about to be refused for a reason that must stay on record (a failed sign-in's
// count of attempts, its access-log rows): what the call has written is committed even when it then fails,
// its after-commit actions dropped all the same. Outside a call it does nothing (each write commits as it
// goes).
void manter_se_falhar();

// For the body of a method whose reply is the document `documento_id` it has just created, as
// "documentos.obter" reads it: the record of a station's request for the call (rede/desfechos.hpp) keeps that
// id rather than the reply, and the request asked again is answered with the document read again. Said by
// the method's body, never found from a reply's shape; what a call run inside another says is not its
// caller's (the method layer sets it aside). Outside a call it does nothing.
void resposta_e_documento(Pool& pool, int64_t documento_id);

// Opens the write transaction of the call on `pool` running on this thread, when it is not open yet; nothing
// outside a call. A body that takes an in-process lock its writes depend on (the documents' lock) opens it
// first: the database's write lock is always taken before such a lock, never after, so two calls never wait
// on each other the other way round.
void abrir_escrita(Pool& pool);

// A short write a reading call makes first and keeps whatever follows (the audit's sealing pass before the
// verification walks the chain): run on `pool` in a transaction of its own, committed at once, so that the
// long read after it holds no lock; the call's own transaction opens later, at its next write, if it has one.
// When the call has already written, it joins the call's transaction (it cannot commit apart from it).
// Outside a call, a transaction of its own. `escrita` writes on the connection it is handed: outside a call,
// another connection of the pool would wait on that one's lock. Throws what `escrita` throws (nothing of it
// is then kept) and Erro Db.
void escrever_a_parte(Pool& pool, const std::function<void(Conexao&)>& escrita);

// The body's write transaction when it is all the call writes (an import of millions of rows): inside a call
// that has not written yet, it opens the call's transaction and is that very transaction, with no savepoint
// of its own (SQLite keeps the undo pages of every statement run under an open savepoint in memory until that
// savepoint ends). Its confirmar leaves the commit to the method layer; dropped unconfirmed, it rolls back
// everything the call wrote and drops the actions handed to apos_confirmar since it opened (those handed over
// before it stay, and run after the call as any other), and a later write opens the call's transaction again.
// Once the call has written, and outside a call, it is iniciar_transacao. Throws as iniciar_transacao.
Transacao iniciar_transacao_da_chamada(Pool& pool);

// Work a call hands to another thread (core/execucao.hpp, core/tarefas.hpp), and a thread started in a call
// (core/fio.hpp), runs under an EscopoFora of the call's pool: every write it tries on that pool is refused
// (Erro Db), as it could neither join the call's transaction nor commit apart from it. Reads go on. A null
// pool does nothing.
class EscopoFora {
  public:
    explicit EscopoFora(Pool* pool);
    explicit EscopoFora(std::weak_ptr<Pool> pool);
    ~EscopoFora();
    EscopoFora(const EscopoFora&) = delete;
    EscopoFora& operator=(const EscopoFora&) = delete;

  private:
    std::weak_ptr<Pool> anterior_;
};

// The pool whose writes this thread may not make (see EscopoFora), or nullptr. For comparison only: it may
// be gone once the call has ended.
Pool* pool_recusado();
// The pool of the call this thread works in or for (its scope's, else the one refused it), or none.
std::weak_ptr<Pool> pool_da_regra();

// Whether a COMMIT on `db`, a connection that is not the scope's, would write the database of the call this
// thread works in or for (it is then refused). Asked by every connection's commit hook (core/db.cpp).
bool commit_alheio_recusado(sqlite3* db);

}  // namespace vormali
