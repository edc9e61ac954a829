// The shared article query, the three reads built on it, and the removal that falls back to deactivation.
#include "services/artigos/consulta.hpp"

#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

std::string consulta_artigo(std::string_view marcador_armazem) {
    return "SELECT a.*, t.percentagem AS taxa_pct, t.descricao AS taxa_desc, u.abreviatura AS unidade, "
           "(SELECT fo.alterado_em FROM artigo_fotos fo WHERE fo.artigo_id = a.id) AS foto, "
           "f.descricao AS familia, sf.descricao AS subfamilia, COALESCE(s.quantidade, 0) AS stock, "
           "CASE WHEN a.pvp1 IS NOT NULL AND CAST(ROUND(a.pvp1 * 100.0 / (100 + t.percentagem)) AS INTEGER) "
           "= "
           "a.preco1 THEN a.pvp1 "
           "ELSE CAST(ROUND(a.preco1 * (1 + t.percentagem / 100.0)) AS INTEGER) END AS preco1_iva, "
           "CASE WHEN a.promo_desconto > 0 AND COALESCE(a.promo_inicio, '') <= date('now', 'localtime') "
           "AND (a.promo_fim IS NULL OR a.promo_fim = '' OR a.promo_fim >= date('now', 'localtime')) "
           "THEN a.promo_desconto ELSE 0 END AS promo_atual "
           "FROM artigos a JOIN taxas_iva t ON t.id = a.taxa_iva_id "
           "LEFT JOIN unidades u ON u.id = a.unidade_id "
           "LEFT JOIN familias f ON f.id = a.familia_id "
           "LEFT JOIN subfamilias sf ON sf.id = a.subfamilia_id "
           "LEFT JOIN stock s ON s.artigo_id = a.id AND s.armazem_id = " +
           std::string(marcador_armazem);
}

std::optional<json> ler_artigo(Conexao& c, int64_t id, int64_t armazem_id, bool so_ativos) {
    static const std::string todos = consulta_artigo() + " WHERE a.id = ?";
    static const std::string ativos = consulta_artigo() + " WHERE a.ativo = 1 AND a.id = ?";
    return c.linha(so_ativos ? ativos : todos, armazem_id, id);
}

namespace {

// Above this many articles whose indexed text holds the search's pieces, the list walks the articles in
// description order and stops at the limit; below it, it reads those articles alone and sorts them.
constexpr int64_t kCandidatosOrdenados = 2000;

// The search test itself. The sector data's text values are looked at only when the stored JSON holds the
// pattern or an escape: without a backslash each value is written as it reads, so a value that matches leaves
// the pattern (which begins and ends with "%") in the stored text.
constexpr const char* kFiltroTexto =
    "(a.descricao LIKE ?1 OR a.referencia LIKE ?1 OR IFNULL(a.codigo_barras,'') LIKE ?1 "
    "OR (a.atributos IS NOT NULL AND (instr(a.atributos, '\\') > 0 OR a.atributos LIKE ?1) "
    "AND EXISTS (SELECT 1 FROM json_each(a.atributos) j WHERE j.type = 'text' AND j.value LIKE ?1))) "
    "AND (?2 IS NULL OR a.familia_id = ?2) AND (?3 = 1 OR a.ativo = 1)";

// The articles whose indexed text holds every phrase of ?5.
constexpr const char* kCandidatos =
    "a.id IN (SELECT rowid FROM artigos_pesquisa WHERE artigos_pesquisa MATCH ?5) AND ";

// How the articles with their description's key are met: walking the keys in order (the plain list, and a
// search with many candidates, where the "+" keeps the planner from reading them by id), or reading the few
// candidates by id and sorting them by their keys.
constexpr const char* kPelaOrdem = "artigos_ordem o CROSS JOIN artigos a ON a.id = o.id WHERE ";
constexpr const char* kPelosCandidatos = "artigos a CROSS JOIN artigos_ordem o ON o.id = a.id WHERE ";

// The ids of the page, the first ?4 matching articles in Portuguese order (core/ordem_nomes.hpp): those with
// their key up to the limit, met as `percurso` says, and those whose key is still to be written (found
// through the keys' index) with theirs worked out here, the two merged.
std::string pagina(std::string_view percurso, std::string_view candidatos) {
    const std::string filtro = std::string(candidatos) + kFiltroTexto;
    return "SELECT id FROM (SELECT * FROM (SELECT o.id AS id, o.chave AS k FROM " + std::string(percurso) +
           filtro +
           " AND o.chave IS NOT NULL ORDER BY o.chave, o.id LIMIT ?4) UNION ALL SELECT o.id, "
           "chave_pt(a.descricao) FROM " +
           kPelaOrdem + "o.chave IS NULL AND " + filtro + ") ORDER BY k, id LIMIT ?4";
}

// The pieces of the search text between the wildcards "%" and "_" that are three characters or longer, as
// quoted phrases of the trigram index joined by AND; empty when there is none, or when the text is not
// well-formed UTF-8 or holds a NUL (the index then cannot narrow the search and every article is tested).
std::string frases_indice(std::string_view q) {
    std::string r;
    if (!utf8_valido(q) || q.find('\0') != std::string_view::npos) return r;
    std::string_view resto = q;
    while (true) {
        const size_t fim = resto.find_first_of("%_");
        const std::string_view pedaco = resto.substr(0, fim);
        size_t caracteres = 0;
        for (unsigned char c : pedaco)
            if ((c & 0xC0) != 0x80) ++caracteres;
        if (caracteres >= 3) {
            if (!r.empty()) r += " AND ";
            r += '"';
            for (char c : pedaco) {
                if (c == '"') r += '"';
                r += c;
            }
            r += '"';
        }
        if (fim == std::string_view::npos) break;
        resto.remove_prefix(fim + 1);
    }
    return r;
}

}  // namespace

const PaginasArtigos& paginas_artigos() {
    static const PaginasArtigos p{pagina(kPelaOrdem, ""), pagina(kPelosCandidatos, kCandidatos),
                                  pagina(kPelaOrdem, std::string("+") + kCandidatos)};
    return p;
}

json artigos_listar(Estado& e, const ArtigosFiltro& in) {
    sessao_atual(e);
    const auto& [todos, poucos, muitos] = paginas_artigos();
    static const std::string linhas =
        consulta_artigo("?1") + " WHERE a.id IN (SELECT value FROM json_each(?2))";
    const std::string texto = aparar(in.q.value_or(""));
    const std::string padrao = "%" + texto + "%";
    const int64_t armazem = in.armazem_id ? *in.armazem_id : posto_atual(e).armazem_id;
    const auto familia = in.familia_id;
    const int64_t inativos = in.inativos.value_or(false) ? 1 : 0;
    const int64_t limite = in.limite.value_or(500);
    const std::string frases = frases_indice(texto);
    auto c = e.pool->obter();
    std::vector<int64_t> ids;
    {
        const std::string* sql = &todos;
        if (!frases.empty()) {
            const int64_t candidatos =
                c->valor<int64_t>(
                     "SELECT count(*) FROM (SELECT 1 FROM artigos_pesquisa WHERE artigos_pesquisa MATCH ? "
                     "LIMIT ?)",
                     frases, kCandidatosOrdenados + 1)
                    .value_or(0);
            sql = candidatos > kCandidatosOrdenados ? &muitos : &poucos;
        }
        auto st = c->preparar(*sql);
        if (frases.empty())
            st.ligar_todos(padrao, familia, inativos, limite);
        else
            st.ligar_todos(padrao, familia, inativos, limite, frases);
        while (st.passo())
            ids.push_back(st.inteiro(0));
    }
    if (ids.empty()) return json::array();
    return ordenar_pelos_ids(c->linhas(linhas, armazem, json(ids).dump()), ids);
}

json artigos_obter(Estado& e, const IdIn& in) {
    sessao_atual(e);
    const int64_t armazem = posto_atual(e).armazem_id;
    auto c = e.pool->obter();
    auto linha = ler_artigo(*c, in.id, armazem, false);
    if (!linha) throw Erro::nao_encontrado();
    (*linha)["codigos"] = c->linhas(
        "SELECT codigo, descricao, quantidade FROM artigo_codigos WHERE artigo_id = ? ORDER BY id", in.id);
    return std::move(*linha);
}

json artigos_por_ids(Estado& e, const IdsIn& in) {
    sessao_atual(e);
    if (in.ids.empty()) return json::array();
    std::string sql = consulta_artigo() + " WHERE a.id IN (";
    for (size_t i = 0; i < in.ids.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    auto c = e.pool->obter();
    auto st = c->preparar(sql);
    st.ligar(1, posto_atual(e).armazem_id);
    for (size_t i = 0; i < in.ids.size(); ++i)
        st.ligar(static_cast<int>(i) + 2, in.ids[i]);
    json r = json::array();
    while (st.passo())
        r.push_back(st.linha());
    return r;
}

json artigos_eliminar(Estado& e, const IdIn& in) {
    exigir_permissao(e, "artigos.editar");
    if (!e.pool->valor<int64_t>("SELECT id FROM artigos WHERE id = ?", in.id)) throw Erro::nao_encontrado();
    const int64_t documentos =
        e.pool
            ->valor<int64_t>("SELECT COUNT(DISTINCT documento_id) FROM documento_linhas WHERE artigo_id = ?",
                             in.id)
            .value_or(0);
    const int64_t outros =
        e.pool
            ->valor<int64_t>(
                "SELECT (SELECT COUNT(*) FROM movimentos_stock WHERE artigo_id = ?1) + (SELECT COUNT(*) FROM "
                "lotes "
                "WHERE artigo_id = ?1) + (SELECT COUNT(*) FROM artigo_componentes WHERE componente_id = ?1) "
                "+ "
                "(SELECT COUNT(*) FROM avenca_linhas WHERE artigo_id = ?1) + (SELECT COUNT(*) FROM "
                "of_ordem_linhas "
                "WHERE artigo_id = ?1) + (SELECT COUNT(*) FROM promocao_regras WHERE artigo_id = ?1)",
                in.id)
            .value_or(0);

    int64_t documentos_desactivado = documentos;
    if (documentos == 0 && outros == 0) {
        auto tx = iniciar_transacao(*e.pool);
        tx->executar("DELETE FROM stock WHERE artigo_id = ? AND quantidade = 0", in.id);
        bool apagado = true;
        try {
            tx->executar("DELETE FROM artigos WHERE id = ?", in.id);
        } catch (const Erro& erro) {
            if (erro.tipo() != Erro::Tipo::Db) throw;
            apagado = false;  // still referred to: the rollback brings the zero-stock rows back
        }
        if (apagado) {
            tx.confirmar();
            return json{{"eliminado", true}};
        }
        documentos_desactivado = 0;
    }
    auto tx = iniciar_transacao(*e.pool);
    tx->executar("UPDATE artigos SET ativo = 0 WHERE id = ?", in.id);
    tx.confirmar();
    return json{{"eliminado", false}, {"desactivado", true}, {"documentos", documentos_desactivado}};
}

}  // namespace vormali
