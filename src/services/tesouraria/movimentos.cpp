// Treasury movements: the shared insert, the manual movement, the transfer and the cancellation.
#include "services/tesouraria/movimentos.hpp"

#include <chrono>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Gives the number behind a payroll reference: "RH-12" with the prefix "RH-" leaves "12" and
// yields 12. The prefix must stand at the very start in the same case, otherwise there is no
// number and the cancellation leaves the payroll alone.
std::optional<int64_t> numero_apos(std::string_view documento, std::string_view prefixo) {
    if (!documento.starts_with(prefixo)) return std::nullopt;
    return inteiro_decimal(documento.substr(prefixo.size()));
}

}  // namespace

int64_t inserir_movimento_tesouraria(Conexao& c, const NovoMovimentoTesouraria& m) {
    // The ids come from callers (the treasury screen, payroll payments, credit refunds): checked here, so
    // that a wrong one is told in words and not by the database's foreign keys.
    auto existe = [&](const char* sql, std::optional<int64_t> id) {
        // An absent id passes without a query, which is how the cost centre and the entity stay
        // optional. The account is a plain integer, so it is always looked up, even when it is 0.
        if (id && !c.valor<int64_t>(sql, *id)) throw Erro::nao_encontrado();
    };
    existe("SELECT 1 FROM contas WHERE id = ?", m.conta_id);
    existe("SELECT 1 FROM centros_custo WHERE id = ?", m.centro_custo_id);
    existe("SELECT 1 FROM entidades WHERE id = ?", m.entidade_id);
    c.executar(
        "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, "
        "centro_custo_id, entidade_id, documento, transferencia, utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?)",
        m.data, m.data_hora, m.conta_id, m.tipo, m.valor, m.descricao, m.centro_custo_id, m.entidade_id,
        m.documento, m.transferencia, m.utilizador_id);
    // Read on the same connection straight after the insert, because a further insert there would
    // change it.
    return c.ultimo_id();
}

bool referencia_reservada(std::string_view documento) {
    // The prefix alone is enough: "RH-" with no number after it is reserved too.
    return documento.starts_with("RH-") || documento.starts_with("HON-");
}

json tesouraria_movimento(Estado& e, const MovimentoIn& in) {
    Sessao s = exigir_permissao(e, "tesouraria.fluxo");
    // The direction must match exactly, because the cash flow's sums compare this text. Any other
    // value would be subtracted from a later opening balance, yet appear in neither the entries
    // nor the exits of its own period.
    if (in.tipo != "ENTRADA" && in.tipo != "SAIDA") throw erro_msg("Tipo de movimento inválido.");
    const std::string descricao = aparar(in.descricao);
    // Amounts are stored without a sign and the direction comes from `tipo`, so a negative exit
    // would raise the balance.
    if (in.valor <= 0 || descricao.empty()) throw erro_msg("Indique o valor e a descrição.");
    // A text that is no date would count in the balances but in no period of the cash flow.
    std::string data = aparar(in.data.value_or(""));
    if (data.empty())
        data = hoje_iso();
    else if (!data_iso_valida(data))
        throw erro_msg("Data do movimento inválida.");
    const auto documento = texto_aparado_opcional(in.documento);
    // Only the payroll writes these: a typed one would let its cancellation mark a paid run unpaid.
    if (documento && referencia_reservada(*documento))
        throw erro_msg("As referências RH- e HON- são reservadas aos pagamentos de salários e honorários.");

    auto c = e.pool->obter();
    // `data` may be a day in the past, while `data_hora` is always the moment of recording.
    // `transferencia` stays empty, so a later cancellation touches this row alone.
    const int64_t id = inserir_movimento_tesouraria(*c, {.data = data,
                                                         .data_hora = agora_iso(),
                                                         .conta_id = in.conta_id,
                                                         .tipo = in.tipo,
                                                         .valor = in.valor,
                                                         .descricao = descricao,
                                                         .centro_custo_id = in.centro_custo_id,
                                                         .entidade_id = in.entidade_id,
                                                         .documento = documento,
                                                         .utilizador_id = s.id});
    return json{{"id", id}};
}

json tesouraria_transferencia(Estado& e, const TransferenciaIn& in) {
    Sessao s = exigir_permissao(e, "tesouraria.fluxo");
    // A transfer within one account would leave its balance alone but inflate both its entries and
    // its exits.
    if (in.de_conta == in.para_conta || in.valor <= 0)
        throw erro_msg("Escolha contas diferentes e um valor positivo.");

    std::string descricao;
    // The trimmed copy only decides whether a text was given; the description is stored as typed.
    if (in.descricao && !aparar(*in.descricao).empty()) {
        descricao = *in.descricao;
    } else {
        std::string origem, destino;  // an account not found gives an empty name
        auto c = e.pool->obter();
        auto st = c->preparar("SELECT id, descricao FROM contas WHERE id IN (?, ?)");
        st.ligar_todos(in.de_conta, in.para_conta);
        // The query sets no order, so each row is matched to its side by id.
        while (st.passo()) {
            if (st.inteiro(0) == in.de_conta) origem = st.texto(1);
            if (st.inteiro(0) == in.para_conta) destino = st.texto(1);
        }
        descricao = "Transferência " + origem + " → " + destino;
    }
    // One record serves both sides, so they share day, time, amount and description. Only the
    // account, the direction and the link change before the second insert.
    NovoMovimentoTesouraria m{.data = hoje_iso(),
                              .data_hora = agora_iso(),
                              .conta_id = in.de_conta,
                              .tipo = "SAIDA",
                              .valor = in.valor,
                              .descricao = descricao,
                              .utilizador_id = s.id};

    // Both rows and their link belong to one transaction, since an exit without its entry would
    // make money vanish from the balances. If the second insert throws, for instance on an unknown
    // destination account, confirmar is never reached.
    auto tx = iniciar_transacao(*e.pool);
    const int64_t saida = inserir_movimento_tesouraria(tx.conexao(), m);
    m.conta_id = in.para_conta;
    m.tipo = "ENTRADA";
    m.transferencia = saida;
    inserir_movimento_tesouraria(tx.conexao(), m);
    // The exit's id is known only after its insert, so its own link is filled in here. With exit
    // 40 and entry 41, both rows end up with `transferencia` 40.
    tx->executar("UPDATE movimentos_tesouraria SET transferencia = ? WHERE id = ?", saida, saida);
    tx.confirmar();
    return json{{"id", saida}};
}

json tesouraria_anular(Estado& e, const AnularIn& in) {
    exigir_permissao(e, "tesouraria.fluxo");
    const std::string motivo = aparar(in.motivo);
    if (motivo.size() < 3) throw erro_msg("Indique o motivo da anulação.");

    // Read inside the transaction, so that two cancellations of one movement cannot both undo its effects.
    auto tx = iniciar_transacao(*e.pool);
    auto mov = tx->linha(
        "SELECT transferencia, anulado, documento, id_origem FROM movimentos_tesouraria WHERE id = ?", in.id);
    if (!mov) throw Erro::nao_encontrado();
    if ((*mov)["anulado"] == 1) throw erro_msg("O movimento já está anulado.");
    const json transferencia = (*mov)["transferencia"];
    // The column may be null, and the type test keeps the conversion to text from throwing.
    const std::string documento =
        (*mov)["documento"].is_string() ? (*mov)["documento"].get<std::string>() : "";
    const bool importado = !(*mov)["id_origem"].is_null();

    // Annulling either side of a transfer reaches both: for entry 41 linked to 40, the second
    // condition matches rows 40 and 41. A plain movement has a null link, so only its own id
    // matches.
    tx->executar(
        "UPDATE movimentos_tesouraria SET anulado = 1, motivo_anulacao = ? WHERE id = ? OR (? IS NOT NULL "
        "AND "
        "transferencia = ?)",
        motivo, in.id, transferencia, transferencia);
    // An imported movement never paid a run or fee of this installation, whatever its reference says.
    if (!importado) {
        // A reference "RH-7" marks run 7 as unpaid again. A text can start with only one of the
        // two prefixes, so at most one of these updates runs.
        if (auto n = numero_apos(documento, "RH-"))
            tx->executar("UPDATE rh_processamentos SET pago = 0 WHERE id = ?", *n);
        if (auto n = numero_apos(documento, "HON-"))
            tx->executar("UPDATE rh_honorarios SET pago = 0 WHERE id = ?", *n);
    }
    // The refunds are read before their rows are deleted below, as they hold the amounts to give
    // back.
    json devolucoes =
        tx->linhas("SELECT credito_id, valor FROM credito_devolucoes WHERE movimento_id = ?", in.id);
    // Each amount is added to the current credit, so refunds of 500 and 300 from the same document
    // restore 800. A document whose `estado` is not 'N' keeps its credit unchanged.
    for (const auto& d : devolucoes)
        tx->executar(
            "UPDATE documentos SET credito_disponivel = credito_disponivel + ? WHERE id = ? AND estado = 'N'",
            d["valor"].get<int64_t>(), d["credito_id"].get<int64_t>());
    tx->executar("DELETE FROM credito_devolucoes WHERE movimento_id = ?", in.id);
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
