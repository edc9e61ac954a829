// Change records: what an audited call did to one record, reduced to what changed, with secrets masked,
// pictures shown by size, long texts cut and a detail line people can read.
#include "auditoria/alteracoes.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "auditoria/selo.hpp"
#include "core/cripto.hpp"
#include "core/json_lexico.hpp"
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

namespace {

// What the two walkers of a stored snapshot share: the position, white space, literals, numbers and the walk
// over the items of a list or an object. Bytes above 0x7F pass as they are: the text is known to be valid
// UTF-8.
class CursorInstantaneo {
  protected:
    static constexpr int kNiveis = 64;

    explicit CursorInstantaneo(std::string_view t) : p_(t.data()), fim_(t.data() + t.size()) {}

    void espacos() {
        while (p_ != fim_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(std::string_view l) {
        if (static_cast<size_t>(fim_ - p_) < l.size() || std::string_view(p_, l.size()) != l) return false;
        p_ += l.size();
        return true;
    }

    // The number at the position, typed as the general parser types numbers: without a fraction or an
    // exponent, a negative one is an integer and any other an unsigned integer; else a double. False when it
    // is not one or lies outside its type's range. `v` may be null: the number is only checked.
    bool numero(json* v) {
        const char* ini = p_;
        const bool negativo = *p_ == '-';
        bool inteiro = true;
        const char* q = fim_numero_json(p_, fim_, inteiro);
        if (!q) return false;
        p_ = q;
        if (inteiro && negativo) {
            int64_t i = 0;
            auto r = std::from_chars(ini, q, i);
            if (r.ec != std::errc() || r.ptr != q) return false;
            if (v) *v = i;
        } else if (inteiro) {
            uint64_t u = 0;
            auto r = std::from_chars(ini, q, u);
            if (r.ec != std::errc() || r.ptr != q) return false;
            if (v) *v = u;
        } else {
            double d = 0;
            auto r = std::from_chars(ini, q, d);
            if (r.ec != std::errc() || r.ptr != q || !std::isfinite(d)) return false;
            if (v) *v = d;
        }
        return true;
    }

    // From a list's or an object's opening bracket past its closing one, each item read by `item` from its
    // first character (an object's from its key's quote).
    template <class F>
    bool itens(char fecho, F&& item) {
        ++p_;
        espacos();
        if (p_ != fim_ && *p_ == fecho) {
            ++p_;
            return true;
        }
        for (;;) {
            espacos();
            if (!item()) return false;
            espacos();
            if (p_ == fim_) return false;
            if (*p_ == fecho) {
                ++p_;
                return true;
            }
            if (*p_++ != ',') return false;
        }
    }

    // The colon after an object's key, with the white space around it.
    bool dois_pontos() {
        espacos();
        if (p_ == fim_ || *p_ != ':') return false;
        ++p_;
        espacos();
        return true;
    }

    // Past the white space after a whole value: whether the text ends there.
    bool no_fim() {
        espacos();
        return p_ == fim_;
    }

    const char* p_;
    const char* fim_;
};

// A reader of the JSON texts change records store, which json::dump wrote. It builds the value as it reads,
// without the general parser's setting up, which cost more than the reading itself for the small objects of a
// history; at anything it does not take (a \u escape, a byte order mark, nesting past 64 levels, a number
// outside the 64-bit range or a double's, anything that is not JSON) it gives up, and the general parser
// reads the text instead, so a text reads the same either way.
class LeitorInstantaneo : CursorInstantaneo {
  public:
    explicit LeitorInstantaneo(std::string_view t) : CursorInstantaneo(t) {}

    bool ler(json& v) {
        espacos();
        return valor(v, 0) && no_fim();
    }

  private:
    bool valor(json& v, int nivel) {
        if (p_ == fim_) return false;
        switch (*p_) {
            case '{':
                return objeto(v, nivel + 1);
            case '[':
                return lista(v, nivel + 1);
            case '"': {
                std::string t;
                if (!ler_texto_json(p_, fim_, t)) return false;
                v = std::move(t);
                return true;
            }
            case 't':
                v = true;
                return literal("true");
            case 'f':
                v = false;
                return literal("false");
            case 'n':
                v = nullptr;
                return literal("null");
            default:
                return numero(&v);
        }
    }

    bool objeto(json& v, int nivel) {
        if (nivel > kNiveis) return false;
        v = json::object();
        auto& o = v.get_ref<json::object_t&>();
        return itens('}', [&] {
            std::string chave;
            if (p_ == fim_ || *p_ != '"' || !ler_texto_json(p_, fim_, chave) || !dois_pontos()) return false;
            json membro;
            if (!valor(membro, nivel)) return false;
            // dump writes the keys in order, so a member goes at the end; a key out of order or written twice
            // (the last value stands, as with the general parser) takes the general insert.
            if (o.empty() || o.rbegin()->first < chave)
                o.emplace_hint(o.end(), std::move(chave), std::move(membro));
            else
                o.insert_or_assign(std::move(chave), std::move(membro));
            return true;
        });
    }

    bool lista(json& v, int nivel) {
        if (nivel > kNiveis) return false;
        v = json::array();
        auto& a = v.get_ref<json::array_t&>();
        return itens(']', [&] {
            a.emplace_back();
            return valor(a.back(), nivel);
        });
    }
};

// A strict look at a stored snapshot: whether it may go into a reply's text as it is, because the general
// reader reads it into a value that json::dump writes back with the same meaning. It takes what the reader
// above takes, with every object's keys in ascending byte order and without escapes, and gives the keys of
// the top-level object. Anything else is declined, and the text is read and written by the value path.
class VerificadorInstantaneo : CursorInstantaneo {
  public:
    explicit VerificadorInstantaneo(std::string_view t) : CursorInstantaneo(t) {}

    bool verificar(std::vector<std::string_view>& chaves) {
        chaves.clear();
        espacos();
        return valor(0, &chaves) && no_fim();
    }

  private:
    // A text from its opening quote, unread; `sem_escapes` tells whether it holds none.
    bool texto(std::string_view& bruto, bool& sem_escapes) {
        const char* ini = ++p_;
        sem_escapes = true;
        for (;;) {
            while (p_ != fim_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20)
                ++p_;
            if (p_ == fim_) return false;
            const char c = *p_++;
            if (c == '"') {
                bruto = std::string_view(ini, static_cast<size_t>(p_ - 1 - ini));
                return true;
            }
            if (c != '\\' || p_ == fim_) return false;
            sem_escapes = false;
            // The single-character escapes the reader takes; a \u escape is left to the value path.
            if (std::string_view("\"\\/bfnrt").find(*p_++) == std::string_view::npos) return false;
        }
    }

    bool valor(int nivel, std::vector<std::string_view>* chaves) {
        if (p_ == fim_) return false;
        switch (*p_) {
            case '{':
                return objeto(nivel + 1, chaves);
            case '[':
                return lista(nivel + 1);
            case '"': {
                std::string_view t;
                bool sem_escapes = true;
                return texto(t, sem_escapes);
            }
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return numero(nullptr);
        }
    }

    bool objeto(int nivel, std::vector<std::string_view>* chaves) {
        if (nivel > kNiveis) return false;
        std::optional<std::string_view> anterior;
        return itens('}', [&] {
            std::string_view chave;
            bool sem_escapes = true;
            if (p_ == fim_ || *p_ != '"' || !texto(chave, sem_escapes) || !sem_escapes) return false;
            if (anterior && !(*anterior < chave)) return false;
            anterior = chave;
            if (chaves) chaves->push_back(chave);
            return dois_pontos() && valor(nivel, nullptr);
        });
    }

    bool lista(int nivel) {
        if (nivel > kNiveis) return false;
        return itens(']', [&] { return valor(nivel, nullptr); });
    }
};

// The fields of a change's before and after values, each once, in byte order, to `cada`.
template <class F>
void campos_da_alteracao(const json* antes, const json* depois, F&& cada) {
    static const json::object_t kNenhum;
    const auto& a = antes && antes->is_object() ? antes->get_ref<const json::object_t&>() : kNenhum;
    const auto& d = depois && depois->is_object() ? depois->get_ref<const json::object_t&>() : kNenhum;
    auto i = a.begin(), j = d.begin();
    while (i != a.end() || j != d.end()) {
        if (j == d.end() || (i != a.end() && i->first < j->first)) {
            cada((i++)->first);
        } else {
            if (i != a.end() && i->first == j->first) ++i;
            cada((j++)->first);
        }
    }
}

// The readable label of each field of the before and after values, for the screen's table of the change;
// configuration keys are their own labels, as in the detail line.
json rotulos_da_alteracao(const json* antes, const json* depois, bool config) {
    json rotulos = json::object();
    auto& r = rotulos.get_ref<json::object_t&>();
    campos_da_alteracao(antes, depois, [&](const std::string& campo) {
        r.emplace_hint(r.end(), campo, config ? campo : rotulo_campo(campo));
    });
    return rotulos;
}

bool entidade_config(const json* entidade) {
    return entidade && entidade->is_string() && entidade->get_ref<const std::string&>() == "config";
}

json nome_da_entidade(const json* entidade) {
    if (!entidade || !entidade->is_string()) return nullptr;
    return rotulo_entidade(entidade->get_ref<const std::string&>());
}

const json* membro(const json::object_t& l, const char* chave) {
    auto it = l.find(chave);
    return it == l.end() ? nullptr : &it->second;
}

// The text of a column of the current row (its type already TEXT).
std::string_view texto_da_coluna(sqlite3_stmt* st, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, i))) : std::string_view();
}

// One column of the current row as linha_json gives it: an integer, a finite real, a valid UTF-8 text, null
// for the rest (NULL, blobs).
json valor_da_coluna(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            return static_cast<int64_t>(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(st, i);
            return std::isfinite(d) ? json(d) : json(nullptr);
        }
        case SQLITE_TEXT: {
            const std::string_view t = texto_da_coluna(st, i);
            return utf8_valido(t) ? json(std::string(t)) : json(nullptr);
        }
        default:
            return nullptr;
    }
}

// How the rows of a listing statement of `auditoria` become objects: their members in the order of their
// names (a column's, and the two the decoration adds; of two columns with one name, the later one, as
// linha_json has it), so that each goes in at the end of its row's object, and where the entity and the
// before and after values are among them.
struct PlanoLinhas {
    enum class Tipo { coluna, instantaneo, entidade_nome, rotulos };
    struct Membro {
        std::string nome;
        int coluna = -1;
        Tipo tipo = Tipo::coluna;
    };
    std::vector<Membro> membros;
    int k_entidade = -1, k_antes = -1, k_depois = -1;

    explicit PlanoLinhas(Instrucao& st) {
        std::map<std::string, Membro> plano;
        for (int i = 0; i < st.colunas(); ++i) {
            std::string nome = st.nome_coluna(i);
            const Tipo tipo = nome == "antes" || nome == "depois" ? Tipo::instantaneo : Tipo::coluna;
            plano[nome] = {nome, i, tipo};
        }
        plano["entidade_nome"] = {"entidade_nome", -1, Tipo::entidade_nome};
        plano["rotulos"] = {"rotulos", -1, Tipo::rotulos};
        for (auto& [nome, m] : plano)
            membros.push_back(std::move(m));
        k_entidade = lugar("entidade", Tipo::coluna);
        k_antes = lugar("antes", Tipo::instantaneo);
        k_depois = lugar("depois", Tipo::instantaneo);
    }

  private:
    int lugar(std::string_view nome, Tipo tipo) const {
        for (size_t k = 0; k < membros.size(); ++k)
            if (membros[k].nome == nome && membros[k].tipo == tipo) return static_cast<int>(k);
        return -1;
    }
};

// One column of the current row written as valor_da_coluna's value is written.
void escrever_coluna(std::string& saida, sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: {
            char b[24];
            auto r = std::to_chars(b, b + sizeof b, static_cast<int64_t>(sqlite3_column_int64(st, i)));
            saida.append(b, r.ptr);
            return;
        }
        case SQLITE_FLOAT:
            saida += valor_da_coluna(st, i).dump();
            return;
        case SQLITE_TEXT: {
            const std::string_view t = texto_da_coluna(st, i);
            if (utf8_valido(t))
                escrever_texto_json(saida, t);
            else
                saida += "null";
            return;
        }
        default:
            saida += "null";
    }
}

// A before or after value of the current row, ready to be written, and the fields of its object in byte
// order. A stored text the verifier takes goes as it is; anything else is read as ler_instantaneo reads it
// and written again.
struct InstantaneoEscrito {
    std::string_view texto;
    std::vector<std::string_view> chaves;
    json valor;
    std::string escrito;

    void ler(sqlite3_stmt* st, int i) {
        if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
            const std::string_view t = texto_da_coluna(st, i);
            if (utf8_valido(t) && VerificadorInstantaneo(t).verificar(chaves)) {
                texto = t;
                return;
            }
            valor = ler_instantaneo(t);
        } else {
            valor = valor_da_coluna(st, i);
        }
        escrito = valor.dump(-1, ' ', false, json::error_handler_t::replace);
        texto = escrito;
        chaves.clear();
        if (valor.is_object())
            for (const auto& [chave, v] : valor.get_ref<const json::object_t&>())
                chaves.push_back(chave);
    }
};

}  // namespace

json ler_instantaneo(std::string_view texto) {
    if (!utf8_valido(texto)) return nullptr;
    json v;
    if (LeitorInstantaneo(texto).ler(v)) return v;
    v = json::parse(texto.begin(), texto.end(), nullptr, false);
    if (v.is_discarded()) return nullptr;
    return v;
}

json preparar_linhas_auditoria(json linhas) {
    for (auto& l : linhas) {
        if (!l.is_object()) continue;
        auto& o = l.get_ref<json::object_t&>();
        for (const char* k : {"antes", "depois"}) {
            auto it = o.find(k);
            if (it != o.end() && it->second.is_string())
                it->second = ler_instantaneo(it->second.get_ref<const std::string&>());
        }
        const json* entidade = membro(o, "entidade");
        json rotulos =
            rotulos_da_alteracao(membro(o, "antes"), membro(o, "depois"), entidade_config(entidade));
        o.insert_or_assign("entidade_nome", nome_da_entidade(entidade));
        o.insert_or_assign("rotulos", std::move(rotulos));
    }
    return linhas;
}

json ler_linhas_auditoria(Instrucao& st) {
    using Tipo = PlanoLinhas::Tipo;
    using Membro = PlanoLinhas::Membro;
    const PlanoLinhas plano(st);
    const auto& membros = plano.membros;
    const int k_entidade = plano.k_entidade, k_antes = plano.k_antes, k_depois = plano.k_depois;

    // A history is one record's, a listing mostly of a few tables: the labels of the row before serve the
    // next when its table and fields are the same.
    json entidade_anterior, nome_anterior, rotulos_anteriores;
    bool config_anterior = false, rotulado = false;
    auto mesmos_campos = [&](const json* antes, const json* depois) {
        const auto& r = rotulos_anteriores.get_ref<const json::object_t&>();
        auto it = r.begin();
        bool iguais = true;
        campos_da_alteracao(antes, depois, [&](const std::string& campo) {
            if (iguais && (it == r.end() || it->first != campo)) iguais = false;
            if (iguais) ++it;
        });
        return iguais && it == r.end();
    };

    sqlite3_stmt* bruta = st.bruta();
    std::vector<json> valores(membros.size());
    json linhas = json::array();
    auto& a = linhas.get_ref<json::array_t&>();
    // Room for a history's rows at once: growing the list step by step asks the allocator for ever larger
    // blocks, and each such request first sweeps up every small block freed before it.
    a.reserve(1000);
    while (st.passo()) {
        for (size_t k = 0; k < membros.size(); ++k) {
            const Membro& m = membros[k];
            if (m.tipo == Tipo::coluna)
                valores[k] = valor_da_coluna(bruta, m.coluna);
            else if (m.tipo == Tipo::instantaneo)
                valores[k] = sqlite3_column_type(bruta, m.coluna) == SQLITE_TEXT
                                 ? ler_instantaneo(texto_da_coluna(bruta, m.coluna))
                                 : valor_da_coluna(bruta, m.coluna);
        }
        const json* entidade = k_entidade >= 0 ? &valores[static_cast<size_t>(k_entidade)] : nullptr;
        const json* antes = k_antes >= 0 ? &valores[static_cast<size_t>(k_antes)] : nullptr;
        const json* depois = k_depois >= 0 ? &valores[static_cast<size_t>(k_depois)] : nullptr;
        const json& ent = entidade ? *entidade : entidade_anterior;
        if (!rotulado || ent != entidade_anterior) {
            nome_anterior = nome_da_entidade(entidade);
            entidade_anterior = ent;
        }
        const bool config = entidade_config(entidade);
        if (!rotulado || config != config_anterior || !mesmos_campos(antes, depois)) {
            rotulos_anteriores = rotulos_da_alteracao(antes, depois, config);
            config_anterior = config;
        }
        rotulado = true;

        json linha = json::object();
        auto& o = linha.get_ref<json::object_t&>();
        for (size_t k = 0; k < membros.size(); ++k) {
            const Membro& m = membros[k];
            if (m.tipo == Tipo::entidade_nome)
                o.emplace_hint(o.end(), m.nome, nome_anterior);
            else if (m.tipo == Tipo::rotulos)
                o.emplace_hint(o.end(), m.nome, rotulos_anteriores);
            else
                o.emplace_hint(o.end(), m.nome, std::move(valores[k]));
        }
        a.push_back(std::move(linha));
    }
    return linhas;
}

std::string escrever_linhas_auditoria(Instrucao& st) {
    using Tipo = PlanoLinhas::Tipo;
    const PlanoLinhas plano(st);
    const auto& membros = plano.membros;
    // Each member's name as it is written, with its separator.
    std::vector<std::string> nomes;
    for (size_t k = 0; k < membros.size(); ++k) {
        std::string n = k == 0 ? "{" : ",";
        escrever_texto_json(n, membros[k].nome);
        nomes.push_back(std::move(n) + ":");
    }

    // As ler_linhas_auditoria: the labels of the row before serve the next when its table and fields are the
    // same.
    std::optional<std::string> entidade_anterior;
    std::string nome_anterior = "null", rotulos_anteriores;
    std::vector<std::string> campos_anteriores;
    bool config_anterior = false, rotulado = false;
    std::vector<std::string_view> campos;
    InstantaneoEscrito antes, depois;
    static const std::vector<std::string_view> kNenhum;

    sqlite3_stmt* bruta = st.bruta();
    std::string saida = "[";
    saida.reserve(1 << 16);
    bool primeira = true;
    while (st.passo()) {
        std::optional<std::string_view> entidade;
        if (plano.k_entidade >= 0) {
            const int i = membros[static_cast<size_t>(plano.k_entidade)].coluna;
            if (sqlite3_column_type(bruta, i) == SQLITE_TEXT) {
                const std::string_view t = texto_da_coluna(bruta, i);
                if (utf8_valido(t)) entidade = t;
            }
        }
        if (plano.k_antes >= 0) antes.ler(bruta, membros[static_cast<size_t>(plano.k_antes)].coluna);
        if (plano.k_depois >= 0) depois.ler(bruta, membros[static_cast<size_t>(plano.k_depois)].coluna);

        if (!rotulado || entidade != entidade_anterior) {
            nome_anterior = "null";
            if (entidade) {
                nome_anterior.clear();
                escrever_texto_json(nome_anterior, rotulo_entidade(*entidade));
            }
            entidade_anterior = entidade ? std::optional<std::string>(*entidade) : std::nullopt;
        }
        const bool config = entidade && *entidade == "config";
        // The fields of both values, each once, in byte order.
        const auto& a = plano.k_antes >= 0 ? antes.chaves : kNenhum;
        const auto& d = plano.k_depois >= 0 ? depois.chaves : kNenhum;
        campos.clear();
        std::set_union(a.begin(), a.end(), d.begin(), d.end(), std::back_inserter(campos));
        if (!rotulado || config != config_anterior ||
            !std::equal(campos.begin(), campos.end(), campos_anteriores.begin(), campos_anteriores.end())) {
            rotulos_anteriores = "{";
            for (size_t k = 0; k < campos.size(); ++k) {
                if (k) rotulos_anteriores += ',';
                escrever_texto_json(rotulos_anteriores, campos[k]);
                rotulos_anteriores += ':';
                escrever_texto_json(rotulos_anteriores,
                                    config ? std::string(campos[k]) : rotulo_campo(campos[k]));
            }
            rotulos_anteriores += '}';
            campos_anteriores.assign(campos.begin(), campos.end());
            config_anterior = config;
        }
        rotulado = true;

        if (!primeira) saida += ',';
        primeira = false;
        for (size_t k = 0; k < membros.size(); ++k) {
            saida += nomes[k];
            switch (membros[k].tipo) {
                case Tipo::coluna:
                    escrever_coluna(saida, bruta, membros[k].coluna);
                    break;
                case Tipo::instantaneo:
                    saida += static_cast<int>(k) == plano.k_antes ? antes.texto : depois.texto;
                    break;
                case Tipo::entidade_nome:
                    saida += nome_anterior;
                    break;
                case Tipo::rotulos:
                    saida += rotulos_anteriores;
                    break;
            }
        }
        saida += '}';
    }
    saida += ']';
    return saida;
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
