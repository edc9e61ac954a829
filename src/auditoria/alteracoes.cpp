// Change records: what an audited call did to one record, reduced to what changed, with secrets masked,
// pictures shown by size, long texts cut and a detail line people can read.
#include "auditoria/alteracoes.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "auditoria/selo.hpp"
#include "core/manifesto.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

const std::string kMascara = "•••";

// The entity labels every area declares in its manifest.
const std::map<std::string_view, std::string_view>& rotulos_entidade() {
    static const auto r = [] {
        std::map<std::string_view, std::string_view> m;
        for (const Manifesto* area : manifestos())
            for (const auto& e : area->entidades)
                m.emplace(e.tabela, e.rotulo);
        return m;
    }();
    return r;
}

// The column labels every area declares in its manifest.
const std::map<std::string_view, std::string_view>& rotulos_campo() {
    static const auto r = [] {
        std::map<std::string_view, std::string_view> m;
        for (const Manifesto* area : manifestos())
            for (const auto& c : area->campos)
                m.emplace(c.coluna, c.rotulo);
        return m;
    }();
    return r;
}

constexpr std::array<std::string_view, 9> kCamposNome = {
    "numero_doc", "descricao", "nome", "designacao", "matricula", "login", "serie", "codigo", "referencia"};

// The columns whose change is not recorded, and the secret settings, as the areas declare them.
const std::set<std::string_view>& campos_ignorados() {
    static const auto r = [] {
        std::set<std::string_view> c;
        for (const Manifesto* area : manifestos())
            c.insert(area->campos_ignorados.begin(), area->campos_ignorados.end());
        return c;
    }();
    return r;
}

const std::set<std::string_view>& chaves_secretas() {
    static const auto r = [] {
        std::set<std::string_view> c;
        for (const Manifesto* area : manifestos())
            c.insert(area->segredos.begin(), area->segredos.end());
        return c;
    }();
    return r;
}

bool chave_secreta(std::string_view chave) {
    std::string k(chave);
    for (auto& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (chaves_secretas().contains(k)) return true;
    auto ponto = k.rfind('.');
    std::string_view seg =
        ponto == std::string::npos ? std::string_view(k) : std::string_view(k).substr(ponto + 1);
    for (std::string_view s :
         {"pin", "senha", "token", "segredo", "chave_privada", "chave_software", "chave_contribuinte"})
        if (seg == s) return true;
    for (std::string_view s : {"_hash", "_senha", "_segredo", "_token"})
        if (seg.ends_with(s)) return true;
    return seg.starts_with("totp");
}

// JSON equality where an integer and a real number are never equal.
bool iguais(const json& a, const json& b) {
    bool ai = a.is_number_integer(), bi = b.is_number_integer();
    bool af = a.is_number_float(), bf = b.is_number_float();
    if ((ai && bf) || (af && bi)) return false;
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!iguais(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto jt = b.find(it.key());
            if (jt == b.end() || !iguais(it.value(), *jt)) return false;
        }
        return true;
    }
    return a == b;
}

// The first `n` characters (Unicode scalar values) of UTF-8 text.
std::string prefixo_caracteres(const std::string& t, size_t n) {
    size_t vistos = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) {
            if (vistos == n) return t.substr(0, i);
            ++vistos;
        }
    }
    return t;
}

void diferenca(const json& antes, const json& depois, json& a_out, json& d_out) {
    a_out = json::object();
    d_out = json::object();
    std::vector<std::string> chaves;
    if (depois.is_object())
        for (auto it = depois.begin(); it != depois.end(); ++it)
            chaves.push_back(it.key());
    if (antes.is_object())
        for (auto it = antes.begin(); it != antes.end(); ++it)
            if (!depois.is_object() || !depois.contains(it.key())) chaves.push_back(it.key());
    static const json nulo = nullptr;
    for (const auto& k : chaves) {
        const json& va = antes.is_object() && antes.contains(k) ? antes.at(k) : nulo;
        const json& vd = depois.is_object() && depois.contains(k) ? depois.at(k) : nulo;
        if (iguais(va, vd) || campo_ignorado(k)) continue;
        json ma = mascarar_segredos(k, va);
        json md = mascarar_segredos(k, vd);
        if (!md.is_null() && iguais(ma, md))
            md = (md.is_string() ? md.get<std::string>() : kMascara) + " (novo)";
        a_out[k] = std::move(ma);
        d_out[k] = std::move(md);
    }
}

std::string nome_registo(const json& r) {
    if (!r.is_object()) return {};
    for (auto campo : kCamposNome) {
        auto it = r.find(std::string(campo));
        if (it != r.end() && it->is_string()) {
            std::string t = aparar(it->get_ref<const std::string&>());
            if (!t.empty()) return t;
        }
    }
    return {};
}

}  // namespace

std::optional<std::string> json_texto(const json& v) {
    if (v.is_string()) {
        std::string t = aparar(v.get_ref<const std::string&>());
        if (t.empty() || t == "0") return std::nullopt;
        return t;
    }
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u == 0) return std::nullopt;
        return std::to_string(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i == 0) return std::nullopt;
        return std::to_string(i);
    }
    if (v.is_number_float()) return v.dump();
    return std::nullopt;
}

std::string rotulo_entidade(std::string_view tabela) {
    const auto& rotulos = rotulos_entidade();
    auto it = rotulos.find(tabela);
    return std::string(it == rotulos.end() ? tabela : it->second);
}

std::string rotulo_campo(std::string_view coluna) {
    const auto& rotulos = rotulos_campo();
    auto it = rotulos.find(coluna);
    if (it != rotulos.end()) return std::string(it->second);
    if (coluna.size() > 5 && coluna.starts_with("preco") &&
        std::all_of(coluna.begin() + 5, coluna.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "preço " + std::string(coluna.substr(5));
    std::string r(coluna);
    std::replace(r.begin(), r.end(), '_', ' ');
    return r;
}

bool campo_ignorado(std::string_view coluna) {
    return campos_ignorados().contains(coluna);
}

json mascarar_segredos(std::string_view chave, const json& valor) {
    if (valor.is_null()) return valor;
    if (chave_secreta(chave)) return kMascara;
    if (valor.is_string()) {
        const auto& t = valor.get_ref<const std::string&>();
        if (t.size() >= 5 && t.starts_with("data:")) {
            uint64_t bytes = (3 * static_cast<uint64_t>(t.size())) / 4;
            return "(imagem, " + std::to_string((bytes + 1023) / 1024) + " KB)";
        }
        if (numero_caracteres(t) > 2000) return prefixo_caracteres(t, 2000) + "…";
    }
    return valor;
}

json resumir_registo(const json& registo) {
    json r = json::object();
    if (!registo.is_object()) return r;
    for (auto it = registo.begin(); it != registo.end(); ++it) {
        const auto& k = it.key();
        const auto& v = it.value();
        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) continue;
        if (v.is_number() && v.get<double>() == 0.0) continue;
        if (campo_ignorado(k) || k == "criado_em" || k == "id") continue;
        r[k] = mascarar_segredos(k, v);
    }
    return r;
}

namespace {

// The change record's row; none when nothing is to be recorded.
std::optional<LinhaAuditoria> linha_alteracao(const std::optional<json>& antes,
                                              const std::optional<json>& depois, Estado& e,
                                              const AlvoAuditoria& alvo,
                                              const std::optional<std::string>& chave,
                                              const std::optional<std::string>& motivo) {
    std::string acao;
    if (alvo.acao == "ELIMINAR")
        acao = depois ? "DESACTIVAR" : "ELIMINAR";
    else if (alvo.acao)
        acao = *alvo.acao;
    else
        acao = antes ? "ALTERAR" : "CRIAR";

    std::optional<json> guardado_antes, guardado_depois;
    if (!antes && !depois) return std::nullopt;
    if (!antes) {
        guardado_depois = resumir_registo(*depois);
    } else if (!depois) {
        guardado_antes = resumir_registo(*antes);
    } else {
        json a, d;
        diferenca(*antes, *depois, a, d);
        if (a.empty() && d.empty()) {
            if (!alvo.acao) return std::nullopt;
        } else {
            guardado_antes = std::move(a);
            guardado_depois = std::move(d);
        }
    }

    const bool config = alvo.tabela == "config";
    std::string detalhe = rotulo_entidade(alvo.tabela);
    if (!config && (antes || depois)) {
        std::string nome = nome_registo(depois ? *depois : *antes);
        if (!nome.empty()) detalhe += " «" + nome + "»";
    }
    if (!config && chave && alvo.coluna_chave == "id" && !alvo.linha_unica)
        detalhe += " (n.º " + *chave + ")";
    if ((acao == "ALTERAR" || config) && guardado_depois && guardado_depois->is_object()) {
        detalhe += ": ";
        bool primeiro = true;
        for (auto it = guardado_depois->begin(); it != guardado_depois->end(); ++it) {
            if (!primeiro) detalhe += ", ";
            primeiro = false;
            detalhe += config ? it.key() : rotulo_campo(it.key());
        }
    }
    if (motivo) {
        std::string m = aparar(*motivo);
        if (!m.empty()) detalhe += " — motivo: " + m;
    }

    LinhaAuditoria linha;
    if (auto s = sessao_opcional(e)) linha.utilizador_id = s->id;
    linha.posto_id = posto_atual(e).id;
    linha.acao = acao;
    linha.detalhe = detalhe;
    linha.origem = origem_pedido();
    linha.entidade = alvo.tabela;
    if (!config) linha.registo_id = chave;
    linha.antes = guardado_antes;
    linha.depois = guardado_depois;
    return linha;
}

}  // namespace

void registar_alteracao(const std::optional<json>& antes, const std::optional<json>& depois, Estado& e,
                        const AlvoAuditoria& alvo, const std::optional<std::string>& chave,
                        const std::optional<std::string>& motivo) {
    if (auto linha = linha_alteracao(antes, depois, e, alvo, chave, motivo))
        registar_auditoria(*e.pool, *linha);
}

void registar_alteracao(Conexao& c, const std::optional<json>& antes, const std::optional<json>& depois,
                        Estado& e, const AlvoAuditoria& alvo, const std::optional<std::string>& chave,
                        const std::optional<std::string>& motivo) {
    if (auto linha = linha_alteracao(antes, depois, e, alvo, chave, motivo)) escrever_auditoria(c, *linha);
}

void registar_alteracao_lote(const std::optional<json>& antes, const std::optional<json>& depois, Estado& e,
                             std::string_view tabela, int64_t id, const std::optional<std::string>& acao) {
    AlvoAuditoria alvo{std::string(tabela), "id", "id", acao};
    registar_alteracao(antes, depois, e, alvo, std::to_string(id), std::nullopt);
}

void registar_alteracao_lote(Conexao& c, const std::optional<json>& antes, const std::optional<json>& depois,
                             Estado& e, std::string_view tabela, int64_t id,
                             const std::optional<std::string>& acao) {
    AlvoAuditoria alvo{std::string(tabela), "id", "id", acao};
    registar_alteracao(c, antes, depois, e, alvo, std::to_string(id), std::nullopt);
}

json preparar_linhas_auditoria(json linhas) {
    for (auto& l : linhas) {
        if (!l.is_object()) continue;
        for (const char* k : {"antes", "depois"}) {
            auto it = l.find(k);
            if (it != l.end() && it->is_string()) {
                *it = json::parse(it->get<std::string>(), nullptr, false);
                if (it->is_discarded()) *it = nullptr;
            }
        }
        auto ent = l.find("entidade");
        l["entidade_nome"] = ent != l.end() && ent->is_string()
                                 ? json(rotulo_entidade(ent->get<std::string>()))
                                 : json(nullptr);
        // The readable label of each field of the before and after values, for the screen's table of the
        // change; configuration keys are their own labels, as in the detail line.
        const bool config =
            ent != l.end() && ent->is_string() && ent->get_ref<const std::string&>() == "config";
        json rotulos = json::object();
        for (const char* k : {"antes", "depois"}) {
            auto it = l.find(k);
            if (it == l.end() || !it->is_object()) continue;
            for (const auto& [campo, valor] : it->items())
                rotulos[campo] = config ? campo : rotulo_campo(campo);
        }
        l["rotulos"] = std::move(rotulos);
    }
    return linhas;
}

json ordenar_por_nome(json lista) {
    if (!lista.is_array()) return lista;
    std::vector<json> v(lista.begin(), lista.end());
    auto nome = [](const json& o) -> const std::string* {
        if (!o.is_object()) return nullptr;
        auto it = o.find("nome");
        return it != o.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    std::stable_sort(v.begin(), v.end(), [&](const json& a, const json& b) {
        auto na = nome(a), nb = nome(b);
        if (!na) return nb != nullptr;
        if (!nb) return false;
        return *na < *nb;
    });
    return json(v);
}

}  // namespace vormali
