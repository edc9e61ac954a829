// The methods of the open sessions: listing them, ending one, ending the caller's others.
#include "services/auth/sessoes.hpp"

#include <algorithm>

#include "core/permissoes.hpp"
#include "rede/registo_sessoes.hpp"
#include "services/auth/acessos.hpp"

namespace vormali {

// Builds one picture of the open sessions from two sources: the registry of devices and the single
// session held in Estado, which goes by the id "local". Listing copies both, marks the entry the
// caller is using and sorts the result. Ending one session finds its owner, checks the right to
// end it, removes it and then writes the access record; ending the others passes that work to
// terminar_sessoes_do_utilizador. Where mutex_sessao and mutex_sessao_inicio are held together,
// they are taken in that order.
json auth_sessoes(Estado& e, const SessoesIn& in) {
    bool todos = in.todos.value_or(false);
    Sessao s = todos ? exigir_permissao(e, "sistema.utilizadores") : sessao_atual(e);
    std::string chamador = id_sessao_chamador();
    json lista = json::array();
    for (const auto& r : registo_sessoes(e).sessoes_registadas()) {
        if (!todos && r.utilizador_id != s.id) continue;
        json o = resumo_sessao_json(r);
        o["actual"] = r.id == chamador;
        lista.push_back(std::move(o));
    }
    std::optional<Sessao> local;
    std::optional<std::string> inicio;
    {
        // Both values are copied under both locks, so auth_terminar_sessao cannot clear one
        // between the two reads. The JSON is built from the copies after the locks are released.
        std::lock_guard<std::mutex> l(e.mutex_sessao);
        local = e.sessao;
        std::lock_guard<std::mutex> lt(e.mutex_sessao_inicio);
        inicio = e.sessao_inicio;
    }
    if (local && (todos || local->id == s.id)) {
        lista.push_back(json{{"id", "local"},
                             {"utilizador_id", local->id},
                             {"utilizador", local->nome},
                             {"aparelho", "Este computador (servidor)"},
                             {"posto", ""},
                             {"local", "No próprio computador"},
                             {"endereco", ""},
                             {"entrada", inicio ? json(*inicio) : json(nullptr)},
                             {"ultimo", nullptr},
                             {"pela_internet", false},
                             {"actual", chamador == "local"}});
    }
    std::vector<json> ordenada(lista.begin(), lista.end());
    // The caller's entry comes first, then entries with a text in "ultimo", latest first, then
    // those with null. The "local" entry has null there, so it goes to the end unless the caller
    // is using it.
    std::stable_sort(ordenada.begin(), ordenada.end(), [](const json& a, const json& b) {
        bool aa = a["actual"].get<bool>(), ab = b["actual"].get<bool>();
        if (aa != ab) return aa;
        bool ta = a["ultimo"].is_string(), tb = b["ultimo"].is_string();
        if (ta != tb) return ta;
        return ta && a["ultimo"].get<std::string>() > b["ultimo"].get<std::string>();
    });
    return json{{"sessoes", ordenada}};
}

json auth_terminar_sessao(Estado& e, const TerminarSessaoIn& in) {
    const std::string& id = in.id;
    Sessao s = sessao_atual(e);
    std::optional<int64_t> dono;
    if (id == "local") {
        std::lock_guard<std::mutex> l(e.mutex_sessao);
        if (e.sessao) dono = e.sessao->id;
    } else {
        for (const auto& r : registo_sessoes(e).sessoes_registadas())
            if (r.id == id) {
                dono = r.utilizador_id;
                break;
            }
    }
    // An id that was never known and one that has already ended get the same answer, before any
    // permission is asked for.
    if (!dono) throw erro_msg("Esta sessão já terminou.");
    if (*dono != s.id) exigir_permissao(e, "sistema.utilizadores");
    // Ended whatever becomes of its record: a lost tablet must not go on calling because the access-log row
    // could not be committed.
    if (id == "local") {
        std::lock_guard<std::mutex> l(e.mutex_sessao);
        e.sessao.reset();
        std::lock_guard<std::mutex> lt(e.mutex_sessao_inicio);
        e.sessao_inicio.reset();
    } else {
        registo_sessoes(e).terminar_sessao_registada(id);
    }
    registar_acesso(e, *dono, s.login, "SESSAO_TERMINADA", "aparelho " + id + " terminado por " + s.nome);
    return json{{"actual", id == id_sessao_chamador()}};
}

json auth_terminar_outras(Estado& e) {
    Sessao s = sessao_atual(e);
    // Ended at once, as one session is (above).
    const int64_t n = terminar_sessoes_do_utilizador(e, s.id, id_sessao_chamador());
    // No access row is written when the caller had no other session to end.
    if (n > 0) registar_acesso(e, s.id, s.login, "SESSOES_TERMINADAS", std::to_string(n) + " aparelho(s)");
    return json{{"terminadas", n}};
}

}  // namespace vormali
