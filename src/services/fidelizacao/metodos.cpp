// The loyalty methods.
#include "services/fidelizacao/metodos.hpp"

#include <algorithm>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/fidelizacao/config.hpp"
#include "services/fidelizacao/pontos.hpp"

namespace vormali {

// Serves the loyalty settings, the customers' point balances and the manual adjustments. Balances
// come from the movements table, to which an adjustment adds a row rather than changing a total.
// The settings are read afresh on each call that needs them, so a saved change applies from the
// next call. Entity 1, the final consumer, can neither be adjusted nor pay with points.
json fidelizacao_config(Estado& e) {
    sessao_atual(e);
    return cfg_fidelizacao_json(ler_config_fidelizacao(*e.pool));
}

json fidelizacao_config_guardar(Estado& e, const json& params) {
    exigir_permissao(e, "sistema.configuracoes");
    // Null parameters count as an empty object. A field left out takes its built-in default, not
    // the stored value, so a caller must send the whole record to keep its settings.
    auto cfg = ler_cfg_fidelizacao(params.is_null() ? json::object() : params);
    if (!cfg) throw Erro::json("esperado struct Cfg");
    // The reader checks only the types, so zero and negative numbers are stopped here, even when
    // the scheme is being saved as off.
    if (cfg->compra_por_ponto < 1 || cfg->valor_ponto < 1)
        throw erro_msg("Indique quanto se compra por ponto e quanto vale cada ponto.");
    if (cfg->minimo_resgate < 1)
        throw erro_msg("O saldo mínimo para pagar com pontos é de pelo menos 1 ponto.");
    // The stored form keeps the fields in their declared order.
    const std::string valor = std::string("{\"ativa\":") + (cfg->ativa ? "true" : "false") +
                              ",\"compra_por_ponto\":" + std::to_string(cfg->compra_por_ponto) +
                              ",\"valor_ponto\":" + std::to_string(cfg->valor_ponto) +
                              ",\"minimo_resgate\":" + std::to_string(cfg->minimo_resgate) + "}";
    config_guardar(*e.pool, "fidelizacao", valor);
    return nullptr;
}

json fidelizacao_saldo(Estado& e, const FidelizacaoEntidadeIn& in) {
    sessao_atual(e);
    auto c = e.pool->obter();
    const CfgFidelizacao cfg = ler_config_fidelizacao(*c);
    const int64_t saldo = saldo_pontos(*c, in.entidade_id);
    // With 120 points at 1000 cêntimos each, `valor` is 120000; a balance below 1 is worth 0. The
    // minimum is raised to at least 1 because a stored record is read without a range check, and a
    // minimum of 0 would otherwise let an empty balance pay.
    return json{{"pontos", saldo},
                {"valor", saldo >= 1 ? saldo * cfg.valor_ponto : 0},
                {"pode_pagar",
                 cfg.ativa && in.entidade_id != 1 && saldo >= std::max<int64_t>(cfg.minimo_resgate, 1)}};
}

json fidelizacao_clientes(Estado& e, const ClientesIn& in) {
    exigir_permissao(e, "relatorios.ver");
    // The inner join lists only customers who have movements. `saldo` sums every kind, adjustments
    // included, so it can differ from `ganhos` minus `gastos`. Redemptions are negated for
    // `gastos`: a stored -30 shows as 30 spent. An empty search gives the pattern "%%", which
    // matches any name, and `?1` serves both the name and the tax number.
    return e.pool->linhas(
        "SELECT e.id, e.nome, e.nif, e.telefone, SUM(m.pontos) AS saldo, "
        "COALESCE(SUM(CASE WHEN m.tipo = 'GANHO' THEN m.pontos END), 0) AS ganhos, "
        "COALESCE(SUM(CASE WHEN m.tipo = 'RESGATE' THEN -m.pontos END), 0) AS gastos, "
        "COALESCE(SUM(CASE WHEN m.tipo = 'GANHO' THEN m.valor END), 0) AS compras, MAX(m.data_hora) AS "
        "ultimo "
        "FROM fidelizacao_movimentos m JOIN entidades e ON e.id = m.entidade_id "
        "WHERE e.nome LIKE ?1 OR e.nif LIKE ?1 GROUP BY e.id ORDER BY saldo DESC, e.nome LIMIT 500",
        "%" + aparar(in.q.value_or("")) + "%");
}

json fidelizacao_movimentos(Estado& e, const FidelizacaoEntidadeIn& in) {
    exigir_permissao(e, "relatorios.ver");
    // The left joins keep movements that have no matching document or user. The id settles the
    // order of rows with the same time, newest first.
    return e.pool->linhas(
        "SELECT m.*, d.numero_doc, u.nome AS utilizador FROM fidelizacao_movimentos m "
        "LEFT JOIN documentos d ON d.id = m.documento_id LEFT JOIN utilizadores u ON u.id = m.utilizador_id "
        "WHERE m.entidade_id = ? ORDER BY m.data_hora DESC, m.id DESC LIMIT 1000",
        in.entidade_id);
}

json fidelizacao_ajustar(Estado& e, const AjusteIn& in) {
    Sessao s = exigir_permissao(e, "sistema.configuracoes");
    if (in.pontos == 0) throw erro_msg("Indique os pontos a somar (positivos) ou a retirar (negativos).");
    // Trimmed before the length test, so blanks alone do not count as a reason.
    const std::string motivo = aparar(in.motivo);
    if (motivo.size() < 3) throw erro_msg("Indique o motivo do ajuste.");
    if (in.entidade_id == 1) throw erro_msg("O consumidor final não acumula pontos.");

    // The customer check, the movement, its audit row and the new balance all use this
    // transaction. A throw on the way leaves before `confirmar`, so no movement stays without its
    // audit row.
    auto tx = iniciar_transacao(*e.pool);
    auto nome = tx->valor<std::string>("SELECT nome FROM entidades WHERE id = ? AND tipo IN ('C', 'A')",
                                       in.entidade_id);
    if (!nome) throw erro_msg("Cliente não encontrado.");
    registar_movimento_pontos(
        tx.conexao(), {std::nullopt, "AJUSTE", motivo, agora_iso(), in.entidade_id, in.pontos, 0, s.id});
    // Only the plus needs adding, as a negative number brings its own sign: 25 gives "+25" and -10
    // gives "-10".
    const std::string pontos = (in.pontos > 0 ? "+" : "") + std::to_string(in.pontos);
    registar_auditoria_simples(tx.conexao(), s.id, "PONTOS",
                               *nome + ": " + pontos + " pontos (" + motivo + ")");
    // Read on the transaction's own connection, so the balance already includes the movement just
    // added, although it is not yet committed.
    const int64_t saldo = saldo_pontos(tx.conexao(), in.entidade_id);
    tx.confirmar();
    return json{{"saldo", saldo}};
}

}  // namespace vormali
