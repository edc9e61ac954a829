// Supervisor authorisation by PIN, with the failure counts that keep a cashier from trying every PIN.
#include "services/auth/autorizar.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "core/db.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/auth/acessos.hpp"
#include "services/auth/retencao_pin.hpp"
#include "services/auth/senhas.hpp"

namespace vormali {

namespace {

constexpr int64_t kFalhasAntesDeReter = 5;
constexpr auto kRetencao = std::chrono::seconds(300);
constexpr double kToleranciaDesconto = 0.000000001;

struct Falhas {
    int64_t n = 0;
    Instante ultima{};
};

// The two keys a caller's failures count under: his account, and the device he calls from.
std::vector<std::string> chaves_de(const Sessao& chamador) {
    std::string aparelho = "local";
    if (auto ctx = contexto_pedido()) {
        if (ctx->id_publico)
            aparelho = "aparelho:" + *ctx->id_publico;
        else if (ctx->api_chave_id)
            aparelho = "api:" + std::to_string(*ctx->api_chave_id);
        else
            aparelho = "posto:" + std::to_string(ctx->posto.id);
    }
    return {"utilizador:" + std::to_string(chamador.id), aparelho};
}

// The failure counts of this run per account and per device, under one lock held only for one operation.
class FalhasAutorizacao {
  public:
    // The first attempt of the run of an account, and of a calling device, begins with the failures the
    // access log holds for it within the hold-back (a success leaves no row, so older ones are not counted).
    void semear(Estado& e, int64_t utilizador, const std::optional<std::string>& aparelho) {
        semear_chave(e, "utilizador:" + std::to_string(utilizador), {.utilizador = utilizador});
        if (aparelho) semear_chave(e, "aparelho:" + *aparelho, {.aparelho = aparelho});
    }

    bool retido(const std::vector<std::string>& chaves) {
        std::lock_guard<std::mutex> l(m_);
        Instante agora_ = agora();
        for (const auto& k : chaves) {
            auto it = falhas_.find(k);
            // A clock set back makes the elapsed time negative, which still holds back.
            if (it != falhas_.end() && it->second.n >= kFalhasAntesDeReter &&
                agora_ - it->second.ultima < kRetencao)
                return true;
        }
        return false;
    }

    // True when this failure begins a hold-back.
    bool contar(const std::vector<std::string>& chaves) {
        std::lock_guard<std::mutex> l(m_);
        Instante agora_ = agora();
        bool retem = false;
        for (const auto& k : chaves) {
            auto& f = falhas_[k];
            f.n += 1;
            f.ultima = agora_;
            retem = retem || f.n >= kFalhasAntesDeReter;
        }
        return retem;
    }

    void limpar(const std::vector<std::string>& chaves) {
        std::lock_guard<std::mutex> l(m_);
        for (const auto& k : chaves)
            falhas_.erase(k);
    }

  private:
    void semear_chave(Estado& e, const std::string& chave, const FiltroFalhas& filtro) {
        {
            std::lock_guard<std::mutex> l(m_);
            if (vistos_.contains(chave)) return;
        }
        auto r =
            falhas_registadas(e, kDetalheFalhaAutorizacao, filtro, static_cast<int>(kRetencao.count()), 0);
        std::lock_guard<std::mutex> l(m_);
        if (vistos_.insert(chave).second && r.n > 0) falhas_[chave] = Falhas{r.n, agora()};
    }

    std::mutex m_;
    std::map<std::string, Falhas> falhas_;  // GUARDED_BY(m_)
    std::set<std::string> vistos_;          // GUARDED_BY(m_): keys whose logged failures were read
};

}  // namespace

std::optional<Autorizador> autorizar_por_pin(Estado& e, std::string_view pin,
                                             const std::vector<std::string>& codigos, double desconto) {
    std::string aparado = aparar(pin);
    if (aparado.empty()) return std::nullopt;
    struct Candidato {
        int64_t id;
        std::string nome;
        std::string perfil;
        std::optional<std::string> permissoes;
        double limite;
        std::string pin_hash;
    };
    std::vector<Candidato> candidatos;
    {
        auto c = e.pool->obter();
        auto st = c->preparar(
            "SELECT id, nome, perfil, permissoes, limite_desconto, pin_hash FROM utilizadores "
            "WHERE ativo = 1 AND pin_hash IS NOT NULL");
        while (st.passo())
            candidatos.push_back(Candidato{st.inteiro(0), st.texto(1), st.texto(2), st.texto_opcional(3),
                                           st.real_opcional(4).value_or(0.0), st.texto(5)});
    }
    for (const auto& c : candidatos) {
        if (!verificar_senha_bloqueante(aparado, c.pin_hash)) continue;
        auto [nivel, lista] = carregar_permissoes(*e.pool, c.perfil, c.permissoes);
        (void)nivel;
        const char* recusa =
            "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação.";
        for (const auto& codigo : codigos)
            if (!tem_permissao(lista, codigo)) throw erro_msg(recusa);
        if (c.limite > 0 && desconto > c.limite + kToleranciaDesconto) throw erro_msg(recusa);
        return Autorizador{c.id, c.nome, c.limite};
    }
    return std::nullopt;
}

std::optional<Autorizador> autorizar_supervisor(Estado& e, const Sessao& chamador, std::string_view pin,
                                                const std::vector<std::string>& codigos, double desconto) {
    auto chaves = chaves_de(chamador);
    FalhasAutorizacao& falhas = e.parte<FalhasAutorizacao>();
    falhas.semear(e, chamador.id, aparelho_do_pedido());
    if (falhas.retido(chaves))
        throw erro_msg("Demasiadas tentativas com PIN de autorização. Aguarde 5 minutos.");
    if (aparar(pin).empty()) return std::nullopt;  // nothing typed: not a guess
    Instante marca = pin_instalacao_reservar(e);
    std::optional<Autorizador> r;
    try {
        r = autorizar_por_pin(e, pin, codigos, desconto);
    } catch (...) {
        pin_instalacao_desfazer(e, marca);  // a right PIN without the permission is not a guess
        throw;
    }
    if (!r) {
        bool retem = falhas.contar(chaves);
        registar_acesso(e, chamador.id, chamador.login, "FALHA", kDetalheFalhaAutorizacao);
        if (retem)
            registar_acesso(e, chamador.id, chamador.login, kEventoRetencao,
                            "PIN de autorização retido para esta conta e aparelho por 5 minutos");
        pin_instalacao_falhou(e, chamador.id, chamador.login);
        return std::nullopt;
    }
    pin_instalacao_desfazer(e, marca);
    falhas.limpar(chaves);
    return r;
}

json auth_autorizar(Estado& e, const AutorizarIn& in) {
    Sessao s = sessao_atual(e);
    auto r = autorizar_supervisor(e, s, in.pin, {in.permissao}, in.desconto.value_or(0.0));
    if (!r) throw erro_msg("PIN inválido.");
    return json{
        {"id", r->id},
        {"nome", r->nome},
        {"limite_desconto", std::isfinite(r->limite_desconto) ? json(r->limite_desconto) : json(nullptr)}};
}

}  // namespace vormali
