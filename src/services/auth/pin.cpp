// PIN login with its hold-back per station and per device.
#include "services/auth/pin.hpp"

#include <chrono>
#include <map>
#include <mutex>

#include "core/db.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/login.hpp"
#include "services/auth/politica.hpp"
#include "services/auth/senhas.hpp"
#include "services/humano/humano.hpp"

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

bool retido(const Falhas& f, Instante agora_) {
    return f.contagem > 4 && agora_ - f.ultima < std::chrono::seconds(300);
}

// The failure counts of this run, per station and per device, under one lock held only for one operation.
class FalhasPin {
  public:
    // Refuses a held-back station or device, else counts this attempt as a failure now. The count is undone
    // (`desfazer`) or cleared (`limpar`) once the outcome is known.
    void reservar(const ChavesPin& k) {
        std::lock_guard<std::mutex> l(m_);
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

    // The failure counted at the check happened now.
    void renovar(const ChavesPin& k) {
        std::lock_guard<std::mutex> l(m_);
        Instante t = agora();
        if (auto it = posto_.find(k.posto); it != posto_.end()) it->second.ultima = t;
        if (k.aparelho)
            if (auto it = aparelho_.find(*k.aparelho); it != aparelho_.end()) it->second.ultima = t;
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
};

}  // namespace

json auth_login_pin(Estado& e, const PinIn& in) {
    PoliticaSeguranca p = politica_seguranca(e);
    if (!p.login_pin) throw erro_msg("A entrada por PIN não está activada.");
    if (pedido_pela_internet())
        throw erro_msg("A entrada só com o PIN não se usa pela Internet. Entre com o utilizador e a senha.");
    ChavesPin chaves{posto_atual(e).id, std::nullopt};
    if (auto ctx = contexto_pedido()) chaves.aparelho = ctx->id_publico;
    FalhasPin& falhas = e.parte<FalhasPin>();
    falhas.reservar(chaves);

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
        throw;
    }
    if (!achado) {
        falhas.renovar(chaves);
        registar_acesso(e, std::nullopt, "", "FALHA", "PIN errado");
        throw erro_msg("PIN incorrecto.");
    }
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
