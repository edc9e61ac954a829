// The sort keys of names in Portuguese order: the SQL functions that make them, their upkeep and the order of
// a list's rows by the ids its page chose.
#include "core/ordem_nomes.hpp"

#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "core/config.hpp"
#include "core/db.hpp"

namespace vormali {

namespace {

constexpr std::string_view kChaveVersao = "ordem.versao_colacao";

// The names with a key: the table, its name column and the table of its keys.
struct Ordenada {
    const char* tabela;
    const char* nome;
    const char* ordem;
};
constexpr Ordenada kOrdenadas[] = {{"artigos", "descricao", "artigos_ordem"},
                                   {"entidades", "nome", "entidades_ordem"}};

// The collator of the collation "PT" (core/db.cpp), the same locale and strength; none when ICU fails to give
// one.
UCollator* abrir_colador() {
    UErrorCode estado = U_ZERO_ERROR;
    UCollator* colador = ucol_open("pt", &estado);
    if (U_FAILURE(estado)) {
        if (colador) ucol_close(colador);
        return nullptr;
    }
    return colador;
}

void fechar_colador(void* colador) {
    if (colador) ucol_close(static_cast<UCollator*>(colador));
}

// The key of `texto` without the closing zero: its bytes compare as ucol_strcoll compares the texts (a byte
// that is not UTF-8 read as U+FFFD). Without a collator, or for a text beyond what ICU takes, the text's own
// bytes, which compare as the collation's fallback does.
std::string chave(UCollator* colador, std::string_view texto) {
    if (!colador || texto.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4))
        return std::string(texto);
    // UTF-16 takes no more units than UTF-8 takes bytes.
    std::u16string u(texto.size() + 1, u'\0');
    int32_t unidades = 0;
    UErrorCode estado = U_ZERO_ERROR;
    u_strFromUTF8WithSub(u.data(), static_cast<int32_t>(u.size()), &unidades, texto.data(),
                         static_cast<int32_t>(texto.size()), 0xFFFD, nullptr, &estado);
    if (U_FAILURE(estado)) return std::string(texto);
    std::string k(static_cast<size_t>(unidades) * 4 + 16, '\0');
    int32_t n = ucol_getSortKey(colador, u.data(), unidades, reinterpret_cast<uint8_t*>(k.data()),
                                static_cast<int32_t>(k.size()));
    if (n > static_cast<int32_t>(k.size())) {
        k.assign(static_cast<size_t>(n), '\0');
        n = ucol_getSortKey(colador, u.data(), unidades, reinterpret_cast<uint8_t*>(k.data()), n);
    }
    k.resize(n > 0 ? static_cast<size_t>(n) - 1 : 0);
    return k;
}

void sql_chave_pt(sqlite3_context* ctx, int, sqlite3_value** v) {
    if (sqlite3_value_type(v[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
        const std::string k = chave(
            static_cast<UCollator*>(sqlite3_user_data(ctx)),
            t ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(v[0]))) : std::string_view());
        sqlite3_result_blob64(ctx, k.data(), k.size(), SQLITE_TRANSIENT);
    } catch (...) {
        sqlite3_result_error_nomem(ctx);
    }
}

void sql_versao_chave_pt(sqlite3_context* ctx, int, sqlite3_value**) {
    try {
        const std::string v = versao_chaves_de_ordem();
        sqlite3_result_text64(ctx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (...) {
        sqlite3_result_error_nomem(ctx);
    }
}

// The statement that writes the keys of `o`'s rows that `onde` selects.
std::string escrever_chaves(const Ordenada& o, std::string_view onde) {
    const std::string ordem = o.ordem;
    return "UPDATE " + ordem + " SET chave = chave_pt((SELECT t." + o.nome + " FROM " + o.tabela +
           " t WHERE t.id = " + ordem + ".id))" + std::string(onde);
}

}  // namespace

int registar_funcoes_ordem(sqlite3* db) {
    // Only in statements the program runs: a table, index, view or trigger that used them would need the
    // program to be read.
    constexpr int kOpcoes = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    // SQLite closes the collator itself when the registration fails, and when the connection closes.
    int rc = sqlite3_create_function_v2(db, "chave_pt", 1, kOpcoes, abrir_colador(), sql_chave_pt, nullptr,
                                        nullptr, fechar_colador);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "versao_chave_pt", 0, kOpcoes, nullptr, sql_versao_chave_pt,
                                      nullptr, nullptr, nullptr);
}

std::string versao_chaves_de_ordem() {
    static const std::string versao = [] {
        UCollator* colador = abrir_colador();
        if (!colador) return std::string("bytes");
        UVersionInfo v;
        ucol_getVersion(colador, v);
        ucol_close(colador);
        char texto[U_MAX_VERSION_STRING_LENGTH] = {};
        u_versionToString(v, texto);
        return std::string("icu-pt-") + texto;
    }();
    return versao;
}

void preencher_chaves_de_ordem(Conexao& c) {
    for (const Ordenada& o : kOrdenadas)
        c.executar(escrever_chaves(o, " WHERE chave IS NULL"));
}

void renovar_chaves_de_ordem(Pool& pool) {
    const std::string versao = versao_chaves_de_ordem();
    bool refazer = false, acertar = false, preencher = false;
    {
        auto c = pool.obter();
        refazer = config_ler(*c, kChaveVersao) != versao;
        for (const Ordenada& o : kOrdenadas) {
            const std::string t = o.tabela, ordem = o.ordem;
            // A count apart means a row of one without the other (written where the triggers were not).
            acertar = acertar || c->valor<int64_t>("SELECT (SELECT count(*) FROM " + t +
                                                   ") <> (SELECT count(*) FROM " + ordem + ")") == 1;
            preencher = preencher || c->valor<int64_t>("SELECT EXISTS (SELECT 1 FROM " + ordem +
                                                       " WHERE chave IS NULL)") == 1;
        }
    }
    if (!refazer && !acertar && !preencher) return;
    auto tx = iniciar_transacao(pool);
    for (const Ordenada& o : kOrdenadas) {
        const std::string t = o.tabela, ordem = o.ordem;
        if (refazer) tx->executar(escrever_chaves(o, ""));
        if (acertar) {
            tx->executar("INSERT INTO " + ordem + " (id) SELECT id FROM " + t +
                         " WHERE id NOT IN (SELECT id FROM " + ordem + ")");
            tx->executar("DELETE FROM " + ordem + " WHERE id NOT IN (SELECT id FROM " + t + ")");
        }
    }
    preencher_chaves_de_ordem(tx.conexao());
    if (refazer) config_guardar(tx.conexao(), kChaveVersao, versao);
    tx.confirmar();
}

json ordenar_pelos_ids(json linhas, const std::vector<int64_t>& ids) {
    std::unordered_map<int64_t, size_t> lugar;
    for (size_t i = 0; i < ids.size(); ++i)
        lugar.emplace(ids[i], i);
    const auto lugar_de = [&](const json& l) {
        const json* id = l.is_object() && l.contains("id") ? &l["id"] : nullptr;
        if (!id || !id->is_number_integer()) return ids.size();
        auto it = lugar.find(id->get<int64_t>());
        return it == lugar.end() ? ids.size() : it->second;
    };
    if (!linhas.is_array()) return linhas;
    auto& v = linhas.get_ref<json::array_t&>();
    std::stable_sort(v.begin(), v.end(),
                     [&](const json& a, const json& b) { return lugar_de(a) < lugar_de(b); });
    return linhas;
}

}  // namespace vormali
