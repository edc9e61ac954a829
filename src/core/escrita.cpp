// The write scope of one call (core/escrita.hpp): the thread's scope and its connection, lent while a use of
// it is open and kept once it writes, the opening of the call's transaction at its first write and its one
// COMMIT, the actions run after it, and the refusal of every other write on the call's database by the
// threads and connections that work for the call.
#include "core/escrita.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "core/db.hpp"
#include "core/json.hpp"

namespace vormali {

namespace {

thread_local EscopoEscrita* escopo_atual = nullptr;
// The pool whose writes this thread may not make; weak, as the thread may outlive it.
thread_local std::weak_ptr<Pool> recusado_atual;

void ao_alterar(void* escopo, int operacao, const char*, const char* tabela, sqlite3_int64 rowid) {
    if (operacao == SQLITE_INSERT) static_cast<EscopoEscrita*>(escopo)->inserida(tabela, rowid);
}

constexpr const char* kTextoTransacaoTerminada =
    "a transação da chamada terminou antes do tempo: nada do que fez ficou gravado";

// Whether `db` has the database file of `pool` open, as its main database or an attached one (the same file
// by device and inode, whatever the path it was opened by).
bool abre_ficheiro_do_pool(sqlite3* db, const Pool& pool) {
    struct stat alvo {};
    if (::stat(pool.config().ficheiro.c_str(), &alvo) != 0) return false;
    for (int i = 0;; ++i) {
        const char* nome = sqlite3_db_name(db, i);
        if (!nome) return false;
        const char* ficheiro = sqlite3_db_filename(db, nome);
        struct stat st {};
        if (ficheiro && *ficheiro && ::stat(ficheiro, &st) == 0 && st.st_dev == alvo.st_dev &&
            st.st_ino == alvo.st_ino)
            return true;
    }
}

// Rolls back what `c` has open, if anything; a failure there leaves nothing to keep.
void desfazer_aberta(Conexao& c) {
    try {
        if (c.em_transacao()) c.executar_lote("ROLLBACK");
    } catch (const Erro&) {
    }
}

}  // namespace

EscopoEscrita* escopo_escrita() {
    return escopo_atual;
}

EscopoEscrita* escopo_escrita_de(const Pool& pool) {
    for (EscopoEscrita* s = escopo_atual; s; s = s->anterior())
        if (&s->pool() == &pool) return s;
    return nullptr;
}

Pool* pool_recusado() {
    return recusado_atual.lock().get();
}

std::weak_ptr<Pool> pool_da_regra() {
    if (escopo_atual) return escopo_atual->pool().weak_from_this();
    return recusado_atual;
}

bool commit_alheio_recusado(sqlite3* db) {
    for (EscopoEscrita* s = escopo_atual; s; s = s->anterior())
        if (abre_ficheiro_do_pool(db, s->pool())) return true;
    const std::shared_ptr<Pool> recusado = recusado_atual.lock();
    return recusado && abre_ficheiro_do_pool(db, *recusado);
}

void manter_se_falhar() {
    if (escopo_atual) escopo_atual->marcar_manter();
}

void resposta_e_documento(Pool& pool, int64_t documento_id) {
    if (EscopoEscrita* es = escopo_escrita_de(pool)) es->marcar_documento(documento_id);
}

void abrir_escrita(Pool& pool) {
    if (EscopoEscrita* es = escopo_escrita_de(pool)) es->abrir();
}

void escrever_a_parte(Pool& pool, const std::function<void(Conexao&)>& escrita) {
    if (EscopoEscrita* es = escopo_escrita_de(pool)) {
        es->a_parte(escrita);
        return;
    }
    auto tx = iniciar_transacao(pool);
    escrita(tx.conexao());
    tx.confirmar();
}

Transacao iniciar_transacao_da_chamada(Pool& pool) {
    EscopoEscrita* es = escopo_escrita_de(pool);
    if (!es || es->aberta()) return iniciar_transacao(pool);
    es->abrir_da_chamada();
    return Transacao(Emprestimo(*es), *es);
}

void apos_confirmar(AccaoAposConfirmar accao) {
    if (escopo_atual) {
        escopo_atual->juntar_accao(std::move(accao));
        return;
    }
    // Work handed to another thread cannot know when the call that handed it commits.
    if (!recusado_atual.expired())
        throw Erro::db(
            "uma acção depois de gravar só se entrega na linha da chamada, não no trabalho que ela "
            "entregou a outra");
    json nada;
    accao(nada);
}

void juntar_aviso(json& resposta, const std::string& texto) {
    if (resposta.is_null()) {
        resposta = json{{"aviso", texto}};
    } else if (resposta.is_array()) {
        // A list stays a list: its readers walk its rows. The warning goes where an operator reads it.
        const std::string linha = "Aviso que a resposta (uma lista) não leva: " + texto + "\n";
        std::fputs(linha.c_str(), stderr);
    } else if (!resposta.is_object()) {
        resposta = json{{"valor", std::move(resposta)}, {"aviso", texto}};
    } else if (auto it = resposta.find("aviso");
               it == resposta.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) {
        resposta["aviso"] = texto;
    } else if (it->is_string()) {
        *it = it->get<std::string>() + " " + texto;
    } else if (it->is_array()) {
        it->push_back(texto);
    } else {
        // A warning of another shape is kept, beside the new one.
        *it = json::array({std::move(*it), texto});
    }
}

EscopoFora::EscopoFora(Pool* pool) : EscopoFora(pool ? pool->weak_from_this() : std::weak_ptr<Pool>()) {}

EscopoFora::EscopoFora(std::weak_ptr<Pool> pool) : anterior_(recusado_atual) {
    if (!pool.expired()) recusado_atual = std::move(pool);
}

EscopoFora::~EscopoFora() {
    recusado_atual = anterior_;
}

EscopoEscrita::EscopoEscrita(Pool& pool, AoAbrir ao_abrir)
    : pool_(&pool), ao_abrir_(std::move(ao_abrir)), anterior_(escopo_atual) {
    for (EscopoEscrita* s = escopo_atual; s; s = s->anterior_)
        if (s->pool_ == pool_) throw Erro::db("uma chamada não corre dentro de outra");
    escopo_atual = this;
}

EscopoEscrita::~EscopoEscrita() {
    devolver_conexao();
    escopo_atual = anterior_;
}

void EscopoEscrita::devolver_conexao() {
    if (!emprestimo_) return;
    Conexao& c = **emprestimo_;
    sqlite3_update_hook(c.bruta(), nullptr, nullptr);
    c.vigia_ = nullptr;
    desfazer_aberta(c);
    emprestimo_.reset();
    aberta_ = false;
}

Conexao& EscopoEscrita::usar() {
    if (!emprestimo_) {
        emprestimo_ = std::make_unique<Emprestimo>(pool_->emprestar());
        (*emprestimo_)->vigia_ = this;
    }
    ++usos_;
    return **emprestimo_;
}

void EscopoEscrita::soltar() {
    // A call that has not written holds no connection between its reads.
    if (--usos_ == 0 && !aberta_ && !fixa_) devolver_conexao();
}

void EscopoEscrita::abrir() {
    if (aberta_) return;
    Emprestimo uso(*this);
    antes_de_escrever(*uso);
}

void EscopoEscrita::a_parte(const std::function<void(Conexao&)>& escrita) {
    Emprestimo uso(*this);
    Conexao& c = *uso;
    if (aberta_) {
        Transacao tx(c);
        escrita(c);
        tx.confirmar();
        return;
    }
    // Without the call's before snapshot or its list of inserted rows: none of this is the call's change.
    comecar(c);
    try {
        escrita(c);
        confirmando_ = true;
        c.executar_lote("COMMIT");
    } catch (...) {
        confirmando_ = false;
        aberta_ = false;
        desfazer_aberta(c);
        throw;
    }
    confirmando_ = false;
    aberta_ = false;
    confirmou_ = true;
}

void EscopoEscrita::comecar(Conexao& c) {
    if (pool_->danificada()) throw Erro::msg(kTextoBaseDanificada);
    // SQLite counts "BEGIN IMMEDIATE" as a statement that writes: run unwatched, it would ask again.
    c.vigia_ = nullptr;
    try {
        c.executar_lote("BEGIN IMMEDIATE");
    } catch (const Erro& erro) {
        c.vigia_ = this;
        // The wait for the write lock ran out while a long holder (an import) has it: say which, and when to
        // try again, rather than the database's "busy".
        if (erro.tipo() == Erro::Tipo::Db && (erro.codigo_sqlite() & 0xff) == SQLITE_BUSY)
            if (auto texto = pool_->ocupacao()) throw Erro::msg(*texto);
        throw;
    } catch (...) {
        c.vigia_ = this;
        throw;
    }
    c.vigia_ = this;
    aberta_ = true;
}

void EscopoEscrita::seguir_insercoes(std::string tabela) {
    seguida_ = std::move(tabela);
    if (aberta_ && emprestimo_) sqlite3_update_hook((*emprestimo_)->bruta(), ao_alterar, this);
}

void EscopoEscrita::inserida(const char* tabela, int64_t rowid) {
    if (seguida_ && *seguida_ == tabela) inseridas_.push_back({*seguida_, rowid});
}

void EscopoEscrita::abrir_da_chamada() {
    accoes_antes_ = accoes_.size();
    manter_antes_ = manter_;
    abrir();
}

void EscopoEscrita::desfazer() {
    if (aberta_ && emprestimo_) {
        Conexao& c = **emprestimo_;
        desfazer_aberta(c);
    }
    aberta_ = false;
    manter_ = manter_antes_;
    inseridas_.clear();
    // Only what belongs to the dropped transaction: an action handed over before it concerns nothing it
    // wrote, and must not vanish with it.
    if (accoes_antes_ < accoes_.size())
        accoes_.erase(accoes_.begin() + static_cast<std::ptrdiff_t>(accoes_antes_), accoes_.end());
}

Conexao& EscopoEscrita::conexao() {
    Conexao& c = usar();
    fixa_ = true;
    --usos_;
    return c;
}

void EscopoEscrita::antes_de_escrever(Conexao& c) {
    if (aberta_) {
        if (!c.em_transacao()) throw Erro::db(kTextoTransacaoTerminada);
        return;
    }
    comecar(c);
    if (seguida_) sqlite3_update_hook(c.bruta(), ao_alterar, this);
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
    confirmou_ = true;
}

}  // namespace vormali
