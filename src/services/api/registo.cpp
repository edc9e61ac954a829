// The request log, its writer and its housekeeping.
#include "services/api/registo.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <pthread.h>
#include <vector>

#include "core/db.hpp"
#include "core/fio.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"

namespace vormali {

namespace {

constexpr auto kEsperaEscrita = std::chrono::milliseconds(20);
constexpr size_t kLoteMaximo = 512;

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

struct Linha {
    int64_t id = 0;
    std::string data_hora;
    RegistoPedidoApi r;
};

// The row that counts an address's requests without an accepted key, of one status and key row, in one
// minute.
struct Contagem {
    int64_t minuto = 0;
    int64_t id = 0;
    int64_t vezes = 0;
};

constexpr size_t kEnderecosContados = 10000;

class EscritorRegisto {
  public:
    ~EscritorRegisto() {
        {
            std::lock_guard l(m_);
            fim_ = true;
        }
        cv_.notify_all();
        if (fio_.joinable()) fio_.join();
    }

    std::optional<int64_t> juntar(Estado& e, RegistoPedidoApi r) {
        std::string data_hora = agora_iso();
        const int64_t minuto = agora_segundos() / 60;
        std::unique_lock l(m_);
        if (!pool_) pool_ = e.pool;
        if (pool_->danificada()) return std::nullopt;
        std::string contado;
        if (!r.chave_aceite) {
            // Without an accepted key: the first request of the address with this status (and key row) in
            // this minute is written, the others are counted in its row.
            contado = r.ip.texto() + "\n" + std::to_string(r.estado) + "\n" +
                      (r.chave_id ? std::to_string(*r.chave_id) : std::string());
            if (!contagens_.contains(contado) && contagens_.size() >= kEnderecosContados) {
                std::erase_if(contagens_, [&](const auto& par) { return par.second.minuto != minuto; });
                // So many addresses in one minute: the others share one row.
                if (contagens_.size() >= kEnderecosContados) contado = "*";
            }
            auto it = contagens_.find(contado);
            if (it != contagens_.end() && it->second.minuto == minuto) {
                Contagem& c = it->second;
                ++c.vezes;
                vezes_[c.id] = c.vezes;
                if (fila_.empty() && vezes_.size() == 1) cv_.notify_all();
                return c.id;
            }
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
        if (!contado.empty()) contagens_[contado] = Contagem{minuto, id, 1};
        if (!fio_.joinable()) fio_ = iniciar_fio("vormali-api-reg", [this] { correr(); });
        // The writer sleeps while the queue is empty, so the first row wakes it; it then waits its moment for
        // the others, and a full batch cuts that short. Waking it for every row would cost each request a
        // switch to the writer and back.
        if (fila_.size() == 1 || fila_.size() >= kLoteMaximo) cv_.notify_all();
        return id;
    }

    // Writes what is queued now (and what another thread is writing meanwhile).
    void esvaziar() {
        std::unique_lock l(m_);
        const uint64_t alvo = pedidos_ + 1;
        if (fila_.empty() && vezes_.empty() && !a_escrever_) return;
        pedidos_ = alvo;
        cv_.notify_all();
        cv_feito_.wait(l, [&] { return feitos_ >= alvo || !fio_.joinable(); });
    }

    std::atomic<int64_t> ultima_limpeza{0};

  private:
    void correr() {
        std::unique_lock l(m_);
        for (;;) {
            // A row waits at most kEsperaEscrita for the others of its moment.
            auto pronto = [&] { return fim_ || pedidos_ > feitos_ || fila_.size() >= kLoteMaximo; };
            cv_.wait(l, [&] { return pronto() || !fila_.empty() || !vezes_.empty(); });
            cv_.wait_for(l, kEsperaEscrita, pronto);
            const uint64_t pedido = pedidos_;
            std::vector<Linha> lote;
            lote.swap(fila_);
            std::map<int64_t, int64_t> vezes;
            vezes.swap(vezes_);
            const bool escrever_agora = !lote.empty() || !vezes.empty();
            a_escrever_ = escrever_agora;
            l.unlock();
            if (escrever_agora) escrever(lote, vezes);
            limpar(*pool_, ultima_limpeza);
            l.lock();
            a_escrever_ = false;
            feitos_ = std::max(feitos_, pedido);
            cv_feito_.notify_all();
            if (fim_ && fila_.empty()) return;
        }
    }

    // The rows of the batch, then the counts of rows that stand for several requests (a row's insert is in
    // the same batch as its first count, or in an earlier one).
    void escrever(std::vector<Linha>& lote, const std::map<int64_t, int64_t>& vezes) {
        // Usage of accepted keys: one update per key.
        struct Uso {
            int64_t pedidos = 0;
            std::string data_hora;
            std::string ip;
        };
        std::map<int64_t, Uso> usos;
        try {
            auto tx = iniciar_transacao(*pool_);
            for (Linha& linha : lote) {
                const RegistoPedidoApi& r = linha.r;
                const std::string ip = r.ip.texto();
                std::optional<std::string> erro;
                if (r.erro) erro = std::string(primeiros_caracteres(*r.erro, 500));
                try {
                    tx.conexao().executar(
                        "INSERT INTO api_pedidos (id, data_hora, chave_id, ip, metodo, caminho, estado, "
                        "duracao_ms, "
                        "erro) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        linha.id, linha.data_hora, r.chave_id, ip, r.metodo, r.caminho,
                        static_cast<int64_t>(r.estado), r.duracao_ms, erro);
                } catch (...) {
                    // A row another writer put there meanwhile: the request still gets a row.
                    try {
                        tx.conexao().executar(
                            "INSERT INTO api_pedidos (data_hora, chave_id, ip, metodo, caminho, estado, "
                            "duracao_ms, erro) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                            linha.data_hora, r.chave_id, ip, r.metodo, r.caminho,
                            static_cast<int64_t>(r.estado), r.duracao_ms, erro);
                        std::lock_guard l(m_);
                        proximo_ = std::max(*proximo_, tx.conexao().ultimo_id() + 1);
                    } catch (...) {
                    }
                }
                if (r.chave_aceite && r.chave_id) {
                    Uso& u = usos[*r.chave_id];
                    ++u.pedidos;
                    u.data_hora = linha.data_hora;
                    u.ip = ip;
                }
            }
            for (const auto& [id, u] : usos) {
                try {
                    tx.conexao().executar(
                        "UPDATE api_chaves SET ultimo_uso = ?, ultimo_ip = ?, pedidos = pedidos + ? WHERE id "
                        "= ?",
                        u.data_hora, u.ip, u.pedidos, id);
                } catch (...) {
                }
            }
            for (const auto& [id, n] : vezes) {
                try {
                    tx.conexao().executar("UPDATE api_pedidos SET vezes = ? WHERE id = ?", n, id);
                } catch (...) {
                }
            }
            tx.confirmar();
        } catch (...) {
            // A log that cannot be written is not reported (the replies went out already).
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable cv_feito_;
    std::shared_ptr<Pool> pool_;                           // GUARDED_BY(m_) until the thread starts
    std::optional<int64_t> proximo_;                       // GUARDED_BY(m_)
    std::vector<Linha> fila_;                              // GUARDED_BY(m_)
    std::unordered_map<std::string, Contagem> contagens_;  // GUARDED_BY(m_): by address
    std::map<int64_t, int64_t> vezes_;  // GUARDED_BY(m_): row id -> requests it stands for, to write
    uint64_t pedidos_ = 0;              // GUARDED_BY(m_): flushes asked for
    uint64_t feitos_ = 0;               // GUARDED_BY(m_): flushes done
    bool a_escrever_ = false;           // GUARDED_BY(m_)
    bool fim_ = false;                  // GUARDED_BY(m_)
    Fio fio_;
};

}  // namespace

int64_t agora_segundos() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(agora().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<int64_t>(s);
}

std::optional<int64_t> registar_pedido_api(Estado& e, RegistoPedidoApi r) {
    try {
        return e.parte<EscritorRegisto>().juntar(e, std::move(r));
    } catch (...) {
        return std::nullopt;
    }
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

}  // namespace vormali
