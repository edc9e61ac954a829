// The write transaction of one audited method call, opened and committed by the method layer.
//
// The method layer installs an EscopoEscrita for the call on the call's thread. Until it ends, every
// connection that thread borrows from the pool is the call's one connection, and the call's write transaction
// ("BEGIN IMMEDIATE") opens on it at the first statement that writes or the first iniciar_transacao, with
// the scope's `ao_abrir` run right after (the before snapshot). A body's own write transactions become
// savepoints of it, and its writes outside them join it; work done before the first write (hashing, reading
// a key, a network request) runs with no lock held. The connection refuses every COMMIT but the scope's own
// `confirmar`, and work that the call hands to another thread (Execucao::em_bloqueio) is refused any write on
// the call's pool (EscopoFora): no write of the call commits apart from the others and its change record.
//
//   EscopoEscrita escopo(*e.pool, [&](Conexao& c) { antes = ler_estado_registo(c, alvo, chave); });
//   json r = corpo(...);                        // a throw leaves the scope: everything is rolled back
//   ... the change record on escopo.conexao() ...
//   if (escopo.aberta()) escopo.confirmar();    // the call's one COMMIT
//
// Not thread-safe: one scope per call, on the thread of the call; a second scope of the same pool on that
// thread (an audited call run inside another) is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vormali {

class Conexao;
class Emprestimo;
class Pool;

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

class EscopoEscrita final : public VigiaEscrita {
  public:
    using AoAbrir = std::function<void(Conexao&)>;

    // `ao_abrir` runs on the connection once the transaction is open, before the statement that opened it;
    // it must not throw. Throws Erro Db when a scope of the same pool is active on this thread.
    EscopoEscrita(Pool& pool, AoAbrir ao_abrir);
    // Rolls back whatever was not confirmed and gives the connection back.
    ~EscopoEscrita();
    EscopoEscrita(const EscopoEscrita&) = delete;
    EscopoEscrita& operator=(const EscopoEscrita&) = delete;

    // Whether the call's transaction is open (something wrote).
    bool aberta() const { return aberta_; }
    // The call's connection (borrowed from the pool at its first use).
    Conexao& conexao();
    // The rows inserted since the transaction opened, in order.
    const std::vector<LinhaInserida>& inseridas() const { return inseridas_; }
    // COMMIT of the open transaction. Throws Erro Db (nothing of the call is then kept), also when the
    // transaction ended before its time (a statement's error made the database roll it back).
    void confirmar();

    // Used by core/db.cpp.
    Pool& pool() const { return *pool_; }
    void antes_de_escrever(Conexao& c) override;
    bool pode_confirmar() const override { return confirmando_; }
    void inserida(std::string tabela, int64_t rowid) { inseridas_.push_back({std::move(tabela), rowid}); }

  private:
    Pool* pool_;
    AoAbrir ao_abrir_;
    EscopoEscrita* anterior_;
    std::unique_ptr<Emprestimo> emprestimo_;
    bool aberta_ = false;
    bool confirmando_ = false;
    std::vector<LinhaInserida> inseridas_;
};

// The scope of the audited call running on this thread, or nullptr.
EscopoEscrita* escopo_escrita();
// Its pool, or nullptr.
Pool* pool_da_chamada();

// Work an audited call hands to another thread runs under an EscopoFora of the call's pool: every write it
// tries on that pool is refused (Erro Db), as it could neither join the call's transaction nor commit apart
// from it. Reads go on. A null pool does nothing.
class EscopoFora {
  public:
    explicit EscopoFora(Pool* pool);
    ~EscopoFora();
    EscopoFora(const EscopoFora&) = delete;
    EscopoFora& operator=(const EscopoFora&) = delete;

  private:
    Pool* anterior_;
};

// The pool whose writes this thread may not make (see EscopoFora), or nullptr.
Pool* pool_recusado();

}  // namespace vormali
