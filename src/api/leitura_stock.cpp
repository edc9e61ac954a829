// The stock endpoints: the stock-controlled articles with their quantity, reservation and availability per
// store (three queries a page: the articles, then the open orders and the store rows of all of them at once),
// and the stock movement journal.
#include <cmath>
#include <map>
#include <utility>

#include "api/consulta.hpp"
#include "api/formas.hpp"
#include "api/leitura.hpp"
#include "core/db.hpp"

namespace vormali {

namespace {

// The integer `id` column of the first n rows.
std::vector<int64_t> ids_das_linhas(const json& linhas, size_t n) {
    // `n` keeps out the extra row read for paging: with a limit of 50 and 51 rows read, 50 ids
    // come back. The rows must have an `id` member, because `[]` on a const json does not add a
    // missing one.
    std::vector<int64_t> r;
    for (size_t i = 0; i < linhas.size() && i < n; ++i) {
        const json& id = linhas[i]["id"];
        if (id.is_number_integer()) r.push_back(id.get<int64_t>());
    }
    return r;
}

// The sum of a numeric member over a list of objects (absent or not a number: 0).
double somar_campo(const json& entradas, const char* nome) {
    double r = 0;
    for (const json& o : entradas) {
        auto it = o.find(nome);
        if (it != o.end() && it->is_number()) r += it->get<double>();
    }
    return r;
}

// JSON has no infinity or NaN, so such a value becomes null. somar_campo then skips it, and one
// bad store figure does not spoil the article's total.
json quantidade_json(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// Reads a database null as 0, so the arithmetic on quantities needs no null checks.
double numero(const json& v) {
    return v.is_number() ? v.get<double>() : 0.0;
}

}  // namespace

// Reads a page of articles, gathers reservations and store rows for those ids, then joins them in
// memory by article id. `desde_id` is the cursor: only articles with a greater id are read, in id
// order.
RespostaApi api_stock_listar(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const int64_t limite = parametro_limite(p);
    const auto armazem = parametro_inteiro(p, "armazem_id");
    const int64_t desde_id = parametro_inteiro(p, "desde_id").value_or(0);
    const auto artigo_id = parametro_inteiro(p, "artigo_id");
    const auto padrao = padrao_pesquisa(parametro_consulta(p, "q"));
    const bool abaixo_minimo = parametro_booleano(p, "abaixo_minimo").value_or(false);

    // A parameter bound as null switches its filter off. With `abaixo_minimo` the sum covers the
    // chosen store, or all stores if none is given; an article without stock rows counts as 0, and
    // one exactly at its minimum is included (5 in stock, minimum 5). One row beyond the limit is
    // read for pagina_json.
    json artigos = e.pool->linhas(
        "SELECT a.id, a.referencia, a.codigo_barras, a.descricao, u.abreviatura AS unidade, a.qtd_minima, "
        "a.qtd_maxima, a.custo_medio FROM artigos a LEFT JOIN unidades u ON u.id = a.unidade_id "
        "WHERE a.controla_stock = 1 AND a.composto = 0 AND a.ativo = 1 AND a.id > ?1 "
        "AND (?2 IS NULL OR a.id = ?2) "
        "AND (?3 IS NULL OR a.descricao LIKE ?3 OR a.referencia LIKE ?3 OR IFNULL(a.codigo_barras, '') LIKE "
        "?3) "
        "AND (?4 = 0 OR COALESCE((SELECT SUM(s.quantidade) FROM stock s WHERE s.artigo_id = a.id "
        "AND (?5 IS NULL OR s.armazem_id = ?5)), 0) <= a.qtd_minima) "
        "ORDER BY a.id LIMIT ?6",
        desde_id, artigo_id, padrao, int64_t(abaixo_minimo ? 1 : 0), armazem, limite + 1);

    // Store lists by article id; an article without a matching stock row gets no entry here.
    std::map<int64_t, json> entradas;
    const std::string ids = ids_em_texto(ids_das_linhas(artigos, static_cast<size_t>(limite)));
    // A page without articles skips both queries, as there would be no ids to put in their IN
    // lists.
    if (!ids.empty()) {
        std::map<std::pair<int64_t, int64_t>, double> reservas;
        // Sums the ordered quantities by article and store. A document without a store counts
        // towards store 1. The store filter is not applied here: the sums are only looked up for
        // the stock rows read next, which are filtered.
        const json reservado = e.pool->linhas(
            "SELECT l.artigo_id, COALESCE(d.armazem_id, 1) AS armazem_id, SUM(l.quantidade) AS reservado "
            "FROM documentos d JOIN documento_linhas l ON l.documento_id = d.id "
            "WHERE d.tipo_codigo = 'NE' AND d.estado = 'N' AND l.artigo_id IN (" +
            ids + ") GROUP BY 1, 2");
        for (const json& r : reservado)
            if (r["artigo_id"].is_number_integer() && r["armazem_id"].is_number_integer())
                reservas[{r["artigo_id"].get<int64_t>(), r["armazem_id"].get<int64_t>()}] =
                    numero(r["reservado"]);

        // The order by store also sets the order of each article's `armazens`, since rows are
        // appended as they come.
        const json linhas = e.pool->linhas(
            "SELECT s.artigo_id, s.armazem_id, ar.nome AS armazem, s.quantidade, s.ultima_entrada, "
            "s.ultima_saida FROM stock s JOIN armazens ar ON ar.id = s.armazem_id WHERE s.artigo_id IN (" +
                ids + ") AND (?1 IS NULL OR s.armazem_id = ?1) ORDER BY s.armazem_id",
            armazem);
        for (const json& s : linhas) {
            const int64_t artigo = s["artigo_id"].get<int64_t>();
            const int64_t loja = s["armazem_id"].get<int64_t>();
            const double quantidade = numero(s["quantidade"]);
            auto it = reservas.find({artigo, loja});
            const double reserva = it == reservas.end() ? 0.0 : it->second;
            // The first row of an article creates a null entry in the map, which the next line
            // turns into an array.
            json& lista = entradas[artigo];
            if (lista.is_null()) lista = json::array();
            // Availability is quantity less reservation and is not held at zero: 10 in stock with
            // 3 reserved gives 7, while 2 with 5 reserved gives -3.
            lista.push_back(json{{"armazem_id", loja},
                             {"armazem", s["armazem"]},
                             {"quantidade", quantidade_json(quantidade)},
                             {"reservado", quantidade_json(reserva)},
                             {"disponivel", quantidade_json(quantidade - reserva)},
                             {"ultima_entrada", s["ultima_entrada"]},
                             {"ultima_saida", s["ultima_saida"]}});
        }
    }

    const bool custos = ve_custos(chave.permissoes);
    // This also passes over the extra paging row, whose stores were not read: it gets an empty
    // list and zero totals.
    for (json& a : artigos) {
        json lista = json::array();
        if (auto it = entradas.find(a["id"].get<int64_t>()); it != entradas.end())
            lista = std::move(it->second);
        // The totals come from the store list, so with `armazem_id` given they cover that store
        // alone. They must be taken before the list is moved into `armazens`.
        a["quantidade"] = quantidade_json(somar_campo(lista, "quantidade"));
        a["reservado"] = quantidade_json(somar_campo(lista, "reservado"));
        a["disponivel"] = quantidade_json(somar_campo(lista, "disponivel"));
        a["armazens"] = std::move(lista);
        if (!custos) retirar_custos(a);
    }
    return resposta_json(200, pagina_json(std::move(artigos), limite));
}

// Pages through the movements in id order, with `desde_id` as the exclusive cursor.
RespostaApi api_stock_movimentos(Estado& e, const ChaveAutenticada& chave, const PedidoApi& p) {
    const int64_t limite = parametro_limite(p);
    const int64_t desde_id = parametro_inteiro(p, "desde_id").value_or(0);
    const auto artigo_id = parametro_inteiro(p, "artigo_id");
    const auto armazem = parametro_inteiro(p, "armazem_id");
    const auto de = parametro_data(p, "de");

    // The left join keeps movements that have no document; their `numero_doc` is null.
    json linhas = e.pool->linhas(
        "SELECT m.id, m.data_hora, m.artigo_id, a.referencia, a.descricao, m.armazem_id, m.quantidade, "
        "m.saldo, "
        "m.custo, m.documento_id, d.numero_doc, m.descricao AS movimento FROM movimentos_stock m "
        "JOIN artigos a ON a.id = m.artigo_id LEFT JOIN documentos d ON d.id = m.documento_id "
        "WHERE m.id > ?1 AND (?2 IS NULL OR m.artigo_id = ?2) AND (?3 IS NULL OR m.armazem_id = ?3) "
        "AND (?4 IS NULL OR m.data_hora >= ?4) ORDER BY m.id LIMIT ?5",
        desde_id, artigo_id, armazem, de, limite + 1);
    json pagina = pagina_json(std::move(linhas), limite);
    // Works on the finished page, where api_stock_listar strips costs article by article.
    if (!ve_custos(chave.permissoes)) retirar_custos(pagina);
    return resposta_json(200, pagina);
}

}  // namespace vormali
