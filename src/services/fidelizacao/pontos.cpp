// The loyalty ledger services that document issue and cancellation call inside their transaction.
#include "services/fidelizacao/pontos.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/db.hpp"
#include "core/erro.hpp"

namespace vormali {

namespace {

// x rounded half away from zero; not a number counts as 0, beyond the 64-bit range as its bound.
int64_t arredondar_pontos(double x) {
    // This test comes first because every ordered comparison with NaN is false: it would pass both
    // bounds and reach the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    // The literal has no exact double and becomes 2^63, so >= also catches 2^63 itself, the first
    // value the cast could not hold. The cast below therefore only sees values that fit.
    if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

}  // namespace

int64_t saldo_pontos(Conexao& c, int64_t entidade_id) {
    // An aggregate without GROUP BY yields one row even for a customer with no movements; COALESCE
    // turns its NULL sum into 0.
    return c
        .valor<int64_t>("SELECT COALESCE(SUM(pontos), 0) FROM fidelizacao_movimentos WHERE entidade_id = ?",
                        entidade_id)
        .value_or(0);
}

int64_t validar_pagamento_pontos(Conexao& c, const CfgFidelizacao& cfg, int64_t entidade_id, int64_t valor) {
    if (!cfg.ativa)
        throw erro_msg("A fidelização de clientes não está activa: não se pode pagar com pontos.");
    const int64_t saldo = saldo_pontos(c, entidade_id);
    // At least 1 even when the settings say 0, so a customer whose balance is 0 or negative is
    // refused here.
    const int64_t minimo = std::max<int64_t>(cfg.minimo_resgate, 1);
    if (saldo < minimo)
        throw erro_msg("O cliente tem " + std::to_string(saldo) +
                       " pontos: só pode pagar com pontos a partir de " + std::to_string(minimo) + ".");
    // Keeps the divisor below at 1 or more, whatever the settings hold.
    const int64_t valor_ponto = std::max<int64_t>(cfg.valor_ponto, 1);
    // Integer ceiling: 1050 cêntimos at 100 per point gives (1050 + 99) / 100 = 11 points, since
    // 10 would not cover the amount. A negative amount counts as 0.
    const int64_t necessarios = (std::max<int64_t>(valor, 0) + valor_ponto - 1) / valor_ponto;
    if (necessarios > saldo)
        throw erro_msg("Pontos insuficientes: este pagamento precisa de " + std::to_string(necessarios) +
                       " pontos e o cliente tem " + std::to_string(saldo) + ".");
    return necessarios;
}

void registar_movimento_pontos(Conexao& c, const MovimentoPontos& m) {
    // Callers rely on this and pass computed amounts without testing them: a sale paid without
    // points, or a purchase too small to earn one, leaves no row.
    if (m.pontos == 0) return;
    c.executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, documento_id, data_hora, tipo, pontos, valor, "
        "descricao, "
        "utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        m.entidade_id, m.documento_id, m.data_hora, m.tipo, m.pontos, m.valor, m.descricao, m.utilizador_id);
}

void registar_pontos_venda(Conexao& c, const CfgFidelizacao& cfg, std::string_view numero_doc,
                           std::string_view data_hora, int64_t documento_id, int64_t entidade_id,
                           int64_t valor_devido, int64_t valor_pontos, int64_t pontos_gastar,
                           std::optional<int64_t> utilizador_id, bool ganha) {
    // The count arrives positive and is stored negative. This row precedes the test of the scheme
    // below, so spent points are recorded whatever that test decides.
    registar_movimento_pontos(
        c, {documento_id, "RESGATE", "Pagamento de " + std::string(numero_doc), std::string(data_hora),
            entidade_id, -pontos_gastar, valor_pontos, utilizador_id});
    // The last condition also protects the division below from a zero divisor.
    if (!ganha || !cfg.ativa || cfg.compra_por_ponto < 1) return;
    // The part paid with points earns nothing: 10000 due with 2500 paid in points leaves 7500,
    // which at 1000 per point earns 7 points.
    const int64_t base = std::max<int64_t>(valor_devido - valor_pontos, 0);
    registar_movimento_pontos(
        c, {documento_id, "GANHO", "Compra " + std::string(numero_doc), std::string(data_hora), entidade_id,
            base / cfg.compra_por_ponto, base, utilizador_id});
}

int64_t estornar_pontos_nota_credito(Conexao& c, std::string_view numero_nc, std::string_view data_hora,
                                     int64_t nc_id, int64_t entidade_id, int64_t origem_id,
                                     int64_t total_origem, int64_t total_nc,
                                     std::optional<int64_t> utilizador_id) {
    // The origin total is the divisor of the share computed below.
    if (entidade_id == 1 || total_origem < 1) return 0;

    // Spent points are stored negative, so they are negated here; earned points, spent points and
    // the value paid then all read as positive amounts in the arithmetic below.
    auto origem = c.preparar(
        "SELECT COALESCE(SUM(CASE WHEN tipo = 'GANHO' THEN pontos END), 0), "
        "COALESCE(SUM(CASE WHEN tipo = 'RESGATE' THEN -pontos END), 0), "
        "COALESCE(SUM(CASE WHEN tipo = 'RESGATE' THEN valor END), 0) "
        "FROM fidelizacao_movimentos WHERE documento_id = ?");
    origem.ligar(1, origem_id);
    origem.passo();
    const int64_t ganhos = origem.inteiro(0), gastos = origem.inteiro(1), pago = origem.inteiro(2);
    if (ganhos == 0 && gastos == 0) return 0;

    // What other credit notes of the same origin, not annulled, already reversed.
    auto outras = c.preparar(
        "SELECT COALESCE(SUM(CASE WHEN m.tipo = 'ESTORNO' THEN -m.pontos END), 0), "
        "COALESCE(SUM(CASE WHEN m.tipo = 'DEVOLUCAO' THEN m.pontos END), 0), "
        "COALESCE(SUM(CASE WHEN m.tipo = 'DEVOLUCAO' THEN m.valor END), 0) "
        "FROM fidelizacao_movimentos m JOIN documentos d ON d.id = m.documento_id "
        "WHERE d.doc_origem_id = ? AND d.estado <> 'A' AND d.id <> ?");
    outras.ligar(1, origem_id);
    // Leaves this note's own rows out, so only its siblings reduce what can still be reversed.
    outras.ligar(2, nc_id);
    outras.passo();
    const int64_t estornados = outras.inteiro(0), devolvidos = outras.inteiro(1),
                  valor_devolvido = outras.inteiro(2);

    // Capped at 1, so a note larger than its origin reverses at most the whole.
    const double razao =
        static_cast<double>(std::min(total_nc, total_origem)) / static_cast<double>(total_origem);
    // The cap absorbs rounding across partial notes: with 5 points earned and two notes of half
    // each, the first takes round(2.5) = 3 and the second min(3, 5 - 3) = 2, so the total stays 5.
    const int64_t retirar = std::max<int64_t>(
        0, std::min(arredondar_pontos(static_cast<double>(ganhos) * razao), ganhos - estornados));
    const int64_t devolver = std::max<int64_t>(
        0, std::min(arredondar_pontos(static_cast<double>(gastos) * razao), gastos - devolvidos));
    // Besides what is left of the value paid, the note's own total is a limit, so the value given
    // back cannot exceed the note.
    const int64_t valor_volta = std::max<int64_t>(
        0,
        std::min({arredondar_pontos(static_cast<double>(pago) * razao), pago - valor_devolvido, total_nc}));

    const std::string numero(numero_nc);
    registar_movimento_pontos(c, {nc_id, "ESTORNO", "Nota de crédito " + numero, std::string(data_hora),
                                  entidade_id, -retirar, total_nc, utilizador_id});
    registar_movimento_pontos(c, {nc_id, "DEVOLUCAO", "Devolvidos por " + numero, std::string(data_hora),
                                  entidade_id, devolver, valor_volta, utilizador_id});
    // The value can be positive while the points round to 0: 1 point worth 100 at a share of 0.4
    // gives 0 points and 40 cêntimos. No row was written then, so nothing may be reported as given
    // back.
    return devolver >= 1 ? valor_volta : 0;
}

void anular_pontos_documento(Conexao& c, int64_t documento_id, std::string_view numero_doc,
                             std::string_view data_hora, std::optional<int64_t> utilizador_id) {
    // Rows of -20 and 7 sum to -13 and get a compensating 13. That brings the document's sum to 0,
    // so HAVING makes a repeated call insert nothing.
    c.executar(
        "INSERT INTO fidelizacao_movimentos (entidade_id, documento_id, data_hora, tipo, pontos, valor, "
        "descricao, "
        "utilizador_id) SELECT entidade_id, documento_id, ?, 'ANULACAO', -SUM(pontos), 0, ?, ? "
        "FROM fidelizacao_movimentos WHERE documento_id = ? GROUP BY entidade_id, documento_id HAVING "
        "SUM(pontos) <> 0",
        data_hora, "Anulação de " + std::string(numero_doc), utilizador_id, documento_id);
}

}  // namespace vormali
