// The request log and its housekeeping.
#include "api/registo.hpp"

#include <atomic>
#include <chrono>

#include "api/texto_api.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"

namespace vormali {

namespace {

// The time of the last housekeeping, per state: a new installation starts with it due.
struct LimpezaApi {
    // Starting from 0 makes the first check in limpar_registos_api see a gap of far more than 3600
    // seconds, so it runs at once.
    std::atomic<int64_t> ultima{0};
};

}  // namespace

int64_t agora_segundos() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(agora().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<int64_t>(s);
}

std::optional<int64_t> registar_pedido_api(Estado& e, const RegistoPedidoApi& r) {
    const std::string data_hora = agora_iso();
    const std::string ip = r.ip.texto();
    std::optional<int64_t> id;
    try {
        auto c = e.pool->obter();
        std::optional<std::string> erro;
        // The stored error text is cut to its first 500 characters; a reply without an error
        // leaves the column null.
        if (r.resposta && r.resposta->erro) erro = std::string(primeiros_caracteres(*r.resposta->erro, 500));
        c->executar(
            "INSERT INTO api_pedidos (data_hora, chave_id, ip, metodo, caminho, estado, duracao_ms, erro) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            data_hora, r.chave_id, ip, r.metodo, r.caminho,
            static_cast<int64_t>(r.resposta ? r.resposta->estado : 0), r.duracao_ms, erro);
        // Asked of the connection that ran the insert, because the last id belongs to a
        // connection. If the insert threw, id stays empty.
        id = c->ultimo_id();
    } catch (...) {
    }
    // A separate attempt, so a failed log insert does not lose the key's usage count. A key that
    // was identified but refused is logged with its id, yet its usage columns stay as they were.
    if (r.chave_aceite && r.chave_id) {
        try {
            e.pool->executar(
                "UPDATE api_chaves SET ultimo_uso = ?, ultimo_ip = ?, pedidos = pedidos + 1 WHERE id = ?",
                data_hora, ip, *r.chave_id);
        } catch (...) {
        }
    }
    return id;
}

void limpar_registos_api(Estado& e) {
    try {
        auto& ultima = e.parte<LimpezaApi>().ultima;
        const int64_t agora_s = agora_segundos();
        if (agora_s - ultima.load() < 3600) return;
        // Stored before the deletes, so a failing cleanup is tried again after an hour and not on
        // the next call.
        ultima.store(agora_s);
        // 7776000 seconds are 90 days of 86400 seconds.
        const std::string limite = data_hora_iso(agora() - std::chrono::seconds(7776000));
        auto c = e.pool->obter();
        try {
            c->executar("DELETE FROM api_pedidos WHERE data_hora < ?", limite);
        } catch (...) {
        }
        // Its own try, so a failure on the log table does not skip this one.
        try {
            c->executar("DELETE FROM api_idempotencia WHERE criado_em < ?", limite);
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace vormali
