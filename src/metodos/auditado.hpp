// Which method calls leave a change record, and the snapshots of the record they touch.
//
// Which methods are audited, and what they change, is declared by the audit descriptor of each method's row
// in its area's manifest (core/manifesto.hpp). Batch operations of other modules (artigos.lote,
// entidades.lote) take their snapshots with ler_estado_registo and write them with registar_alteracao_lote
// (auditoria/alteracoes.hpp). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auditoria/alteracoes.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/manifesto.hpp"

namespace vormali {

// The audit target of a call, chosen from the method name (and, for a descriptor of several tables, the
// params' "tabela"); none for every method that is not audited.
std::optional<AlvoAuditoria> alvo_auditoria(std::string_view metodo, const json& params);
// The audit target a descriptor gives for these params; none when it audits nothing for them.
std::optional<AlvoAuditoria> alvo_de_descritor(const DescritorAuditoria& d, const json& params);

// The record's key as known before the call (from params), or none.
std::optional<std::string> registo_id_de_params(const AlvoAuditoria& alvo, const json& params);

// One snapshot of the record (or of the whole audited configuration); none when there is no key, no row or
// the query fails. Never throws.
std::optional<json> ler_estado_registo(Pool& pool, const AlvoAuditoria& alvo,
                                       const std::optional<std::string>& chave);
// The same read on `c` (inside the call's write transaction: what it changed so far).
std::optional<json> ler_estado_registo(Conexao& c, const AlvoAuditoria& alvo,
                                       const std::optional<std::string>& chave);

// False for configuration keys left out of configuration snapshots: those under a prefix an area declares
// as its bookkeeping (`Manifesto::config_nao_auditada`, "auditoria." of the seal's bookmark...).
bool chave_config_auditada(std::string_view chave);

}  // namespace vormali
