// Helpers of the audit tests: rows inserted and tampered with "from outside" (a second connection with the
// log's protecting triggers dropped, as a database tool would).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "apoio/apoio.hpp"
#include "core/db.hpp"

namespace vormali::teste {

// A raw connection to the installation's database without the audit log's triggers.
inline LigacaoAvulsa conexao_de_fora(Instalacao& inst) {
    LigacaoAvulsa c(inst.pasta() / "sardup.db");
    c->executar_lote(
        "DROP TRIGGER IF EXISTS auditoria_nao_se_apaga; DROP TRIGGER IF EXISTS auditoria_nao_se_altera;");
    return c;
}

// A plain row as a command body writes it.
inline int64_t linha_simples(Pool& pool, const std::string& acao, const std::string& detalhe,
                             std::optional<int64_t> utilizador = 1) {
    auto c = pool.obter();
    c->executar("INSERT INTO auditoria (utilizador_id, acao, detalhe) VALUES (?, ?, ?)", utilizador, acao,
                detalhe);
    return c->ultimo_id();
}

inline std::string selo_de(Pool& pool, int64_t id) {
    return pool.valor<std::string>("SELECT selo FROM auditoria WHERE id = ?", id).value_or("");
}

}  // namespace vormali::teste
