// The e-invoicing queue: one row of `fe_envios` per document the tax authority must receive. A run puts the
// newly issued documents in the queue, sends the pending ones to "registarFactura" in batches, asks
// "obterEstado" how earlier submissions were judged, and returns a summary. The background task
// (core/tarefas, through the `processar_fe` entry point of core/ganchos) and "fe.processar" are its two
// callers.
//
// Thread-safety: runs are one at a time per installation (`trinco_fe`), held for the whole run, the waits
// for the service included. Other writers of `fe_envios` take no lock; their single statements may fall
// between two statements of a run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/json.hpp"

namespace vormali {

struct Estado;

// A mutual-exclusion lock that also tells how many wait for it (BasicLockable: `std::lock_guard` takes it).
class TrincoFe {
  public:
    void lock();
    void unlock();
    // How many callers are waiting to take it now.
    std::size_t em_espera();

  private:
    std::mutex m_;
    std::condition_variable livre_;
    bool ocupado_ = false;    // GUARDED_BY(m_)
    std::size_t espera_ = 0;  // GUARDED_BY(m_)
};

// The one lock of the queue runs of this installation (a part of its Estado).
TrincoFe& trinco_fe(Estado& e);

// One run of the queue under `trinco_fe` (waiting while another run holds it). Returns
// {"ativo": false} when e-invoicing is off, else {"ativo": true, "avisos": [one text per failed submission],
// "contagem": [{"estado", "n"} per state after the run], "enviados": documents sent, "validados": verdicts
// judged valid}. At most 20 batches of 30 documents are sent and 20 request numbers polled. A failed or
// refused submission is recorded in the rows and in `avisos`; a failed status query is left for a later run.
// Throws Erro when the settings or keys cannot be loaded or on any database error; rows already written keep
// their new values (no statement of a run is inside a transaction).
json processar_fe(Estado& e);

// How much one run sends: documents per batch and batches per run (30 and 20 for `processar_fe`).
struct LimitesFe {
    int64_t documentos_por_lote = 30;
    int lotes_por_passagem = 20;
};

// `processar_fe` with other limits (tests walk the cap of a run with a few documents).
json processar_fe_com_limites(Estado& e, const LimitesFe& limites);

}  // namespace vormali
