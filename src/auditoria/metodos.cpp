// The audit methods. The verification seals first, in a short transaction of its own, then walks the chain
// with no lock held, only up to the row where its own sealing pass left the chain's end, so rows that other
// calls insert meanwhile (not yet sealed by their own passes) are not mistaken for tampering.
#include "auditoria/metodos.hpp"

#include <sqlite3.h>

#include "auditoria/alteracoes.hpp"
#include "auditoria/selo.hpp"
#include "auditoria/selo_interno.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "core/verificar_sessao.hpp"

namespace vormali {

namespace {

// The one permission key passed to every check in this file, so all four methods open and close
// together.
constexpr const char* kPermissao = "sistema.auditoria";

// Shared head of the history and search statements. Callers append their own WHERE, so the aliases
// a, u and p must stay. The LEFT JOINs keep rows whose user or post is NULL or no longer exists;
// an inner join would hide them from the listing.
constexpr const char* kConsultaComum =
    "SELECT a.id, a.data_hora, a.acao, a.detalhe, a.entidade, a.registo_id, a.antes, a.depois, a.origem, "
    "a.utilizador_id,\n"
    "        u.nome AS utilizador, p.descricao AS posto\n"
    "   FROM auditoria a LEFT JOIN utilizadores u ON u.id = a.utilizador_id LEFT JOIN postos p ON p.id = "
    "a.posto_id";

std::optional<std::string> aparado(const std::optional<std::string>& t) {
    return texto_aparado_opcional(t);
}

}  // namespace

// Recomputes every seal from an empty starting value up to the first row that does not match, then
// looks for recorded breaks. The walk finds altered rows and gaps inside the chain; the recorded
// breaks cover a last sealed row that was removed, which leaves the remaining chain matching.
json auditoria_verificar(Estado& e) {
    exigir_permissao(e, kPermissao);
    // The sealing pass is committed on its own before the walk: the walk, however long the chain, holds no
    // lock, and the rows it reads up to `fim` no longer change. The pass runs on the connection it is handed:
    // outside a call another of the pool would wait for that one's lock.
    int64_t fim = 0;
    escrever_a_parte(*e.pool, [&](Conexao& c) { fim = selar_auditoria_com_fim(c).fim_cadeia; });

    std::string anterior;
    int64_t ultimo_id = 0, conferidas = 0;
    json primeiro = nullptr, ultimo = nullptr, problema = nullptr;
    bool parar = false;
    // Each turn takes a connection, reads at most 2000 rows and gives the connection back,
    // resuming after `ultimo_id`. With 4500 rows the turns read 2000, 2000, 500 and 0, and the
    // empty one ends the loop.
    while (!parar) {
        auto c = e.pool->obter();
        auto st = c->preparar(
            "SELECT id, data_hora, utilizador_id, acao, detalhe, entidade, registo_id, antes, depois, "
            "posto_id, "
            "origem, selo FROM auditoria WHERE id > ? AND id <= ? ORDER BY id LIMIT 2000");
        st.ligar(1, ultimo_id);
        st.ligar(2, fim);
        int64_t lidas = 0;
        while (st.passo()) {
            ++lidas;
            ultimo_id = st.inteiro(0);
            json data_hora = st.nulo(1) ? json(nullptr) : json(texto_coluna_selo(st.bruta(), 1, false));
            // The columns are found by name in this SELECT, so their names must stay as `kColunas`
            // spells them.
            std::string calculado = selo_linha(anterior, st);
            int tipo_selo = sqlite3_column_type(st.bruta(), 11);
            // The recomputed seal becomes the input of the next row, which is what ties each row
            // to all those before it.
            if (tipo_selo == SQLITE_TEXT && st.texto(11) == calculado) {
                anterior = std::move(calculado);
                ++conferidas;
                if (primeiro.is_null()) primeiro = data_hora;
                ultimo = data_hora;
                continue;
            }
            // A removed row shows up at its successor: with row 7 gone, row 8 is hashed over the
            // seal of row 6 and differs. That is why the message also speaks of the row before.
            problema =
                json{{"id", ultimo_id},
                     {"data_hora", data_hora},
                     {"motivo", tipo_selo == SQLITE_NULL
                                    ? "Há uma linha sem selo no meio do registo."
                                    : "Esta linha, ou a que estava antes dela, foi alterada ou apagada fora "
                                      "do Vormali."}};
            parar = true;
            break;
        }
        if (lidas == 0) break;
    }

    int64_t quebras = 0;
    {
        auto c = e.pool->obter();
        auto st = c->preparar("SELECT id, data_hora, detalhe FROM auditoria WHERE acao = ? ORDER BY id DESC");
        st.ligar(1, "AUDITORIA_QUEBRA");
        while (st.passo()) {
            // Checked on each break row, including those whose text is not used in the reply.
            if (st.nulo(2)) throw Erro::db("valor NULL inesperado na coluna detalhe de uma quebra registada");
            // Rows come newest first, so only the latest break can be reported, and only when the
            // walk found no problem of its own.
            if (quebras == 0 && problema.is_null())
                problema = json{{"id", st.inteiro(0)}, {"data_hora", st.texto(1)}, {"motivo", st.texto(2)}};
            ++quebras;
        }
    }
    // Counts the whole table, so it can exceed `conferidas` when the walk stopped early or rows
    // arrived after `fim`.
    int64_t total = e.pool->valor<int64_t>("SELECT COUNT(*) FROM auditoria").value_or(0);

    // `integra` is false as soon as one break is on record, even if every seal matches. `primeiro`
    // and `ultimo` are the times of the first and last matching rows, null when there is none.
    return json{{"integra", problema.is_null()}, {"total", total},
                {"conferidas", conferidas},      {"quebras", quebras},
                {"primeiro", primeiro},          {"ultimo", ultimo},
                {"problema", problema},          {"verificado_em", agora_iso()}};
}

namespace {

// The history's statement run and handed to `ler`, or `ler(nullptr)` when the params name no record.
template <class F>
auto historico(Estado& e, const HistoricoIn& in, F&& ler) {
    // The permission check comes before the key is looked at, so a call without a usable key is
    // still checked.
    verificar_sessao(e, kPermissao);
    auto chave = json_texto(in.registo_id);
    if (!chave) return ler(nullptr);
    static const std::string sql = std::string(kConsultaComum) +
                                   " WHERE a.entidade = ? AND a.registo_id = ? ORDER BY a.id DESC LIMIT 1000";
    auto c = e.pool->obter();
    auto st = c->preparar(sql);
    st.ligar_todos(aparar(in.entidade), *chave);
    // `ler` must consume the statement before returning: `st` and its connection end with this
    // function.
    return ler(&st);
}

}  // namespace

json auditoria_historico(Estado& e, const HistoricoIn& in) {
    return historico(e, in, [](Instrucao* st) { return st ? ler_linhas_auditoria(*st) : json::array(); });
}

std::string auditoria_historico_texto(Estado& e, const HistoricoIn& in) {
    return historico(e, in,
                     [](Instrucao* st) { return st ? escrever_linhas_auditoria(*st) : std::string("[]"); });
}

json auditoria_opcoes(Estado& e) {
    exigir_permissao(e, kPermissao);
    json acoes = json::array();
    for (auto& l : e.pool->linhas("SELECT DISTINCT acao FROM auditoria ORDER BY acao"))
        acoes.push_back(l["acao"]);
    json fichas = json::array();
    for (auto& l : e.pool->linhas("SELECT DISTINCT entidade FROM auditoria WHERE entidade IS NOT NULL")) {
        // SQLite columns can hold non-text values, so anything but a string is labelled through
        // its JSON text.
        const json& ent = l["entidade"];
        fichas.push_back(
            json{{"entidade", ent},
                 {"nome", rotulo_entidade(ent.is_string() ? ent.get<std::string>() : ent.dump())}});
    }
    // Sorted here because the order wanted is that of the labels, which SQL does not know.
    return json{
        {"acoes", acoes}, {"fichas", ordenar_por_nome(std::move(fichas))}, {"limite", LIMITE_LISTAGEM}};
}

namespace {

// The search's statement run and handed to `ler`.
template <class F>
auto listar(Estado& e, const ListarIn& in, F&& ler) {
    verificar_sessao(e, kPermissao);
    // An absent id, or one `json_texto` gives no key for (such as 0), leaves the filter off. The
    // history answers an empty list for the same value.
    std::optional<std::string> chave = in.registo_id ? json_texto(*in.registo_id) : std::nullopt;
    std::optional<std::string> padrao = aparado(in.texto);
    if (padrao) {
        std::string p;
        // Escapes the LIKE wildcards and the escape character itself so the search is literal:
        // `50%_a` becomes `%50\%\_a%`.
        for (char c : *padrao) {
            if (c == '\\')
                p += "\\\\";
            else if (c == '%')
                p += "\\%";
            else if (c == '_')
                p += "\\_";
            else
                p += c;
        }
        padrao = "%" + p + "%";
    }
    const std::string dez(10, ' '), doze(12, ' ');
    // Numbered parameters let one value serve both its NULL test and its comparison; a NULL
    // switches that filter off. The two dates have no such test. The upper bound is the start of
    // the following day, so `ate` 2024-03-31 takes in everything before 2024-04-01.
    std::string sql =
        std::string(kConsultaComum) + "\n" + dez +
        "WHERE a.data_hora >= ?1 AND a.data_hora < date(?2, '+1 day')\n" + doze +
        "AND (?3 IS NULL OR a.utilizador_id = ?3) AND (?4 IS NULL OR a.acao = ?4)\n" + doze +
        "AND (?5 IS NULL OR a.entidade = ?5) AND (?6 IS NULL OR a.registo_id = ?6)\n" + doze +
        "AND (?7 IS NULL OR a.detalhe LIKE ?7 ESCAPE '\\' OR a.antes LIKE ?7 ESCAPE '\\' OR a.depois "
        "LIKE ?7 ESCAPE '\\' OR u.nome LIKE ?7 ESCAPE '\\')\n" +
        doze + "AND (?8 IS NULL OR a.origem = ?8)\n" + dez + "ORDER BY a.id DESC LIMIT " +
        std::to_string(LIMITE_LISTAGEM);
    auto c = e.pool->obter();
    auto st = c->preparar(sql);
    // The order here is that of ?1 to ?8 in the statement.
    st.ligar_todos(aparar(in.de), aparar(in.ate), in.utilizador_id, aparado(in.evento), aparado(in.entidade),
                   chave, padrao, aparado(in.origem));
    return ler(st);
}

}  // namespace

json auditoria_listar(Estado& e, const ListarIn& in) {
    return listar(e, in, [](Instrucao& st) { return ler_linhas_auditoria(st); });
}

std::string auditoria_listar_texto(Estado& e, const ListarIn& in) {
    return listar(e, in, [](Instrucao& st) { return escrever_linhas_auditoria(st); });
}

}  // namespace vormali
