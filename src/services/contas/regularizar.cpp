// Settlements, their annulment and credit refunds.
#include "services/contas/regularizar.hpp"

#include <algorithm>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/contas/consultas.hpp"
#include "services/tesouraria/movimentos.hpp"

namespace vormali {

namespace {

// Shared by settlements and refunds, so both ask for the same permission on the same side.
// Anything but exactly "COMPRAS" counts as the customers' side.
std::string permissao_do_grupo(std::string_view grupo) {
    return grupo == "COMPRAS" ? "tesouraria.pagamento" : "tesouraria.recibo";
}

// A credit document as it stood when read. `contas_devolver` fills it twice, and only the second
// copy, read in the transaction, may decide what is written. `disponivel` is in cents;
// `entidade_id` is empty when the document names no entity.
struct Credito {
    std::string numero_doc;
    std::optional<int64_t> entidade_id;
    std::string entidade_nome;
    int64_t disponivel = 0;
    std::string estado;
    std::string grupo;
};

// Takes a plain connection so that the same query serves both the first look and the repeat inside
// the transaction. The selected columns must stay in the order of the fields of `Credito`. Empty
// means no such document; whether its state and balance allow a refund is left to
// `exigir_valor_devolvivel`.
std::optional<Credito> ler_credito(Conexao& c, int64_t id) {
    auto st = c.preparar(
        "SELECT d.numero_doc, d.entidade_id, d.entidade_nome, d.credito_disponivel, d.estado, t.grupo FROM "
        "documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.id = ?");
    st.ligar(1, id);
    if (!st.passo()) return std::nullopt;
    return Credito{st.texto(0), st.inteiro_opcional(1), st.texto(2), st.inteiro(3), st.texto(4), st.texto(5)};
}

// With 5000 available, 5000 passes while 5001 and 0 are refused. A document not in state 'N' is
// refused whatever its balance, with the same message.
void exigir_valor_devolvivel(const Credito& c, int64_t valor) {
    if (c.estado != "N" || valor <= 0 || valor > c.disponivel)
        throw erro_msg("Valor inválido: o crédito disponível é " + formatar_centimos(c.disponivel) + ".");
}

}  // namespace

// The second permission depends on the group, and the group may depend on the entity's type, so
// the entity has to be read between the two permission checks.
json contas_regularizar(Estado& e, const RegularizarIn& in) {
    Sessao s = exigir_permissao(e, "tesouraria.regularizar");
    auto tipo_entidade =
        e.pool->valor<std::string>("SELECT tipo FROM entidades WHERE id = ?", in.entidade_id);
    if (!tipo_entidade) throw Erro::nao_encontrado();
    const std::string grupo = conta_corrente_grupo(in.grupo, *tipo_entidade);
    exigir_permissao(e, permissao_do_grupo(grupo));
    const std::string justificacao = aparar(in.justificacao);
    // The length is counted in bytes after trimming, so spaces do not help, and an accented letter
    // in UTF-8 counts as two.
    if (justificacao.size() < 5) throw erro_msg("Indique a justificação da regularização.");
    // This flag picks the balance, the order of the documents, the error text and the update
    // below. As false simply means "DEBITO" from here on, the next test must first refuse any
    // other `tipo`.
    const bool credito = in.tipo == "CREDITO";
    if (in.valor <= 0 || (!credito && in.tipo != "DEBITO"))
        throw erro_msg("Indique o tipo e o valor da regularização.");

    auto tx = iniciar_transacao(*e.pool);
    // The debt that fell due first is settled first; the oldest credit is used first.
    json documentos =
        credito ? tx->linhas(
                      "SELECT d.id, d.valor_pendente AS valor FROM documentos d JOIN tipos_documento t ON "
                      "t.codigo = d.tipo_codigo WHERE d.entidade_id = ? AND d.estado = 'N' AND t.grupo = ? "
                      "AND d.valor_pendente > 0 ORDER BY COALESCE(d.data_vencimento, d.data_emissao), d.id",
                      in.entidade_id, grupo)
                : tx->linhas(
                      "SELECT d.id, d.credito_disponivel AS valor FROM documentos d JOIN tipos_documento t "
                      "ON t.codigo = d.tipo_codigo WHERE d.entidade_id = ? AND d.estado = 'N' AND t.grupo "
                      "= ? AND d.credito_disponivel > 0 ORDER BY d.data_emissao, d.id",
                      in.entidade_id, grupo);
    // No matching documents leave 0, which refuses any amount. Passing this check also guarantees
    // that the loop below can place the whole amount.
    int64_t disponivel = 0;
    for (const auto& d : documentos)
        disponivel += d["valor"].get<int64_t>();
    if (disponivel < in.valor)
        throw erro_msg(
            (credito ? "O valor excede a dívida em aberto (" : "O valor excede o crédito por utilizar (") +
            formatar_centimos(disponivel) + ").");

    // The settlement goes in before its parts because they carry its id, and the id must be read
    // before the next INSERT replaces it.
    tx->executar(
        "INSERT INTO cc_regularizacoes (data, data_hora, entidade_id, grupo, tipo, valor, justificacao, "
        "utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        hoje_iso(), agora_iso(), in.entidade_id, grupo, in.tipo, in.valor, justificacao, s.id);
    const int64_t id = tx->ultimo_id();
    const char* baixar =
        credito ? "UPDATE documentos SET valor_pendente = valor_pendente - ? WHERE id = ?"
                : "UPDATE documentos SET credito_disponivel = credito_disponivel - ? WHERE id = ?";
    // A settlement of 7000 over balances of 5000, 3000 and 4000 takes 5000 and then 2000, and
    // stops before the third. A part never exceeds the document's balance, so none goes below
    // zero. Each part is recorded because the annulment gives back exactly these amounts.
    int64_t resta = in.valor;
    for (const auto& d : documentos) {
        if (resta == 0) break;
        const int64_t doc = d["id"];
        const int64_t parte = std::min(resta, d["valor"].get<int64_t>());
        tx->executar(baixar, parte, doc);
        tx->executar(
            "INSERT INTO cc_regularizacao_docs (regularizacao_id, documento_id, valor) VALUES (?, ?, ?)", id,
            doc, parte);
        resta -= parte;
    }
    // Written on the transaction's own connection, so the audit row is committed together with the
    // changes it describes.
    registar_auditoria_simples(tx.conexao(), s.id, "REGULARIZACAO",
                               in.tipo + " " + formatar_centimos(in.valor) + " entidade " +
                                   std::to_string(in.entidade_id) + ": " + justificacao);
    tx.confirmar();
    return json{{"id", id}};
}

json contas_regularizacao_anular(Estado& e, const AnularRegIn& in) {
    Sessao s = exigir_permissao(e, "tesouraria.regularizar");
    const std::string motivo = aparar(in.motivo);
    if (motivo.size() < 3) throw erro_msg("Indique o motivo.");

    // Read inside the transaction, so that two annulments of one settlement cannot both give balances back.
    auto tx = iniciar_transacao(*e.pool);
    auto reg = tx->linha("SELECT tipo, anulado FROM cc_regularizacoes WHERE id = ?", in.id);
    if (!reg) throw Erro::nao_encontrado();
    if ((*reg)["anulado"] == 1) throw erro_msg("A regularização já está anulada.");
    // The reverse of the update chosen in `contas_regularizar`. A document no longer in state 'N'
    // matches no row and keeps its balance, while the settlement is still annulled.
    const char* repor =
        (*reg)["tipo"] == "CREDITO"
            ? "UPDATE documentos SET valor_pendente = valor_pendente + ? WHERE id = ? AND estado = 'N'"
            : "UPDATE documentos SET credito_disponivel = credito_disponivel + ? WHERE id = ? AND estado = "
              "'N'";
    json partes =
        tx->linhas("SELECT documento_id, valor FROM cc_regularizacao_docs WHERE regularizacao_id = ?", in.id);
    for (const auto& p : partes)
        tx->executar(repor, p["valor"].get<int64_t>(), p["documento_id"].get<int64_t>());
    // The parts are kept and only the flag changes. The flag is what refuses a second annulment,
    // drops the settlement from `contas_extrato` and stops it from blocking the cancellation of
    // its documents.
    tx->executar("UPDATE cc_regularizacoes SET anulado = 1 WHERE id = ?", in.id);
    registar_auditoria_simples(tx.conexao(), s.id, "REGULARIZACAO_ANULAR",
                               "REG " + std::to_string(in.id) + ": " + motivo);
    tx.confirmar();
    return nullptr;
}

json contas_devolver(Estado& e, const DevolverIn& in) {
    // The session comes before the read, so that a caller without one learns nothing of the documents.
    sessao_atual(e);
    std::optional<Credito> credito;
    {
        // The inner block hands this connection back before the transaction asks the pool for one,
        // so a call does not hold two at once.
        auto c = e.pool->obter();
        credito = ler_credito(*c, in.credito_id);
    }
    if (!credito) throw Erro::nao_encontrado();
    // The permission can only be chosen now, since it depends on the group of the credit just
    // read. The amount is then checked a first time, to refuse a bad request without opening a
    // transaction.
    Sessao s = exigir_permissao(e, permissao_do_grupo(credito->grupo));
    exigir_valor_devolvivel(*credito, in.valor);

    auto tx = iniciar_transacao(*e.pool);
    // Again on the values inside the transaction: two refunds of one credit cannot both pay it.
    credito = ler_credito(tx.conexao(), in.credito_id);
    if (!credito) throw Erro::nao_encontrado();
    exigir_valor_devolvivel(*credito, in.valor);

    // One value for the movement and the refund row, so both carry the same day even if midnight
    // passes in between.
    const std::string hoje = hoje_iso();
    const auto descricao = texto_aparado_opcional(in.descricao);
    // The movement comes first because the refund row stores its id. Through that link
    // `contas_extrato` leaves out a refund whose movement was annulled.
    const int64_t movimento = inserir_movimento_tesouraria(
        tx.conexao(),
        {.data = hoje,
         .data_hora = agora_iso(),
         .conta_id = in.conta_id,
         .tipo = credito->grupo == "COMPRAS" ? "ENTRADA" : "SAIDA",
         .valor = in.valor,
         .descricao = descricao.value_or("Devolução " + credito->numero_doc + " — " + credito->entidade_nome),
         .centro_custo_id = in.centro_custo_id,
         .entidade_id = credito->entidade_id,
         .documento = credito->numero_doc,
         .utilizador_id = s.id});
    tx->executar("INSERT INTO credito_devolucoes (credito_id, movimento_id, valor, data) VALUES (?, ?, ?, ?)",
                 in.credito_id, movimento, in.valor, hoje);
    // A refund of 2000 from 5000 leaves 3000 for later use; the check repeated inside the
    // transaction keeps the balance from going below zero.
    tx->executar("UPDATE documentos SET credito_disponivel = credito_disponivel - ? WHERE id = ?", in.valor,
                 in.credito_id);
    registar_auditoria_simples(tx.conexao(), s.id, "DEVOLUCAO",
                               credito->numero_doc + ": " + formatar_centimos(in.valor));
    tx.confirmar();
    return json{{"movimento_id", movimento}};
}

}  // namespace vormali
