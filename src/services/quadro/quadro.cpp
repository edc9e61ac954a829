// The board of open quotations and orders.
#include "services/quadro/quadro.hpp"

#include "core/permissoes.hpp"

namespace vormali {

json documentos_quadro(Estado& e, const QuadroIn& in) {
    sessao_atual(e);
    // One of two fixed lists, chosen by the group, never taken from input.
    const std::string_view tipos = in.grupo == "COMPRAS" ? "'VNE','VOR'" : "'PP','OR','NE'";
    std::optional<std::string> desde;
    // An empty `desde` counts as absent: it is bound as NULL, and `?1 IS NULL` then lets every
    // date through.
    if (in.desde && !in.desde->empty()) desde = in.desde;
    // Both subqueries share one filter and order, so the id and the number come from the same
    // document; change them together. Both are NULL when nothing but annulled ('A') documents came
    // from the row.
    std::string q =
        "SELECT d.id, d.numero_doc, d.tipo_codigo, t.descricao AS tipo_desc, d.data_emissao, d.data_hora, "
        "d.data_vencimento, d.entidade_id, d.entidade_nome, d.total, d.estado, d.importado, "
        "(SELECT x.id FROM documentos x WHERE x.doc_origem_id = d.id AND x.estado <> 'A' ORDER BY x.id LIMIT "
        "1) "
        "AS convertido_id, "
        "(SELECT x.numero_doc FROM documentos x WHERE x.doc_origem_id = d.id AND x.estado <> 'A' ORDER BY "
        "x.id "
        "LIMIT 1) AS convertido_em "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.tipo_codigo IN (";
    q += tipos;
    // The limit cuts after the sort, so past 1000 rows the oldest drop out, even those in state
    // 'N'.
    q += ") AND (d.estado = 'N' OR ?1 IS NULL OR d.data_emissao >= ?1) ORDER BY d.data_hora DESC, d.id DESC "
         "LIMIT "
         "1000";
    return e.pool->linhas(q, desde);
}

}  // namespace vormali
