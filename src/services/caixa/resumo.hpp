// The cash session of a station and its summary: the one JSON picture of a session that opening, showing,
// the vouchers and the Z close return, and that the alerts and the assistant read. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/db.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

// The open session of a station (the newest one when, against the rule, there are several), or none.
std::optional<int64_t> sessao_caixa_aberta(Conexao& c, int64_t posto_id);
// The open session of the caller's station.
std::optional<int64_t> sessao_caixa_aberta(Estado& e);

// Whether the caller's station closes blind (its option "fecho_cego" is the JSON boolean true).
bool fecho_cego_do_posto(Estado& e);

// Whether the figures of an open session of station `posto_da_sessao` (none: a session brought in without a
// station) are hidden from the caller: the caller lacks "caixa.ver_totais" and the caller's station or the
// session's own station closes blind, so that a blind station's cashier does not read them at another one.
bool totais_ocultos(Estado& e, Conexao& c, std::optional<int64_t> posto_da_sessao);
// Whether the day's sales figures (the home dashboard's) are hidden from the caller: the caller lacks
// "caixa.ver_totais" and the caller's station closes blind or a blind-close station has an open session,
// whose expected cash the day's takings would tell before the count.
bool vendas_do_dia_ocultas(Estado& e, Conexao& c);

// The summary of a session; Erro NaoEncontrado when no session has the id. An open session's figures come
// from the running totals the database keeps as its documents are written and annulled; a closed one's are
// counted again from its documents. While the session is open and its figures are hidden from the caller
// (`totais_ocultos`), the expected cash and the totals are left out (`cego` true). The form with a connection
// reads inside the caller's transaction.
json resumo_caixa(Estado& e, int64_t sessao_id);
json resumo_caixa(Estado& e, Conexao& c, int64_t sessao_id);

// Where a session's running totals differ from `contagem`, the summary of the session once closed (a full
// count of its documents): the first figure that differs, by name, or none when they agree.
std::optional<std::string> diferenca_totais_caixa(Conexao& c, int64_t sessao_id, const json& contagem);

// The summary of the caller's station's open session, or null when it has none (the reply of "caixa.estado").
json caixa_estado(Estado& e);

}  // namespace vormali
