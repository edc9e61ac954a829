// One pass of the webhook task: events become deliveries, the due deliveries are attempted one after the
// other, finished events are closed and old ones purged. The task has no state besides the database, so a
// pass stopped anywhere loses only the attempt in progress.
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/webhooks/webhooks.hpp"

namespace vormali {

namespace {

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

std::vector<EntregaDevida> devidas(Pool& pool) {
    const json linhas =
        pool.linhas(std::string(kSelecaoEntrega) +
                        "WHERE g.estado = 'PENDENTE' AND w.ativo = 1 AND (g.proxima_em IS NULL "
                        "OR g.proxima_em <= ?) ORDER BY g.id LIMIT ?",
                    agora_iso(), kEntregasPorPassagem);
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

void passagem_avisos_webhooks(Estado& e) {
    Pool& pool = *e.pool;
    // 1. No webhook at all: nothing to do, and queued events wait for one.
    if (!pool.valor<int64_t>("SELECT 1 FROM api_webhooks LIMIT 1")) return;

    // 2-4. Fan-out.
    distribuir(pool);

    // 5. Due deliveries, one after the other.
    for (const EntregaDevida& d : devidas(pool)) {
        try {
            entregar_aviso(e, d);
        } catch (const ErroSegredoAviso& x) {
            const std::string linha = "Avisos da API (webhooks): " + x.texto() + "\n";
            std::fputs(linha.c_str(), stderr);
        }
    }

    // 6. Events none of whose deliveries is still pending are closed.
    pool.executar(
        "UPDATE api_eventos SET pendente = 0 WHERE pendente = 1 AND distribuido = 1 AND NOT EXISTS (SELECT 1 "
        "FROM api_entregas g WHERE g.evento_id = api_eventos.id AND g.estado = 'PENDENTE')");

    // 7. Closed events older than 30 days go, with their deliveries.
    pool.executar("DELETE FROM api_eventos WHERE pendente = 0 AND criado_em < ?",
                  data_hora_iso(agora() - kIdadePurga));
}

}  // namespace vormali
