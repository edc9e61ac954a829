// Which documents are sales and with which sign they count: the SQL fragments that every sales figure of the
// reports, the dashboard, the insights, the assistant, the summary e-mail and the wall-screen board is
// composed from, the channel filter with its check, the two ways a report is narrowed to the signed-in
// user's store, and the filter conditions of the sales report.
//
// The fragments are plain SQL over the document table aliased `d` (its lines `l`), inserted verbatim into a
// query text. Only numbers the system derives (the session's store) are ever printed into them; every value
// that comes from a caller is bound. Thread-safe: constants and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vormali {

struct Estado;

// The document is a sale: one of the four sales types and not annulled.
inline constexpr std::string_view predicado_venda =
    "d.tipo_codigo IN ('FR','FT','ND','NC') AND d.estado <> 'A'";
// The same documents for a query that reads the lines of a long period of issue dates: the type is tested
// on each document rather than looked up in the index of types and dates, so that the database walks the
// documents by issue date, and their lines in the order they were written, instead of walking the period
// once per type and reading the lines' pages four times over.
inline constexpr std::string_view predicado_venda_por_data =
    "+d.tipo_codigo IN ('FR','FT','ND','NC') AND d.estado <> 'A'";
// The factor of every summed amount or quantity: credit notes subtract, the other three types add.
inline constexpr std::string_view sinal_venda = "CASE WHEN d.tipo_codigo = 'NC' THEN -1 ELSE 1 END";

// The conditions of the sales report appended after its period: customer ?3, station ?4, store ?5 and
// channel ?6, each absent value bound as null.
inline constexpr std::string_view filtros_vendas =
    "AND (?3 IS NULL OR d.entidade_id = ?3) AND (?4 IS NULL OR d.posto_id = ?4) AND (?5 IS NULL OR "
    "d.armazem_id = ?5)\n"
    "     AND (?6 IS NULL OR (?6 = 'api') = (d.api_chave_id IS NOT NULL))";
// The same conditions without the customer, numbered from 3 (station, store, channel): the yearly synthesis.
inline constexpr std::string_view filtros_sintese =
    "AND (?3 IS NULL OR d.posto_id = ?3) AND (?4 IS NULL OR d.armazem_id = ?4) "
    "AND (?5 IS NULL OR (?5 = 'api') = (d.api_chave_id IS NOT NULL))";

// The monthly summary of the sales lines (vendas_resumo_mes): the condition an issue date meets when its
// document's lines are summed there, and the summary's rows of the months ?1 to ?2 ("YYYY-MM") as lines
// aliased `l` (artigo_id, referencia, descricao, taxa_iva_pct, motivo_isencao as the lines hold them;
// quantidade, valor_liquido, valor_iva, total and lucro already signed and summed).
inline constexpr std::string_view data_resumida =
    "d.data_emissao GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND substr(d.data_emissao, 9, 2) "
    "BETWEEN "
    "'01' AND '31'";
inline constexpr std::string_view linhas_resumidas =
    "(SELECT NULLIF(artigo, 0) AS artigo_id, referencia, descricao, taxa_iva_pct, CASE WHEN sem_motivo = 1 "
    "THEN "
    "NULL ELSE motivo END AS motivo_isencao, quantidade, valor_liquido, valor_iva, total, lucro FROM "
    "vendas_resumo_mes WHERE mes BETWEEN ?1 AND ?2 AND linhas <> 0) l";

// The whole months of a period of issue dates compared as text, as the monthly summary can give them: the
// first and the last month ("YYYY-MM") whose every summed date ("YYYY-MM-01" to "YYYY-MM-31") lies between
// `de` and `ate`. None when either end is not written as a date or no month lies whole inside.
std::optional<std::pair<std::string, std::string>> meses_inteiros(const std::string& de,
                                                                  const std::string& ate);

// Absent, "api" and "balcao" pass; any other text (an empty one, another case) throws Erro Msg
// "Canal inválido: use «api» ou «balcao».".
void validar_canal(const std::optional<std::string>& canal);

// The literal store form: " AND d.armazem_id = " and the store number when the signed-in user is tied to a
// store, else the empty text.
std::string filtro_loja(std::optional<int64_t> armazem_sessao);
std::string filtro_loja(Estado& e);

// The bound store form: the session's store when the user is tied to one, else the store asked for (none =
// every store). The requested store is replaced, never refused.
std::optional<int64_t> loja_vinculada(Estado& e, std::optional<int64_t> pedida);

}  // namespace vormali
