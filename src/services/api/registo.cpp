// The request log, its writer and its housekeeping.
#include "services/api/registo.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/fio.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"

namespace vormali {

namespace {

constexpr auto kEsperaEscrita = std::chrono::milliseconds(20);
constexpr auto kPausaAposFalha = std::chrono::seconds(1);
constexpr size_t kLoteMaximo = 512;

void imprimir_linha(const std::string& texto) {
    const std::string linha = "Registo de pedidos da API: " + texto + "\n";
    std::fputs(linha.c_str(), stderr);
}

// The housekeeping when due: `ultima` is the time of the last run (0 at start: the first is due).
void limpar(Pool& pool, std::atomic<int64_t>& ultima) {
    try {
        const int64_t agora_s = agora_segundos();
        if (agora_s - ultima.load() < 3600) return;
        ultima.store(agora_s);
        const std::string limite = data_hora_iso(agora() - std::chrono::seconds(7776000));
        auto c = pool.obter();
        try {
            c->executar("DELETE FROM api_pedidos WHERE data_hora < ?", limite);
        } catch (...) {
        }
        try {
            c->executar("DELETE FROM api_idempotencia WHERE criado_em < ?", limite);
        } catch (...) {
        }
    } catch (...) {
    }
}

using Linha = PedidoApiPorEscrever;

// The error text cut to the column's 500 characters, so that a row waiting in memory takes no more room than
// its columns will.
void cortar_erro(RegistoPedidoApi& r) {
    if (r.erro && r.erro->size() > 500) r.erro = std::string(primeiros_caracteres(*r.erro, 500));
}

// One writing: rows, then counts of rows that stand for several requests (a row's insert is in the same
// batch as its first count, or in an earlier one).
struct Lote {
    std::vector<Linha> linhas;
    std::map<int64_t, int64_t> vezes;
    bool vazio() const { return linhas.empty() && vezes.empty(); }
};

// Counts of rows from `origem` joined into `destino`: a row's count only grows, so the larger one holds.
void fundir_vezes(std::map<int64_t, int64_t>& destino, const std::map<int64_t, int64_t>& origem) {
    for (const auto& [id, n] : origem) {
        int64_t& v = destino[id];
        v = std::max(v, n);
    }
}

// The row that counts the requests without an accepted key that are alike in one minute.
struct Contagem {
    int64_t id = 0;
    int64_t vezes = 0;
};

// What makes two requests without an accepted key alike: their caller (an IPv6 address by its /64), method,
// path, status, key row and error text, each written with its length so that no two lists give one text.
std::string contado_de(const RegistoPedidoApi& r) {
    std::string s;
    auto juntar = [&s](std::string_view parte) {
        s += std::to_string(parte.size());
        s += ':';
        s += parte;
    };
    juntar(chamador_de(r.ip).texto());
    juntar(r.metodo);
    juntar(r.caminho);
    juntar(std::to_string(r.estado));
    juntar(r.chave_id ? std::to_string(*r.chave_id) : std::string());
    if (r.erro)
        juntar(*r.erro);
    else
        s += '-';  // no text is not the empty text
    return s;
}

// The key of the minute's shared row: no request's key (those begin with a digit).
constexpr std::string_view kPartilhada = "*";

class EscritorRegisto {
  public:
    ~EscritorRegisto() {
        {
            std::lock_guard l(m_);
            fim_ = true;
            retido_ = false;
        }
        cv_.notify_all();
        if (fio_.joinable()) fio_.join();
    }

    std::optional<int64_t> juntar(Estado& e, RegistoPedidoApi r) {
        std::string data_hora = agora_iso();
        const int64_t minuto = agora_segundos() / 60;
        cortar_erro(r);
        std::unique_lock l(m_);
        if (!pool_) pool_ = e.pool;
        if (pool_->danificada()) return std::nullopt;
        std::string contado;
        if (!r.chave_aceite) {
            // Without an accepted key: the first of the requests alike in this minute is written, the others
            // are counted in its row; past the minute's rows, in the shared row.
            if (minuto != minuto_) {
                contagens_.clear();
                minuto_ = minuto;
                linhas_no_minuto_ = 0;
            }
            contado = contado_de(r);
            auto it = contagens_.find(contado);
            if (it == contagens_.end() && linhas_no_minuto_ >= kRegistoApiRecusadosPorMinuto) {
                contado = kPartilhada;
                it = contagens_.find(contado);
                if (it == contagens_.end()) {
                    r.erro = "Linha partilhada pelos pedidos recusados deste minuto além dos primeiros " +
                             std::to_string(kRegistoApiRecusadosPorMinuto) + " com linha própria" +
                             (r.erro ? "; o primeiro: " + *r.erro : std::string("."));
                    cortar_erro(r);
                }
            }
            if (it != contagens_.end()) {
                Contagem& c = it->second;
                ++c.vezes;
                vezes_[c.id] = c.vezes;
                if (fila_.empty() && vezes_.size() == 1) cv_.notify_all();
                return c.id;
            }
        }
        if (fila_.size() + (em_escrita_ ? em_escrita_->linhas.size() : 0) >= kRegistoApiPorEscreverMaximo) {
            // The database has not taken the log for a while: no more rows in memory.
            ++sem_registo_;
            return std::nullopt;
        }
        if (!proximo_) {
            // The next number after the highest row, read once (the table is written by this writer alone).
            try {
                proximo_ =
                    pool_->valor<int64_t>("SELECT COALESCE(MAX(id), 0) FROM api_pedidos").value_or(0) + 1;
            } catch (...) {
                return std::nullopt;
            }
        }
        Linha linha{(*proximo_)++, std::move(data_hora), std::move(r)};
        const int64_t id = linha.id;
        fila_.push_back(std::move(linha));
        if (!contado.empty()) {
            contagens_[contado] = Contagem{id, 1};
            if (contado != kPartilhada) ++linhas_no_minuto_;
        }
        if (!fio_.joinable()) fio_ = iniciar_fio("vormali-api-reg", [this] { correr(); });
        // The writer sleeps while the queue is empty, so the first row wakes it; it then waits its moment for
        // the others, and a full batch cuts that short. Waking it for every row would cost each request a
        // switch to the writer and back.
        if (fila_.size() == 1 || fila_.size() >= kLoteMaximo) cv_.notify_all();
        return id;
    }

    // Writes what is queued now (and what another thread is writing meanwhile); inside a call (or work for
    // one), which may hold the write lock the writer needs, it only asks.
    void esvaziar() {
        std::unique_lock l(m_);
        const uint64_t alvo = pedidos_ + 1;
        if (fila_.empty() && vezes_.empty() && !em_escrita_) return;
        pedidos_ = alvo;
        cv_.notify_all();
        if (escopo_escrita() || pool_recusado()) return;
        cv_feito_.wait(l, [&] { return feitos_ >= alvo || !fio_.joinable(); });
    }

    RegistoApiPorEscrever por_escrever() {
        RegistoApiPorEscrever r;
        std::lock_guard l(m_);
        // In number order: what is being written came before what is queued.
        if (em_escrita_) {
            r.linhas = em_escrita_->linhas;
            r.vezes = em_escrita_->vezes;
        }
        r.linhas.insert(r.linhas.end(), fila_.begin(), fila_.end());
        fundir_vezes(r.vezes, vezes_);
        return r;
    }

    void reter(bool sim) {
        {
            std::lock_guard l(m_);
            retido_ = sim;
        }
        cv_.notify_all();
    }

    std::atomic<int64_t> ultima_limpeza{0};

  private:
    void correr() {
        std::unique_lock l(m_);
        for (;;) {
            auto pronto = [&] { return fim_ || pedidos_ > feitos_ || fila_.size() >= kLoteMaximo; };
            if (falhou_) {
                // After a failed writing, the next waits its pause (a flush asked for, or the end, cuts it
                // short).
                cv_.wait_for(l, kPausaAposFalha, [&] { return fim_ || pedidos_ > feitos_; });
            } else {
                // A row waits at most kEsperaEscrita for the others of its moment.
                cv_.wait(l, [&] { return pronto() || !fila_.empty() || !vezes_.empty(); });
                cv_.wait_for(l, kEsperaEscrita, pronto);
            }
            cv_.wait(l, [&] { return !retido_; });
            const uint64_t pedido = pedidos_;
            auto lote = std::make_shared<Lote>();
            lote->linhas.swap(fila_);
            lote->vezes.swap(vezes_);
            const bool escrever_agora = !lote->vazio();
            if (escrever_agora) em_escrita_ = lote;
            l.unlock();
            const bool escrito = !escrever_agora || escrever(*lote);
            if (escrito) limpar(*pool_, ultima_limpeza);
            l.lock();
            em_escrita_.reset();
            if (!escrito) {
                // Kept, before what came meanwhile, to be written again.
                fila_.insert(fila_.begin(), std::make_move_iterator(lote->linhas.begin()),
                             std::make_move_iterator(lote->linhas.end()));
                fundir_vezes(vezes_, lote->vezes);
            }
            falhou_ = !escrito;
            std::vector<std::string> linhas;
            if (escrito && sem_registo_ > 0) {
                linhas.push_back(
                    std::to_string(sem_registo_) +
                    " pedidos ficaram sem registo enquanto a base de dados não aceitava a escrita.");
                sem_registo_ = 0;
                avisado_ = false;
            } else if (!escrito && sem_registo_ > 0 && !avisado_) {
                linhas.push_back("a base de dados não aceita a escrita; com " + std::to_string(fila_.size()) +
                                 " pedidos por registar, os seguintes ficam sem registo até que aceite.");
                avisado_ = true;
            }
            const bool parar = fim_ && (!escrito || (fila_.empty() && vezes_.empty()));
            if (parar && fila_.size() + sem_registo_ > 0)
                linhas.push_back(std::to_string(fila_.size() + sem_registo_) +
                                 " pedidos ficaram sem registo: a base de dados não aceitou a escrita.");
            if (!linhas.empty()) {
                l.unlock();
                for (const std::string& t : linhas)
                    imprimir_linha(t);
                l.lock();
            }
            feitos_ = std::max(feitos_, pedido);
            cv_feito_.notify_all();
            if (parar) return;
        }
    }

    // Writes the batch in one transaction; false when it is not committed (nothing of it is then kept).
    bool escrever(const Lote& lote) {
        // Usage of accepted keys: one update per key.
        std::map<int64_t, UsoChaveApi> usos;
        try {
            auto tx = iniciar_transacao(*pool_);
            Conexao& c = tx.conexao();
            for (const Linha& linha : lote.linhas) {
                const RegistoPedidoApi& r = linha.r;
                const std::string ip = r.ip.texto();
                const auto estado = static_cast<int64_t>(r.estado);
                try {
                    c.executar(
                        "INSERT INTO api_pedidos (id, data_hora, chave_id, ip, metodo, caminho, estado, "
                        "duracao_ms, erro) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        linha.id, linha.data_hora, r.chave_id, ip, r.metodo, r.caminho, estado, r.duracao_ms,
                        r.erro);
                } catch (const Erro& erro) {
                    if (!violacao_unicidade(erro)) throw;
                    // The number is taken. By this very row when a writing reported as failed was committed
                    // after all: it and its key's use are in.
                    if (c.valor<int64_t>(
                            "SELECT 1 FROM api_pedidos WHERE id = ? AND data_hora = ? AND ip IS ? "
                            "AND metodo = ? AND caminho = ? AND estado = ?",
                            linha.id, linha.data_hora, ip, r.metodo, r.caminho, estado))
                        continue;
                    // By a row another writer put there: the request still gets a row.
                    c.executar(
                        "INSERT INTO api_pedidos (data_hora, chave_id, ip, metodo, caminho, estado, "
                        "duracao_ms, erro) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        linha.data_hora, r.chave_id, ip, r.metodo, r.caminho, estado, r.duracao_ms, r.erro);
                    std::lock_guard l(m_);
                    proximo_ = std::max(*proximo_, c.ultimo_id() + 1);
                }
                contar_uso_chave(usos, linha);
            }
            for (const auto& [id, u] : usos)
                c.executar(
                    "UPDATE api_chaves SET ultimo_uso = ?, ultimo_ip = ?, pedidos = pedidos + ? WHERE id = ?",
                    u.data_hora, u.ip, u.pedidos, id);
            for (const auto& [id, n] : lote.vezes)
                c.executar("UPDATE api_pedidos SET vezes = ? WHERE id = ?", n, id);
            tx.confirmar();
            return true;
        } catch (...) {
            // Rolled back: the batch is written again later (the replies went out already).
            return false;
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable cv_feito_;
    std::shared_ptr<Pool> pool_;                           // GUARDED_BY(m_) until the thread starts
    std::optional<int64_t> proximo_;                       // GUARDED_BY(m_)
    std::vector<Linha> fila_;                              // GUARDED_BY(m_): rows to write, in order
    std::map<int64_t, int64_t> vezes_;                     // GUARDED_BY(m_): row id -> requests, to write
    std::shared_ptr<const Lote> em_escrita_;               // GUARDED_BY(m_): the batch being written
    std::unordered_map<std::string, Contagem> contagens_;  // GUARDED_BY(m_): of the minute `minuto_`
    int64_t minuto_ = 0;                                   // GUARDED_BY(m_)
    size_t linhas_no_minuto_ = 0;                          // GUARDED_BY(m_): rows of contagens_, shared aside
    uint64_t sem_registo_ = 0;                             // GUARDED_BY(m_): requests left without a row
    uint64_t pedidos_ = 0;                                 // GUARDED_BY(m_): flushes asked for
    uint64_t feitos_ = 0;                                  // GUARDED_BY(m_): flushes done
    bool falhou_ = false;                                  // GUARDED_BY(m_): the last writing failed
    bool avisado_ = false;  // GUARDED_BY(m_): said that requests go without a row
    bool retido_ = false;   // GUARDED_BY(m_)
    bool fim_ = false;      // GUARDED_BY(m_)
    Fio fio_;
};

}  // namespace

int64_t agora_segundos() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(agora().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<int64_t>(s);
}

void contar_uso_chave(std::map<int64_t, UsoChaveApi>& usos, const PedidoApiPorEscrever& p) {
    if (!p.r.chave_aceite || !p.r.chave_id) return;
    UsoChaveApi& u = usos[*p.r.chave_id];
    ++u.pedidos;
    u.data_hora = p.data_hora;
    u.ip = p.r.ip.texto();
}

std::optional<int64_t> registar_pedido_api(Estado& e, RegistoPedidoApi r) {
    try {
        return e.parte<EscritorRegisto>().juntar(e, std::move(r));
    } catch (...) {
        return std::nullopt;
    }
}

RegistoApiPorEscrever registo_api_por_escrever(Estado& e) {
    return e.parte<EscritorRegisto>().por_escrever();
}

void esvaziar_registo_api(Estado& e) {
    try {
        e.parte<EscritorRegisto>().esvaziar();
    } catch (...) {
    }
}

void limpar_registos_api(Estado& e) {
    try {
        limpar(*e.pool, e.parte<EscritorRegisto>().ultima_limpeza);
    } catch (...) {
    }
}

void reter_registo_api(Estado& e, bool reter) {
    e.parte<EscritorRegisto>().reter(reter);
}

}  // namespace vormali
