// Query parameters and paging of the integration API's read routes: the percent-decoding shared by query
// values and path segments, the readers of single parameters (each refusal thrown as `RecusaApi`), and the
// paged list reply {"dados", "mais", "seguinte"}. Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/http.hpp"
#include "core/json.hpp"

namespace vormali {

// "%" and two hexadecimal digits become that byte ("%+A" too, as an unsigned reading takes it); "+" becomes
// a blank when `mais_e_espaco`; the bytes are then read as UTF-8 with each invalid sequence replaced.
std::string descodificar_percentagem(std::string_view texto, bool mais_e_espaco);

// The value trimmed, or none when missing or then empty.
std::optional<std::string> parametro_consulta(const PedidoApi& p, const std::string& nome);
// A signed 64-bit whole number; refusal 400 "O parâmetro «nome» tem de ser um número.".
std::optional<int64_t> parametro_inteiro(const PedidoApi& p, const std::string& nome);
// "limite": 100 when absent, clamped to 1..1000.
int64_t parametro_limite(const PedidoApi& p);
// "armazem_id", or the default when absent.
int64_t parametro_armazem(const PedidoApi& p, int64_t padrao);
// A date AAAA-MM-DD (blanks become "T"; what follows the date is kept unexamined); refusal 400.
std::optional<std::string> parametro_data(const PedidoApi& p, const std::string& nome);
// true for "true", "sim", "1" and "s" in any case, false for any other value; never refuses.
std::optional<bool> parametro_booleano(const PedidoApi& p, const std::string& nome);

// The paged reply of rows read in ascending `id` order, at most `limite` + 1 of them.
json pagina_json(json linhas, int64_t limite);

}  // namespace vormali
