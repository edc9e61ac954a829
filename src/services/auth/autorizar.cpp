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

constexpr const char* kRecusa =
    "O utilizador deste PIN não tem permissão (ou limite de desconto) para esta operação.";
constexpr const char* kRetido = "Demasiadas tentativas com PIN de autorização. Aguarde 5 minutos.";

using Candidatos = std::vector<std::pair<int64_t, std::string>>;

Candidatos ler_candidatos(Estado& e) {
    Candidatos r;
    auto c = e.pool->obter();
    auto st = c->preparar("SELECT id, pin_hash FROM utilizadores WHERE ativo = 1 AND pin_hash IS NOT NULL");
    while (st.passo())
        r.emplace_back(st.inteiro(0), st.texto(1));
    return r;
}

// The first candidate whose hash verifies the PIN (Argon2 for each one tried).
std::optional<int64_t> primeiro_que_confere(const Candidatos& candidatos, std::string_view pin) {
    for (const auto& [id, hash] : candidatos)
        if (verificar_senha_bloqueante(pin, hash)) return id;
    return std::nullopt;
}

// The user a PIN matched, when he holds every code and his limit covers the discount; Erro Msg otherwise.
Autorizador confirmar_autorizador(Estado& e, int64_t id, const std::vector<std::string>& codigos,
                                  double desconto) {
    Autorizador a{id, "", 0};
    std::string perfil;
    std::optional<std::string> propria;
    {
        auto c = e.pool->obter();
        auto st =
            c->preparar("SELECT nome, perfil, permissoes, limite_desconto FROM utilizadores WHERE id = ?");
        st.ligar(1, id);
        if (!st.passo()) throw erro_msg(kRecusa);
        a.nome = st.texto(0);
        perfil = st.texto(1);
        propria = st.texto_opcional(2);
        a.limite_desconto = st.real_opcional(3).value_or(0.0);
    }
    auto [nivel, lista] = carregar_permissoes(*e.pool, perfil, propria);
    (void)nivel;
    for (const auto& codigo : codigos)
        if (!tem_permissao(lista, codigo)) throw erro_msg(kRecusa);
    if (a.limite_desconto > 0 && desconto > a.limite_desconto + kToleranciaDesconto) throw erro_msg(kRecusa);
    return a;
}

// Refuses a caller whose account or device is held back.
void exigir_nao_retido(Estado& e, const Sessao& chamador) {
    FalhasAutorizacao& falhas = e.parte<FalhasAutorizacao>();
    falhas.semear(e, chamador.id, aparelho_do_pedido());
    if (falhas.retido(chaves_de(chamador))) throw erro_msg(kRetido);
}

// The access-log rows of one wrong PIN.
void registar_falha(Estado& e, const Sessao& chamador, bool retem) {
    registar_acesso(e, chamador.id, chamador.login, "FALHA", kDetalheFalhaAutorizacao);
    if (retem)
        registar_acesso(e, chamador.id, chamador.login, kEventoRetencao,
                        "PIN de autorização retido para esta conta e aparelho por 5 minutos");
    pin_instalacao_falhou(e, chamador.id, chamador.login);
}

// The counter's check around the match `procurar` finds, once the caller is known not to be held back: the
// installation's hold-back, then the match confirmed, or counted as a failure (none). `retem` tells whether
// this failure began the account and device's hold-back; the caller writes the failure's rows.
template <class Procurar>
std::optional<Autorizador> autorizar_contado(Estado& e, const Sessao& chamador,
                                             const std::vector<std::string>& codigos, double desconto,
                                             Procurar&& procurar, bool& retem) {
    Instante marca = pin_instalacao_reservar(e);
    std::optional<Autorizador> r;
    try {
        if (auto id = procurar()) r = confirmar_autorizador(e, *id, codigos, desconto);
    } catch (...) {
        pin_instalacao_desfazer(e, marca);  // a right PIN without the permission is not a guess
        throw;
    }
    auto chaves = chaves_de(chamador);
    FalhasAutorizacao& falhas = e.parte<FalhasAutorizacao>();
    if (!r) {
        retem = falhas.contar(chaves);
        return std::nullopt;
    }
    pin_instalacao_desfazer(e, marca);
    falhas.limpar(chaves);
    return r;
}

}  // namespace

std::optional<Autorizador> autorizar_por_pin(Estado& e, std::string_view pin,
                                             const std::vector<std::string>& codigos, double desconto) {
    std::string aparado = aparar(pin);
    if (aparado.empty()) return std::nullopt;
    auto id = primeiro_que_confere(ler_candidatos(e), aparado);
    if (!id) return std::nullopt;
    return confirmar_autorizador(e, *id, codigos, desconto);
}

std::optional<Autorizador> autorizar_supervisor(Estado& e, const Sessao& chamador, std::string_view pin,
                                                const std::vector<std::string>& codigos, double desconto) {
    exigir_nao_retido(e, chamador);
    const std::string aparado = aparar(pin);
    if (aparado.empty()) return std::nullopt;  // nothing typed: not a guess
    bool retem = false;
    auto r = autorizar_contado(
        e, chamador, codigos, desconto, [&] { return primeiro_que_confere(ler_candidatos(e), aparado); },
        retem);
    if (!r) registar_falha(e, chamador, retem);
    return r;
}

std::optional<PinVerificado> verificar_pin_antes(Estado& e, const std::optional<std::string>& pin) {
    const std::string aparado = aparar(pin.value_or(""));
    if (aparado.empty()) return std::nullopt;
    PinVerificado v;
    v.pin = aparado;
    // A caller held back is refused when the PIN turns out to be needed: no hash for him.
    if (auto s = sessao_opcional(e)) {
        FalhasAutorizacao& falhas = e.parte<FalhasAutorizacao>();
        falhas.semear(e, s->id, aparelho_do_pedido());
        if (falhas.retido(chaves_de(*s))) return v;
    }
    v.candidatos = ler_candidatos(e);
    v.utilizador = primeiro_que_confere(v.candidatos, aparado);
    v.verificado = true;
    return v;
}

std::optional<Autorizador> autorizar_supervisor_verificado(Estado& e, const Sessao& chamador,
                                                           PinVerificado& v,
                                                           const std::vector<std::string>& codigos,
                                                           double desconto) {
    exigir_nao_retido(e, chamador);
    bool retem = false;
    auto r = autorizar_contado(
        e, chamador, codigos, desconto,
        [&] {
            // The match stands while the active users holding a PIN, and their hashes, are those it was made
            // over.
            Candidatos agora = ler_candidatos(e);
            if (!v.verificado || agora != v.candidatos) {
                v.candidatos = std::move(agora);
                v.utilizador = primeiro_que_confere(v.candidatos, v.pin);
                v.verificado = true;
            }
            return v.utilizador;
        },
        retem);
    if (!r) {
        v.falha = chamador;
        v.falha_retem = retem;
    }
    return r;
}

void registar_falha_pin(Estado& e, PinVerificado& v) {
    if (!v.falha) return;
    registar_falha(e, *v.falha, v.falha_retem);
    v.falha.reset();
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
