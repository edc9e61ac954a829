// Cancelling a document: the guards, then the reversal of its effects, state "A", its origin back to "N"
// when no other invoice in force invoices it, and the ANULAR row, in one write transaction.
#include "services/documentos/anular.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/escrita.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/documentos/loja.hpp"
#include "services/documentos/tipos.hpp"
#include "services/stock/movimentos.hpp"

namespace vormali {

namespace {

// Whether the document was, or is due to be, communicated: a queue row not rejected, or no row yet while
// e-invoicing is on and the document is dated on or after its first communicated date.
bool comunicado(Conexao& c, int64_t id, const std::string& data_emissao) {
    auto st = c.preparar(
        "SELECT (SELECT valor FROM config WHERE chave = 'fe.ativo'), COALESCE((SELECT valor FROM config "
        "WHERE chave = 'fe.desde'), '')");
    st.passo();
    const std::optional<std::string> ativo = st.texto_opcional(0);
    const std::string desde = st.texto(1);
    const std::optional<std::string> envio =
        c.valor<std::string>("SELECT estado FROM fe_envios WHERE documento_id = ?", id);
    if (envio) return *envio != "INVALIDO";
    return ativo == "1" && !desde.empty() && data_emissao >= desde;
}

void verificar_comunicacao(Conexao& c, int64_t id, const std::string& tipo, const std::string& data_emissao) {
    if (!tipo_comunicado(tipo) || !comunicado(c, id, data_emissao)) return;
    if (tipo == "RC")
        throw erro_msg(
            "Este recibo foi comunicado à AGT (facturação electrónica) e não pode ser anulado só no Vormali. "
            "Regularize com a AGT ou emita os documentos de correcção.");
    throw erro_msg(
        "Este documento foi comunicado à AGT (facturação electrónica) e não pode ser anulado só no Vormali. "
        "Corrija-o com uma nota de crédito, que também é comunicada.");
}

void verificar_movimentos(Conexao& c, int64_t id) {
    if (*c.valor<int64_t>("SELECT COUNT(*) FROM recibo_documentos r JOIN documentos d ON d.id = r.recibo_id "
                          "WHERE r.documento_id = ? AND d.estado = 'N'",
                          id) > 0)
        throw erro_msg("O documento tem recibos ou notas de crédito associados. Anule-os primeiro.");
    const int64_t movimentos = *c.valor<int64_t>(
        "SELECT (SELECT COUNT(*) FROM credito_utilizacoes u JOIN documentos d ON d.id = u.documento_id "
        "WHERE u.credito_id = ?1 AND d.estado = 'N') + (SELECT COUNT(*) FROM credito_devolucoes v LEFT JOIN "
        "movimentos_tesouraria m ON m.id = v.movimento_id WHERE v.credito_id = ?1 AND (v.movimento_id IS "
        "NULL OR m.anulado = 0)) + (SELECT COUNT(*) FROM cc_regularizacao_docs x JOIN cc_regularizacoes g "
        "ON g.id = x.regularizacao_id WHERE x.documento_id = ?1 AND g.anulado = 0)",
        id);
    if (movimentos > 0)
        throw erro_msg(
            "O crédito ou a dívida deste documento já foi movimentado (compensação, devolução ou "
            "regularização). Anule primeiro esse movimento.");
}

// A signed document is cancelled at a moment not before its issue (the database refuses it otherwise). Either
// this computer's clock is behind, or the document was issued while a clock (this one or another station's)
// ran ahead: the user is told both, and what to do in each, rather than the database's refusal. In the
// second case the clock is right and must stay so: an invoice is corrected by a credit note, and any
// document can be cancelled once its moment has passed.
void verificar_relogio(Conexao& c, const std::string& agora, const std::string& numero_doc,
                       const std::string& tipo, const json& data_hora) {
    if (!data_hora.is_string()) return;
    const std::string emissao = data_hora.get<std::string>();
    if (c.valor<int64_t>("SELECT julianday(?1) < julianday(?2)", agora, emissao).value_or(0) != 1) return;
    const std::string apos = "anule-o a partir de " + emissao + ".";
    const bool factura =
        c.valor<int64_t>(
             "SELECT 1 FROM tipos_documento t WHERE t.codigo = ? AND " + condicao_tipo_factura("t"), tipo)
            .has_value();
    throw erro_msg("A data e a hora deste computador (" + agora + ") são anteriores à emissão do documento " +
                   numero_doc + " (" + emissao +
                   "). Se o relógio deste computador está atrasado, acerte a data e a hora e anule de novo. "
                   "Se o documento foi emitido quando um relógio estava adiantado, deixe a hora certa como "
                   "está: " +
                   (factura ? "corrija-o com uma nota de crédito, ou " + apos : apos));
}

struct Movimento {
    int64_t artigo_id = 0;
    int64_t armazem_id = 0;
    double quantidade = 0;
};

}  // namespace

json documentos_anular(Estado& e, const AnularIn& in) {
    const Sessao s = exigir_permissao(e, "documentos.anular");
    const std::string motivo = aparar(in.motivo);
    // At least 5 bytes of characters that show something, as the database counts them; a NUL, which the
    // database refuses whatever else the reason holds, refuses it whole. Five visible characters are always
    // enough, so that is what the user is told.
    if (bytes_visiveis(motivo) < 5 || motivo.find('\0') != std::string::npos)
        throw erro_msg("Indique o motivo da anulação, com pelo menos 5 caracteres visíveis.");

    abrir_escrita(*e.pool);  // the database's write lock first, then the documents'
    std::lock_guard<std::mutex> bloqueio(e.bloqueio_documentos);
    Transacao tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    auto doc = c.linha(
        "SELECT numero_doc, estado, importado, tipo_codigo, data_emissao, armazem_id, data_hora, hash <> '' "
        "AS assinado FROM documentos WHERE id = ?",
        in.id);
    if (!doc) throw Erro::nao_encontrado();
    const json& armazem = (*doc)["armazem_id"];
    exigir_documento_da_loja(
        s, armazem.is_number_integer() ? std::optional<int64_t>(armazem.get<int64_t>()) : std::nullopt);
    const std::string numero_doc = (*doc)["numero_doc"];
    if ((*doc)["estado"] == "A") throw erro_msg("O documento já está anulado.");
    if ((*doc)["importado"] == 1)
        throw erro_msg(
            "Os documentos importados do SARDUP não podem ser anulados no sistema novo. Emita uma nota de "
            "crédito.");
    verificar_comunicacao(c, in.id, (*doc)["tipo_codigo"], (*doc)["data_emissao"]);
    verificar_movimentos(c, in.id);
    const std::string agora = agora_iso();
    if ((*doc)["assinado"] == 1)
        verificar_relogio(c, agora, numero_doc, (*doc)["tipo_codigo"], (*doc)["data_hora"]);

    for (const json& u :
         c.linhas("SELECT credito_id, valor FROM credito_utilizacoes WHERE documento_id = ?", in.id))
        c.executar("UPDATE documentos SET credito_disponivel = credito_disponivel + ? WHERE id = ?",
                   u["valor"], u["credito_id"]);
    c.executar("DELETE FROM credito_utilizacoes WHERE documento_id = ?", in.id);

    std::vector<Movimento> movimentos;
    {
        auto st = c.preparar(
            "SELECT artigo_id, armazem_id, quantidade FROM movimentos_stock WHERE documento_id "
            "= ? ORDER BY id");
        st.ligar_todos(in.id);
        while (st.passo())
            movimentos.push_back({st.inteiro(0), st.inteiro(1), st.real(2)});
    }
    for (const Movimento& m : movimentos)
        movimentar_stock(c, {.artigo_id = m.artigo_id,
                             .armazem_id = m.armazem_id,
                             .quantidade = -m.quantidade,
                             .data_hora = agora,
                             .documento_id = in.id,
                             .descricao = "Anulação " + numero_doc,
                             .custo = std::nullopt,
                             .permitir_negativo = true});

    for (const json& l :
         c.linhas("SELECT lote_id, quantidade FROM lote_movimentos WHERE documento_id = ?", in.id))
        c.executar("UPDATE lotes SET quantidade = quantidade - ? WHERE id = ?", l["quantidade"],
                   l["lote_id"]);
    c.executar("DELETE FROM lote_movimentos WHERE documento_id = ?", in.id);

    for (const json& r :
         c.linhas("SELECT documento_id, valor FROM recibo_documentos WHERE recibo_id = ?", in.id))
        c.executar("UPDATE documentos SET valor_pendente = valor_pendente + ? WHERE id = ?", r["valor"],
                   r["documento_id"]);

    c.executar(
        "UPDATE cupoes SET utilizacoes = MAX(utilizacoes - 1, 0) WHERE codigo = (SELECT cupao FROM "
        "documentos "
        "WHERE id = ?) COLLATE NOCASE",
        in.id);
    c.executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, documento_id, data_hora, tipo, pontos, valor, "
        "descricao, utilizador_id) SELECT entidade_id, documento_id, ?1, 'ANULACAO', -SUM(pontos), 0, ?2, ?3 "
        "FROM fidelizacao_movimentos WHERE documento_id = ?4 GROUP BY entidade_id, documento_id HAVING "
        "SUM(pontos) <> 0",
        agora, "Anulação de " + numero_doc, s.id, in.id);

    // The moment and the user of the cancellation: the date and source of the document's status in SAF-T.
    c.executar(
        "UPDATE documentos SET estado = 'A', motivo_anulacao = ?, valor_pendente = 0, credito_disponivel = "
        "0, "
        "anulado_em = ?, anulado_por = ? WHERE id = ?",
        motivo, agora, s.id, in.id);
    // Its origin stays invoiced only while another invoice in force names it.
    c.executar(
        "UPDATE documentos SET estado = 'N' WHERE id = (SELECT doc_origem_id FROM documentos WHERE id = ?) "
        "AND estado = 'F' AND NOT EXISTS (SELECT 1 FROM documentos x JOIN tipos_documento tx ON tx.codigo = "
        "x.tipo_codigo WHERE x.doc_origem_id = documentos.id AND x.estado <> 'A' AND " +
            condicao_tipo_factura("tx") + ")",
        in.id);
    registar_auditoria_simples(c, s.id, "ANULAR", numero_doc + ": " + motivo);
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
