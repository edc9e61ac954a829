// The schema of a copy against the one the migrations build.
#include "services/sistema/esquema.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/db.hpp"
#include "core/migracoes.hpp"

namespace vormali {

namespace {

// One object of sqlite_master with what is compared of it.
struct Objecto {
    std::string tipo;
    std::string nome;
    std::string tabela;
    std::string sql;  // blanks made one; empty for an object SQLite makes itself (an automatic index)
    // One line per column, for tables and indexes; none when the columns cannot be read (an unknown virtual
    // table's module, a damaged definition).
    std::optional<std::vector<std::string>> colunas;
    std::vector<std::string> nomes_colunas;
};

using Esquema = std::vector<Objecto>;

int ordem_tipo(std::string_view tipo) {
    if (tipo == "table") return 0;
    if (tipo == "index") return 1;
    if (tipo == "view") return 2;
    if (tipo == "trigger") return 3;
    return 4;
}

// The object's kind as the messages name it, with its article.
std::string designacao(std::string_view tipo) {
    if (tipo == "table") return "a tabela";
    if (tipo == "index") return "o índice";
    if (tipo == "view") return "a vista";
    if (tipo == "trigger") return "o gatilho";
    return "o objecto";
}

std::string entre_aspas(std::string_view nome) {
    return "«" + std::string(nome) + "»";
}

// The SQL text with every run of blanks outside quotes made one space, trimmed.
std::string normalizar_sql(std::string_view sql) {
    std::string r;
    char aspa = 0;
    bool branco = false;
    for (char c : sql) {
        if (aspa) {
            r += c;
            if (c == aspa) aspa = 0;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            branco = true;
            continue;
        }
        if (branco && !r.empty()) r += ' ';
        branco = false;
        r += c;
        if (c == '\'' || c == '"' || c == '`')
            aspa = c;
        else if (c == '[')
            aspa = ']';
    }
    return r;
}

struct Fechar {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Consulta = std::unique_ptr<sqlite3_stmt, Fechar>;

Consulta preparar(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return Consulta(st);
}

std::string valor_texto(sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
}

// The rows of a table-valued pragma for one object, each row its values tagged by type; none on an error.
std::optional<std::vector<std::string>> linhas_pragma(sqlite3* db, const char* sql, const std::string& nome,
                                                      std::vector<std::string>* nomes, int coluna_nome) {
    Consulta st = preparar(db, sql);
    if (!st) return std::nullopt;
    sqlite3_bind_text(st.get(), 1, nome.c_str(), static_cast<int>(nome.size()), SQLITE_TRANSIENT);
    std::vector<std::string> r;
    int passo;
    while ((passo = sqlite3_step(st.get())) == SQLITE_ROW) {
        std::string linha;
        for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
            linha += std::to_string(sqlite3_column_type(st.get(), i));
            linha += ':';
            linha += valor_texto(st.get(), i);
            linha += '\x1f';
        }
        r.push_back(std::move(linha));
        if (nomes) nomes->push_back(valor_texto(st.get(), coluna_nome));
    }
    if (passo != SQLITE_DONE) return std::nullopt;
    return r;
}

// The schema of a database, in the order of the comparison; none when sqlite_master cannot be read.
std::optional<Esquema> ler_esquema(sqlite3* db) {
    // ANALYZE's statistics tables are the only objects left out: any other object whose name begins with
    // "sqlite_" (a trigger can be given one with writable_schema) is compared like the rest.
    Consulta st = preparar(db,
                           "SELECT type, name, tbl_name, sql FROM sqlite_master "
                           "WHERE NOT (type = 'table' AND name IN ('sqlite_stat1', 'sqlite_stat2', "
                           "'sqlite_stat3', 'sqlite_stat4'))");
    if (!st) return std::nullopt;
    Esquema r;
    int passo;
    while ((passo = sqlite3_step(st.get())) == SQLITE_ROW) {
        Objecto o;
        o.tipo = valor_texto(st.get(), 0);
        o.nome = valor_texto(st.get(), 1);
        o.tabela = valor_texto(st.get(), 2);
        o.sql = normalizar_sql(valor_texto(st.get(), 3));
        r.push_back(std::move(o));
    }
    if (passo != SQLITE_DONE) return std::nullopt;
    for (Objecto& o : r) {
        if (o.tipo == "table")
            o.colunas = linhas_pragma(
                db, "SELECT cid, name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1)",
                o.nome, &o.nomes_colunas, 1);
        else if (o.tipo == "index")
            o.colunas = linhas_pragma(
                db, "SELECT seqno, cid, name, \"desc\", coll, \"key\" FROM pragma_index_xinfo(?1)", o.nome,
                nullptr, 2);
    }
    std::sort(r.begin(), r.end(), [](const Objecto& a, const Objecto& b) {
        const int ta = ordem_tipo(a.tipo), tb = ordem_tipo(b.tipo);
        return ta != tb ? ta < tb : a.nome < b.nome;
    });
    return r;
}

// The schema the migrations of versions 1 to `versao` build, once per version.
std::shared_ptr<const Esquema> referencia(int64_t versao) {
    static auto* m = new std::mutex;
    static auto* feitas = new std::map<int64_t, std::shared_ptr<const Esquema>>;
    std::lock_guard<std::mutex> l(*m);
    if (auto it = feitas->find(versao); it != feitas->end()) return it->second;
    const auto& scripts = migracoes_embutidas();
    const auto fim = std::find_if(scripts.begin(), scripts.end(),
                                  [versao](const ScriptMigracao& s) { return s.versao > versao; });
    const std::unique_ptr<Conexao> memoria = Conexao::em_memoria();
    aplicar_migracoes(*memoria, std::span<const ScriptMigracao>(scripts.data(), fim - scripts.begin()));
    auto lido = ler_esquema(memoria->bruta());
    if (!lido) throw Erro::migracao(memoria->mensagem_erro());
    auto r = std::make_shared<const Esquema>(std::move(*lido));
    (*feitas)[versao] = r;
    return r;
}

// The first column that differs between two tables' descriptions: one missing, one more, then one whose
// description (position, type, constraints, default) differs.
std::string diferenca_colunas(const Objecto& ref, const Objecto& copia) {
    const auto& a = ref.nomes_colunas;
    const auto& b = copia.nomes_colunas;
    for (const auto& n : a)
        if (std::find(b.begin(), b.end(), n) == b.end())
            return "falta a coluna " + entre_aspas(n) + " na tabela " + entre_aspas(ref.nome);
    for (const auto& n : b)
        if (std::find(a.begin(), a.end(), n) == a.end())
            return "a tabela " + entre_aspas(ref.nome) + " tem a mais a coluna " + entre_aspas(n);
    for (size_t i = 0; i < a.size(); ++i) {
        const size_t j = static_cast<size_t>(std::find(b.begin(), b.end(), a[i]) - b.begin());
        if ((*ref.colunas)[i] != (*copia.colunas)[j])
            return "a coluna " + entre_aspas(a[i]) + " da tabela " + entre_aspas(ref.nome) + " é diferente";
    }
    return "a tabela " + entre_aspas(ref.nome) + " é diferente";
}

std::string a_mais(const Objecto& o) {
    std::string r = "tem a mais " + designacao(o.tipo) + " " + entre_aspas(o.nome);
    if ((o.tipo == "index" || o.tipo == "trigger") && !o.tabela.empty())
        r += " (na tabela " + entre_aspas(o.tabela) + ")";
    return r;
}

// The rows of one table that a new installation's copy may hold beyond the migrations' (those the program
// writes of itself before the first-run setup), as a condition that leaves them out; none for the others.
const char* fora_da_comparacao(std::string_view tabela) {
    if (tabela == "config")
        return "chave IN ('copias.ultima', 'copias.ultima_externa', 'copias.erro_externa', "
               "'auditoria.ultimo_selo')";
    if (tabela == "auditoria" || tabela == "acessos") return "utilizador_id IS NULL";
    if (tabela == "api_pedidos") return "chave_id IS NULL";
    return nullptr;
}

std::string identificador(std::string_view nome) {
    std::string r = "\"";
    for (char c : nome) {
        r += c;
        if (c == '"') r += '"';
    }
    return r + "\"";
}

}  // namespace

bool e_instalacao_nova(const std::filesystem::path& copia, int64_t versao) {
    const auto& scripts = migracoes_embutidas();
    const auto fim = std::find_if(scripts.begin(), scripts.end(),
                                  [versao](const ScriptMigracao& s) { return s.versao > versao; });
    const std::unique_ptr<Conexao> c = Conexao::em_memoria();
    aplicar_migracoes(*c, std::span<const ScriptMigracao>(scripts.data(), fim - scripts.begin()));
    c->executar("ATTACH ? AS copia", copia.string());

    // Table names from the reference (the copy's are the same); virtual tables through their own tables.
    std::vector<std::string> tabelas;
    {
        auto st = c->preparar(
            "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
            "ESCAPE '\\' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND name <> 'registo_migracoes' "
            "ORDER BY name");
        while (st.passo())
            tabelas.push_back(st.texto(0));
    }
    for (const std::string& tabela : tabelas) {
        const std::string t = identificador(tabela);
        const char* fora = fora_da_comparacao(tabela);
        const std::string onde = fora ? std::string(" WHERE NOT (") + fora + ")" : std::string();
        const std::string ref = "main." + t + onde;
        const std::string dela = "copia." + t + onde;
        if (c->valor<int64_t>("SELECT (SELECT COUNT(*) FROM " + ref + ") <> (SELECT COUNT(*) FROM " + dela +
                              ")")
                .value_or(1) != 0)
            return false;
        if (c->valor<int64_t>("SELECT EXISTS (SELECT 1 FROM " + ref + ")").value_or(0) == 0) continue;
        // The columns compared: all but those where the migrations left the time they ran.
        std::string colunas;
        {
            std::vector<std::string> nomes;
            auto st = c->preparar("SELECT name FROM pragma_table_info(?1, 'main')");
            st.ligar(1, tabela);
            while (st.passo())
                nomes.push_back(st.texto(0));
            for (const std::string& n : nomes) {
                const std::string col = identificador(n);
                if (c->valor<int64_t>("SELECT EXISTS (SELECT 1 FROM main." + t + " WHERE typeof(" + col +
                                      ") = 'text' AND " + col +
                                      " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9][ T][0-9][0-9]:[0-9]"
                                      "[0-9]:[0-9][0-9]*')")
                        .value_or(0) != 0)
                    continue;
                colunas += (colunas.empty() ? "" : ", ") + col;
            }
        }
        if (colunas.empty()) continue;
        if (c->valor<int64_t>("SELECT EXISTS (SELECT " + colunas + " FROM " + ref + " EXCEPT SELECT " +
                              colunas + " FROM " + dela + ") OR EXISTS (SELECT " + colunas + " FROM " + dela +
                              " EXCEPT SELECT " + colunas + " FROM " + ref + ")")
                .value_or(1) != 0)
            return false;
    }
    return true;
}

std::optional<std::string> diferenca_esquema(sqlite3* copia, int64_t versao) {
    const std::shared_ptr<const Esquema> ref = referencia(versao);
    const std::optional<Esquema> lido = ler_esquema(copia);
    if (!lido) return "o catálogo da base de dados não se lê (" + std::string(sqlite3_errmsg(copia)) + ")";
    std::map<std::pair<std::string, std::string>, const Objecto*> da_copia;
    for (const Objecto& o : *lido)
        da_copia[{o.tipo, o.nome}] = &o;
    for (const Objecto& r : *ref) {
        auto it = da_copia.find({r.tipo, r.nome});
        if (it == da_copia.end()) return "falta " + designacao(r.tipo) + " " + entre_aspas(r.nome);
        const Objecto& c = *it->second;
        if (r.tipo == "table" && (!c.colunas || *c.colunas != *r.colunas)) {
            if (!c.colunas) return "a tabela " + entre_aspas(r.nome) + " é diferente";
            return diferenca_colunas(r, c);
        }
        if (c.tabela != r.tabela || c.colunas != r.colunas || c.sql != r.sql)
            return designacao(r.tipo) + " " + entre_aspas(r.nome) + " é diferente";
        da_copia.erase(it);
    }
    for (const Objecto& o : *lido)
        if (da_copia.contains({o.tipo, o.nome})) return a_mais(o);
    return std::nullopt;
}

}  // namespace vormali
