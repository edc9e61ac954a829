// The device session registry: the sessions of remote devices, their activity and their ending.
#include "rede/registo_sessoes.hpp"

#include <algorithm>
#include <chrono>

#include "core/cripto.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"

namespace vormali {

namespace {

bool contem(std::string_view s, std::string_view parte) {
    return s.find(parte) != std::string_view::npos;
}

// Gives the cutoff as text in the same form as `ultimo`, so the two can be compared as strings.
// With the limit of 43200 seconds, at 2024-05-02T20:00:00 it is 2024-05-02T08:00:00.
std::string corte_inactividade() {
    return data_hora_iso(agora() - std::chrono::seconds(kSessaoAparelhoInactivaSegundos));
}

}  // namespace

json resumo_sessao_json(const ResumoSessao& r) {
    // An absent `entrada` is written as null rather than left out, so readers find the same keys
    // in each record.
    return json{{"id", r.id},
                {"utilizador_id", r.utilizador_id},
                {"utilizador", r.utilizador},
                {"aparelho", r.aparelho},
                {"posto", r.posto},
                {"local", r.local},
                {"endereco", r.endereco},
                {"entrada", r.entrada ? json(*r.entrada) : json(nullptr)},
                {"ultimo", r.ultimo},
                {"pela_internet", r.pela_internet}};
}

std::string id_publico_sessao(std::string_view token) {
    Bytes d = sha256(token);
    return hex_minusculo(std::span<const uint8_t>(d.data(), 6));
}

std::string rotulo_aparelho(std::string_view ua, std::string_view posto) {
    // A blank User-Agent is taken to be the desktop program, not a browser: with posto " Caixa 1 "
    // the label is "Programa Vormali (Caixa 1)".
    if (aparar(ua).empty()) {
        std::string p = aparar(posto);
        return p.empty() ? "Programa Vormali" : "Programa Vormali (" + p + ")";
    }
    std::string navegador;
    // The order matters because browsers quote one another: Edge and Opera also send "Chrome/" and
    // "Safari/", and Chrome also sends "Safari/". Testing the more general marks first would label
    // them all Safari.
    if (contem(ua, "Edg/") || contem(ua, "EdgA/"))
        navegador = "Edge";
    else if (contem(ua, "OPR/"))
        navegador = "Opera";
    else if (contem(ua, "SamsungBrowser"))
        navegador = "Samsung Internet";
    else if (contem(ua, "Firefox/") || contem(ua, "FxiOS"))
        navegador = "Firefox";
    else if (contem(ua, "Chrome/") || contem(ua, "CriOS"))
        navegador = "Chrome";
    else if (contem(ua, "Safari/"))
        navegador = "Safari";
    else
        navegador = "Browser";

    const char* sistema = nullptr;
    // Specific systems come first here too: an iPhone's text also says "like Mac OS X", and
    // Android's usually says "Linux".
    if (contem(ua, "iPhone"))
        sistema = "iPhone";
    else if (contem(ua, "iPad"))
        sistema = "iPad";
    else if (contem(ua, "Android"))
        sistema = "Android";
    else if (contem(ua, "Windows"))
        sistema = "Windows";
    else if (contem(ua, "Mac OS X") || contem(ua, "Macintosh"))
        sistema = "Mac OS X";
    else if (contem(ua, "CrOS"))
        sistema = "Chrome OS";
    else if (contem(ua, "Linux"))
        sistema = "Linux";
    return sistema ? navegador + " (" + sistema + ")" : navegador;
}

void RegistoSessoes::limpar_sessoes_inactivas() {
    std::string corte = corte_inactividade();
    // Fixed-width ISO times sort as text in time order, so no parsing is needed. An entry exactly
    // at the cutoff goes too. Erasing drops only the registry's reference to the slot: a call
    // still running with it keeps it alive.
    std::erase_if(entradas_, [&](const auto& par) { return par.second.ultimo <= corte; });
}

EntradaRegistada RegistoSessoes::registar_chamada(const std::string& token, const ChamadaAparelho& c) {
    std::lock_guard<std::mutex> l(m_);
    // Pruning comes before the lookup, so a token that returns after the idle limit gets a new
    // entry with a fresh slot instead of reviving its old session.
    limpar_sessoes_inactivas();
    SessaoAparelho& s = entradas_[token];
    s.endereco = c.endereco;
    s.ultimo = agora_iso();
    // A call that names no station keeps the description from an earlier call, while the fields
    // below are overwritten each time. This must precede the label, which is built from `s.posto`.
    if (c.posto) s.posto = *c.posto;
    s.posto_id = c.posto_id;
    s.local = c.local;
    s.pela_internet = c.pela_internet;
    s.aparelho = rotulo_aparelho(primeiros_caracteres(c.user_agent, 300), s.posto);
    s.pedidos += 1;
    return EntradaRegistada{s.sessao, id_publico_sessao(token)};
}

void RegistoSessoes::notar_utilizador(const std::string& token) {
    std::lock_guard<std::mutex> l(m_);
    auto it = entradas_.find(token);
    // The entry may have been pruned while the call ran; it is not created again here.
    if (it == entradas_.end()) return;
    SessaoAparelho& s = it->second;
    std::optional<Sessao> sessao;
    {
        std::lock_guard<std::mutex> ls(s.sessao->m);
        sessao = s.sessao->sessao;
    }
    std::optional<int64_t> id = sessao ? std::optional<int64_t>(sessao->id) : std::nullopt;
    // Only a change of user id touches the start time: none to 7 sets it, 7 to 7 keeps it, 7 to 9
    // sets it anew, and 7 to none clears it.
    if (id != s.utilizador_visto) {
        if (id)
            s.entrada = agora_iso();
        else if (s.utilizador_visto)
            s.entrada.reset();
    }
    s.utilizador_visto = id;
    s.utilizador = sessao ? std::optional<std::string>(sessao->nome) : std::nullopt;
}

std::vector<ResumoSessao> RegistoSessoes::sessoes_registadas() {
    std::lock_guard<std::mutex> l(m_);
    limpar_sessoes_inactivas();
    std::vector<ResumoSessao> r;
    for (const auto& [token, s] : entradas_) {
        std::optional<Sessao> sessao;
        {
            std::lock_guard<std::mutex> ls(s.sessao->m);
            sessao = s.sessao->sessao;
        }
        // A device with nobody signed in is left out of the list, but its entry stays in the map.
        if (!sessao) continue;
        // User id and name come from the slot as it is now, not from what `notar_utilizador` last
        // noted; `entrada` is the noted one.
        r.push_back(ResumoSessao{id_publico_sessao(token), sessao->id, sessao->nome, s.aparelho, s.posto,
                                 s.local, s.endereco, s.entrada, s.ultimo, s.pela_internet});
    }
    return r;
}

bool RegistoSessoes::terminar_sessao_registada(std::string_view id) {
    std::lock_guard<std::mutex> l(m_);
    for (auto& [token, s] : entradas_) {
        // The public id is not stored, so it is computed again from each token until one matches.
        if (id_publico_sessao(token) != id) continue;
        std::lock_guard<std::mutex> ls(s.sessao->m);
        bool tinha = s.sessao->sessao.has_value();
        // Only the session is emptied. The entry and its slot remain, so the device's next call
        // finds itself signed out under the same token.
        s.sessao->sessao.reset();
        return tinha;
    }
    return false;
}

std::vector<EstadoAparelho> RegistoSessoes::aparelhos() {
    std::lock_guard<std::mutex> l(m_);
    std::vector<EstadoAparelho> r;
    // `utilizador` is the name noted after the latest call, so no slot lock is needed here.
    for (const auto& [token, s] : entradas_)
        r.push_back(EstadoAparelho{s.posto_id, s.posto, s.utilizador, s.endereco, s.ultimo, s.pedidos});
    return r;
}

size_t RegistoSessoes::tamanho() {
    std::lock_guard<std::mutex> l(m_);
    return entradas_.size();
}

RegistoSessoes& registo_sessoes(Estado& e) {
    return e.parte<RegistoSessoes>();
}

std::string id_sessao_chamador() {
    auto ctx = contexto_pedido();
    return ctx ? ctx->chave_dispositivo() : "local";
}

namespace {

// The station's own window's session when it belongs to the user, cleared with its start time.
bool terminar_sessao_local_de(Estado& e, int64_t utilizador_id) {
    // The owner check and the reset share one lock, so another user's login cannot slip in between
    // them.
    std::lock_guard<std::mutex> l(e.mutex_sessao);
    if (!e.sessao || e.sessao->id != utilizador_id) return false;
    e.sessao.reset();
    std::lock_guard<std::mutex> lt(e.mutex_sessao_inicio);
    e.sessao_inicio.reset();
    return true;
}

}  // namespace

int64_t terminar_sessoes_do_utilizador(Estado& e, int64_t utilizador_id,
                                       const std::optional<std::string>& poupar) {
    auto& registo = registo_sessoes(e);
    int64_t n = 0;
    // The loop runs over a copied list, with the registry lock already released;
    // `terminar_sessao_registada` can therefore take that non-recursive lock again.
    for (const auto& r : registo.sessoes_registadas()) {
        if (r.utilizador_id != utilizador_id || (poupar && r.id == *poupar)) continue;
        // A session that its device closed after the listing gives false and is not counted.
        if (registo.terminar_sessao_registada(r.id)) ++n;
    }
    if (!(poupar && *poupar == "local") && terminar_sessao_local_de(e, utilizador_id)) ++n;
    return n;
}

int64_t terminar_sessoes_apos_confirmar(Estado& e, int64_t utilizador_id,
                                        const std::optional<std::string>& poupar) {
    int64_t n = 0;
    // This only counts, with the same filter as `terminar_sessoes_do_utilizador`; the number ended
    // later can differ if users log in or out meanwhile.
    for (const auto& r : registo_sessoes(e).sessoes_registadas())
        if (r.utilizador_id == utilizador_id && !(poupar && r.id == *poupar)) ++n;
    if (!(poupar && *poupar == "local")) {
        std::lock_guard<std::mutex> l(e.mutex_sessao);
        if (e.sessao && e.sessao->id == utilizador_id) ++n;
    }
    // `poupar` is captured by copy because the caller's reference may be gone when this runs; `e`
    // is captured by reference and must outlive it.
    apos_confirmar(
        [&e, utilizador_id, poupar](json&) { terminar_sessoes_do_utilizador(e, utilizador_id, poupar); });
    return n;
}

}  // namespace vormali
