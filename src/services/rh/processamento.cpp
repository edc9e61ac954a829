// Payroll runs: the monthly run stored with its payslips and lines, the simulation that shows the same
// computation, the list of runs, the payment through the treasury and the cancellation of an unpaid run.
#include "auditoria/selo.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/calculo.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"
#include "services/rh/saida.hpp"

namespace vormali {

namespace {

// Each of the five public methods below asks for this permission before it touches the database.
constexpr const char* kPermissao = "rh.processamento";

json quantidade_json(const std::optional<double>& q) {
    return q ? json(*q) : json(nullptr);
}

// The employee row may lack a column. find is needed because operator[] on a const json must not
// be given an absent key; here a missing column becomes null and is stored as such.
json campo_ou_nulo(const json& linha, const char* coluna) {
    auto it = linha.find(coluna);
    return it == linha.end() ? json(nullptr) : *it;
}

}  // namespace

json rh_processar(Estado& e, const MesIn& in) {
    Sessao s = exigir_permissao(e, kPermissao);
    if (in.mes < 1 || in.mes > 12) throw erro_msg("Mês inválido.");
    // Refuses early, without opening a write transaction. The borrowed connection is a temporary
    // that ends with this statement, before the transaction takes its own.
    if (mes_processado(*e.pool->obter(), in.ano, in.mes)) throw erro_msg("Este mês já foi processado.");

    // The month is tested again, computed and stored on the write transaction's connection: the changes
    // marked processed below are exactly those the payslips paid.
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    // Another run of the same month may have been stored since the first test, so only this one,
    // made inside the transaction, decides.
    if (mes_processado(c, in.ano, in.mes)) throw erro_msg("Este mês já foi processado.");
    auto recibos = calcular_salarios(c, in.ano, in.mes);
    // Thrown before the first insert, so a month without payslips gets no run and stays open.
    if (recibos.empty()) throw erro_msg("Não há funcionários activos para processar.");
    // The sum of the net amounts: payslips of 150000 and 220000 give 370000. It is stored with the
    // run, and rh_pagar pays this stored figure without adding up the payslips again.
    int64_t total = 0;
    for (const auto& r : recibos)
        total += r.liquido;

    // estado and pago are not given, so the table itself must supply them: mes_processado,
    // rh_pagar and rh_anular rely on a new run reading 'PROCESSADO' and 0.
    c.executar(
        "INSERT INTO rh_processamentos (ano, mes, data, utilizador_id, total_liquido) VALUES (?, ?, ?, ?, ?)",
        in.ano, in.mes, agora_iso(), s.id, total);
    // Read before any payslip is inserted, since each later insert changes the last id.
    const int64_t id = c.ultimo_id();
    for (const auto& r : recibos) {
        const json& f = r.funcionario;
        {
            // The employee's data is copied into the payslip, so a later change of name,
            // department or bank leaves stored payslips as they were. Columns, markers and the
            // values bound below are matched by position only: a new column must be added at the
            // same place in all three.
            auto st = c.preparar(
                "INSERT INTO rh_recibos (processamento_id, funcionario_id, numero, nome, nif, inss_numero, "
                "departamento, funcao, categoria, provincia, municipio,\n"
                "banco, iban, salario_base, total_remuneracoes, base_inss, inss_trabalhador, "
                "inss_empregador, "
                "base_irt, irt, total_descontos, liquido) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            st.ligar_todos(
                id, campo_ou_nulo(f, "id"), campo_ou_nulo(f, "numero"), campo_ou_nulo(f, "nome"),
                campo_ou_nulo(f, "nif"), campo_ou_nulo(f, "inss_numero"), campo_ou_nulo(f, "departamento"),
                campo_ou_nulo(f, "funcao"), campo_ou_nulo(f, "categoria"), campo_ou_nulo(f, "provincia"),
                campo_ou_nulo(f, "municipio"), campo_ou_nulo(f, "banco"), campo_ou_nulo(f, "iban"),
                campo_ou_nulo(f, "salario_base"), r.total_remuneracoes, r.base_inss, r.inss_trabalhador,
                r.inss_empregador, r.base_irt, r.irt, r.total_descontos, r.liquido);
            st.executar();
        }
        // Taken between the payslip and its lines, because the first line inserted would replace
        // it as the last id.
        const int64_t recibo_id = c.ultimo_id();
        for (const auto& l : r.linhas)
            c.executar(
                "INSERT INTO rh_recibo_linhas (recibo_id, rubrica, descricao, tipo, quantidade, valor) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                recibo_id, l.rubrica, l.descricao, l.tipo, l.quantidade, l.valor);
    }
    // Every pending change of the month is closed with it, also one of an employee who got no payslip.
    c.executar("UPDATE rh_alteracoes SET processado = 1 WHERE ano = ? AND mes = ? AND processado = 0", in.ano,
               in.mes);
    // Written on the transaction's connection and before the commit, so the audit entry belongs to
    // the same transaction as the run it records.
    registar_auditoria_simples(c, s.id, "RH_PROCESSAR", mes_barra_ano(in.ano, in.mes));
    tx.confirmar();
    return json{{"id", id}, {"funcionarios", static_cast<int64_t>(recibos.size())}, {"total_liquido", total}};
}

// Uses a plain connection and no transaction, as nothing is written. The amounts come from
// calcular_salarios, as in rh_processar, so a change to the calculation shows up in both.
json rh_simular(Estado& e, const MesIn& in) {
    exigir_permissao(e, kPermissao);
    auto recibos = calcular_salarios(*e.pool->obter(), in.ano, in.mes);
    json r = json::array();
    for (const auto& rc : recibos) {
        const json& f = rc.funcionario;
        json linhas = json::array();
        for (const auto& l : rc.linhas)
            linhas.push_back(json{{"rubrica", l.rubrica},
                                  {"descricao", l.descricao},
                                  {"tipo", l.tipo},
                                  {"quantidade", quantidade_json(l.quantidade)},
                                  {"valor", l.valor}});
        r.push_back(json{{"funcionario_id", campo_ou_nulo(f, "id")},
                         {"nome", campo_ou_nulo(f, "nome")},
                         {"departamento", campo_ou_nulo(f, "departamento")},
                         {"funcao", campo_ou_nulo(f, "funcao")},
                         {"salario_base", campo_ou_nulo(f, "salario_base")},
                         {"total_remuneracoes", rc.total_remuneracoes},
                         {"base_inss", rc.base_inss},
                         {"inss_trabalhador", rc.inss_trabalhador},
                         {"inss_empregador", rc.inss_empregador},
                         {"base_irt", rc.base_irt},
                         {"irt", rc.irt},
                         {"total_descontos", rc.total_descontos},
                         {"liquido", rc.liquido},
                         {"linhas", std::move(linhas)}});
    }
    return r;
}

json rh_processamentos(Estado& e) {
    exigir_permissao(e, kPermissao);
    // Tax and social security totals are summed from the payslips on each call, with 0 for a run
    // that has none. total_inss joins both shares: 3000 from the worker and 8000 from the employer
    // give 11000. The final order by id puts a repeated run of a month before the cancelled one.
    return consultar_linhas(
        *e.pool,
        "SELECT p.*, u.nome AS utilizador, (SELECT COUNT(*) FROM rh_recibos r WHERE r.processamento_id = "
        "p.id) "
        "AS recibos,\n"
        "(SELECT COALESCE(SUM(irt), 0) FROM rh_recibos r WHERE r.processamento_id = p.id) AS total_irt,\n"
        "(SELECT COALESCE(SUM(inss_trabalhador + inss_empregador), 0) FROM rh_recibos r WHERE "
        "r.processamento_id = p.id) AS total_inss\n"
        "FROM rh_processamentos p JOIN utilizadores u ON u.id = p.utilizador_id ORDER BY p.ano DESC, p.mes "
        "DESC, p.id DESC");
}

json rh_pagar(Estado& e, const PagarIn& in) {
    Sessao s = exigir_permissao(e, kPermissao);
    constexpr const char* kNaoPagavel = "Este processamento não pode ser pago (anulado ou já pago).";
    // This first read is what tells an unknown run from one that cannot be paid; the update below
    // matches no row in either case.
    auto run = e.pool->linha("SELECT estado, pago FROM rh_processamentos WHERE id = ?", in.id);
    if (!run) throw Erro::nao_encontrado();
    if ((*run)["estado"] != "PROCESSADO" || (*run)["pago"] == 1) throw erro_msg(kNaoPagavel);

    // The state decides again inside the transaction: of two payments (or a payment and a cancellation)
    // started together, only the first to write goes through.
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    if (c.executar(
            "UPDATE rh_processamentos SET pago = 1 WHERE id = ? AND estado = 'PROCESSADO' AND pago = 0",
            in.id) == 0)
        throw erro_msg(kNaoPagavel);
    // Dereferenced without a test because the update just above matched this row in the same
    // transaction.
    auto p = c.linha("SELECT ano, mes, total_liquido FROM rh_processamentos WHERE id = ?", in.id);
    const int64_t ano = (*p)["ano"].get<int64_t>();
    const int64_t mes = (*p)["mes"].get<int64_t>();
    // The movement is registered in the transaction that sets pago, so the commit takes both
    // together. Run 12 of March 2026 gives the description "Salários 03/2026" and the reference
    // "RH-12".
    registar_saida_rh(
        c, SaidaRh{in.conta_id, (*p)["total_liquido"].get<int64_t>(), "Salários " + mes_barra_ano(ano, mes),
                   true, "RH-" + std::to_string(in.id), s.id});
    tx.confirmar();
    return nullptr;
}

json rh_anular(Estado& e, const AnularIn& in) {
    Sessao s = exigir_permissao(e, kPermissao);
    const std::string motivo = aparar(in.motivo);
    // Measured after trimming and in bytes, not letters: "  ab " counts as 2 and is refused, while
    // an accented letter in UTF-8 counts as 2 by itself.
    if (motivo.size() < 3) throw erro_msg("Indique o motivo.");
    constexpr const char* kJaAnulado = "O processamento já está anulado.";
    constexpr const char* kPago =
        "Os salários deste mês já foram pagos. Anule primeiro o movimento de pagamento na tesouraria.";
    // Throws the message that fits the run, or returns if it can be cancelled. The state is tested
    // first, so a cancelled run is reported as such whatever pago holds. Used before and inside
    // the transaction, so both refusals read the same.
    auto recusa = [&](const json& run) {
        if (run["estado"] != "PROCESSADO") throw erro_msg(kJaAnulado);
        if (run["pago"] == 1) throw erro_msg(kPago);
    };
    auto run = e.pool->linha("SELECT estado, pago FROM rh_processamentos WHERE id = ?", in.id);
    if (!run) throw Erro::nao_encontrado();
    recusa(*run);

    // Decided again inside the transaction, as for the payment.
    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    if (c.executar("UPDATE rh_processamentos SET estado = 'ANULADO', motivo_anulacao = ? "
                   "WHERE id = ? AND estado = 'PROCESSADO' AND pago = 0",
                   motivo, in.id) == 0) {
        // No row was changed, so the run is read again to find out why: a payment made since the
        // first read now gives the message about paid salaries.
        auto agora = c.linha("SELECT estado, pago FROM rh_processamentos WHERE id = ?", in.id);
        if (!agora) throw Erro::nao_encontrado();
        recusa(*agora);
        // Reached when the row passes both tests of recusa although the update did not match it,
        // for instance with a NULL in pago. Without this throw the method would go on as if the
        // run had been cancelled.
        throw erro_msg(kJaAnulado);
    }
    auto p = c.linha("SELECT ano, mes FROM rh_processamentos WHERE id = ?", in.id);
    const int64_t ano = (*p)["ano"].get<int64_t>();
    const int64_t mes = (*p)["mes"].get<int64_t>();
    // Undoes the closing done by rh_processar, for the whole month and all employees, so that the
    // changes are open for a new run. Payslips and lines are not deleted, and rh_recibos can still
    // show the cancelled run.
    c.executar("UPDATE rh_alteracoes SET processado = 0 WHERE ano = ? AND mes = ?", ano, mes);
    // The entry joins the month and the trimmed reason, as in "03/2026: valores errados".
    registar_auditoria_simples(c, s.id, "RH_ANULAR", mes_barra_ano(ano, mes) + ": " + motivo);
    tx.confirmar();
    return nullptr;
}

}  // namespace vormali
