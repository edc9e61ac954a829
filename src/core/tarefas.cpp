// Background tasks and their schedulers.
#include "core/tarefas.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/erro.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"
#include "core/ganchos.hpp"
#include "core/manifesto.hpp"
#include "core/papel_rede.hpp"

namespace vormali {

// Runs work after a delay, once or in a loop, on a real timer or on a clock moved by hand. Both
// schedulers pass the work through `com_regra`, which reads the rule on the thread handing it over
// and applies it again around the run. A periodic task is a chain: `agendar_tick` schedules one
// tick, which schedules the next when its work has ended. `iniciar_tarefas` makes each tick take a
// token from `comecar_trabalho`; the tokens are counted in the `Registo` of the `Estado`, where
// `parar_trabalhos` raises a flag and then waits for the count to reach zero.
std::function<void()> Agendador::com_regra(std::function<void()> trabalho) {
    return [trabalho = std::move(trabalho), regra = pool_da_regra()] {
        EscopoFora fora(regra);
        trabalho();
    };
}

Momento AgendadorExecucao::agora() {
    return std::chrono::steady_clock::now();
}

void AgendadorExecucao::depois(Duracao espera, std::function<void()> trabalho) {
    // The handler holds a copy of this pointer, so the timer outlives this call; destroying a
    // steady_timer cancels its wait.
    auto t = std::make_shared<boost::asio::steady_timer>(ex_.trabalho(), espera);
    Execucao* ex = &ex_;
    // The rule is taken here, on the thread that hands the work over, not on the timer's.
    t->async_wait(
        [t, ex, trabalho = com_regra(std::move(trabalho))](const boost::system::error_code& ec) mutable {
            // A cancelled wait arrives with an error code, and its work is dropped.
            if (!ec) ex->lancar_em_bloqueio(std::move(trabalho));
        });
}

Momento AgendadorManual::agora() {
    std::lock_guard<std::mutex> l(m_);
    return agora_;
}

void AgendadorManual::depois(Duracao espera, std::function<void()> trabalho) {
    trabalho = com_regra(std::move(trabalho));
    std::lock_guard<std::mutex> l(m_);
    // The sequence number breaks ties: two pieces due at the same moment run in the order they
    // were handed over.
    fila_.emplace(std::make_pair(agora_ + espera, sequencia_++), std::move(trabalho));
}

// The target is fixed once, but the queue is looked at afresh in each round. With a task every 10
// s, advancing 25 s from 0 runs it at 10 and at 20, leaves the clock at 25 and the next run
// waiting for 30.
void AgendadorManual::avancar(Duracao d) {
    Momento alvo;
    {
        std::lock_guard<std::mutex> l(m_);
        alvo = agora_ + d;
    }
    for (;;) {
        std::function<void()> trabalho;
        {
            std::lock_guard<std::mutex> l(m_);
            auto it = fila_.begin();
            if (it == fila_.end() || it->first.first > alvo) {
                agora_ = alvo;
                return;
            }
            agora_ = it->first.first;
            trabalho = std::move(it->second);
            fila_.erase(it);
        }
        // Run without the lock, because the work may call `agora` or `depois`, which take the same
        // non-recursive mutex.
        trabalho();
    }
}

std::size_t AgendadorManual::pendentes() {
    std::lock_guard<std::mutex> l(m_);
    return fila_.size();
}

namespace {

// Must be called inside a catch block, as it reads the exception being handled. An empty prefix
// keeps the failure silent.
void imprimir_falha(const std::string& prefixo) {
    if (prefixo.empty()) return;
    std::string linha = prefixo + erro_de_excecao(std::current_exception()).texto() + "\n";
    std::fputs(linha.c_str(), stderr);
}

void agendar_tick(Agendador& ag, std::shared_ptr<const TarefaPeriodica> t) {
    ag.depois(t->intervalo, [&ag, t] {
        try {
            if (!t->posto_cliente || !t->posto_cliente()) t->trabalho();
        } catch (...) {
            imprimir_falha(t->prefixo_falha);
        }
        // Outside the try, so a failed or skipped tick still schedules the next one.
        agendar_tick(ag, t);
    });
}

}  // namespace

void iniciar_tarefa_periodica(Agendador& ag, TarefaPeriodica tarefa) {
    agendar_tick(ag, std::make_shared<const TarefaPeriodica>(std::move(tarefa)));
}

std::function<void()> pausa_apos_falha(Agendador& ag, Duracao pausa, std::function<void()> verificar) {
    struct Falha {
        std::mutex m;
        std::optional<Momento> quando;
    };
    // Shared because std::function needs a copyable target and a mutex cannot be copied; copies of
    // the wrapper see the same failure.
    auto estado = std::make_shared<Falha>();
    return [&ag, pausa, verificar = std::move(verificar), estado] {
        {
            std::lock_guard<std::mutex> l(estado->m);
            // With a pause of 60 s and a failure at 100 s, a call at 130 s returns at once and one
            // at 160 s checks again.
            if (estado->quando && ag.agora() - *estado->quando < pausa) return;
        }
        try {
            verificar();
        } catch (...) {
            std::lock_guard<std::mutex> l(estado->m);
            estado->quando = ag.agora();
            throw;
        }
        std::lock_guard<std::mutex> l(estado->m);
        estado->quando.reset();
    };
}

struct TrabalhoEmCurso::Registo {
    std::mutex m;
    std::condition_variable cv;
    int64_t em_curso = 0;  // GUARDED_BY(m)
    bool a_parar = false;  // GUARDED_BY(m)
};

TrabalhoEmCurso& TrabalhoEmCurso::operator=(TrabalhoEmCurso&& o) noexcept {
    if (this != &o) {
        // The old token moves into a local, which gives its count back at the end of this block.
        TrabalhoEmCurso antigo(std::move(*this));
        registo_ = std::exchange(o.registo_, nullptr);
    }
    return *this;
}

TrabalhoEmCurso::~TrabalhoEmCurso() {
    if (!registo_) return;
    std::lock_guard<std::mutex> l(registo_->m);
    if (--registo_->em_curso == 0) registo_->cv.notify_all();
}

TrabalhoEmCurso comecar_trabalho(Estado& e) {
    auto& r = e.parte<TrabalhoEmCurso::Registo>();
    std::lock_guard<std::mutex> l(r.m);
    // The flag is tested and the count raised under one lock, so a token is either waited for by
    // `parar_trabalhos` or refused.
    if (r.a_parar) return TrabalhoEmCurso();
    ++r.em_curso;
    return TrabalhoEmCurso(&r);
}

bool trabalhos_a_parar(Estado& e) {
    auto& r = e.parte<TrabalhoEmCurso::Registo>();
    std::lock_guard<std::mutex> l(r.m);
    return r.a_parar;
}

void parar_trabalhos(Estado& e) {
    auto& r = e.parte<TrabalhoEmCurso::Registo>();
    std::unique_lock<std::mutex> l(r.m);
    r.a_parar = true;
    // The wait releases the lock so that running tokens can count down. Work that holds a token
    // must not call this: it would wait for itself.
    r.cv.wait(l, [&] { return r.em_curso == 0; });
}

void iniciar_tarefas(Estado& e, Agendador& ag) {
    auto cliente = [&e] { return e_posto_cliente(config_rede_actual(e)); };
    for (const Manifesto* m : manifestos()) {
        for (const TarefaArea& t : m->tarefas) {
            std::function<void()> trabalho = [&e, t] {
                const TrabalhoEmCurso vez = comecar_trabalho(e);
                if (!vez) return;
                Ganchos& g = ganchos(e);
                if (auto it = g.tarefas.find(t.nome); it != g.tarefas.end())
                    it->second(e);
                else
                    t.trabalho(e);
            };
            if (t.pausa_apos_falha_segundos > 0)
                trabalho = pausa_apos_falha(ag, std::chrono::seconds(t.pausa_apos_falha_segundos),
                                            std::move(trabalho));
            TarefaPeriodica p{std::chrono::seconds(t.intervalo_segundos), std::move(trabalho),
                              std::string(t.prefixo_falha), cliente};
            // Interval 0 stays out of the periodic loop, which would reschedule itself without any
            // wait.
            if (t.intervalo_segundos == 0) {
                ag.depois(Duracao::zero(), [p = std::move(p)] {
                    try {
                        if (!p.posto_cliente()) p.trabalho();
                    } catch (...) {
                        imprimir_falha(p.prefixo_falha);
                    }
                });
            } else {
                iniciar_tarefa_periodica(ag, std::move(p));
            }
        }
    }
}

}  // namespace vormali
