// The write scope of one audited call (core/escrita.hpp): the thread's scope, the refusal of writes by work
// handed to another thread, the opening of the call's transaction at its first write and its one COMMIT.
#include "core/escrita.hpp"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

#include "core/db.hpp"

namespace vormali {

namespace {

thread_local EscopoEscrita* escopo_atual = nullptr;
thread_local Pool* recusado_atual = nullptr;

void ao_alterar(void* escopo, int operacao, const char*, const char* tabela, sqlite3_int64 rowid) {
    if (operacao == SQLITE_INSERT) static_cast<EscopoEscrita*>(escopo)->inserida(tabela, rowid);
}

constexpr const char* kTextoTransacaoTerminada =
    "a transação da chamada terminou antes do tempo: nada do que fez ficou gravado";

}  // namespace

EscopoEscrita* escopo_escrita() {
    return escopo_atual;
}

Pool* pool_da_chamada() {
    return escopo_atual ? &escopo_atual->pool() : nullptr;
}

Pool* pool_recusado() {
    return recusado_atual;
}

EscopoFora::EscopoFora(Pool* pool) : anterior_(recusado_atual) {
    if (pool) recusado_atual = pool;
}

EscopoFora::~EscopoFora() {
    recusado_atual = anterior_;
}

EscopoEscrita::EscopoEscrita(Pool& pool, AoAbrir ao_abrir)
    : pool_(&pool), ao_abrir_(std::move(ao_abrir)), anterior_(escopo_atual) {
    for (EscopoEscrita* s = escopo_atual; s; s = s->anterior_)
        if (s->pool_ == pool_) throw Erro::db("uma chamada auditada não corre dentro de outra");
    escopo_atual = this;
}

EscopoEscrita::~EscopoEscrita() {
    if (emprestimo_) {
        Conexao& c = **emprestimo_;
        sqlite3_update_hook(c.bruta(), nullptr, nullptr);
        c.vigia = nullptr;
        try {
            if (c.em_transacao()) c.executar_lote("ROLLBACK");
        } catch (const Erro&) {
        }
        emprestimo_.reset();
    }
    escopo_atual = anterior_;
}

Conexao& EscopoEscrita::conexao() {
    if (!emprestimo_) {
        emprestimo_ = std::make_unique<Emprestimo>(pool_->emprestar());
        (*emprestimo_)->vigia = this;
    }
    return **emprestimo_;
}

void EscopoEscrita::antes_de_escrever(Conexao& c) {
    if (aberta_) {
        if (!c.em_transacao()) throw Erro::db(kTextoTransacaoTerminada);
        return;
    }
    if (pool_->danificada()) throw Erro::msg(kTextoBaseDanificada);
    // SQLite counts "BEGIN IMMEDIATE" as a statement that writes: run unwatched, it would ask again.
    c.vigia = nullptr;
    try {
        c.executar_lote("BEGIN IMMEDIATE");
    } catch (...) {
        c.vigia = this;
        throw;
    }
    c.vigia = this;
    aberta_ = true;
    sqlite3_update_hook(c.bruta(), ao_alterar, this);
    if (ao_abrir_) ao_abrir_(c);
}

void EscopoEscrita::confirmar() {
    Conexao& c = conexao();
    if (!aberta_ || !c.em_transacao()) throw Erro::db(kTextoTransacaoTerminada);
    confirmando_ = true;
    try {
        c.executar_lote("COMMIT");
    } catch (...) {
        confirmando_ = false;
        throw;
    }
    confirmando_ = false;
    aberta_ = false;
}

}  // namespace vormali
