// The write transaction of one audited method call. The method layer installs an EscopoEscrita for the call;
// the first write transaction of the pool that the call confirms on this thread runs the scope's hook on its
// own connection just before its COMMIT, with the rows it inserted so far. The hook writes the call's change
// record there, so the change and its audit rows commit together or not at all.
//
//   EscopoEscrita escopo(*e.pool, [&](Conexao& c, const std::vector<LinhaInserida>& novas) { ... });
//   ... run the body ...
//   if (!escopo.executado()) { ... the body committed no transaction of its own: audit apart ... }
//
// Not thread-safe: one scope per call, on the thread of the call (the transactions of other threads are not
// hooked). The hook must not throw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vormali {

class Conexao;
class Pool;

// A row an INSERT added inside the hooked transaction, by table and rowid.
struct LinhaInserida {
    std::string tabela;
    int64_t rowid = 0;
};

class EscopoEscrita {
  public:
    using Gancho = std::function<void(Conexao&, const std::vector<LinhaInserida>&)>;

    EscopoEscrita(Pool& pool, Gancho antes_de_confirmar);
    ~EscopoEscrita();
    EscopoEscrita(const EscopoEscrita&) = delete;
    EscopoEscrita& operator=(const EscopoEscrita&) = delete;

    // Whether the hook ran (inside a transaction that then committed, or failed to).
    bool executado() const { return executado_; }

    // Used by the write transaction (core/db.cpp).
    Pool* pool_;
    Gancho gancho_;
    EscopoEscrita* anterior_;
    Conexao* conexao_ = nullptr;  // the hooked transaction's connection while it is open
    std::vector<LinhaInserida> inseridas_;
    bool executado_ = false;
};

// The scope of the call running on this thread, or nullptr.
EscopoEscrita* escopo_escrita();

}  // namespace vormali
