// The e-invoicing queue run: enqueue, send in batches, poll the verdicts, count. Every statement runs on its
// own (no transaction), so a run that ends half-way leaves each row as its last statement wrote it.
#include "services/fe/fila.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/fe/fe.hpp"

namespace vormali {

namespace {

constexpr size_t kCaracteresSemPedido = 200;
constexpr size_t kCaracteresRecusa = 300;

// The communicated types as an SQL list: 'FT','FR',...
std::string lista_tipos_fe() {
    std::string t;
    for (std::string_view tipo : tipos_fe()) {
        if (!t.empty()) t += ',';
        t += tipo;
    }
    return t;
}

// A value as compact JSON text; a text that is not valid UTF-8 has its bad bytes replaced.
std::string compacto(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string lista_textos(const std::vector<std::string>& textos) {
    return compacto(json(textos));
}

// A JSON integer within the signed 64-bit range.
std::optional<int64_t> inteiro_64(const json& v) {
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

// A request number the service gave: a non-empty string, or an integer as its decimal text.
std::optional<std::string> numero_pedido(const json& resposta) {
    if (!resposta.is_object()) return std::nullopt;
    auto it = resposta.find("requestID");
    if (it == resposta.end()) return std::nullopt;
    if (it->is_string()) {
        std::string s = it->get<std::string>();
        if (s.empty()) return std::nullopt;
        return s;
    }
    if (auto n = inteiro_64(*it)) return std::to_string(*n);
    return std::nullopt;
}

// `resultCode` as an integer: a JSON integer, or a string of an optional sign and digits, within the signed
// 64-bit range.
std::optional<int64_t> codigo_resultado(const json& resposta) {
    if (!resposta.is_object()) return std::nullopt;
    auto it = resposta.find("resultCode");
    if (it == resposta.end()) return std::nullopt;
    if (!it->is_string()) return inteiro_64(*it);
    std::string_view s = it->get_ref<const std::string&>();
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (s.empty() || s[0] == '-') return std::nullopt;
    }
    int64_t n = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return n;
}

struct DocumentoLote {
    int64_t id = 0;
    std::string numero;
};

struct Passagem {
    Estado& estado;
    Pool& pool;
    ConfigFe cfg;
    ChavesFe chaves;
    int64_t documentos_por_lote;
    int64_t enviados = 0;
    int64_t validados = 0;
    json avisos = json::array();

    // Sends one batch of the pending rows; false when sending ends here.
    bool enviar_lote() {
        // A cancelled document is never sent, even when its row went back to pending (a correction that
        // names it, a request the service asks to repeat): the payload has no cancelled state, and the
        // service would register it as a valid one.
        const json linhas = pool.linhas(
            "SELECT f.documento_id, f.corrige FROM fe_envios f JOIN documentos d ON d.id = f.documento_id "
            "WHERE f.estado = 'PENDENTE' AND d.estado <> 'A' ORDER BY f.documento_id LIMIT ?",
            documentos_por_lote);
        if (linhas.empty()) return false;
        std::vector<DocumentoLote> lote;
        json documentos = json::array();
        for (const json& l : linhas) {
            const int64_t id = l["documento_id"];
            const std::optional<std::string> corrige =
                l["corrige"].is_string() ? std::optional<std::string>(l["corrige"].get<std::string>())
                                         : std::nullopt;
            // Only a document that cannot be turned into a payload is closed; a passing failure (the
            // database, the key) ends the run and leaves the row pending for the next one.
            try {
                auto [numero, objeto] = documento_fe(pool, cfg, chaves, id, corrige);
                lote.push_back({id, std::move(numero)});
                documentos.push_back(std::move(objeto));
            } catch (const ErroPayloadFe& erro) {
                pool.executar("UPDATE fe_envios SET estado = 'INVALIDO', erros = ? WHERE documento_id = ?",
                              lista_textos({"Local: " + erro_texto(erro)}), id);
            }
        }
        if (lote.empty()) return true;

        const json envelope = envelope_registar_factura(cfg, chaves, std::move(documentos));
        const ConfigFe cfg_chamada = carregar_config_fe(pool);
        RespostaAgt resposta;
        try {
            resposta = chamar_agt(internet_config_actual(estado), cfg_chamada, "registarFactura", envelope);
        } catch (const Erro& erro) {
            return ficam_pendentes(lote, erro_texto(erro));
        }

        if (resposta.status == 200) {
            if (auto pedido = numero_pedido(resposta.valor)) {
                const std::string quando = agora_iso();
                for (const DocumentoLote& d : lote)
                    pool.executar(
                        "UPDATE fe_envios SET estado = 'ENVIADO', request_id = ?, enviado_em = ?, "
                        "tentativas = tentativas + 1, erros = NULL WHERE documento_id = ?",
                        *pedido, quando, d.id);
                enviados += static_cast<int64_t>(lote.size());
                return true;
            }
            return ficam_pendentes(
                lote, "A AGT respondeu sem n.º de pedido: " +
                          std::string(primeiros_caracteres(compacto(resposta.valor), kCaracteresSemPedido)));
        }
        return recusado(lote, resposta);
    }

    // The batch stays pending with `aviso` as its one problem and one attempt more; sending ends.
    bool ficam_pendentes(const std::vector<DocumentoLote>& lote, const std::string& aviso) {
        for (const DocumentoLote& d : lote)
            pool.executar(
                "UPDATE fe_envios SET erros = ?, tentativas = tentativas + 1 WHERE documento_id = ?",
                lista_textos({aviso}), d.id);
        avisos.push_back(aviso);
        return false;
    }

    // A submission answered with a status other than 200: the documents the service names become
    // "INVALIDO"; the others stay pending with the general problems. Goes on only when one was rejected.
    bool recusado(const std::vector<DocumentoLote>& lote, const RespostaAgt& resposta) {
        const std::vector<ErroAgt> problemas = erros_agt(resposta.valor);
        std::vector<std::string> gerais;
        for (const ErroAgt& p : problemas)
            if (!p.documento) gerais.push_back(p.texto);
        const std::string sem_problemas =
            lista_textos({"HTTP " + std::to_string(resposta.status) + ": " +
                          std::string(primeiros_caracteres(compacto(resposta.valor), kCaracteresRecusa))});
        bool algum_rejeitado = false;
        for (const DocumentoLote& d : lote) {
            std::vector<std::string> proprios;
            for (const ErroAgt& p : problemas)
                if (p.documento == d.numero) proprios.push_back(p.texto);
            if (!proprios.empty()) {
                pool.executar(
                    "UPDATE fe_envios SET estado = 'INVALIDO', erros = ?, tentativas = tentativas + 1 WHERE "
                    "documento_id = ?",
                    lista_textos(proprios), d.id);
                algum_rejeitado = true;
            } else {
                pool.executar(
                    "UPDATE fe_envios SET erros = ?, tentativas = tentativas + 1 WHERE documento_id = ?",
                    gerais.empty() ? sem_problemas : lista_textos(gerais), d.id);
            }
        }
        std::string aviso = "A AGT recusou o pedido (HTTP " + std::to_string(resposta.status) + ")";
        if (!problemas.empty()) aviso += ": " + (gerais.empty() ? problemas.front().texto : gerais.front());
        avisos.push_back(aviso);
        return algum_rejeitado;
    }

    // Asks how the submission `pedido` was judged and writes the verdicts.
    void consultar(const std::string& pedido) {
        const json envelope = envelope_obter_estado(cfg, chaves, pedido);
        const ConfigFe cfg_chamada = carregar_config_fe(pool);
        RespostaAgt resposta;
        try {
            resposta = chamar_agt(internet_config_actual(estado), cfg_chamada, "obterEstado", envelope);
        } catch (const Erro&) {
            return;  // asked again by a later run
        }
        if (resposta.status != 200) return;
        const std::optional<int64_t> codigo = codigo_resultado(resposta.valor);
        if (!codigo) return;
        if (*codigo == 9) {
            pool.executar("UPDATE fe_envios SET estado = 'PENDENTE', request_id = NULL WHERE request_id = ?",
                          pedido);
            return;
        }
        if (*codigo < 0 || *codigo > 2) return;
        auto lista = resposta.valor.find("documentStatusList");
        if (lista == resposta.valor.end() || !lista->is_array()) return;
        const std::string quando = agora_iso();
        for (const json& entrada : *lista) {
            std::string numero;
            bool marcado_valido = false;
            if (entrada.is_object()) {
                if (auto n = entrada.find("documentNo"); n != entrada.end() && n->is_string())
                    numero = n->get<std::string>();
                auto st = entrada.find("documentStatus");
                marcado_valido = st != entrada.end() && st->is_string() && *st == "V";
            }
            std::vector<std::string> textos;
            bool e09 = false;
            for (const ErroAgt& p : erros_agt(entrada)) {
                e09 = e09 || p.texto.starts_with("E09");
                textos.push_back(p.texto);
            }
            const bool valido = marcado_valido || e09;
            const std::optional<std::string> erros =
                e09 || textos.empty() ? std::nullopt : std::optional<std::string>(lista_textos(textos));
            pool.executar(
                "UPDATE fe_envios SET estado = ?, erros = ?, verificado_em = ? WHERE request_id = ? AND "
                "documento_id IN (SELECT id FROM documentos WHERE numero_doc = ?)",
                valido ? "VALIDO" : "INVALIDO", erros, quando, pedido, numero);
            if (valido) ++validados;
        }
    }
};

}  // namespace

void TrincoFe::lock() {
    std::unique_lock<std::mutex> l(m_);
    ++espera_;
    livre_.wait(l, [this] { return !ocupado_; });
    --espera_;
    ocupado_ = true;
}

void TrincoFe::unlock() {
    {
        std::lock_guard<std::mutex> l(m_);
        ocupado_ = false;
    }
    livre_.notify_one();
}

std::size_t TrincoFe::em_espera() {
    std::lock_guard<std::mutex> l(m_);
    return espera_;
}

TrincoFe& trinco_fe(Estado& e) {
    return e.parte<TrincoFe>();
}

json processar_fe(Estado& e) {
    return processar_fe_com_limites(e, LimitesFe{});
}

json processar_fe_com_limites(Estado& e, const LimitesFe& limites) {
    std::lock_guard<TrincoFe> trinco(trinco_fe(e));
    Pool& pool = *e.pool;
    ConfigFe cfg = carregar_config_fe(pool);
    if (!cfg.ativo) return json{{"ativo", false}};
    // Refused before any row is queued or touched, as the SAF-T exports are: nothing goes out under it.
    exigir_nif_empresa_fe(cfg);

    // A document cancelled while e-invoicing was off is never sent as a valid one.
    if (!cfg.desde.empty())
        pool.executar(
            "INSERT OR IGNORE INTO fe_envios (documento_id, ambiente) SELECT d.id, ? FROM documentos d "
            "WHERE d.tipo_codigo IN (" +
                lista_tipos_fe() +
                ") AND d.importado = 0 AND d.estado <> 'A' AND d.data_emissao >= ? AND NOT EXISTS "
                "(SELECT 1 FROM fe_envios f WHERE f.documento_id = d.id)",
            cfg.ambiente, cfg.desde);

    ChavesFe chaves = chaves_fe(cfg);
    Passagem p{e, pool, std::move(cfg), std::move(chaves), limites.documentos_por_lote};
    for (int lote = 0; lote < limites.lotes_por_passagem; ++lote)
        if (!p.enviar_lote()) break;

    const json pedidos = pool.linhas(
        "SELECT DISTINCT request_id FROM fe_envios WHERE estado = 'ENVIADO' AND request_id IS NOT NULL AND "
        "request_id <> '' LIMIT 20");
    for (const json& l : pedidos)
        p.consultar(l["request_id"].get<std::string>());

    return json{{"ativo", true},
                {"enviados", p.enviados},
                {"validados", p.validados},
                {"avisos", std::move(p.avisos)},
                {"contagem", pool.linhas("SELECT estado, COUNT(*) AS n FROM fe_envios GROUP BY estado")}};
}

}  // namespace vormali
