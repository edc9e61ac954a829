// The webhook methods: receivers, their secrets, the test notice and sending a delivery again.
#include "services/webhooks/metodos.hpp"

#include <algorithm>
#include <string_view>

#include "auditoria/selo.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/webhooks/webhooks.hpp"

namespace vormali {

namespace {

// Each api_ method below checks this permission before its own first statement on the database.
constexpr const char* kPermissao = "sistema.api";
constexpr std::string_view kMarcaSegredo = "vmwhk_";
// 62 characters. The generator draws an index from 0 to 63, so an alphabet longer than 64 would
// have a tail that is never picked.
constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kCaracteresSegredo = 40;
constexpr size_t kNomeMaximo = 80;
constexpr size_t kUrlMaximo = 500;
constexpr size_t kEntregasListadas = 200;
// The test delivery waits here until its one attempt is recorded, so the task never sends it too.
constexpr const char* kForaDaTarefa = "9999-12-31T23:59:59";

// The list shows a secret as its marker, "…" and its last four characters.
std::string segredo_mascarado(const std::string& guardado) {
    // A secret that cannot be deciphered gives an empty text instead of an error, so one bad row
    // does not stop the whole list.
    Decifrado d = decifrar(guardado);
    if (!d.texto) return "";
    const std::string& s = *d.texto;
    // Below 10 bytes the six-byte marker and the last four would overlap, so only the ellipsis is
    // shown.
    if (s.size() < kMarcaSegredo.size() + 4) return "…";
    return s.substr(0, kMarcaSegredo.size()) + "…" + s.substr(s.size() - 4);
}

bool url_valida(const std::string& url) {
    std::string_view resto;
    if (url.starts_with("https://"))
        resto = std::string_view(url).substr(8);
    else if (url.starts_with("http://"))
        resto = std::string_view(url).substr(7);
    else
        return false;
    // This limit counts bytes, while the limit on the name counts characters.
    if (url.size() > kUrlMaximo) return false;
    // proximo_caracter moves i forward, hence no increment here. Reading whole characters also
    // catches spaces outside ASCII.
    for (size_t i = 0; i < url.size();)
        if (espaco_unicode(proximo_caracter(url, i))) return false;
    return !resto.empty() && resto.front() != '/';
}

// Keeps the order of the request and drops repeats: "stock.alterado" sent twice is stored once.
// The test's "ping" is not in the table, so it cannot be subscribed.
std::vector<std::string> eventos_validos(const std::vector<std::string>& pedidos) {
    if (pedidos.empty()) throw erro_msg("Escolha pelo menos um evento.");
    std::vector<std::string> r;
    for (const std::string& nome : pedidos) {
        const bool conhecido = std::any_of(std::begin(kTiposEventoAviso), std::end(kTiposEventoAviso),
                                           [&](const TipoEventoAviso& t) { return t.id == nome; });
        if (!conhecido) throw erro_msg("Evento desconhecido: " + nome);
        if (std::find(r.begin(), r.end(), nome) == r.end()) r.push_back(nome);
    }
    return r;
}

}  // namespace

std::string gerar_segredo_webhook() {
    std::string s(kMarcaSegredo);
    while (s.size() < kMarcaSegredo.size() + kCaracteresSegredo) {
        const Bytes b = bytes_aleatorios(4);
        const uint32_t palavra =
            (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        // The top six bits give 0 to 63. 62 and 63 are thrown away and drawn again, since wrapping
        // them round would make "A" and "B" twice as likely as the rest. For example, 0x04000000
        // gives 1, "B", and 0xFFFFFFFF gives 63, which adds nothing.
        const uint32_t indice = palavra >> 26;
        if (indice < kAlfabeto.size()) s += kAlfabeto[indice];
    }
    return s;
}

json api_webhooks(Estado& e) {
    exigir_permissao(e, kPermissao);
    auto l = iniciar_leitura(*e.pool);
    // The two counts cover all the stored deliveries of a webhook, not just those in the limited
    // list read below.
    json webhooks = l->linhas(
        "SELECT w.id, w.nome, w.url, w.eventos, w.segredo, w.ativo, w.criado_em, w.ultimo_envio, "
        "w.ultimo_estado, w.falhas_seguidas, (SELECT COUNT(*) FROM api_entregas g WHERE g.webhook_id = w.id "
        "AND g.estado = 'PENDENTE') AS pendentes, (SELECT COUNT(*) FROM api_entregas g WHERE g.webhook_id = "
        "w.id AND g.estado = 'FALHADA') AS falhadas FROM api_webhooks w ORDER BY w.id DESC");
    for (json& w : webhooks) {
        // With exceptions turned off, a missing or malformed text parses to a discarded value,
        // which becomes an empty list.
        json eventos =
            json::parse(w["eventos"].is_string() ? w["eventos"].get<std::string>() : "", nullptr, false);
        w["eventos"] = eventos.is_discarded() ? json::array() : eventos;
        // Overwrites the enciphered value, so the stored form does not leave in the reply.
        w["segredo"] = segredo_mascarado(w["segredo"].is_string() ? w["segredo"].get<std::string>() : "");
        w["ativo"] = w["ativo"].is_number_integer() && w["ativo"].get<int64_t>() == 1;
    }
    json entregas = l->linhas(
        "SELECT g.id, g.estado, g.tentativas, g.proxima_em, g.codigo_http, g.erro, g.entregue_em, w.nome AS "
        "webhook, v.tipo, v.objecto_id, v.criado_em FROM api_entregas g JOIN api_webhooks w ON w.id = "
        "g.webhook_id JOIN api_eventos v ON v.id = g.evento_id ORDER BY g.id DESC LIMIT ?",
        static_cast<int64_t>(kEntregasListadas));
    json eventos = json::array();
    for (const TipoEventoAviso& t : kTiposEventoAviso)
        eventos.push_back({{"id", t.id}, {"descricao", t.descricao}});
    return json{{"webhooks", std::move(webhooks)}, {"entregas", std::move(entregas)}, {"eventos", eventos}};
}

json api_webhook_guardar(Estado& e, const WebhookIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    const std::string nome = aparar(in.nome);
    if (nome.empty() || numero_caracteres(nome) > kNomeMaximo)
        throw erro_msg("Dê um nome ao aviso (ex.: «Loja online»), até 80 caracteres.");
    const std::string url = aparar(in.url);
    if (!url_valida(url)) throw erro_msg("Indique o endereço completo que recebe os avisos (https://…).");
    // Looking up the host can be slow, so it is done before the transaction begins. The connection
    // borrowed here is given back at the end of the statement.
    verificar_destino_aviso(*e.pool->obter(), url);
    // Stored as the text of a JSON array, the form the task's fan-out parses.
    const std::string eventos = json(eventos_validos(in.eventos)).dump();
    // A missing value means active on an update too: editing a paused webhook keeps it paused only
    // if false is sent again.
    const int64_t ativo = in.ativo.value_or(true) ? 1 : 0;

    std::optional<std::string> segredo;
    if (!in.id) segredo = gerar_segredo_webhook();
    auto tx = iniciar_transacao(*e.pool);
    int64_t id = 0;
    if (in.id) {
        id = *in.id;
        // SQLite counts matched rows even when no value differs, so zero means that the id does
        // not exist.
        if (tx->executar("UPDATE api_webhooks SET nome = ?, url = ?, eventos = ?, ativo = ? WHERE id = ?",
                         nome, url, eventos, ativo, id) == 0)
            throw Erro::nao_encontrado();
    } else {
        tx->executar("INSERT INTO api_webhooks (nome, url, eventos, segredo, ativo) VALUES (?, ?, ?, ?, ?)",
                     nome, url, eventos, cifrar(*segredo), ativo);
        // Read before the audit row is written, because that insert on the same connection would
        // change the last id.
        id = tx->ultimo_id();
    }
    // Written in the same transaction, so the change and its audit row are committed together or
    // not at all.
    registar_auditoria_simples(
        tx.conexao(), s.id, "API_WEBHOOK",
        std::string("Aviso automático ") + (in.id ? "alterado" : "criado") + ": " + nome + " → " + url);
    tx.confirmar();
    return json{{"id", id}, {"segredo", segredo ? json(*segredo) : json(nullptr)}};
}

json api_webhook_apagar(Estado& e, const IdIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    auto tx = iniciar_transacao(*e.pool);
    // The name is read before the row goes: the audit text needs it, and its absence shows an
    // unknown id.
    auto nome = tx->valor<std::string>("SELECT nome FROM api_webhooks WHERE id = ?", in.id);
    if (!nome) throw Erro::nao_encontrado();
    tx->executar("DELETE FROM api_webhooks WHERE id = ?", in.id);
    registar_auditoria_simples(tx.conexao(), s.id, "API_WEBHOOK", "Aviso automático apagado: " + *nome);
    tx.confirmar();
    return nullptr;
}

// The new secret replaces the old one at once, with no period in which both hold. A delivery the
// task has already read still carries the earlier one.
json api_webhook_segredo(Estado& e, const IdIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    const std::string segredo = gerar_segredo_webhook();
    auto tx = iniciar_transacao(*e.pool);
    if (tx->executar("UPDATE api_webhooks SET segredo = ? WHERE id = ?", cifrar(segredo), in.id) == 0)
        throw Erro::nao_encontrado();
    registar_auditoria_simples(tx.conexao(), s.id, "API_WEBHOOK", "Segredo de um aviso automático renovado");
    tx.confirmar();
    return json{{"segredo", segredo}};
}

json api_webhook_testar(Estado& e, const IdIn& in) {
    exigir_permissao(e, kPermissao);
    int64_t entrega_id = 0;
    int64_t evento_id = 0;
    {
        auto tx = iniciar_transacao(*e.pool);
        if (!tx->valor<int64_t>("SELECT id FROM api_webhooks WHERE id = ?", in.id))
            throw Erro::nao_encontrado();
        // Marked as distributed from the start, so the fan-out does not send the ping to other
        // webhooks.
        tx->executar("INSERT INTO api_eventos (tipo, objecto_id, distribuido) VALUES ('ping', NULL, 1)");
        evento_id = tx->ultimo_id();
        tx->executar("INSERT INTO api_entregas (webhook_id, evento_id, proxima_em) VALUES (?, ?, ?)", in.id,
                     evento_id, kForaDaTarefa);
        entrega_id = tx->ultimo_id();
        tx.confirmar();
    }
    // Sent once the notice and its delivery are committed, with no lock held while the receiver answers;
    // the outcome is written as the webhooks task writes it, and is the reply. A secret that cannot be opened
    // is a failed delivery (recorded with its message), not a failed call: the test notice is kept.
    apos_confirmar([&e, entrega_id, evento_id](json& resposta) {
        // Read again because the webhook may have been deleted since the commit; the joins then
        // find no row.
        const std::optional<EntregaDevida> d = ler_entrega_aviso(*e.pool, entrega_id);
        if (!d) throw Erro::nao_encontrado();
        bool aceite = false;
        try {
            aceite = entregar_aviso(e, *d);
        } catch (const ErroSegredoAviso&) {
        }

        auto tx = iniciar_transacao(*e.pool);
        // A failed attempt may have left the delivery pending with a retry date. A test gets no
        // retry, so whatever was not delivered becomes failed and its date is cleared.
        tx->executar(
            "UPDATE api_entregas SET estado = CASE WHEN estado = 'ENTREGUE' THEN estado ELSE 'FALHADA' END, "
            "proxima_em = NULL WHERE id = ?",
            entrega_id);
        tx->executar("UPDATE api_eventos SET pendente = 0 WHERE id = ?", evento_id);
        auto r = tx->linha("SELECT codigo_http, erro FROM api_entregas WHERE id = ?", entrega_id);
        tx.confirmar();
        // Takes the place of the null returned below. The code and error are null if the delivery
        // has vanished meanwhile.
        resposta = json{{"aceite", aceite},
                        {"codigo_http", r ? (*r)["codigo_http"] : json(nullptr)},
                        {"erro", r ? (*r)["erro"] : json(nullptr)}};
    });
    return nullptr;
}

// Sends nothing itself: it puts the delivery back in the queue, whatever its state, for a later
// pass to attempt while the webhook is active.
json api_entrega_reenviar(Estado& e, const IdIn& in) {
    exigir_permissao(e, kPermissao);
    auto tx = iniciar_transacao(*e.pool);
    auto evento = tx->valor<int64_t>("SELECT evento_id FROM api_entregas WHERE id = ?", in.id);
    if (!evento) throw Erro::nao_encontrado();
    // Zero attempts restores the full allowance of tries, and a null date makes the delivery due
    // at the next pass.
    tx->executar(
        "UPDATE api_entregas SET estado = 'PENDENTE', tentativas = 0, proxima_em = NULL WHERE id = ?", in.id);
    // The event is reopened as well, since the purge removes closed events older than 30 days
    // together with their deliveries, and could take this one before it is sent.
    tx->executar("UPDATE api_eventos SET pendente = 1 WHERE id = ?", *evento);
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
