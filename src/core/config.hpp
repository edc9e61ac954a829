// Reading and writing single settings of the table `config` (key -> text value).
// Thread-safe: each operation borrows one connection of the pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"

namespace vormali {

struct Estado;

// The value, or none when the key is absent or its value is the empty text. Throws Erro Db.
std::optional<std::string> config_valor(Estado& e, std::string_view chave);
// The value exactly as stored (empty stays empty), or none when absent. Throws Erro Db.
std::optional<std::string> fe_ler_config(Pool& pool, std::string_view chave);
// Inserts or replaces one setting, on the pool or on the caller's transaction connection. Throws Erro Db.
void config_guardar(Pool& pool, std::string_view chave, std::string_view valor);
void config_guardar(Conexao& c, std::string_view chave, std::string_view valor);
// A switch setting: on only when the value is exactly "1".
bool interruptor_ligado(const std::optional<std::string>& valor);
// The integration API's network switch `api.rede`: on unless the value is exactly "0".
bool interruptor_api_rede(const std::optional<std::string>& valor);

}  // namespace vormali
