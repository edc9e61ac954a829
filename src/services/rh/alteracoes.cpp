// Monthly changes: the lines of variable pay or deduction an employee gets in one month's payroll; listing a
// month, entering one change and deleting an unprocessed one.
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "rh.processamento";

}  // namespace

json rh_alteracoes(Estado& e, const MesIn& in) {
    exigir_permissao(e, kPermissao);
    return e.pool->linhas(
        "SELECT a.*, f.nome, r.descricao AS rubrica_desc, r.tipo FROM rh_alteracoes a\n"
        "JOIN funcionarios f ON f.id = a.funcionario_id JOIN rh_rubricas r ON r.codigo = a.rubrica\n"
        "WHERE a.ano = ? AND a.mes = ? ORDER BY f.nome COLLATE PT, r.ordem",
        in.ano, in.mes);
}

json rh_alteracao_guardar(Estado& e, const AlteracaoIn& in) {
    exigir_permissao(e, kPermissao);
    if (in.mes < 1 || in.mes > 12) throw erro_msg("Mês inválido.");
    // The closed-month test and the insert share one write transaction, so a run committed in between
    // cannot leave a change in a month it already paid.
    auto tx = iniciar_transacao(*e.pool);
    if (mes_processado(tx.conexao(), in.ano, in.mes))
        throw erro_msg("Este mês já foi processado. Anule o processamento para fazer alterações.");
    if (!tx->valor<std::string>("SELECT codigo FROM rh_rubricas WHERE codigo = ?", in.rubrica))
        throw erro_msg("Rubrica inválida.");
    if (!tx->valor<int64_t>("SELECT 1 FROM funcionarios WHERE id = ?", in.funcionario_id))
        throw Erro::nao_encontrado();
    const double q = in.quantidade.value_or(0);
    const int64_t v = in.valor.value_or(0);
    if (!(q > 0) && v <= 0 && in.rubrica != "004" && in.rubrica != "005")
        throw erro_msg("Indique a quantidade ou o valor.");
    tx->executar(
        "INSERT INTO rh_alteracoes (funcionario_id, ano, mes, rubrica, quantidade, valor, descricao, data) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        in.funcionario_id, in.ano, in.mes, in.rubrica, q, v, texto_aparado_opcional(in.descricao),
        hoje_iso());
    const int64_t id = tx->ultimo_id();
    tx.confirmar();
    return json{{"id", id}};
}

json rh_alteracao_eliminar(Estado& e, const IdIn& in) {
    exigir_permissao(e, kPermissao);
    if (e.pool->executar("DELETE FROM rh_alteracoes WHERE id = ? AND processado = 0", in.id) == 0)
        throw erro_msg("Não é possível eliminar uma alteração já processada.");
    return nullptr;
}

}  // namespace vormali
