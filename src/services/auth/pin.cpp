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

std::mutex mutex_falhas;
std::map<int64_t, Falhas> falhas_posto;         // GUARDED_BY(mutex_falhas)
std::map<std::string, Falhas> falhas_aparelho;  // GUARDED_BY(mutex_falhas)

bool retido(const Falhas& f, Instante agora_) {
    return f.contagem > 4 && agora_ - f.ultima < std::chrono::seconds(300);
}

// Under one lock: refuses a held-back station or device, else counts this attempt as a failure now. The
// count is undone (`desfazer`) or cleared (`limpar`) once the outcome is known.
void reservar_tentativa(const ChavesPin& k) {
    std::lock_guard<std::mutex> l(mutex_falhas);
    Instante t = agora();
    auto p = falhas_posto.find(k.posto);
    bool parado = p != falhas_posto.end() && retido(p->second, t);
    if (k.aparelho) {
        auto a = falhas_aparelho.find(*k.aparelho);
        parado = parado || (a != falhas_aparelho.end() && retido(a->second, t));
    }
    if (parado)
        throw erro_msg("Demasiadas tentativas com PIN neste posto. Aguarde 5 minutos ou entre com a senha.");
    auto contar = [&](Falhas& f) {
        ++f.contagem;
        f.ultima = t;
    };
    contar(falhas_posto[k.posto]);
    if (k.aparelho) contar(falhas_aparelho[*k.aparelho]);
}

void desfazer_tentativa(const ChavesPin& k) {
    std::lock_guard<std::mutex> l(mutex_falhas);
    auto menos = [](auto& mapa, const auto& chave) {
        auto it = mapa.find(chave);
        if (it == mapa.end()) return;
        if (it->second.contagem <= 1)
            mapa.erase(it);
        else
            --it->second.contagem;
    };
    menos(falhas_posto, k.posto);
    if (k.aparelho) menos(falhas_aparelho, *k.aparelho);
}

// The failure counted at the check happened now.
void renovar_tentativa(const ChavesPin& k) {
    std::lock_guard<std::mutex> l(mutex_falhas);
    Instante t = agora();
    if (auto it = falhas_posto.find(k.posto); it != falhas_posto.end()) it->second.ultima = t;
    if (k.aparelho)
        if (auto it = falhas_aparelho.find(*k.aparelho); it != falhas_aparelho.end()) it->second.ultima = t;
}

void limpar_tentativas(const ChavesPin& k) {
    std::lock_guard<std::mutex> l(mutex_falhas);
    falhas_posto.erase(k.posto);
    if (k.aparelho) falhas_aparelho.erase(*k.aparelho);
}

}  // namespace

void esquecer_falhas_pin_para_testes() {
    std::lock_guard<std::mutex> l(mutex_falhas);
    falhas_posto.clear();
    falhas_aparelho.clear();
}

json auth_login_pin(Estado& e, const PinIn& in) {
    PoliticaSeguranca p = politica_seguranca(e);
    if (!p.login_pin) throw erro_msg("A entrada por PIN não está activada.");
    if (pedido_pela_internet())
        throw erro_msg("A entrada só com o PIN não se usa pela Internet. Entre com o utilizador e a senha.");
    ChavesPin chaves{posto_atual(e).id, std::nullopt};
    if (auto ctx = contexto_pedido()) chaves.aparelho = ctx->id_publico;
    reservar_tentativa(chaves);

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
        desfazer_tentativa(chaves);  // a failed read counts no failure
        throw;
    }
    if (!achado) {
        renovar_tentativa(chaves);
        registar_acesso(e, std::nullopt, "", "FALHA", "PIN errado");
        throw erro_msg("PIN incorrecto.");
    }
    if (auto ate = bloqueio_activo(*achado)) {
        desfazer_tentativa(chaves);
        throw erro_msg("Conta bloqueada por tentativas falhadas até às " + hora_minutos(*ate) + ".");
    }
    limpar_tentativas(chaves);
    int64_t id = achado->at("id").get<int64_t>();
    const auto& login = achado->at("login");
    registar_conta_trocada(e, id, login.is_string() ? login.get<std::string>() : "",
                           in.trocar.value_or(false));
    return concluir_login(e, *achado, "PIN");
}

}  // namespace vormali
