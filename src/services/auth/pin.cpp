// PIN login with its hold-back per station and per device.
#include "services/auth/pin.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "core/db.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/humano.hpp"
#include "services/auth/login.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/retencao_pin.hpp"
#include "services/auth/senhas.hpp"

namespace vormali {

namespace {

struct Falhas {
    uint32_t contagem = 0;
    Instante ultima{};
};

// The station of the call, and the calling device when the call came through the station server (a remote
// caller names its station itself, so the station alone would not hold it back).
struct ChavesPin {
    int64_t posto;
    std::optional<std::string> aparelho;
};

constexpr uint32_t kFalhasPosto = 5;
constexpr auto kRetencaoPosto = std::chrono::seconds(300);

bool retido(const Falhas& f, Instante agora_) {
    return f.contagem >= kFalhasPosto && agora_ - f.ultima < kRetencaoPosto;
}

constexpr int kDiaSegundos = 24 * 3600;

// A station's or a device's count as the access log left it: the PIN failures there (or from it) since its
// last PIN login, within a day; held back when the latest of them is less than the hold-back old.
std::optional<Falhas> falhas_do_registo(Estado& e, FiltroFalhas filtro) {
    try {
        auto ultimo = e.pool->valor<int64_t>(
            "SELECT max(id) FROM acessos WHERE data_hora >= datetime('now', 'localtime', ?3) "
            "AND evento = 'LOGIN' AND detalhe = 'PIN' AND (?1 IS NULL OR posto_id = ?1) "
            "AND (?2 IS NULL OR aparelho = ?2)",
            filtro.posto, filtro.aparelho, "-" + std::to_string(kDiaSegundos) + " seconds");
        filtro.desde_id = ultimo.value_or(0);
    } catch (const Erro&) {
    }
    auto r = falhas_registadas(e, kDetalheFalhaPin, filtro, kDiaSegundos,
                               static_cast<int>(kRetencaoPosto.count()));
    if (r.n == 0) return std::nullopt;
    Instante t = agora();
    return Falhas{static_cast<uint32_t>(std::min<int64_t>(r.n, kFalhasPosto)),
                  r.recente ? t : t - kRetencaoPosto};
}

// The failure counts of this run, per station and per device, under one lock held only for one operation.
class FalhasPin {
  public:
    // Refuses a held-back station or device, else counts this attempt as a failure now. The count is undone
    // (`desfazer`) or cleared (`limpar`) once the outcome is known.
    void reservar(Estado& e, const ChavesPin& k) {
        // A station's, and a device's, first attempt of the run begins with the count the access log holds
        // for it, so that a restart gives no fresh guesses.
        std::optional<Falhas> semente, semente_aparelho;
        bool novo, novo_aparelho;
        {
            std::lock_guard<std::mutex> l(m_);
            novo = !vistos_.contains(k.posto);
            novo_aparelho = k.aparelho && !aparelhos_vistos_.contains(*k.aparelho);
        }
        if (novo) semente = falhas_do_registo(e, {.posto = k.posto});
        if (novo_aparelho) semente_aparelho = falhas_do_registo(e, {.aparelho = k.aparelho});
        std::lock_guard<std::mutex> l(m_);
        if (vistos_.insert(k.posto).second && semente) posto_[k.posto] = *semente;
        if (k.aparelho && aparelhos_vistos_.insert(*k.aparelho).second && semente_aparelho)
            aparelho_[*k.aparelho] = *semente_aparelho;
        Instante t = agora();
        auto p = posto_.find(k.posto);
        bool parado = p != posto_.end() && retido(p->second, t);
        if (k.aparelho) {
            auto a = aparelho_.find(*k.aparelho);
            parado = parado || (a != aparelho_.end() && retido(a->second, t));
        }
        if (parado)
            throw erro_msg(
                "Demasiadas tentativas com PIN neste posto. Aguarde 5 minutos ou entre com a senha.");
        auto contar = [&](Falhas& f) {
            ++f.contagem;
            f.ultima = t;
        };
        contar(posto_[k.posto]);
        if (k.aparelho) contar(aparelho_[*k.aparelho]);
    }

    void desfazer(const ChavesPin& k) {
        std::lock_guard<std::mutex> l(m_);
        auto menos = [](auto& mapa, const auto& chave) {
            auto it = mapa.find(chave);
            if (it == mapa.end()) return;
            if (it->second.contagem <= 1)
                mapa.erase(it);
            else
                --it->second.contagem;
        };
        menos(posto_, k.posto);
        if (k.aparelho) menos(aparelho_, *k.aparelho);
    }

    // The failure counted at the check happened now. True when it begins a hold-back of the station or
    // device.
    bool renovar(const ChavesPin& k) {
        std::lock_guard<std::mutex> l(m_);
        Instante t = agora();
        bool retem = false;
        auto renova = [&](Falhas& f) {
            f.ultima = t;
            retem = retem || f.contagem >= kFalhasPosto;
        };
        if (auto it = posto_.find(k.posto); it != posto_.end()) renova(it->second);
        if (k.aparelho)
            if (auto it = aparelho_.find(*k.aparelho); it != aparelho_.end()) renova(it->second);
        return retem;
    }

    void limpar(const ChavesPin& k) {
        std::lock_guard<std::mutex> l(m_);
        posto_.erase(k.posto);
        if (k.aparelho) aparelho_.erase(*k.aparelho);
    }

  private:
    std::mutex m_;
    std::map<int64_t, Falhas> posto_;         // GUARDED_BY(m_)
    std::map<std::string, Falhas> aparelho_;  // GUARDED_BY(m_)
    std::set<int64_t> vistos_;                // GUARDED_BY(m_): stations whose logged count was read
    std::set<std::string> aparelhos_vistos_;  // GUARDED_BY(m_): devices whose logged count was read
};

}  // namespace

json auth_login_pin(Estado& e, const PinIn& in) {
    PoliticaSeguranca p = politica_seguranca(e);
    if (!p.login_pin) throw erro_msg("A entrada por PIN não está activada.");
    if (pedido_pela_internet())
        throw erro_msg("A entrada só com o PIN não se usa pela Internet. Entre com o utilizador e a senha.");
    ChavesPin chaves{posto_atual(e).id, std::nullopt};
    chaves.aparelho = aparelho_do_pedido();
    FalhasPin& falhas = e.parte<FalhasPin>();
    falhas.reservar(e, chaves);
    Instante marca;
    try {
        marca = pin_instalacao_reservar(e);
    } catch (...) {
        falhas.desfazer(chaves);
        throw;
    }

    std::string pin = aparar(in.pin);
    std::optional<json> achado;
    try {
        json candidatos =
            e.pool->linhas("SELECT * FROM utilizadores WHERE ativo = 1 AND pin_hash IS NOT NULL");
        for (const auto& linha : candidatos) {
            const auto& h = linha.at("pin_hash");
            if (h.is_string() && verificar_senha_bloqueante(pin, h.get<std::string>())) {
                achado = linha;
                break;
            }
        }
    } catch (...) {
        falhas.desfazer(chaves);  // a failed read counts no failure
        pin_instalacao_desfazer(e, marca);
        throw;
    }
    if (!achado) {
        bool retem = falhas.renovar(chaves);
        registar_acesso(e, std::nullopt, "", "FALHA", kDetalheFalhaPin);
        if (retem)
            registar_acesso(e, std::nullopt, "", kEventoRetencao,
                            chaves.aparelho ? "PIN retido neste posto e aparelho por 5 minutos"
                                            : "PIN retido neste posto por 5 minutos");
        pin_instalacao_falhou(e, std::nullopt, "");
        throw erro_msg("PIN incorrecto.");
    }
    pin_instalacao_desfazer(e, marca);
    if (auto ate = bloqueio_activo(*achado)) {
        falhas.desfazer(chaves);
        throw erro_msg("Conta bloqueada por tentativas falhadas até às " + hora_minutos(*ate) + ".");
    }
    falhas.limpar(chaves);
    int64_t id = achado->at("id").get<int64_t>();
    const auto& login = achado->at("login");
    registar_conta_trocada(e, id, login.is_string() ? login.get<std::string>() : "",
                           in.trocar.value_or(false));
    return concluir_login(e, *achado, "PIN");
}

}  // namespace vormali
