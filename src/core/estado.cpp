// Application state accessors and the per-call request context.
#include "core/estado.hpp"

#include "core/pasta_exportacoes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "core/verificar_sessao.hpp"

namespace vormali {

namespace {
// Empty while a local call runs. A new thread starts with none, so work moved to another thread
// sees the local session and station unless a copy is installed there.
thread_local std::optional<ContextoPedido> contexto_atual;
}

std::string ContextoPedido::origem() const {
    // The API key decides first: a call with a key that also came over the internet is still
    // "api".
    if (api_chave_id) return "api";
    return pela_internet ? "internet" : "rede";
}

std::string ContextoPedido::chave_dispositivo() const {
    return id_publico.value_or("local");
}

Estado::Estado(std::filesystem::path dados, std::shared_ptr<Pool> p)
    : pasta_dados(std::move(dados)), pool(std::move(p)) {
    pasta_exportacoes = pasta_exportacoes_padrao(pasta_dados);
}

EscopoContexto::EscopoContexto(std::optional<ContextoPedido> ctx) : anterior_(std::move(contexto_atual)) {
    // Needed even when ctx is empty: a moved-from optional still counts as holding a value, so the
    // outer context would look active with its contents gone.
    contexto_atual = std::move(ctx);
}

EscopoContexto::~EscopoContexto() {
    contexto_atual = std::move(anterior_);
}

std::optional<ContextoPedido> contexto_pedido() {
    return contexto_atual;
}

std::string origem_pedido() {
    return contexto_atual ? contexto_atual->origem() : "local";
}

std::optional<Sessao> sessao_opcional(Estado& e) {
    if (contexto_atual) {
        std::lock_guard<std::mutex> l(contexto_atual->sessao->m);
        return contexto_atual->sessao->sessao;
    }
    std::lock_guard<std::mutex> l(e.mutex_sessao);
    return e.sessao;
}

namespace {

// Runs f on the caller's session (or none) under its lock.
template <class F>
auto com_sessao(Estado& e, F&& f) {
    // f runs with a non-recursive mutex held, so it must not call back into the session functions,
    // and its result must not point into the session.
    if (contexto_atual) {
        std::lock_guard<std::mutex> l(contexto_atual->sessao->m);
        return f(contexto_atual->sessao->sessao);
    }
    std::lock_guard<std::mutex> l(e.mutex_sessao);
    return f(e.sessao);
}

}  // namespace

std::optional<BloqueioSessao> bloqueio_sessao(Estado& e) {
    return com_sessao(e, [](const std::optional<Sessao>& s) -> std::optional<BloqueioSessao> {
        if (!s) return std::nullopt;
        return BloqueioSessao{s->bloqueada, s->mudar_senha};
    });
}

void verificar_sessao(Estado& e, std::string_view permissao) {
    // The lambda only returns a code, and the throw comes after the lock is released. An empty
    // permission asks just for a session.
    const int r = com_sessao(e, [permissao](const std::optional<Sessao>& s) {
        if (!s) return 1;
        return permissao.empty() || tem_permissao(s->permissoes, permissao) ? 0 : 2;
    });
    if (r == 1) throw Erro::nao_autenticado();
    if (r == 2) throw Erro::sem_permissao();
}

json valor_da_sessao(Estado& e, json (*f)(const Sessao*)) {
    // The pointer is valid only while f runs; f gets nullptr when nobody is signed in.
    return com_sessao(e, [f](const std::optional<Sessao>& s) { return f(s ? &*s : nullptr); });
}

void definir_sessao(Estado& e, std::optional<Sessao> s) {
    if (contexto_atual) {
        std::lock_guard<std::mutex> l(contexto_atual->sessao->m);
        // Every context sharing this cell sees the change; the local session and its start time
        // stay untouched.
        contexto_atual->sessao->sessao = std::move(s);
        return;
    }
    std::lock_guard<std::mutex> l(e.mutex_sessao);
    // Replacing user 5 with fresh data for user 5 keeps the start time; going from none to 5, or 5
    // to 7, restarts it, and signing out clears it.
    bool muda = e.sessao.has_value() != s.has_value() || (e.sessao && s && e.sessao->id != s->id);
    if (muda) {
        std::lock_guard<std::mutex> lt(e.mutex_sessao_inicio);
        e.sessao_inicio = s ? std::optional<std::string>(agora_iso()) : std::nullopt;
    }
    e.sessao = std::move(s);
}

Posto posto_atual(Estado& e) {
    // The context belongs to this thread, so its station is read without the lock.
    if (contexto_atual) return contexto_atual->posto;
    std::shared_lock<std::shared_mutex> l(e.mutex_posto);
    return e.posto;
}

void definir_posto(Estado& e, Posto p) {
    std::unique_lock<std::shared_mutex> l(e.mutex_posto);
    e.posto = std::move(p);
}

Posto carregar_posto(Estado& e, int64_t id) {
    auto c = e.pool->obter();
    auto st = c->preparar(
        "SELECT opcoes, id, descricao, armazem_id, serie_prefixo FROM postos WHERE id = ? OR id = 1 "
        "ORDER BY id = ? DESC LIMIT 1");
    // The id is bound twice, to filter and to sort: for 7, the match gives 1 and sorts ahead of
    // station 1, which is returned only if 7 is missing.
    st.ligar_todos(id, id);
    if (!st.passo()) throw Erro::db("no rows returned by a query that expected to return at least one row");
    Posto p;
    if (auto t = st.texto_opcional(0)) {
        // Parsing without exceptions lets a station with malformed options still load.
        p.opcoes = json::parse(*t, nullptr, false);
        if (p.opcoes.is_discarded()) p.opcoes = nullptr;
    }
    p.id = st.inteiro(1);
    p.descricao = st.texto(2);
    p.armazem_id = st.inteiro(3);
    p.serie_prefixo = st.texto(4);
    return p;
}

Posto recarregar_posto(Estado& e, int64_t id) {
    Posto p = carregar_posto(e, id);
    if (!contexto_atual) definir_posto(e, p);
    return p;
}

std::optional<int64_t> armazem_da_sessao(Estado& e) {
    auto s = sessao_opcional(e);
    // Callers cannot tell this from a session open to all stores, which also gives none.
    if (!s) return std::nullopt;
    return s->armazem_id;
}

}  // namespace vormali
