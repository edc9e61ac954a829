// Treasury accounts and cost centres: the lists and the saves.
#include "services/tesouraria/contas.hpp"

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"

namespace vormali {

// Lists and saves the treasury accounts and the cost centres. The lists need only a session, the
// saves a permission. Both saves trim and check their input first, then run a single statement: an
// update when an id is given, refused if it touches no row, otherwise an insert that returns the
// new id. Account balances are not stored but worked out on each listing.
json tesouraria_contas(Estado& e) {
    sessao_atual(e);
    // The flows are summed per account before the join, so each account stays one row; the LEFT
    // JOIN and COALESCE keep accounts without flows at their opening balance. Opening 1000, an
    // ENTRADA of 500 and an outflow of 200 give 1300.
    return consultar_linhas(*e.pool,
                            "SELECT c.*, c.saldo_inicial + COALESCE(s.saldo, 0) AS saldo FROM contas c "
                            "LEFT JOIN (SELECT conta_id, SUM(CASE WHEN tipo = 'ENTRADA' THEN valor ELSE "
                            "-valor END) AS saldo FROM vw_fluxo WHERE anulado = 0 GROUP BY conta_id) s "
                            "ON s.conta_id = c.id ORDER BY c.id");
}

json tesouraria_conta_guardar(Estado& e, const ContaIn& in) {
    exigir_permissao(e, "tesouraria.fluxo");
    const std::string descricao = aparar(in.descricao);
    if (descricao.empty() || (in.tipo != "CAIXA" && in.tipo != "BANCO"))
        throw erro_msg("Indique a descrição e o tipo da conta.");
    // These defaults hold for updates too: the statement rewrites every listed column, so a caller
    // must send the values it wants kept.
    const int64_t saldo_inicial = in.saldo_inicial.value_or(0);
    const bool ativo = in.ativo.value_or(true);

    auto c = e.pool->obter();
    if (in.id) {
        // An id that names no account would otherwise answer as if it had been saved.
        if (c->executar("UPDATE contas SET descricao=?1, tipo=?2, banco=?3, agencia=?4, numero=?5, iban=?6, "
                        "saldo_inicial=?7, ativo=?8 WHERE id=?9",
                        descricao, in.tipo, in.banco, in.agencia, in.numero, in.iban, saldo_inicial, ativo,
                        *in.id) == 0)
            throw Erro::nao_encontrado();
        return json{{"id", *in.id}};
    }
    c->executar(
        "INSERT INTO contas (descricao, tipo, banco, agencia, numero, iban, saldo_inicial, ativo) VALUES "
        "(?1, "
        "?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        descricao, in.tipo, in.banco, in.agencia, in.numero, in.iban, saldo_inicial, ativo);
    return json{{"id", c->ultimo_id()}};
}

json tesouraria_centros(Estado& e) {
    sessao_atual(e);
    return consultar_linhas(*e.pool, "SELECT * FROM centros_custo ORDER BY tipo, descricao");
}

json tesouraria_centro_guardar(Estado& e, const CentroIn& in) {
    exigir_permissao(e, "tesouraria.fluxo");
    const std::string descricao = aparar(in.descricao);
    if (descricao.empty() || (in.tipo != "DESPESA" && in.tipo != "RECEITA"))
        throw erro_msg("Indique a descrição e o tipo.");

    auto c = e.pool->obter();
    if (in.id) {
        if (c->executar("UPDATE centros_custo SET descricao = ?, tipo = ?, ativo = ? WHERE id = ?", descricao,
                        in.tipo, in.ativo.value_or(true), *in.id) == 0)
            throw Erro::nao_encontrado();
        return json{{"id", *in.id}};
    }
    // `ativo` is not passed on creation, so the column's default decides it.
    c->executar("INSERT INTO centros_custo (descricao, tipo) VALUES (?, ?)", descricao, in.tipo);
    return json{{"id", c->ultimo_id()}};
}

}  // namespace vormali
