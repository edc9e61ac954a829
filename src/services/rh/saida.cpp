// The payroll's treasury exits.
#include "services/rh/saida.hpp"

#include "core/texto.hpp"

namespace vormali {

void registar_saida_rh(Conexao& c, const SaidaRh& s) {
    if (s.centro_salarios) {
        c.executar(
            "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, "
            "centro_custo_id, "
            "documento, utilizador_id)\n"
            "VALUES (?, ?, ?, 'SAIDA', ?, ?, (SELECT id FROM centros_custo WHERE descricao = 'Salários' "
            "LIMIT 1), "
            "?, ?)",
            hoje_iso(), agora_iso(), s.conta_id, s.valor, s.descricao, s.documento, s.utilizador_id);
    } else {
        c.executar(
            "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, "
            "documento, "
            "utilizador_id) VALUES (?, ?, ?, 'SAIDA', ?, ?, ?, ?)",
            hoje_iso(), agora_iso(), s.conta_id, s.valor, s.descricao, s.documento, s.utilizador_id);
    }
}

}  // namespace vormali
