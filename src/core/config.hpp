// Reading and writing single settings of the table `config` (key -> text value): the one way code reads,
// writes and removes a setting. The forms on a `Conexao` run on the caller's connection (its open
// transaction, if any). Thread-safe: each operation on the pool borrows one connection of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"

namespace vormali {

struct Estado;

// The value exactly as stored (empty stays empty), or none when absent. Throws Erro Db.
std::optional<std::string> config_ler(Conexao& c, std::string_view chave);
std::optional<std::string> config_ler(Pool& pool, std::string_view chave);
// The value, or none when the key is absent or its value is the empty text. Throws Erro Db.
std::optional<std::string> config_valor(Estado& e, std::string_view chave);
// Inserts or replaces one setting. Throws Erro Db.
void config_guardar(Conexao& c, std::string_view chave, std::string_view valor);
void config_guardar(Pool& pool, std::string_view chave, std::string_view valor);
// Removes one setting; nothing when it is absent. Throws Erro Db.
void config_apagar(Conexao& c, std::string_view chave);
void config_apagar(Pool& pool, std::string_view chave);
// A switch setting: on only when the value is exactly "1".
bool interruptor_ligado(const std::optional<std::string>& valor);
// The integration API's network switch `api.rede`: on unless the value is exactly "0".
bool interruptor_api_rede(const std::optional<std::string>& valor);

}  // namespace vormali
