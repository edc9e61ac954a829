// The audited methods and their snapshots. Only the methods whose manifest row carries an audit descriptor
// leave a change record when they succeed; the table and key column of each come from those fixed
// descriptors, never from the call's input.
#include "metodos/auditado.hpp"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/manifesto.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// The audit descriptors of every area's methods, keyed by method name.
const std::unordered_map<std::string_view, DescritorAuditoria>& descritores() {
    // Built on the first call and then shared by every thread: initialisation of a local static
    // runs once, even under concurrent calls. The keys are views, so the manifests' names must
    // outlive the map. If two rows carry the same name, emplace keeps the first.
    static const auto d = [] {
        std::unordered_map<std::string_view, DescritorAuditoria> r;
        for (const Manifesto* m : manifestos())
            for (const auto& linha : m->metodos)
                if (linha.auditoria.auditado()) r.emplace(linha.nome, linha.auditoria);
        return r;
    }();
    return d;
}

// The configuration prefixes every area keeps as bookkeeping.
const std::vector<std::string_view>& config_nao_auditada() {
    static const auto v = [] {
        std::vector<std::string_view> r;
        for (const Manifesto* m : manifestos())
            r.insert(r.end(), m->config_nao_auditada.begin(), m->config_nao_auditada.end());
        return r;
    }();
    return v;
}

}  // namespace

// A plain prefix match, so the dot counts: under the prefix "auditoria.", the key "auditoria.x" is
// left out while "auditoria" stays in. An empty prefix would leave out every key.
bool chave_config_auditada(std::string_view chave) {
    for (std::string_view p : config_nao_auditada())
        if (chave.starts_with(p)) return false;
    return true;
}

std::optional<AlvoAuditoria> alvo_de_descritor(const DescritorAuditoria& d, const json& params) {
    switch (d.tipo) {
        case DescritorAuditoria::Tipo::Nenhum:
            return std::nullopt;
        case DescritorAuditoria::Tipo::Configuracao:
            // The empty params field makes registo_id_de_params give no key; ler_estado_registo
            // recognises the table name "config" and reads without one.
            return AlvoAuditoria{"config", "chave", "", std::nullopt};
        case DescritorAuditoria::Tipo::Registo:
            // A descriptor with a key uses that one name both as the column and as the params
            // field. Without one, the column falls back to "id" and the params field stays empty,
            // which leads registo_id_de_params to the fixed key "1".
            return AlvoAuditoria{
                std::string(d.tabela),
                d.chave.empty() ? "id" : std::string(d.chave),
                std::string(d.chave),
                d.acao.empty() ? std::nullopt : std::optional<std::string>(std::string(d.acao)),
                d.chave_maiusculas,
                d.chave.empty()};
        case DescritorAuditoria::Tipo::TabelaDeParams: {
            if (!params.is_object()) return std::nullopt;
            auto it = params.find("tabela");
            if (it == params.end() || !it->is_string()) return std::nullopt;
            const auto& v = it->get_ref<const std::string&>();
            // The caller's text is only compared here; the table name that later enters the SQL is
            // the descriptor's own. A value outside the list gives no target, and the call then
            // runs without a change record.
            for (const auto& t : d.tabelas)
                if (v == t.valor) return AlvoAuditoria{std::string(t.tabela), "id", "id", std::nullopt};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<AlvoAuditoria> alvo_auditoria(std::string_view metodo, const json& params) {
    const auto& d = descritores();
    auto it = d.find(metodo);
    if (it == d.end()) return std::nullopt;
    return alvo_de_descritor(it->second, params);
}

std::optional<std::string> registo_id_de_params(const AlvoAuditoria& alvo, const json& params) {
    if (!alvo.campo_params.empty()) {
        if (!params.is_object()) return std::nullopt;
        auto it = params.find(alvo.campo_params);
        // For a record about to be created this is the usual way out: with no key beforehand, the
        // executor looks for it among the inserted rows or in the reply.
        if (it == params.end()) return std::nullopt;
        auto t = json_texto(*it);
        if (t && alvo.chave_maiusculas) t = maiusculas_unicode(*t);
        return t;
    }
    if (alvo.linha_unica) return "1";
    return std::nullopt;
}

std::optional<json> ler_estado_registo(Conexao& c, const AlvoAuditoria& alvo,
                                       const std::optional<std::string>& chave) {
    try {
        if (alvo.tabela == "config") {
            auto st = c.preparar("SELECT chave, valor FROM config");
            json r = json::object();
            while (st.passo()) {
                std::string k = st.texto(0);
                if (!chave_config_auditada(k)) continue;
                // A stored NULL stays in the snapshot as JSON null, distinct from a key that is
                // absent.
                r[k] = st.nulo(1) ? json(nullptr) : json(st.texto(1));
            }
            return r;
        }
        if (!chave) return std::nullopt;
        // Table and column come from the fixed descriptors, never from input.
        std::string sql = "SELECT * FROM " + alvo.tabela + " WHERE " + alvo.coluna_chave + " = ?";
        auto st = c.preparar(sql);
        // Only an "id" column gets a numeric binding, "42" as 42; a key in another column is bound
        // as text, so "007" keeps its zeros.
        std::optional<int64_t> n = alvo.coluna_chave == "id" ? inteiro_decimal(*chave) : std::nullopt;
        if (n)
            st.ligar(1, *n);
        else
            st.ligar(1, *chave);
        if (!st.passo()) return std::nullopt;
        return linha_json(st);
    } catch (...) {
        // A failed read looks the same to the caller as a missing row.
        return std::nullopt;
    }
}

std::optional<json> ler_estado_registo(Pool& pool, const AlvoAuditoria& alvo,
                                       const std::optional<std::string>& chave) {
    // Answered before a connection is taken from the pool, since without a key only the
    // configuration can be read.
    if (alvo.tabela != "config" && !chave) return std::nullopt;
    try {
        auto c = pool.obter();
        return ler_estado_registo(*c, alvo, chave);
    } catch (...) {
        // Covers obter as well, which runs outside the inner function's own try.
        return std::nullopt;
    }
}

}  // namespace vormali
