// The payroll's treasury exits.
#include "services/rh/saida.hpp"

#include "core/texto.hpp"
#include "services/tesouraria/movimentos.hpp"

namespace vormali {

// Records a payroll payment as a single outgoing treasury movement. The cost centre is looked up
// first and stays unset when centro_salarios is false, so a payment without it costs no query.
// Lookup and insert share the connection passed in, and nothing is committed here.
void registar_saida_rh(Conexao& c, const SaidaRh& s) {
    std::optional<int64_t> centro;
    if (s.centro_salarios)
        centro = c.valor<int64_t>("SELECT id FROM centros_custo WHERE descricao = 'Salários' LIMIT 1");
    inserir_movimento_tesouraria(c, {.data = hoje_iso(),
                                     .data_hora = agora_iso(),
                                     .conta_id = s.conta_id,
                                     .tipo = "SAIDA",
                                     .valor = s.valor,
                                     .descricao = s.descricao,
                                     .centro_custo_id = centro,
                                     .documento = s.documento,
                                     .utilizador_id = s.utilizador_id});
}

}  // namespace vormali
