// Self-employed fees: a base fee per month, day or hour times the quantity worked, less a flat IRT
// withholding; the month's fees, processing one, cancelling it while unpaid and paying it once through the
// treasury.
#include <string>

#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"
#include "services/rh/saida.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "rh.processamento";

}  // namespace

// The month's fees include cancelled ones, as the state is not filtered. `independentes` lists the
// active self-employed for whom a fee can be processed.
json rh_honorarios(Estado& e, const MesIn& in) {
    exigir_permissao(e, kPermissao);
    auto c = e.pool->obter();
    json r = json::object();
    r["honorarios"] = c->linhas(
        "SELECT h.*, f.nome, f.nif, f.numero FROM rh_honorarios h JOIN funcionarios f ON f.id = "
        "h.funcionario_id "
        "WHERE h.ano = ? AND h.mes = ? ORDER BY h.id",
        in.ano, in.mes);
    r["independentes"] = c->linhas(
        "SELECT id, nome, numero, nif, honorario, tipo_honorario FROM funcionarios WHERE ativo = 1 AND "
        "independente = 1 ORDER BY nome COLLATE PT");
    // Same key and same figure as in rh_honorario_processar, so the rate shown is the one that
    // will be applied.
    r["irt_pct"] = config_numero_rh(*c, "rh.irt_independentes", 6.5);
    return r;
}

// The input and the worker's record are checked first, and the transaction is opened only for the
// duplicate check and the insert. The row keeps its own base, quantity, rate and amounts, so a
// later change to the record or the rate does not alter a processed fee.
json rh_honorario_processar(Estado& e, const HonorarioIn& in) {
    Sessao s = exigir_permissao(e, kPermissao);
    if (in.mes < 1 || in.mes > 12 || in.quantidade < 0) throw erro_msg("Indique o mês e a quantidade.");
    auto f =
        e.pool->linha("SELECT independente, honorario, tipo_honorario, nome FROM funcionarios WHERE id = ?",
                      in.funcionario_id);
    if (!f) throw Erro::nao_encontrado();
    if ((*f)["independente"] != 1)
        throw erro_msg("Os honorários só se processam para trabalhadores por conta própria.");
    // A base sent with the request replaces the one on the record. Sending 0 is refused below and
    // does not fall back to the record.
    const int64_t base = in.valor_base ? *in.valor_base : (*f)["honorario"].get<int64_t>();
    if (base <= 0) throw erro_msg("Indique o valor do honorário na ficha do trabalhador ou no lançamento.");
    const std::string tipo = (*f)["tipo_honorario"].get<std::string>();
    const bool mensal = tipo == "MENSAL";
    // Only a monthly fee may come without a quantity; for it, 0 is read as one month further down.
    if (!mensal && !(in.quantidade > 0)) throw erro_msg("Indique o número de dias ou de horas.");

    // The monthly-duplicate count and the insert share one write transaction: two processings of the same
    // month make one monthly fee.
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    // Fees by day or hour may repeat within a month. A cancelled monthly fee does not count, so it
    // can be processed again; a paid one does, because paying leaves `estado` at PROCESSADO.
    if (mensal &&
        c.valor<int64_t>("SELECT COUNT(*) FROM rh_honorarios WHERE funcionario_id = ? AND ano = ? AND "
                         "mes = ? AND tipo = 'MENSAL' AND estado = 'PROCESSADO'",
                         in.funcionario_id, in.ano, in.mes)
                .value_or(0) > 0)
        throw erro_msg("O honorário mensal deste trabalhador já foi processado neste mês.");
    const double pct = config_numero_rh(c, "rh.irt_independentes", 6.5);
    // A quantity sent for a monthly fee is still respected: 0.5 gives half a month.
    const double q = mensal && in.quantidade == 0 ? 1.0 : in.quantidade;
    // 3 days at 20000 are 60000 gross; 6.5% withheld is 3900 and the net is 56100. Taking the net
    // by subtraction makes tax and net add up to the gross exactly, whatever the rounding.
    const int64_t iliquido = arredondar(static_cast<double>(base) * q);
    const int64_t irt = arredondar(static_cast<double>(iliquido) * pct / 100);
    const int64_t liquido = iliquido - irt;
    c.executar(
        "INSERT INTO rh_honorarios (funcionario_id, data, ano, mes, tipo, valor_base, quantidade, iliquido, "
        "irt_pct, "
        "irt, liquido, descricao, utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        in.funcionario_id, hoje_iso(), in.ano, in.mes, tipo, base, q, iliquido, pct, irt, liquido,
        texto_aparado_opcional(in.descricao), s.id);
    const int64_t id = c.ultimo_id();
    tx.confirmar();
    return json{{"id", id}, {"iliquido", iliquido}, {"irt", irt}, {"liquido", liquido}};
}

json rh_honorario_anular(Estado& e, const AnularIn& in) {
    exigir_permissao(e, kPermissao);
    constexpr const char* kJaAnulado = "O honorário já está anulado.";
    constexpr const char* kPago = "O honorário já foi pago: anule primeiro o pagamento no Fluxo de Caixa.";
    // Used on the first read and again when the update finds nothing, so both give the same
    // messages. Cancelled is tested before paid.
    auto recusa = [&](const json& h) {
        if (h["estado"] != "PROCESSADO") throw erro_msg(kJaAnulado);
        if (h["pago"] == 1) throw erro_msg(kPago);
    };
    auto h = e.pool->linha("SELECT estado, pago FROM rh_honorarios WHERE id = ?", in.id);
    if (!h) throw Erro::nao_encontrado();
    recusa(*h);
    const std::string motivo = aparar(in.motivo);
    // Measured after trimming, so spaces do not make up the three characters.
    if (motivo.size() < 3) throw erro_msg("Indique o motivo da anulação.");

    // Decided again inside the transaction: a payment that got in first wins.
    auto tx = iniciar_transacao(*e.pool);
    // The WHERE repeats the conditions of `recusa`, so no row changed means the fee was paid,
    // cancelled or removed since the first read. Reading it again finds which message applies.
    if (tx->executar(
            "UPDATE rh_honorarios SET estado = 'ANULADO', motivo_anulacao = ? WHERE id = ? AND estado = "
            "'PROCESSADO' AND pago = 0",
            motivo, in.id) == 0) {
        auto agora = tx->linha("SELECT estado, pago FROM rh_honorarios WHERE id = ?", in.id);
        if (!agora) throw Erro::nao_encontrado();
        recusa(*agora);
        // Reached only if the second read shows nothing to refuse; an update that changed no row
        // must not end as a success.
        throw erro_msg(kJaAnulado);
    }
    tx.confirmar();
    return nullptr;
}

// The fee is marked as paid and the treasury exit written on the same connection and transaction,
// so neither is kept without the other.
json rh_honorario_pagar(Estado& e, const PagarIn& in) {
    Sessao s = exigir_permissao(e, kPermissao);
    constexpr const char* kNaoPagavel = "Este honorário não pode ser pago (anulado ou já pago).";
    auto h = e.pool->linha(
        "SELECT h.estado, h.pago, h.liquido, h.mes, h.ano, f.nome FROM rh_honorarios h JOIN funcionarios f "
        "ON f.id = "
        "h.funcionario_id WHERE h.id = ?",
        in.id);
    if (!h) throw Erro::nao_encontrado();
    if ((*h)["estado"] != "PROCESSADO" || (*h)["pago"] == 1) throw erro_msg(kNaoPagavel);

    // The state decides again inside the transaction: of two payments started together, one writes the exit.
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    // Marking comes before the exit: the second of two payments changes no row and stops here,
    // before any money is recorded.
    if (c.executar("UPDATE rh_honorarios SET pago = 1 WHERE id = ? AND estado = 'PROCESSADO' AND pago = 0",
                   in.id) == 0)
        throw erro_msg(kNaoPagavel);
    const std::string nome = (*h)["nome"].is_string() ? (*h)["nome"].get<std::string>() : std::string();
    // The net amount leaves the account, not the gross. The reference is built from the fee's id:
    // fee 42 gives "HON-42".
    registar_saida_rh(
        c, SaidaRh{in.conta_id, (*h)["liquido"].get<int64_t>(),
                   "Honorários " + mes_barra_ano((*h)["ano"].get<int64_t>(), (*h)["mes"].get<int64_t>()) +
                       " — " + nome,
                   true, "HON-" + std::to_string(in.id), s.id});
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
