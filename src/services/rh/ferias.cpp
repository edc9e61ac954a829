// Holidays: the periods of annual leave of each employee, booked, taken or cancelled, with the days each
// counts; the periods of a year and the save of one period.
#include <string>

#include "core/permissoes.hpp"
#include "services/rh/metodos.hpp"

namespace vormali {

namespace {

constexpr const char* kPermissao = "rh.funcionarios";

// The integer written in the first four characters (an optional sign, then digits); 0 otherwise.
int64_t ano_de(const std::string& data) {
    const std::string t = data.substr(0, 4);
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size()) return 0;
    int64_t v = 0;
    for (size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return 0;
        v = v * 10 + (t[k] - '0');
    }
    return t[0] == '-' ? -v : v;
}

}  // namespace

json rh_ferias(Estado& e, const AnoIn& in) {
    exigir_permissao(e, kPermissao);
    return e.pool->linhas(
        "SELECT fe.*, f.nome FROM rh_ferias fe JOIN funcionarios f ON f.id = fe.funcionario_id WHERE fe.ano "
        "= ? "
        "ORDER BY fe.data_inicio",
        in.ano);
}

json rh_ferias_guardar(Estado& e, const FeriasIn& in) {
    exigir_permissao(e, kPermissao);
    if (in.data_inicio.size() != 10 || in.data_fim < in.data_inicio || in.dias <= 0)
        throw erro_msg("Indique as datas e o número de dias de férias.");
    const int64_t ano = ano_de(in.data_inicio);
    const std::string estado = in.estado.value_or("MARCADA");
    auto c = e.pool->obter();
    if (!c->valor<int64_t>("SELECT 1 FROM funcionarios WHERE id = ?", in.funcionario_id))
        throw Erro::nao_encontrado();
    if (in.id) {
        // A period that does not exist is refused rather than answered as saved.
        if (c->executar(
                "UPDATE rh_ferias SET funcionario_id = ?, ano = ?, data_inicio = ?, data_fim = ?, dias = ?, "
                "estado = ?, observacoes = ? WHERE id = ?",
                in.funcionario_id, ano, in.data_inicio, in.data_fim, in.dias, estado, in.observacoes,
                *in.id) == 0)
            throw Erro::nao_encontrado();
        return json{{"id", *in.id}};
    }
    c->executar(
        "INSERT INTO rh_ferias (funcionario_id, ano, data_inicio, data_fim, dias, estado, observacoes) "
        "VALUES (?, ?, "
        "?, ?, ?, ?, ?)",
        in.funcionario_id, ano, in.data_inicio, in.data_fim, in.dias, estado, in.observacoes);
    return json{{"id", c->ultimo_id()}};
}

}  // namespace vormali
