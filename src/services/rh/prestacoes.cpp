// Social benefits: periods in which an employee receives a benefit; one that suspends pay keeps the employee
// out of the payroll of every month it covers whole. Listing a year, saving and deleting one.
#include <string>

#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/rh/metodos.hpp"
#include "services/rh/parametros.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "rh.funcionarios";

}  // namespace

json rh_prestacoes(Estado& e, const AnoIn& in) {
    exigir_permissao(e, kPermissao);
    return e.pool->linhas(
        "SELECT p.*, f.nome, f.numero FROM rh_prestacoes p JOIN funcionarios f ON f.id = p.funcionario_id\n"
        "WHERE substr(p.data_inicio, 1, 4) <= ?1 AND substr(p.data_fim, 1, 4) >= ?1 ORDER BY p.data_inicio "
        "DESC",
        std::to_string(in.ano));
}

json rh_prestacao_guardar(Estado& e, const PrestacaoIn& in) {
    Sessao s = exigir_permissao(e, kPermissao);
    const std::string tipo = aparar(in.tipo);
    // The payroll compares the dates as text against month bounds: only real dates make that comparison
    // mean what it says.
    if (tipo.empty() || !data_iso_valida(in.data_inicio) || !data_iso_valida(in.data_fim) ||
        in.data_fim < in.data_inicio)
        throw erro_msg("Indique o tipo e um período válido (a data final não pode ser anterior à inicial).");
    const auto observacoes = texto_aparado_opcional(in.observacoes);
    const int64_t liquido = in.liquido_mensal.value_or(0);
    const int64_t meses = in.meses.value_or(1);
    const int suspensao = in.suspensao.value_or(true) ? 1 : 0;
    auto c = e.pool->obter();
    if (!c->valor<int64_t>("SELECT 1 FROM funcionarios WHERE id = ?", in.funcionario_id))
        throw Erro::nao_encontrado();
    if (in.id) {
        auto st = c->preparar(
            "UPDATE rh_prestacoes SET funcionario_id = ?, tipo = ?, data_inicio = ?, data_fim = ?, "
            "liquido_mensal = ?, meses = ?, suspensao = ?, observacoes = ? WHERE id = ? RETURNING id");
        st.ligar_todos(in.funcionario_id, tipo, in.data_inicio, in.data_fim, liquido, meses, suspensao,
                       observacoes, *in.id);
        if (!st.passo()) throw Erro::nao_encontrado();
        const int64_t id = st.inteiro(0);
        st.executar();
        return json{{"id", id}};
    }
    c->executar(
        "INSERT INTO rh_prestacoes (funcionario_id, tipo, data_inicio, data_fim, liquido_mensal, meses, "
        "suspensao, observacoes, data, utilizador_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        in.funcionario_id, tipo, in.data_inicio, in.data_fim, liquido, meses, suspensao, observacoes,
        hoje_iso(), s.id);
    return json{{"id", c->ultimo_id()}};
}

json rh_prestacao_eliminar(Estado& e, const IdIn& in) {
    exigir_permissao(e, kPermissao);
    e.pool->executar("DELETE FROM rh_prestacoes WHERE id = ?", in.id);
    return nullptr;
}

}  // namespace vormali
