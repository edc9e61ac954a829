// Salary advances: the advance, its repayment as monthly changes of rubric "102" spread over 1 to 24
// consecutive months, and, when the money left a treasury account, that exit.
#include <string>

#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"
#include "services/rh/saida.hpp"

namespace vormali {

// Works in two stages: the repayment plan is computed in memory, then one transaction checks its
// months and writes the advance, one change per instalment and the optional treasury exit. Replies
// with the id of the advance.
json rh_adiantamento(Estado& e, const AdiantamentoIn& in) {
    Sessao s = exigir_permissao(e, "rh.processamento");
    if (in.valor <= 0 || in.parcelas < 1 || in.parcelas > 24 || in.mes < 1 || in.mes > 12)
        throw erro_msg("Indique o valor, o número de parcelas (1 a 24) e o mês inicial.");
    // The name serves twice: its absence means there is no such employee, and it words the
    // treasury exit below.
    auto nome = e.pool->valor<std::string>("SELECT nome FROM funcionarios WHERE id = ?", in.funcionario_id);
    if (!nome) throw Erro::nao_encontrado();

    struct Parcela {
        int64_t ano;
        int64_t mes;
        int64_t valor;
    };
    std::vector<Parcela> plano;
    // Integer division rounds down, so the last instalment takes the remainder and the plan adds
    // up to exactly `valor`: 1000 in 3 gives 333, 333 and 334.
    const int64_t a = in.valor / in.parcelas;
    for (int64_t i = 0; i < in.parcelas; ++i) {
        // Months counted from zero, so that the division carries into the next year: from month
        // 11, the third instalment has t = 12, which is month 1 of `ano` + 1.
        const int64_t t = in.mes - 1 + i;
        plano.push_back(
            {in.ano + t / 12, t % 12 + 1, i + 1 < in.parcelas ? a : in.valor - a * (in.parcelas - 1)});
    }

    auto tx = iniciar_transacao(*e.pool);
    Conexao& c = tx.conexao();
    // An instalment in a month already processed would never be deducted.
    for (const auto& p : plano)
        if (mes_processado(c, p.ano, p.mes))
            throw erro_msg("O mês " + mes_barra_ano(p.ano, p.mes) +
                           " já foi processado. Escolha outro mês para a primeira parcela.");
    const std::string hoje = hoje_iso();
    c.executar(
        "INSERT INTO rh_adiantamentos (funcionario_id, data, valor, parcelas, ano_inicio, mes_inicio, "
        "descricao, "
        "conta_id, utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        in.funcionario_id, hoje, in.valor, in.parcelas, in.ano, in.mes, in.descricao, in.conta_id, s.id);
    // Read before the instalments are inserted, since those inserts produce ids of their own.
    const int64_t id = c.ultimo_id();
    for (size_t i = 0; i < plano.size(); ++i)
        c.executar(
            "INSERT INTO rh_alteracoes (funcionario_id, ano, mes, rubrica, quantidade, valor, descricao, "
            "data, "
            "adiantamento_id) VALUES (?, ?, ?, '102', 0, ?, ?, ?, ?)",
            in.funcionario_id, plano[i].ano, plano[i].mes, plano[i].valor,
            "Adiantamento — parcela " + std::to_string(i + 1) + "/" + std::to_string(in.parcelas), hoje, id);
    // The exit is for the whole advance, however many instalments repay it.
    if (in.conta_id)
        registar_saida_rh(c, SaidaRh{*in.conta_id, in.valor, "Adiantamento salarial — " + *nome, false,
                                     std::nullopt, s.id});
    tx.confirmar();
    return json{{"id", id}};
}

}  // namespace vormali
