// Current accounts: the group rule, the statement, the open and overdue documents, the credits and the
// settlements list.
#include "services/contas/consultas.hpp"

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// "F" gives the supplier side; anything else, absence included, the customer side.
std::string grupo_de_tipo(const std::optional<std::string>& tipo) {
    return tipo && *tipo == "F" ? "COMPRAS" : "VENDAS";
}

// An empty text becomes SQL NULL, which switches off the "?3 IS NULL OR ..." style of bound in the
// queries below. Bound as it came, an empty `ate` would be compared as `data_emissao <= ''`, which
// no date meets, and the statement would come back without rows.
std::optional<std::string> nao_vazio(const std::optional<std::string>& t) {
    if (t && t->empty()) return std::nullopt;
    return t;
}

}  // namespace

// The match is exact, and an unknown `grupo` is not an error: it falls through to `tipo`. For
// example "vendas" in lower case with `tipo` "F" gives "COMPRAS", just as if no group had been
// sent.
std::string conta_corrente_grupo(const std::optional<std::string>& grupo, std::string_view tipo) {
    if (grupo && (*grupo == "VENDAS" || *grupo == "COMPRAS")) return *grupo;
    return tipo == "F" ? "COMPRAS" : "VENDAS";
}

// One borrowed connection serves the three reads in turn: the entity, the movements and the open
// balances. The union query leaves each row a debit and a credit, and the loop after it turns
// those into a running balance.
json contas_extrato(Estado& e, const ExtratoIn& in) {
    // Called for its check alone, before any connection is borrowed; the session itself is not
    // used.
    sessao_atual(e);
    auto c = e.pool->obter();
    auto entidade = c->linha("SELECT id, nome, nif, tipo FROM entidades WHERE id = ?", in.entidade_id);
    // Told in words: the database layer's own "no rows" text would otherwise reach the user.
    if (!entidade) throw Erro::nao_encontrado();
    // The group is settled once and bound to both queries, so the movements and the totals speak
    // of the same account.
    const std::string grupo = conta_corrente_grupo(in.grupo, (*entidade)["tipo"].get<std::string>());

    // The four sources side by side. The "z" after a date-time puts a credit use right after the document
    // of the same moment, and a refund after every moment of its day.
    json movimentos = c->linhas(
        "SELECT * FROM ("
        "SELECT d.id, d.data_emissao, d.data_hora AS ordem, d.numero_doc, t.descricao AS tipo_desc, "
        "d.doc_externo, d.estado, CASE WHEN t.conta_corrente = 1 THEN d.total - d.total_retencao ELSE 0 END "
        "AS debito, CASE WHEN t.conta_corrente = -1 THEN d.total ELSE 0 END AS credito, d.valor_pendente, "
        "d.credito_disponivel, 'DOCUMENTO' AS origem "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.entidade_id = ?1 AND t.conta_corrente <> 0 AND d.estado <> 'A' AND t.grupo = ?2 "
        "UNION ALL "
        "SELECT dd.id, dd.data_emissao, dd.data_hora || 'z', dd.numero_doc, 'Compensação de crédito (' || "
        "cr.numero_doc || ')', NULL, dd.estado, u.valor, 0, 0, 0, 'COMPENSACAO' "
        "FROM credito_utilizacoes u JOIN documentos cr ON cr.id = u.credito_id JOIN tipos_documento tc ON "
        "tc.codigo = cr.tipo_codigo JOIN documentos dd ON dd.id = u.documento_id "
        "WHERE cr.entidade_id = ?1 AND dd.estado <> 'A' AND tc.grupo = ?2 "
        "UNION ALL "
        "SELECT cr.id, r.data, r.data || 'z', cr.numero_doc, 'Devolução de dinheiro', NULL, cr.estado, "
        "r.valor, 0, 0, 0, 'DEVOLUCAO' "
        "FROM credito_devolucoes r JOIN documentos cr ON cr.id = r.credito_id JOIN tipos_documento tc ON "
        "tc.codigo = cr.tipo_codigo LEFT JOIN movimentos_tesouraria mt ON mt.id = r.movimento_id "
        "WHERE cr.entidade_id = ?1 AND tc.grupo = ?2 AND (r.movimento_id IS NULL OR mt.anulado = 0) "
        "UNION ALL "
        "SELECT g.id, g.data, g.data_hora, 'REG ' || g.id, 'Regularização: ' || g.justificacao, NULL, 'N', "
        "CASE WHEN g.tipo = 'DEBITO' THEN g.valor ELSE 0 END, CASE WHEN g.tipo = 'CREDITO' THEN g.valor ELSE "
        "0 END, 0, 0, 'REGULARIZACAO' "
        "FROM cc_regularizacoes g WHERE g.entidade_id = ?1 AND g.grupo = ?2 AND g.anulado = 0"
        ") WHERE (?3 IS NULL OR data_emissao >= ?3) AND (?4 IS NULL OR data_emissao <= ?4) "
        "ORDER BY data_emissao, ordem",
        in.entidade_id, grupo, nao_vazio(in.de), nao_vazio(in.ate));
    // Debits raise the balance and credits lower it, in the order the query returned: a debit of
    // 10000 and then a credit of 4000 give 10000 and 6000. The sum starts from zero at the first
    // row returned, so with `de` set it covers only the movements of the period.
    int64_t saldo = 0;
    for (auto& m : movimentos) {
        saldo += m["debito"].get<int64_t>() - m["credito"].get<int64_t>();
        m["saldo"] = saldo;
    }

    // The balances come from documents in state 'N' only, whereas the movements above leave out
    // just state 'A'; a document in another state, such as 'F', can thus be listed and add nothing
    // here. COALESCE turns the NULL sum of an entity without documents into 0.
    auto st = c->preparar(
        "SELECT COALESCE(SUM(d.valor_pendente), 0), COALESCE(SUM(d.credito_disponivel), 0) FROM documentos d "
        "JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.entidade_id = ? AND d.estado = 'N' AND "
        "t.grupo = ?");
    st.ligar_todos(in.entidade_id, grupo);
    // An aggregate without GROUP BY yields exactly one row, even over no documents, so the result
    // of the step needs no test.
    st.passo();
    return json{{"entidade", std::move(*entidade)},    {"grupo", grupo},
                {"movimentos", std::move(movimentos)}, {"saldo", saldo},
                {"pendente", st.inteiro(0)},           {"credito", st.inteiro(1)}};
}

// Two queries over the same kind of open document. Only the first obeys `vencidos` and
// `entidade_id`; the second ignores both, so the totals in `entidades` need not match the sum of a
// filtered `documentos`.
json contas_pendentes(Estado& e, const PendentesIn& in) {
    sessao_atual(e);
    const std::string grupo = grupo_de_tipo(in.tipo);
    // Taken once for both queries, so that a call running across midnight judges every document
    // against the same day.
    const std::string hoje = hoje_iso();
    auto c = e.pool->obter();
    // A document without a due date counts as due on its day of issue. `dias_atraso` is the whole
    // days from then to today: due on the 1st and read on the 4th gives 3, and one not yet due
    // gives a negative number. An absent `vencidos` is bound as false, which makes "?3 = 0" true
    // and lets every open document through.
    json documentos = c->linhas(
        "SELECT d.id, d.numero_doc, d.tipo_codigo, t.descricao AS tipo_desc, d.data_emissao, "
        "d.data_vencimento, d.entidade_id, d.entidade_nome, d.entidade_nif, d.total, d.valor_pendente, "
        "d.doc_externo, d.total_liquido, d.total_iva, d.total_retencao, CAST(julianday(?1) - "
        "julianday(COALESCE(d.data_vencimento, d.data_emissao)) AS INTEGER) AS dias_atraso "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.estado = 'N' AND d.valor_pendente > 0 AND t.grupo = ?2 "
        "AND (?3 = 0 OR COALESCE(d.data_vencimento, d.data_emissao) < ?1) "
        "AND (?4 IS NULL OR d.entidade_id = ?4) "
        "ORDER BY COALESCE(d.data_vencimento, d.data_emissao), d.id",
        hoje, grupo, in.vencidos.value_or(false), in.entidade_id);
    // The grouping includes the name and tax number stored on the documents, so an entity whose
    // documents carry two different names gets two rows. `vencido` is the part of `total` due
    // strictly before today.
    json entidades = c->linhas(
        "SELECT d.entidade_id, d.entidade_nome, d.entidade_nif, COUNT(*) AS documentos, "
        "SUM(d.valor_pendente) "
        "AS total, SUM(CASE WHEN COALESCE(d.data_vencimento, d.data_emissao) < ?1 THEN d.valor_pendente ELSE "
        "0 END) AS vencido "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.estado = 'N' AND d.valor_pendente > 0 AND t.grupo = ?2 "
        "GROUP BY d.entidade_id, d.entidade_nome, d.entidade_nif ORDER BY total DESC",
        hoje, grupo);
    return json{{"documentos", std::move(documentos)}, {"entidades", std::move(entidades)}};
}

json contas_vencidos(Estado& e, const VencidosIn& in) {
    sessao_atual(e);
    const std::string grupo = grupo_de_tipo(in.tipo);
    const std::string hoje = hoje_iso();
    // A document due today is never overdue.
    const std::string limite = in.ate && !in.ate->empty() && *in.ate < hoje ? *in.ate : ontem_iso();
    // `limite` is inclusive, and the dates compare as ISO text. With today the 10th, an `ate` of
    // the 15th is replaced by the 9th, and a document due on the 9th is 1 day late. Name and
    // contacts come from the entity's present record, not from the document's copy, and the inner
    // join leaves out documents that name no entity.
    json linhas = e.pool->linhas(
        "SELECT d.id, d.numero_doc, t.descricao AS tipo_desc, d.data_emissao, COALESCE(d.data_vencimento, "
        "d.data_emissao) AS vencimento, d.entidade_id, d.total, d.valor_pendente, d.doc_externo, "
        "CAST(julianday(?1) - julianday(COALESCE(d.data_vencimento, d.data_emissao)) AS INTEGER) AS "
        "dias_atraso, en.nome, en.nif, en.endereco, en.localidade, en.telefone, en.email "
        "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo JOIN entidades en ON en.id = "
        "d.entidade_id "
        "WHERE d.estado = 'N' AND d.valor_pendente > 0 AND t.grupo = ?2 "
        "AND COALESCE(d.data_vencimento, d.data_emissao) <= ?3 "
        "AND (?4 IS NULL OR COALESCE(d.data_vencimento, d.data_emissao) >= ?4) "
        "AND (?5 IS NULL OR d.entidade_id = ?5) "
        "ORDER BY en.nome COLLATE PT, vencimento, d.id",
        hoje, grupo, limite, nao_vazio(in.de), in.entidade_id);

    json grupos = json::array();
    for (auto& l : linhas) {
        if (grupos.empty() || grupos.back()["entidade_id"] != l["entidade_id"]) {
            grupos.push_back({{"entidade_id", l["entidade_id"]},
                              {"nome", l["nome"]},
                              {"nif", l["nif"]},
                              {"endereco", l["endereco"]},
                              {"localidade", l["localidade"]},
                              {"telefone", l["telefone"]},
                              {"email", l["email"]},
                              {"total", 0},
                              {"documentos", json::array()}});
        }
        // Taken after the possible `push_back` above, because growing the array may move its
        // elements and leave an earlier reference dangling.
        json& g = grupos.back();
        g["total"] = g["total"].get<int64_t>() + l["valor_pendente"].get<int64_t>();
        g["documentos"].push_back({{"id", l["id"]},
                                   {"numero_doc", l["numero_doc"]},
                                   {"tipo_desc", l["tipo_desc"]},
                                   {"data_emissao", l["data_emissao"]},
                                   {"vencimento", l["vencimento"]},
                                   {"total", l["total"]},
                                   {"valor_pendente", l["valor_pendente"]},
                                   {"dias_atraso", l["dias_atraso"]},
                                   {"doc_externo", l["doc_externo"]}});
    }
    // `data` is the day from which each `dias_atraso` was counted.
    return json{{"data", hoje}, {"entidades", std::move(grupos)}};
}

// The empty `tipo` passed to `conta_corrente_grupo` means that the entity's own type is not looked
// up: without a valid `grupo`, even a supplier is read on the "VENDAS" side. An unknown entity
// gives an empty list, not the error that `contas_extrato` throws.
json contas_creditos(Estado& e, const ContaEntidadeIn& in) {
    sessao_atual(e);
    return e.pool->linhas(
        "SELECT d.id, d.numero_doc, d.tipo_codigo, t.descricao AS tipo_desc, d.data_emissao, d.total, "
        "d.credito_disponivel FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.entidade_id = ? AND d.estado = 'N' AND d.credito_disponivel > 0 AND t.grupo = ? "
        "ORDER BY d.data_emissao, d.id",
        in.entidade_id, conta_corrente_grupo(in.grupo, ""));
}

// `g.*` brings the `anulado` flag with each row, which is how a caller tells an annulled
// settlement from one in force.
json contas_regularizacoes(Estado& e, const ContaEntidadeIn& in) {
    sessao_atual(e);
    return consultar_linhas_id(
        *e.pool,
        "SELECT g.*, u.nome AS utilizador FROM cc_regularizacoes g JOIN utilizadores u "
        "ON u.id = g.utilizador_id WHERE g.entidade_id = ? ORDER BY g.id DESC",
        in.entidade_id);
}

}  // namespace vormali
