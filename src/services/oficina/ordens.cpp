// Workshop service orders: the list, one order with its lines, the save with its yearly number, the change of
// state and the tie to the invoice.
#include <algorithm>
#include <array>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/oficina/oficina.hpp"

namespace vormali {

namespace {

// Refusal shared by the save and the state change. Only oficina_associar writes FACTURADA, and no
// method here takes an order out of that state, so the number, lines and customer of an invoiced
// order stay as they were billed.
constexpr std::string_view kFacturada = "A ordem de serviço já foi facturada e não pode ser alterada.";

// Exact, case-sensitive match, so an empty text is refused too. FACTURADA is left out of the list
// on purpose: a caller cannot mark an order invoiced without going through oficina_associar, which
// demands a document.
void exigir_estado_de_trabalho(std::string_view estado) {
    static constexpr std::array<std::string_view, 4> kEstados = {"ABERTA", "EM_CURSO", "CONCLUIDA",
                                                                 "CANCELADA"};
    if (std::find(kEstados.begin(), kEstados.end(), estado) == kEstados.end())
        throw erro_msg("Estado inválido.");
}

// The next number of this year's orders, on the save's write transaction.
std::string numero_ordem(Conexao& c) {
    const std::string ano = hoje_iso().substr(0, 4);
    // In "OS 2031/12" the prefix "OS 2031/" takes eight characters, so substr from 9 gives "12"
    // and the next number is 13. The cast makes MAX compare numbers; as text "9" would beat "10".
    // The LIKE keeps to the current year, so the first order of a year finds nothing, COALESCE
    // gives 0 and the count starts again at 1. It must run in the transaction that inserts the
    // order, or two saves could compute the same number.
    const int64_t seguinte = c.valor<int64_t>(
                                  "SELECT COALESCE(MAX(CAST(substr(numero, 9) AS INTEGER)), 0) + 1 FROM "
                                  "of_ordens WHERE numero LIKE "
                                  "'OS ' || ? || '/%'",
                                  ano)
                                 .value_or(1);
    return "OS " + ano + "/" + std::to_string(seguinte);
}

}  // namespace

json oficina_ordens(Estado& e, const OficinaFiltroIn& in) {
    exigir_permissao(e, "oficina");
    const std::string padrao = "%" + aparar(in.q.value_or("")) + "%";
    // An empty state counts as no filter: ?1 is then NULL and its condition lets every order
    // through. The text is not checked, so FACTURADA can be asked for and an unknown state just
    // gives an empty list.
    const std::optional<std::string> estado =
        in.estado && !in.estado->empty() ? in.estado : std::optional<std::string>();
    // Customer and document are LEFT JOINs because an order may have neither. COALESCE is needed
    // in the search since NULL LIKE '%%' is not true, though with the other columns it only
    // matters for matches on the empty side.
    return e.pool->linhas(
        "SELECT o.*, v.matricula, v.marca, v.modelo, en.nome AS cliente, d.numero_doc AS documento, "
        "(SELECT COUNT(*) FROM of_ordem_linhas l WHERE l.ordem_id = o.id) AS n_linhas "
        "FROM of_ordens o JOIN of_viaturas v ON v.id = o.viatura_id LEFT JOIN entidades en ON en.id = "
        "o.entidade_id "
        "LEFT JOIN documentos d ON d.id = o.documento_id "
        "WHERE (?1 IS NULL OR o.estado = ?1) AND (o.numero LIKE ?2 OR COALESCE(v.matricula, '') LIKE ?2 OR "
        "COALESCE(en.nome, '') LIKE ?2 OR COALESCE(o.avaria, '') LIKE ?2) ORDER BY o.id DESC LIMIT 500",
        estado, padrao);
}

json oficina_ordem(Estado& e, const OficinaIdIn& in) {
    exigir_permissao(e, "oficina");
    auto l = iniciar_leitura(*e.pool);
    std::optional<json> ordem = l->linha(
        "SELECT o.*, v.matricula, v.marca, v.modelo, v.cor, v.chassi, v.ano, v.combustivel, v.categoria, "
        "en.nome AS cliente, en.nif AS cliente_nif, en.endereco AS cliente_morada, "
        "en.localidade AS cliente_localidade, d.numero_doc AS documento, u.nome AS utilizador "
        "FROM of_ordens o JOIN of_viaturas v ON v.id = o.viatura_id JOIN utilizadores u ON u.id = "
        "o.utilizador_id "
        "LEFT JOIN entidades en ON en.id = o.entidade_id LEFT JOIN documentos d ON d.id = o.documento_id "
        "WHERE o.id = ?",
        in.id);
    if (!ordem) throw Erro::nao_encontrado();
    (*ordem)["linhas"] = l->linhas(
        "SELECT l.*, a.referencia, a.tipo AS artigo_tipo FROM of_ordem_linhas l LEFT JOIN artigos a ON "
        "a.id = l.artigo_id WHERE l.ordem_id = ? ORDER BY l.id",
        in.id);
    // The move is needed because *ordem is not a plain local variable; without it the whole JSON
    // would be copied.
    return std::move(*ordem);
}

json oficina_ordem_guardar(Estado& e, const OrdemIn& in) {
    const Sessao s = exigir_permissao(e, "oficina");
    const std::string estado = in.estado.value_or("ABERTA");
    exigir_estado_de_trabalho(estado);
    const std::optional<json> viatura =
        e.pool->obter()->linha("SELECT entidade_id, km FROM of_viaturas WHERE id = ?", in.viatura_id);
    if (!viatura) throw erro_msg("Viatura não encontrada.");
    // The customer given in the call wins, otherwise the vehicle's owner is used, on updates as
    // well as on new orders. The integer test covers a vehicle without an owner, whose column is
    // JSON null; the order then has no customer.
    const std::optional<int64_t> entidade =
        in.entidade_id ? in.entidade_id
                       : ((*viatura)["entidade_id"].is_number_integer()
                              ? std::optional<int64_t>((*viatura)["entidade_id"].get<int64_t>())
                              : std::nullopt);
    if (in.km_entrada && in.km_saida && *in.km_saida < *in.km_entrada)
        throw erro_msg("A quilometragem de saída não pode ser inferior à de entrada.");

    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    // A customer or a line's article that does not exist is told in words, not by the foreign keys.
    if (entidade && !c.valor<int64_t>("SELECT 1 FROM entidades WHERE id = ?", *entidade))
        throw Erro::nao_encontrado();
    // Lines with a blank description are passed over here because the insert loop below drops them
    // too; an empty row in the form must not fail the save over its article.
    for (const OrdemLinhaIn& l : in.linhas)
        if (l.artigo_id && !aparar(l.descricao).empty() &&
            !c.valor<int64_t>("SELECT 1 FROM artigos WHERE id = ?", *l.artigo_id))
            throw Erro::nao_encontrado();
    const std::string agora = agora_iso();
    int64_t id = 0;
    if (in.id) {
        id = *in.id;
        // Read inside the write transaction, so no tie to an invoice can be committed between this
        // check and the update.
        const std::optional<std::string> antes =
            c.valor<std::string>("SELECT estado FROM of_ordens WHERE id = ?", id);
        if (!antes) throw Erro::nao_encontrado();
        if (*antes == "FACTURADA") throw erro_msg(kFacturada);
        // The completion date is set the first time the order becomes CONCLUIDA and then kept:
        // finished on the 3rd, reopened and finished again on the 8th, it still shows the 3rd.
        // Number, entry date and creator are not touched.
        c.executar(
            "UPDATE of_ordens SET viatura_id = ?1, entidade_id = ?2, km_entrada = ?3, km_saida = ?4, "
            "referencia = ?5, "
            "avaria = ?6, diagnostico = ?7, tecnico = ?8, estado = ?9, data_conclusao = CASE WHEN ?9 = "
            "'CONCLUIDA' "
            "THEN COALESCE(data_conclusao, ?10) ELSE data_conclusao END, observacoes = ?11 WHERE id = ?12",
            in.viatura_id, entidade, in.km_entrada, in.km_saida, texto_aparado_opcional(in.referencia),
            texto_aparado_opcional(in.avaria), texto_aparado_opcional(in.diagnostico),
            texto_aparado_opcional(in.tecnico), estado, agora, texto_aparado_opcional(in.observacoes), id);
        // The lines are replaced as a whole by the loop below, so a caller must send all of them,
        // and line ids do not stay stable across saves.
        c.executar("DELETE FROM of_ordem_linhas WHERE ordem_id = ?", id);
    } else {
        // A new order without an entry reading starts from the vehicle's stored one; an update
        // does not fill it in.
        const std::optional<int64_t> km_entrada =
            in.km_entrada ? in.km_entrada : std::optional<int64_t>((*viatura)["km"].get<int64_t>());
        c.executar(
            "INSERT INTO of_ordens (numero, data_entrada, viatura_id, entidade_id, km_entrada, km_saida, "
            "referencia, "
            "avaria, diagnostico, tecnico, estado, observacoes, utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, "
            "?, ?, ?)",
            numero_ordem(c), agora, in.viatura_id, entidade, km_entrada, in.km_saida,
            texto_aparado_opcional(in.referencia), texto_aparado_opcional(in.avaria),
            texto_aparado_opcional(in.diagnostico), texto_aparado_opcional(in.tecnico), estado,
            texto_aparado_opcional(in.observacoes), s.id);
        // Must be taken before the lines are inserted, as each of those inserts changes the last
        // id.
        id = c.ultimo_id();
    }
    for (const OrdemLinhaIn& l : in.linhas) {
        const std::string descricao = aparar(l.descricao);
        if (descricao.empty()) continue;
        // A missing quantity means 1 and a negative one becomes 0: -2 is stored as 0, 2.5 as it
        // is.
        c.executar(
            "INSERT INTO of_ordem_linhas (ordem_id, artigo_id, descricao, quantidade, mecanico) VALUES (?, "
            "?, ?, ?, ?)",
            id, l.artigo_id, descricao, l.quantidade ? std::max(*l.quantidade, 0.0) : 1.0,
            texto_aparado_opcional(l.mecanico));
    }
    // The exit reading is preferred, being no lower than the entry one when both are given. MAX
    // only lets the vehicle's reading rise: with 120000 stored, 119500 changes nothing and 120350
    // replaces it.
    if (in.km_saida || in.km_entrada)
        c.executar("UPDATE of_viaturas SET km = MAX(km, ?) WHERE id = ?",
                   in.km_saida ? *in.km_saida : *in.km_entrada, in.viatura_id);
    tx.confirmar();
    return {{"id", id}};
}

json oficina_ordem_estado(Estado& e, const OrdemEstadoIn& in) {
    exigir_permissao(e, "oficina");
    exigir_estado_de_trabalho(in.estado);
    auto c = e.pool->obter();
    // One conditional statement: a tie to an invoice committed meanwhile is never undone.
    const int64_t alteradas = c->executar(
        "UPDATE of_ordens SET estado = ?1, data_conclusao = CASE WHEN ?1 = 'CONCLUIDA' THEN "
        "COALESCE(data_conclusao, ?2) ELSE data_conclusao END WHERE id = ?3 AND estado <> 'FACTURADA'",
        in.estado, agora_iso(), in.id);
    // No row changed means either an unknown id or an invoiced order; the second query tells them
    // apart. Setting the state an order already has still counts as a change in SQLite, so it does
    // not end up here.
    if (alteradas == 0) {
        if (!c->valor<int64_t>("SELECT id FROM of_ordens WHERE id = ?", in.id)) throw Erro::nao_encontrado();
        throw erro_msg(kFacturada);
    }
    return {{"id", in.id}, {"estado", in.estado}};
}

json oficina_associar(Estado& e, const AssociarIn& in) {
    exigir_permissao(e, "oficina");
    auto c = e.pool->obter();
    const std::optional<json> d =
        c->linha("SELECT tipo_codigo, estado FROM documentos WHERE id = ?", in.documento_id);
    if (!d) throw erro_msg("Documento não encontrado.");
    const json& tipo = (*d)["tipo_codigo"];
    // Only FT and FR pass, and not in state "A"; a missing type differs from both and is refused
    // as well.
    if ((tipo != "FT" && tipo != "FR") || (*d)["estado"] == "A")
        throw erro_msg("A ordem de serviço só pode ser associada a uma factura ou factura-recibo válida.");
    // The condition on the state makes the first tie win: a second call cannot swap the document.
    // An order that was never completed gets the time of the tie as its completion date.
    const int64_t alteradas = c->executar(
        "UPDATE of_ordens SET documento_id = ?, estado = 'FACTURADA', data_conclusao = "
        "COALESCE(data_conclusao, ?) "
        "WHERE id = ? AND estado <> 'FACTURADA'",
        in.documento_id, agora_iso(), in.ordem_id);
    if (alteradas == 0) {
        if (!c->valor<int64_t>("SELECT id FROM of_ordens WHERE id = ?", in.ordem_id))
            throw Erro::nao_encontrado();
        throw erro_msg("A ordem de serviço já está facturada.");
    }
    return nullptr;
}

}  // namespace vormali
