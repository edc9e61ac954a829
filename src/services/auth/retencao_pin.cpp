// The installation-wide hold-back of PIN guessing.
#include "services/auth/retencao_pin.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/db.hpp"
#include "services/auth/acessos.hpp"

namespace vormali {

namespace {

class FalhasInstalacao {
  public:
    Instante reservar(Estado& e) {
        // The first attempt of a run begins with what the access log holds for the window.
        std::optional<int64_t> semente;
        if (!iniciado()) {
            semente = 0;
            for (const char* d : {kDetalheFalhaPin, kDetalheFalhaAutorizacao})
                *semente +=
                    falhas_registadas(e, d, {},
                                      static_cast<int>(std::chrono::seconds(kJanelaInstalacao).count()), 0)
                        .n;
        }
        std::lock_guard<std::mutex> l(m_);
        Instante t = agora();
        if (semente && !iniciado_) {
            iniciado_ = true;
            falhas_.insert(falhas_.end(), static_cast<size_t>(std::min<int64_t>(*semente, kFalhasInstalacao)),
                           t);
        }
        podar(t);
        if (std::ssize(falhas_) >= kFalhasInstalacao)
            throw erro_msg("Demasiadas tentativas com PIN nesta instalação. Aguarde 15 minutos.");
        falhas_.push_back(t);
        return t;
    }

    void desfazer(Instante marca) {
        std::lock_guard<std::mutex> l(m_);
        auto it = std::find(falhas_.rbegin(), falhas_.rend(), marca);
        if (it != falhas_.rend()) falhas_.erase(std::next(it).base());
    }

    // True when the failures counted now reach the limit: the hold-back begins with this one.
    bool cheio() {
        std::lock_guard<std::mutex> l(m_);
        podar(agora());
        return std::ssize(falhas_) >= kFalhasInstalacao;
    }

  private:
    bool iniciado() {
        std::lock_guard<std::mutex> l(m_);
        return iniciado_;
    }
    void podar(Instante t) {
        // A clock set back keeps every failure: the elapsed time is negative, still within the window.
        while (!falhas_.empty() && t - falhas_.front() >= kJanelaInstalacao)
            falhas_.pop_front();
    }

    std::mutex m_;
    bool iniciado_ = false;        // GUARDED_BY(m_)
    std::deque<Instante> falhas_;  // GUARDED_BY(m_): instants of the failures in the window, oldest first
};

}  // namespace

Instante pin_instalacao_reservar(Estado& e) {
    return e.parte<FalhasInstalacao>().reservar(e);
}

void pin_instalacao_desfazer(Estado& e, Instante marca) {
    e.parte<FalhasInstalacao>().desfazer(marca);
}

void pin_instalacao_falhou(Estado& e, std::optional<int64_t> utilizador_id, std::string_view login) {
    if (e.parte<FalhasInstalacao>().cheio())
        registar_acesso(e, utilizador_id, login, kEventoRetencao,
                        "PIN retido em toda a instalação por 15 minutos");
}

FalhasRegistadas falhas_registadas(Estado& e, std::string_view detalhe, const FiltroFalhas& filtro,
                                   int segundos, int recente) {
    try {
        auto linha = e.pool->linha(
            "SELECT count(*) AS n, coalesce(max(data_hora) >= datetime('now', 'localtime', ?6), 0) AS "
            "recente "
            "FROM acessos WHERE evento = 'FALHA' AND detalhe = ?1 AND (?2 IS NULL OR posto_id = ?2) "
            "AND (?3 IS NULL OR utilizador_id = ?3) AND id > ?4 "
            "AND data_hora >= datetime('now', 'localtime', ?5) AND (?7 IS NULL OR aparelho = ?7)",
            detalhe, filtro.posto, filtro.utilizador, filtro.desde_id,
            "-" + std::to_string(segundos) + " seconds", "-" + std::to_string(recente) + " seconds",
            filtro.aparelho);
        if (!linha) return {};
        return {(*linha)["n"].get<int64_t>(), (*linha)["recente"].get<int64_t>() != 0};
    } catch (const Erro&) {
        // An unreadable log begins the run with no failures, as before it was kept.
        return {};
    }
}

}  // namespace vormali
