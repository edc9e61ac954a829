// One pass of the webhook task: events become deliveries, the due deliveries of each webhook are attempted
// one after the other on a blocking thread of their own, finished events are closed and old ones purged. The
// task has no state besides the database and the webhooks whose attempts are under way, so a pass stopped
// anywhere loses only the attempts in progress. The attempts under way count as the state's background work
// (core/tarefas): the program's clean end lets the current attempt of each finish and record its outcome,
// starts no other, and only then closes the database.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/execucao.hpp"
#include "core/relogio.hpp"
#include "core/tarefas.hpp"
#include "core/texto.hpp"
#include "services/webhooks/webhooks.hpp"

namespace vormali {

namespace {

// The webhooks whose deliveries are being attempted. A slow receiver holds up its own deliveries only: the
// next passes leave it out until its attempts end, and send the others.
class EmCurso {
  public:
    std::vector<int64_t> ocupados() {
        std::lock_guard l(m_);
        return {ocupados_.begin(), ocupados_.end()};
    }
    size_t quantos() {
        std::lock_guard l(m_);
        return ocupados_.size();
    }
    void ocupar(int64_t webhook) {
        std::lock_guard l(m_);
        ocupados_.insert(webhook);
    }
    void libertar(int64_t webhook) {
        std::lock_guard l(m_);
        ocupados_.erase(webhook);
        cv_.notify_all();
    }
    void esperar_todos() {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return ocupados_.empty(); });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<int64_t> ocupados_;  // GUARDED_BY(m_)
};

// The Estado's part: the attempts under way end before the Estado does.
struct AvisosEmCurso {
    std::shared_ptr<EmCurso> em_curso = std::make_shared<EmCurso>();
    ~AvisosEmCurso() { em_curso->esperar_todos(); }
};

constexpr auto kIdadePurga = std::chrono::seconds(2'592'000);  // 30 days

// The event type names of a stored `eventos` text; anything but an array of texts is an empty list.
std::vector<std::string> eventos_de(const std::string& texto) {
    json v = json::parse(texto, nullptr, false);
    std::vector<std::string> r;
    if (!v.is_array()) return r;
    for (const json& t : v) {
        if (!t.is_string()) return {};
        r.push_back(t.get<std::string>());
    }
    return r;
}

void distribuir(Pool& pool) {
    std::vector<std::pair<int64_t, std::vector<std::string>>> webhooks;
    for (const json& w : pool.linhas("SELECT id, eventos FROM api_webhooks WHERE ativo = 1"))
        webhooks.emplace_back(w["id"].get<int64_t>(),
                              eventos_de(w["eventos"].is_string() ? w["eventos"].get<std::string>() : ""));

    const json eventos = pool.linhas(
        "SELECT id, tipo FROM api_eventos WHERE distribuido = 0 ORDER BY id LIMIT ?", kEventosPorPassagem);
    if (eventos.empty()) return;

    auto tx = iniciar_transacao(pool);
    for (const json& ev : eventos) {
        const int64_t evento = ev["id"];
        const std::string tipo = ev["tipo"];
        for (const auto& [webhook, tipos] : webhooks)
            for (const std::string& t : tipos)
                if (t == tipo) {
                    tx->executar("INSERT OR IGNORE INTO api_entregas (webhook_id, evento_id) VALUES (?, ?)",
                                 webhook, evento);
                    break;
                }
        tx->executar("UPDATE api_eventos SET distribuido = 1 WHERE id = ?", evento);
    }
    tx.confirmar();
}

constexpr std::string_view kSelecaoEntrega =
    "SELECT g.id, g.tentativas, w.id AS webhook_id, w.url, w.segredo, v.tipo, v.objecto_id, v.criado_em FROM "
    "api_entregas g JOIN api_webhooks w ON w.id = g.webhook_id JOIN api_eventos v ON v.id = g.evento_id ";

EntregaDevida entrega_de_linha(const json& l) {
    EntregaDevida d;
    d.id = l["id"].get<int64_t>();
    d.tentativas = l["tentativas"].get<int64_t>();
    d.webhook_id = l["webhook_id"].get<int64_t>();
    d.url = l["url"].get<std::string>();
    d.segredo = l["segredo"].get<std::string>();
    d.tipo = l["tipo"].get<std::string>();
    if (l["objecto_id"].is_number_integer()) d.objecto_id = l["objecto_id"].get<int64_t>();
    d.criado_em = l["criado_em"].get<std::string>();
    return d;
}

// The due deliveries of the webhooks that are not busy.
std::vector<EntregaDevida> devidas(Pool& pool, const std::vector<int64_t>& ocupados) {
    json lista = json::array();
    for (int64_t w : ocupados)
        lista.push_back(w);
    const json linhas = pool.linhas(
        std::string(kSelecaoEntrega) +
            "WHERE g.estado = 'PENDENTE' AND w.ativo = 1 AND (g.proxima_em IS NULL OR g.proxima_em <= ?) AND "
            "w.id NOT IN (SELECT value FROM json_each(?)) ORDER BY g.id LIMIT ?",
        agora_iso(), lista.dump(), kEntregasPorPassagem);
    std::vector<EntregaDevida> r;
    for (const json& l : linhas)
        r.push_back(entrega_de_linha(l));
    return r;
}

}  // namespace

std::optional<EntregaDevida> ler_entrega_aviso(Pool& pool, int64_t id) {
    auto l = pool.linha(std::string(kSelecaoEntrega) + "WHERE g.id = ?", id);
    if (!l) return std::nullopt;
    return entrega_de_linha(*l);
}

namespace {

void imprimir_falha(const std::string& texto) {
    const std::string linha = "Avisos da API (webhooks): " + texto + "\n";
    std::fputs(linha.c_str(), stderr);
}

// One webhook's due deliveries, in order. A secret that cannot be opened fails its own delivery; any other
// error ends this webhook's turn (its deliveries wait for a later pass), and so does the program's end.
void entregar_do_webhook(Estado& e, const std::vector<EntregaDevida>& entregas) {
    for (const EntregaDevida& d : entregas) {
        if (trabalhos_a_parar(e)) return;
        try {
            entregar_aviso(e, d);
        } catch (const ErroSegredoAviso& x) {
            imprimir_falha(x.texto());
        } catch (...) {
            imprimir_falha(erro_de_excecao(std::current_exception()).texto());
            return;
        }
    }
}

}  // namespace

void passagem_avisos_webhooks(Estado& e, bool esperar) {
    Pool& pool = *e.pool;
    // 1. No webhook at all: nothing to do, and queued events wait for one.
    if (!pool.valor<int64_t>("SELECT 1 FROM api_webhooks LIMIT 1")) return;

    // 2-4. Fan-out.
    distribuir(pool);

    // 5. Due deliveries: each webhook's in order, on a blocking thread of its own, at most
    // kWebhooksEmParalelo at once; a webhook still busy from an earlier pass waits its turn.
    std::shared_ptr<EmCurso> em_curso = e.parte<AvisosEmCurso>().em_curso;
    std::map<int64_t, std::vector<EntregaDevida>> por_webhook;
    std::vector<int64_t> ordem;
    for (EntregaDevida& d : devidas(pool, em_curso->ocupados())) {
        auto& lista = por_webhook[d.webhook_id];
        if (lista.empty()) ordem.push_back(d.webhook_id);
        lista.push_back(std::move(d));
    }
    for (int64_t w : ordem) {
        if (em_curso->quantos() >= static_cast<size_t>(kWebhooksEmParalelo)) break;
        // Held until the webhook's turn ends: the program's clean end waits for it before the database
        // closes (and none starts once the end has begun).
        TrabalhoEmCurso vez = comecar_trabalho(e);
        if (!vez) break;
        em_curso->ocupar(w);
        execucao().lancar_em_bloqueio([&e, em_curso, w,
                                       vez = std::make_shared<TrabalhoEmCurso>(std::move(vez)),
                                       entregas = std::move(por_webhook[w])]() mutable {
            entregar_do_webhook(e, entregas);
            em_curso->libertar(w);
            vez.reset();
        });
    }
    if (esperar) em_curso->esperar_todos();

    // 6. Events none of whose deliveries is still pending are closed.
    pool.executar(
        "UPDATE api_eventos SET pendente = 0 WHERE pendente = 1 AND distribuido = 1 AND NOT EXISTS (SELECT 1 "
        "FROM api_entregas g WHERE g.evento_id = api_eventos.id AND g.estado = 'PENDENTE')");

    // 7. Closed events older than 30 days go, with their deliveries.
    pool.executar("DELETE FROM api_eventos WHERE pendente = 0 AND criado_em < ?",
                  data_hora_iso(agora() - kIdadePurga));
}

}  // namespace vormali
